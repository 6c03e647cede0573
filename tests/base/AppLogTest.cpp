// The application log keeps to its size: grown to the setting it becomes
// the log before, and no entry is longer than its bound.
#include <gtest/gtest.h>

#include <string>

#include "base/AppLog.h"
#include "base/AtomicFile.h"
#include "tests/base/SettingsFixture.h"

namespace orv {
namespace {

std::string Read(const std::string& path) {
  std::string text;
  return ReadWholeFile(path, text) ? text : std::string();
}

TEST_F(SettingsTest, TheLogIsRenamedWhenItReachesItsSizeAndItsLinesAreBounded) {
  WriteSettings("[Settings]\r\nMaxLogBytes=4000\r\n");
  LoadSettings(module_);
  const std::string log = CurrentSettings().reportsFolder + kAppLogName;
  for (int i = 0; i < 100; ++i) LogLine("entry " + std::to_string(i) + std::string(80, '.'));
  const std::string now = Read(log), before = Read(log + kAppLogOldSuffix);
  EXPECT_LE(now.size(), 4000u);
  EXPECT_GT(before.size(), 3000u);
  EXPECT_LE(before.size(), 4000u);
  EXPECT_NE(now.find("entry 99."), std::string::npos);
  EXPECT_EQ(now.find("entry 0."), std::string::npos);

  LogLine(std::string(100000, 'x'));
  const std::string last = Read(log);
  const size_t start = last.rfind("xxxx");
  ASSERT_NE(start, std::string::npos);
  EXPECT_LE(last.size(), 4000u);
  EXPECT_NE(last.find(std::string(kMaxLogLineBytes, 'x') + " ...\r\n"), std::string::npos);
  EXPECT_EQ(last.find(std::string(kMaxLogLineBytes + 1, 'x')), std::string::npos);
}

}  // namespace
}  // namespace orv
