// The links of a chain from a read-only user to the server's files, each
// replayed over HTTP: the source of a report is text, never a page; the
// working copy goes to the designer's own requests only; the settings name
// no folder outside the home folder and the folders allowed at start; the
// pictures go to signed-in browsers only and never through a link out of
// their folder; the administrator is the account named exactly root; every
// answer says how it may be shown and framed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/Settings.h"
#include "tests/db/TestDatabase.h"
#include "tests/support/TestServer.h"

namespace fs = std::filesystem;
using namespace orv;
using namespace orv::test;

namespace {

bool Has(const std::string& body, const std::string& text) {
  return body.find(text) != std::string::npos;
}

class NoWayInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (TestDbPort() == 0) GTEST_SKIP() << "ORVANDEL_TESTDB_PORT not set (run scripts/test)";
    home_.WriteSettings(TestDbSettings());
    fs::create_directories(home_.Path() + "reports");
  }
  void TearDown() override {
    SetAllowedFolders({});
    SetAdministrators({});
  }
  void Start() {
    server_ = std::make_unique<TTestServer>(home_.Path());
    root_ = server_->Client();
    ASSERT_FALSE(SignIn(*root_, kRootUser, kRootPassword).empty());
  }
  std::string Settings() const { return home_.ReadFile("settings.ini"); }
  httplib::Result SaveApplication(httplib::Client& client, const std::string& images,
                                  const std::string& reports = "reports") {
    return PostForm(client, "/",
                    {{"savesettings", "t"},
                     {"programsettings", "application"},
                     {"sessiontimeoutsetting", "20"},
                     {"reportlistpages", "25"},
                     {"imagespath", images},
                     {"reportspath", reports},
                     {"princepath", ""}});
  }

  TTestHome home_;
  std::unique_ptr<TTestServer> server_;
  std::unique_ptr<httplib::Client> root_;
};

TEST_F(NoWayInTest, PicturesGoToSignedInBrowsersAndNeverOutOfTheirFolder) {
  Start();
  const std::string images = home_.Path() + "images/";
  ASSERT_EQ(::symlink("/etc/passwd", (images + "passwd.png").c_str()), 0);
  ASSERT_EQ(::symlink("/etc", (images + "etc").c_str()), 0);
  home_.WriteFile("notes.txt", "outside");
  ASSERT_EQ(::symlink((home_.Path() + "notes.txt").c_str(), (images + "notes.gif").c_str()), 0);
  home_.WriteFile("images/readme.txt", "not a picture");
  auto anonymous = server_->Client();
  struct Case {
    const char* what;
    httplib::Client* client;
    std::string path;
    int status;
  } cases[] = {
      {"a picture, signed in", root_.get(), "/images/red_close.png", 200},
      {"a picture, not signed in", anonymous.get(), "/images/red_close.png", 404},
      {"another file, not signed in", anonymous.get(), "/images/shadow", 404},
      {"a link out of the folder", root_.get(), "/images/passwd.png", 404},
      {"a link to a file of the home folder", root_.get(), "/images/notes.gif", 404},
      {"through a linked folder", root_.get(), "/images/etc/passwd", 404},
      {"a file that is no picture", root_.get(), "/images/readme.txt", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = c.client->Get(c.path.c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    if (c.status != 200) {
      EXPECT_FALSE(Has(res->body, "root:"));
      EXPECT_FALSE(Has(res->body, "outside"));
    }
  }
  auto picture = root_->Get("/images/red_close.png");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");
  // A picture opened as a document of its own runs nothing (a browser
  // applies every policy an answer names).
  std::string policies;
  for (size_t i = 0; i < picture->get_header_value_count("Content-Security-Policy"); ++i)
    policies += picture->get_header_value("Content-Security-Policy", i) + "|";
  EXPECT_TRUE(Has(policies, "default-src 'none'; sandbox")) << policies;
  // After signing out the pictures are gone too.
  ASSERT_TRUE(FollowLink(*root_, "/?logout=t"));
  EXPECT_EQ(root_->Get("/images/red_close.png")->status, 404);
}

TEST_F(NoWayInTest, TheSettingsNameNoFolderOutsideTheHomeFolder) {
  Start();
  const std::string before = Settings();
  const std::string outside =
      fs::temp_directory_path() / ("orv-outside-" + std::to_string(getpid()));
  fs::create_directories(outside);
  // A link inside the home folder that points out of it is outside too.
  fs::create_directory_symlink("/etc", home_.Path() + "etclink");
  for (const std::string& images :
       {std::string("../../../../../../etc/"), std::string("..\\..\\..\\etc"),
        std::string("etclink"), std::string("images/../../")}) {
    SCOPED_TRACE(images);
    auto res = SaveApplication(*root_, images);
    ASSERT_TRUE(res);
    EXPECT_TRUE(Has(res->body, "lies outside the home folder")) << res->body;
    EXPECT_FALSE(Has(res->body, "Settings Saved."));
    EXPECT_EQ(Settings(), before);
    EXPECT_EQ(CurrentSettings().imagesFolder, home_.Path() + "images/");
  }
  auto reports = SaveApplication(*root_, "images", "../");
  ASSERT_TRUE(reports);
  EXPECT_TRUE(Has(reports->body, "the Reports Path ../ lies outside")) << reports->body;
  EXPECT_EQ(Settings(), before);

  // Inside the home folder, or in a folder allowed at start, it is saved.
  auto inside = SaveApplication(*root_, "pictures");
  ASSERT_TRUE(inside);
  EXPECT_TRUE(Has(inside->body, "Settings Saved.")) << inside->body;
  EXPECT_EQ(CurrentSettings().imagesFolder, home_.Path() + "pictures/");
  SetAllowedFolders({outside});
  auto allowed = SaveApplication(*root_, outside + "/shared");
  ASSERT_TRUE(allowed);
  EXPECT_TRUE(Has(allowed->body, "Settings Saved.")) << allowed->body;
  fs::remove_all(outside);
}

// A settings file that names a folder outside (written before the rule, or by
// hand) is not followed: the folder's default inside the home folder is used.
TEST_F(NoWayInTest, AFolderOutsideInTheSettingsFileIsNotUsed) {
  home_.WriteSettings(TestDbSettings() +
                      "[Settings]\r\nImagesPath=../../../../../../etc/\r\nReportsPath=/etc/\r\n"
                      "CSSDir=/etc\r\n");
  Start();
  const TProgramSettings s = CurrentSettings();
  EXPECT_EQ(s.imagesFolder, home_.Path() + "images/");
  EXPECT_EQ(s.reportsFolder, home_.Path() + "reports/");
  EXPECT_EQ(s.cssFolder, home_.Path());
  EXPECT_TRUE(Has(home_.ReadFile("reports/Orvandel.log"), "ImagesPath"));
  auto res = root_->Get("/images/passwd");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
}

TEST_F(NoWayInTest, TheAdministratorIsTheAccountNamedExactlyRoot) {
  testdb::RunStatements({"CREATE USER IF NOT EXISTS 'ROOT'@'127.0.0.1' IDENTIFIED BY 'upper-root'",
                         "GRANT SELECT ON shop.* TO 'ROOT'@'127.0.0.1'"});
  if (HasFatalFailure()) return;
  Start();
  const std::string before = Settings();
  auto upper = server_->Client();
  ASSERT_FALSE(SignIn(*upper, "ROOT", "upper-root").empty());
  auto page = upper->Get("/?programsettings=application");
  ASSERT_TRUE(page);
  EXPECT_TRUE(Has(page->body, "Only the administrator can change these settings."));
  auto res = SaveApplication(*upper, "pictures");
  ASSERT_TRUE(res);
  EXPECT_FALSE(Has(res->body, "Settings Saved."));
  EXPECT_EQ(Settings(), before);
  auto admin = PostForm(*upper, "/",
                        {{"savesettings", "t"},
                         {"programsettings", "admin"},
                         {"mysqlhost", "192.0.2.1"},
                         {"mysqlhostport", "3306"},
                         {"mysqldriver", "mysql-5"}});
  ASSERT_TRUE(admin);
  EXPECT_EQ(Settings(), before);

  // An account named at start administers too, by its exact name.
  SetAdministrators({"ROOT"});
  auto now = SaveApplication(*upper, "pictures");
  ASSERT_TRUE(now);
  EXPECT_TRUE(Has(now->body, "Settings Saved.")) << now->body;
}

TEST_F(NoWayInTest, EveryAnswerSaysHowItMayBeShownAndFramed) {
  Start();
  auto anonymous = server_->Client();
  std::vector<std::pair<std::string, httplib::Result>> answers;
  answers.emplace_back("a page", root_->Get("/"));
  answers.emplace_back("the sign-in page", anonymous->Get("/"));
  answers.emplace_back("a static file", anonymous->Get("/login.css"));
  answers.emplace_back("a picture", root_->Get("/images/red_close.png"));
  answers.emplace_back("not found", anonymous->Get("/nosuch"));
  answers.emplace_back("a refused change", root_->Get("/?reportoption=delete&reportname=x"));
  answers.emplace_back("a body too large",
                       anonymous->Post("/", std::string(9u << 20, 'x'), "text/plain"));
  for (const auto& [what, res] : answers) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(res->get_header_value("X-Frame-Options"), "SAMEORIGIN");
    const std::string policy = res->get_header_value("Content-Security-Policy");
    EXPECT_TRUE(Has(policy, "frame-ancestors 'self'")) << policy;
    EXPECT_TRUE(Has(policy, "default-src 'self'")) << policy;
    EXPECT_FALSE(Has(policy, "http:")) << policy;
    EXPECT_EQ(res->get_header_value("Referrer-Policy"), "same-origin");
  }
  // Cookies: the session's Strict, the rest Lax; none without a SameSite.
  auto signIn = PostForm(
      *anonymous, "/", {{"login", "Login"}, {"username", kRootUser}, {"userother", kRootPassword}});
  ASSERT_TRUE(signIn);
  for (const auto& [name, value] : signIn->headers) {
    if (name != "Set-Cookie") continue;
    SCOPED_TRACE(value);
    EXPECT_TRUE(Has(value, "; SameSite=Strict") || Has(value, "; SameSite=Lax"));
    if (value.starts_with("session=")) {
      EXPECT_TRUE(Has(value, "; HttpOnly; SameSite=Strict"));
    }
  }
}

}  // namespace
