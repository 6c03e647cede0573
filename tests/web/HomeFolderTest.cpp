// A new home folder gets what the server needs from the defaults beside the
// static files; what an installation has changed is kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/SessionKeys.h"
#include "tests/support/TestHome.h"
#include "web/HomeFolder.h"

namespace fs = std::filesystem;
using namespace orv;

namespace {

TEST(HomeFolderTest, ANewHomeGetsTheDefaultsAndKeepsItsOwn) {
  test::TTestHome home;
  std::string error;
  ASSERT_TRUE(PrepareHomeFolder(home.Path(), test::SourceWww(), error)) << error;
  for (const char* folder : {"reports", "images", "sessions"})
    EXPECT_TRUE(fs::is_directory(home.Path() + folder)) << folder;
  EXPECT_TRUE(fs::is_regular_file(home.Path() + "images/red_close.png"));
  EXPECT_TRUE(fs::is_regular_file(home.Path() + kSecretKeyName));
  // The designer stylesheet, as the defaults hold it.
  const std::string defaults = test::SourceWww() + "defaults/reportstylesheet.css";
  ASSERT_TRUE(fs::is_regular_file(defaults));
  const std::string css = home.ReadFile("reportstylesheet.css");
  EXPECT_NE(css.find("@font-face"), std::string::npos);
  EXPECT_EQ(fs::file_size(home.Path() + "reportstylesheet.css"), fs::file_size(defaults));

  home.WriteFile("reportstylesheet.css", "/* our own */\n");
  ASSERT_TRUE(PrepareHomeFolder(home.Path(), test::SourceWww(), error)) << error;
  EXPECT_EQ(home.ReadFile("reportstylesheet.css"), "/* our own */\n");
}

}  // namespace
