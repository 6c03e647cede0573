// Sign-in with MySQL accounts, sessions and the users file, over HTTP against
// the private test database.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <thread>

#include "base/IniFile.h"
#include "base/SessionKeys.h"
#include "base/SystemVars.h"
#include "tests/support/TestServer.h"
#include "web/RequestEntry.h"

namespace fs = std::filesystem;
using namespace orv;
using namespace orv::test;

namespace {

constexpr const char* kClerk = "clerk";
constexpr const char* kClerkPassword = "clerk-pass";

std::atomic<double> gNow{0};
TDateTime FakeNow() { return gNow.load(); }

bool IsSignInPage(const httplib::Result& res) {
  return res && res->body.find("<title>Orvandel Login Page</title>") != std::string::npos;
}

class SignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (TestDbPort() == 0) GTEST_SKIP() << "ORVANDEL_TESTDB_PORT not set (run scripts/test)";
    home_.WriteSettings(TestDbSettings());
    server_ = std::make_unique<TTestServer>(home_.Path());
    client_ = server_->Client();
  }
  void TearDown() override { TWebModule1::SetClock(nullptr); }

  TIniFile Users() const {
    TIniFile users;
    users.LoadFromText(home_.ReadFile("users.ini"));
    return users;
  }

  TTestHome home_;
  std::unique_ptr<TTestServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(SignInTest, ASignInSetsTheCookieAndTheNextRequestIsSignedIn) {
  EXPECT_TRUE(IsSignInPage(client_->Get("/")));
  auto res = PostForm(*client_, "/",
                      {{"username", kRootUser}, {"userother", kRootPassword}, {"login", "Login"}});
  ASSERT_TRUE(res);
  std::string cookie = SetCookieOf(*res, "session");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      cookie, m,
      std::regex(
          "session=([a-zA-Z1-9]{15}); Expires=[A-Z][a-z]{2}, .* GMT; HttpOnly; SameSite=Strict")))
      << cookie;
  const std::string id = m[1];
  EXPECT_FALSE(IsSignInPage(res));

  client_->set_default_headers({{"Cookie", "session=" + id}});
  auto next = client_->Get("/?view=1");
  EXPECT_FALSE(IsSignInPage(next));

  // The users file keeps the user and never the password.
  TIniFile users = Users();
  EXPECT_EQ(users.ReadString(id, "User", ""), kRootUser);
  EXPECT_FALSE(users.ReadString(id, "Pass", "").empty());
  EXPECT_EQ(home_.ReadFile("users.ini").find(kRootPassword), std::string::npos);
  EXPECT_EQ(fs::status(home_.Path() + "users.ini").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SignInTest, WrongCredentialsShowTheClientsMessage) {
  auto res = PostForm(*client_, "/",
                      {{"username", kRootUser}, {"userother", "wrong<pw>"}, {"login", "Login"}});
  ASSERT_TRUE(IsSignInPage(res));
  EXPECT_NE(res->body.find("<h5>Error :Access denied for user 'root'@'127.0.0.1'"),
            std::string::npos)
      << res->body;
  EXPECT_TRUE(SetCookieOf(*res, "session").empty());
  EXPECT_EQ(SetCookieOf(*res, "page"), "page=; SameSite=Lax");
  EXPECT_NE(res->body.find("<p>Your IP has been logged as 127.0.0.1</p>"), std::string::npos);
}

TEST_F(SignInTest, TheTimeOutCountsWholeSecondsAndExactlyTheLimitIsLive) {
  TDateTime start = 0;
  ASSERT_TRUE(StrToDateTime("01/06/2026 10:00:00", start));
  gNow = start;
  TWebModule1::SetClock(&FakeNow);
  const std::string id = SignIn(*client_, kRootUser, kRootPassword);
  ASSERT_FALSE(id.empty());

  const double second = 1.0 / 86400;
  gNow = start + 1200 * second;  // exactly the 20 minutes
  EXPECT_FALSE(IsSignInPage(client_->Get("/")));
  gNow = start + (1200 + 1201) * second;  // one second over, counted from the last request
  EXPECT_TRUE(IsSignInPage(client_->Get("/")));
  EXPECT_FALSE(Users().SectionExists(id));
}

TEST_F(SignInTest, LogoutEndsTheSession) {
  const std::string id = SignIn(*client_, kRootUser, kRootPassword);
  ASSERT_FALSE(id.empty());
  auto res = FollowLink(*client_, "/?logout=t");
  ASSERT_TRUE(IsSignInPage(res));
  EXPECT_EQ(SetCookieOf(*res, "editing"), "editing=; SameSite=Lax");
  EXPECT_FALSE(Users().SectionExists(id));
  EXPECT_TRUE(IsSignInPage(client_->Get("/")));
}

TEST_F(SignInTest, ACookieOfTheWrongFormIsNeverUsed) {
  for (const char* bad :
       {"../../etc/passw", "abcdefghijklmn", "abcdefghijklmn0", "abc/efghijklmno"}) {
    SCOPED_TRACE(bad);
    client_->set_default_headers({{"Cookie", std::string("session=") + bad}});
    EXPECT_TRUE(IsSignInPage(client_->Get("/")));
    auto res = PostForm(
        *client_, "/", {{"username", kRootUser}, {"userother", kRootPassword}, {"login", "Login"}});
    ASSERT_TRUE(res);
    std::string cookie = SetCookieOf(*res, "session");
    EXPECT_EQ(cookie.find(bad), std::string::npos);
    EXPECT_FALSE(Users().SectionExists(bad));
  }
  EXPECT_FALSE(fs::exists(home_.Path() + "sessions/abcdefghijklmn"));
}

TEST_F(SignInTest, ASignInGetsAFreshIdAndTakesOnlyItsOwnUsersFolder) {
  const std::string first = SignIn(*client_, kRootUser, kRootPassword);
  ASSERT_FALSE(first.empty());
  auto folderOf = [&](const std::string& id) {
    return fs::relative(SessionFolderOf(home_.Path(), id), home_.Path()).string();
  };
  home_.WriteFile(folderOf(first) + "/owner", kRootUser);
  home_.WriteFile(folderOf(first) + "/TempReport.xml", "<report/>");

  // The same user signs in again presenting the old id: a new id, same folder.
  const std::string second = SignIn(*client_, kRootUser, kRootPassword, "/?logout=t");
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, first);
  EXPECT_EQ(home_.ReadFile(folderOf(second) + "/TempReport.xml"), "<report/>");
  EXPECT_FALSE(fs::exists(home_.Path() + folderOf(first)));
  EXPECT_FALSE(Users().SectionExists(first));
  // Private to the server's user, and named so that the name tells nothing of the id.
  EXPECT_EQ(fs::status(home_.Path() + folderOf(second)).permissions() & fs::perms::all,
            fs::perms::owner_all);
  EXPECT_EQ(folderOf(second).find(second), std::string::npos);

  // Another user signing in in that browser does not get the folder.
  auto other = server_->Client();
  other->set_default_headers({{"Cookie", "session=" + second}});
  SetToken(*other, TokenOf(*client_));
  const std::string third = SignIn(*other, kClerk, kClerkPassword, "/?logout=t");
  ASSERT_FALSE(third.empty());
  EXPECT_TRUE(fs::exists(home_.Path() + folderOf(second) + "/TempReport.xml"));
  EXPECT_FALSE(fs::exists(home_.Path() + folderOf(third)));

  // A folder of an older installation, named after the id itself, follows too.
  const std::string fourth = SignIn(*client_, kRootUser, kRootPassword);
  ASSERT_FALSE(fourth.empty());
  fs::remove_all(home_.Path() + folderOf(fourth));  // the folder that followed it
  home_.WriteFile("sessions/" + fourth + "/owner", kRootUser);
  home_.WriteFile("sessions/" + fourth + "/TempReport.xml", "<old/>");
  const std::string fifth = SignIn(*client_, kRootUser, kRootPassword, "/?logout=t");
  ASSERT_FALSE(fifth.empty());
  EXPECT_EQ(home_.ReadFile(folderOf(fifth) + "/TempReport.xml"), "<old/>");
  EXPECT_FALSE(fs::exists(home_.Path() + "sessions/" + fourth));
}

TEST_F(SignInTest, OnlyTheAdministratorChangesTheInstallation) {
  ASSERT_FALSE(SignIn(*client_, kClerk, kClerkPassword).empty());
  const std::string before = home_.ReadFile("settings.ini");
  for (const char* tab : {"admin", "application"}) {
    SCOPED_TRACE(tab);
    auto res = PostForm(*client_, "/",
                        {{"savesettings", "t"},
                         {"programsettings", tab},
                         {"mysqlhost", "attacker.example"},
                         {"princepath", "/bin/sh"}});
    ASSERT_TRUE(res);
    EXPECT_NE(res->body.find("Only the administrator can change these settings."),
              std::string::npos);
    EXPECT_EQ(res->body.find("Settings Saved."), std::string::npos);
    EXPECT_EQ(home_.ReadFile("settings.ini"), before);
  }
  // The report defaults stay open to every user.
  auto reports = PostForm(*client_, "/", {{"savesettings", "t"}, {"programsettings", "reports"}});
  ASSERT_TRUE(reports);
  EXPECT_NE(reports->body.find("Settings Saved."), std::string::npos);
}

TEST_F(SignInTest, TheAboutPageShowsTheVersions) {
  ASSERT_FALSE(SignIn(*client_, kRootUser, kRootPassword).empty());
  auto res = client_->Get("/?about");
  ASSERT_TRUE(res);
  EXPECT_NE(res->body.find("<h5>About</h5>"), std::string::npos);
  EXPECT_TRUE(
      std::regex_search(res->body, std::regex("<tr><td>MySQL ServerVersionStr</td><td>[0-9]+\\.")));
  EXPECT_NE(res->body.find("<tr><td>Orvandel Version</td><td>" + ProductVersion() + "</td></tr>"),
            std::string::npos);
}

TEST_F(SignInTest, AnUnwritableUsersFileGivesTheErrorPageAndTheServerGoesOn) {
  fs::create_directory(home_.Path() + "users.ini");
  auto res = PostForm(*client_, "/",
                      {{"username", kRootUser}, {"userother", kRootPassword}, {"login", "Login"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  fs::remove(home_.Path() + "users.ini");
  EXPECT_FALSE(SignIn(*client_, kRootUser, kRootPassword).empty());
}

TEST_F(SignInTest, ManyParallelSessionsKeepTheUsersFileIntact) {
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) {
    auto c = server_->Client();
    ids.push_back(SignIn(*c, i % 2 ? kClerk : kRootUser, i % 2 ? kClerkPassword : kRootPassword));
    ASSERT_FALSE(ids.back().empty());
  }
  std::atomic<int> good{0}, bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      auto c = server_->Client();
      c->set_default_headers({{"Cookie", "session=" + ids[t % ids.size()]}});
      for (int r = 0; r < 15; ++r) {
        auto res = c->Get("/?programsettings=reports");
        bool ok = res && res->status == 200 &&
                  res->body.find("name=\"gridnamesetting\"") != std::string::npos;
        (ok ? good : bad)++;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(good.load(), 8 * 15);
  TIniFile users = Users();
  EXPECT_EQ(users.SectionNames().size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i)
    EXPECT_EQ(users.ReadString(ids[i], "User", ""), i % 2 ? kClerk : kRootUser);
}

}  // namespace

namespace {

TEST_F(SignInTest, TheDatabasePagesShowWhatTheAccountMaySee) {
  struct Case {
    const char* user;
    const char* password;
    bool seesHr;
  } cases[] = {{kRootUser, kRootPassword, true}, {kClerk, kClerkPassword, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    auto client = server_->Client();
    ASSERT_FALSE(SignIn(*client, c.user, c.password).empty());
    auto list = client->Get("/?databasesettings=t");
    ASSERT_TRUE(list);
    EXPECT_NE(list->body.find("?managedatabase=shop\" title=\"Manage Database\">shop</a>"),
              std::string::npos);
    EXPECT_EQ(list->body.find(">hr</a>") != std::string::npos, c.seesHr);
    auto shop = client->Get("/?managedatabase=shop&viewtable=customers");
    ASSERT_TRUE(shop);
    EXPECT_NE(shop->body.find("<p id=\"dheader\">shop,&nbsp;&nbsp;customers</p>"),
              std::string::npos);
    EXPECT_NE(shop->body.find("<tr><td>*</td>"), std::string::npos);
    auto hr = client->Get("/?managedatabase=hr");
    ASSERT_TRUE(hr);
    EXPECT_EQ(hr->body.find("Error 101") == std::string::npos, c.seesHr);
  }
}

}  // namespace
