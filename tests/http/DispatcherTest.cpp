// The request entry and the dispatcher over a real socket: row order, the
// session values, reset, the loopback rule, limits and failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "base/SessionKeys.h"
#include "base/Settings.h"
#include "tests/support/TestServer.h"
#include "web/RequestEntry.h"

namespace fs = std::filesystem;
using namespace orv;
using namespace orv::test;

namespace {

constexpr const char* kListTitle = "<title>Report Master List</title>";

// The dispatch row a placeholder page names, or -1 for any other page.
int RowOf(const std::string& body) {
  std::smatch m;
  if (std::regex_search(body, m, std::regex("id=\"placeholder\" class=\"row([0-9]+)\"")))
    return std::stoi(m[1]);
  return -1;
}

// Starts the server; ends the test when it was skipped or could not sign in.
#define START(configured)                         \
  do {                                            \
    Start(configured);                            \
    if (IsSkipped() || HasFatalFailure()) return; \
  } while (0)

class DispatcherTest : public ::testing::Test {
 protected:
  // configured: the installation points at the test database and the client
  // is signed in as the administrator.
  void Start(bool configured) {
    if (configured) {
      if (TestDbPort() == 0) GTEST_SKIP() << "ORVANDEL_TESTDB_PORT not set (run scripts/test)";
      home_.WriteSettings(TestDbSettings());
    }
    server_ = std::make_unique<TTestServer>(home_.Path());
    client_ = server_->Client();
    if (configured) {
      session_ = SignIn(*client_, kRootUser, kRootPassword);
      ASSERT_FALSE(session_.empty());
    }
  }
  std::string session_;
  TTestHome home_;
  std::unique_ptr<TTestServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(DispatcherTest, RowsAreTestedInOrder) {
  START(true);
  struct Case {
    const char* query;
    int row;  // -1: a real page, checked by marker
    const char* marker;
    bool clearsEditing;  // the rows that leave the designer clear the "editing" cookie
  } cases[] = {
      {"?programbutton=download&reportoption=delete&viewlog=x", -1, "Error 902", false},
      {"?reportoption=delete&managedatabase=1", -1, kListTitle, false},
      {"?reportoption=publish&view=1", -1, kListTitle, false},
      {"?reportoption=unpublish&view=1", -1, kListTitle, false},
      {"?managedatabase=shop&databasesettings=1", -1, "<title>Manage Database</title>", false},
      {"?databasesettings=1&viewlog=application", -1, "<title>Database Settings</title>", false},
      {"?viewlog=application&view=1", -1, "<title>View Log</title>", false},
      {"?view=1&backtoreports=1", -1, kListTitle, false},
      {"?backtoreports=1&cleartemp=1", -1, kListTitle, true},
      {"?cleartemp=1&programsettings=fonts", -1, kListTitle, false},
      {"?createreport=1", -1, "<title>Select Database</title>", false},
      // Without a working copy open, the designer's rows show the report list.
      {"?pickcolour=1&programsettings=fonts", -1, kListTitle, false},
      {"?programsettings=fonts&previewtype=edit", -1, "id=\"programfonttable\"", false},
      {"?programsettings=%20%20&previewtype=edit", -1, "name=\"sessiontimeoutsetting\"", false},
      // Without a session folder both previews answer the Server Error page.
      {"?previewtype=edit&programbutton=preview", -1, "<title>Server Error</title>", false},
      {"?programbutton=preview&cancelpreview=1", -1, "Report folder not found", false},
      {"?cancelpreview=1&canceltemppreview=1", -1, kListTitle, true},
      {"?programbutton=mainpage", -1, kListTitle, true},
      {"?canceltemppreview=1&pagereport=1", -1, kListTitle, false},
      {"?singlepage=1&programbutton=save", -1, "<title>Server Error</title>", false},
      {"?programbutton=save", -1, kListTitle, false},
      {"?programbutton=saveas", -1, kListTitle, false},
      {"?programbutton=savereport", -1, kListTitle, false},
      {"", -1, kListTitle, false},
      {"?reset=1", -1, kListTitle, false},
      {"?programbutton=savesettings&reportoption=delete", -1, kListTitle, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // As the links of the pages are followed: with the page's token.
    auto res = FollowLink(*client_, std::string("/") + c.query);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(RowOf(res->body), c.row);
    if (*c.marker) {
      EXPECT_NE(res->body.find(c.marker), std::string::npos);
    }
    EXPECT_EQ(SetCookieOf(*res, "editing") == "editing=; SameSite=Lax", c.clearsEditing);
  }
}

TEST_F(DispatcherTest, APostReadsPostedFieldsOnly) {
  START(true);
  auto viaQuery = PostForm(*client_, "/?viewlog=application", {{"x", "1"}});
  ASSERT_TRUE(viaQuery);
  EXPECT_NE(viaQuery->body.find(kListTitle), std::string::npos);
  auto viaBody = PostForm(*client_, "/", {{"viewlog", "application"}});
  ASSERT_TRUE(viaBody);
  EXPECT_NE(viaBody->body.find("<title>View Log</title>"), std::string::npos);
}

TEST_F(DispatcherTest, ThePrintOfAMissingReportShowsNotFound) {
  START(true);
  for (const char* name : {"nosuch", "..%2Fsettings", "a%5Cb"}) {
    SCOPED_TRACE(name);
    auto res = client_->Get((std::string("/?previewtype=print&reportname=") + name).c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_NE(res->body.find("Report not found"), std::string::npos);
  }
}

TEST_F(DispatcherTest, SessionValuesCannotBePostedByTheBrowser) {
  START(true);
  auto res = PostForm(*client_, "/",
                      {{"programsettings", "admin"},
                       {"DBHost", "evil.example"},
                       {"dbhostport", "1"},
                       {"PROTOCOL", "mysql"},
                       {"HomeDir", "/"}});
  ASSERT_TRUE(res);
  EXPECT_NE(res->body.find("name=\"mysqlhost\" value=\"127.0.0.1\""), std::string::npos);
  EXPECT_NE(res->body.find("name=\"mysqlhostport\" value=\"" + std::to_string(TestDbPort()) + "\""),
            std::string::npos);
  EXPECT_NE(res->body.find("<option value=\"mysql-5\" selected=\"selected\">"), std::string::npos);
  EXPECT_EQ(res->body.find("evil.example"), std::string::npos);

  // The home folder decides how folders are shown: the real one, not "/".
  auto app = PostForm(*client_, "/", {{"programsettings", "application"}, {"HomeDir", "/"}});
  ASSERT_TRUE(app);
  EXPECT_NE(app->body.find("name=\"reportspath\" value=\"reports/\""), std::string::npos);
}

TEST_F(DispatcherTest, OnlyTheAdministratorResetsAndOnlyWithAPost) {
  START(true);
  auto withValue = client_->Get("/?reset=1");
  ASSERT_TRUE(withValue);
  EXPECT_NE(withValue->body.find(kListTitle), std::string::npos);
  EXPECT_NE(home_.ReadFile("settings.ini").find("[MySQL]"), std::string::npos);

  // Neither a link (a GET, with the token or not) nor another user resets.
  auto clerk = server_->Client();
  ASSERT_FALSE(SignIn(*clerk, "clerk", "clerk-pass").empty());
  struct Case {
    const char* name;
    httplib::Result res;
  } refused[] = {
      {"a plain GET", client_->Get("/?x=1&reset")},
      {"a GET with the token", FollowLink(*client_, "/?x=1&reset")},
      {"a POST without the token", PostForm(*client_, "/?x=1&reset", {{"csrftoken", ""}})},
      {"the clerk's POST", PostForm(*clerk, "/?x=1&reset", {{"x", "1"}})},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.res);
    EXPECT_EQ(c.res->status, 403);
    EXPECT_NE(c.res->body.find("<title>Request Refused</title>"), std::string::npos);
    EXPECT_NE(home_.ReadFile("settings.ini").find("[MySQL]"), std::string::npos);
  }

  // The administrator's form.
  auto bare = PostForm(*client_, "/?x=1&reset", {{"x", "1"}});
  ASSERT_TRUE(bare);
  EXPECT_NE(bare->body.find("name=\"mysqlhost\" value=\"\""), std::string::npos);
  EXPECT_EQ(home_.ReadFile("settings.ini").find("[MySQL]"), std::string::npos);
  // Unconfigured now: every request shows the administrator tab, and a new
  // set-up code is announced for it.
  auto next = client_->Get("/?view=1");
  ASSERT_TRUE(next);
  EXPECT_NE(next->body.find("id=\"adminsettingstable\""), std::string::npos);
  EXPECT_NE(next->body.find("name=\"setupcode\""), std::string::npos);
  EXPECT_FALSE(SetupCodeOf(home_.Path()).empty());
}

TEST_F(DispatcherTest, FirstConfigurationFromTheBrowser) {
  if (TestDbPort() == 0) GTEST_SKIP() << "ORVANDEL_TESTDB_PORT not set (run scripts/test)";
  START(false);
  auto first = client_->Get("/?view=1");
  ASSERT_TRUE(first);
  EXPECT_NE(first->body.find("id=\"adminsettingstable\""), std::string::npos);
  EXPECT_NE(first->body.find("<tr><td>Set-up Code</td><td><input type=\"text\" "
                             "name=\"setupcode\" value=\"\" size=\"26\"/></td></tr>"),
            std::string::npos);

  // Being on the server machine is not enough: the save needs the set-up
  // code the server announced in its log (and on its console).
  const std::string code = SetupCodeOf(home_.Path());
  ASSERT_EQ(code.size(), 12u);
  std::vector<std::pair<std::string, std::string>> fields = {
      {"savesettings", "t"},
      {"programsettings", "admin"},
      {"mysqldriver", "mysql-5"},
      {"mysqlhost", "127.0.0.1"},
      {"mysqlhostport", std::to_string(TestDbPort())}};
  for (const char* wrong : {"", "abcdefghijkm"}) {
    SCOPED_TRACE(std::string("code \"") + wrong + "\"");
    auto withCode = fields;
    withCode.emplace_back("setupcode", wrong);
    auto refused = PostForm(*client_, "/", withCode);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->body.find("<span id=\"settingsrefused\">Enter the set-up code"),
              std::string::npos);
    EXPECT_EQ(refused->body.find("Settings Saved."), std::string::npos);
    EXPECT_FALSE(fs::exists(home_.Path() + "settings.ini") &&
                 home_.ReadFile("settings.ini").find("[MySQL]") != std::string::npos);
  }
  fields.emplace_back("setupcode", code);
  auto saved = PostForm(*client_, "/", fields);
  ASSERT_TRUE(saved);
  // The request that configured the installation ends on the admin tab; the
  // next one needs a session.
  EXPECT_NE(saved->body.find("<span id=\"settingssaved\">Settings Saved.</span>"),
            std::string::npos);
  EXPECT_NE(saved->body.find("id=\"adminsettingstable\""), std::string::npos);
  auto after = client_->Get("/");
  ASSERT_TRUE(after);
  EXPECT_NE(after->body.find("<title>Orvandel Login Page</title>"), std::string::npos);

  // A new connection (possibly another worker thread) sees the configured host.
  auto other = server_->Client();
  ASSERT_FALSE(SignIn(*other, kRootUser, kRootPassword).empty());
  auto list = other->Get("/");
  ASSERT_TRUE(list);
  EXPECT_NE(list->body.find(kListTitle), std::string::npos);
}

TEST_F(DispatcherTest, CookiesCarryTheirFlags) {
  START(true);
  auto res = client_->Get("/?backtoreports=1");
  ASSERT_TRUE(res);
  EXPECT_EQ(SetCookieOf(*res, "editing"), "editing=; SameSite=Lax");
}

TEST_F(DispatcherTest, LimitsAndFailures) {
  START(true);
  std::string big(9u << 20, 'a');
  auto tooBig = client_->Post("/", big, "application/x-www-form-urlencoded");
  ASSERT_TRUE(tooBig);
  EXPECT_EQ(tooBig->status, 413);

  auto crossSite = PostForm(*client_, "/", {{"view", "1"}}, {{"Sec-Fetch-Site", "cross-site"}});
  ASSERT_TRUE(crossSite);
  EXPECT_EQ(crossSite->status, 403);
  auto foreignOrigin =
      PostForm(*client_, "/", {{"view", "1"}}, {{"Origin", "http://evil.example"}});
  ASSERT_TRUE(foreignOrigin);
  EXPECT_EQ(foreignOrigin->status, 403);
  auto sameOrigin = PostForm(*client_, "/", {{"view", "1"}}, {{"Sec-Fetch-Site", "same-origin"}});
  ASSERT_TRUE(sameOrigin);
  EXPECT_EQ(sameOrigin->status, 200);

  // A settings file that cannot be written: the font save answers with its
  // message, any other save with the 500 page and a log line.
  fs::path settings = fs::path(home_.Path()) / "settings.ini";
  fs::remove(settings);
  fs::create_directory(settings);
  auto fonts = PostForm(*client_, "/", {{"savesettings", "t"}, {"programsettings", "fonts"}});
  ASSERT_TRUE(fonts);
  EXPECT_EQ(fonts->body.rfind("Cannot write to : settings.ini ; Error : ", 0), 0u) << fonts->body;
  auto app = PostForm(*client_, "/", {{"savesettings", "t"}, {"programsettings", "application"}});
  ASSERT_TRUE(app);
  EXPECT_EQ(app->status, 500);
  EXPECT_NE(home_.ReadFile("reports/Orvandel.log")
                .find("Request failed: POST /: error 910, cannot write"),
            std::string::npos);
  // And the server goes on serving.
  auto after = client_->Get("/?viewlog=application");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

TEST_F(DispatcherTest, StaticFilesAndNothingElseFromDisk) {
  START(true);
  // A session's folder is named by a keyed hash of its id; only the browser
  // holding that id gets its files.
  const std::string folder = SessionFolderName(home_.Path(), "abcdefghijKLMNO");
  ASSERT_EQ(folder.size(), 32u);
  home_.WriteFile("sessions/" + folder + "/chart1.jpg", "JPEGDATA");
  const std::string chart = "/sessions/" + folder + "/chart1.jpg";
  struct Case {
    std::string path;
    const char* cookie;
    int status;
  } cases[] = {
      {"/login.css", "", 200},
      {"/application.js", "", 200},
      {"/images/red_close.png", "", 200},
      {"/settings.ini", "", 404},
      {"/secret.key", "", 404},
      {"/images/../settings.ini", "", 404},
      {"/%2e%2e/settings.ini", "", 404},
      {"/defaults/images/red_close.png", "", 404},
      {chart, "session=abcdefghijKLMNO", 200},
      {chart, "session=ABCDEFGHIJklmno", 404},
      {chart, "session=zzzzzzzzzzzzzzz", 404},
      {chart, "", 404},
      {"/sessions/abcdefghijKLMNO/chart1.jpg", "session=abcdefghijKLMNO", 404},
      {"/sessions/" + folder + "/../../settings.ini", "session=abcdefghijKLMNO", 404},
      {"/nosuch.html", "", 404},
      {"/favicon.ico", "", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    httplib::Headers headers;
    if (*c.cookie) headers.emplace("Cookie", c.cookie);
    auto res = client_->Get(c.path.c_str(), headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
  }
  auto css = client_->Get("/login.css");
  ASSERT_TRUE(css);
  EXPECT_EQ(css->get_header_value("Content-Type"), "text/css; charset=UTF-8");
  auto icon = client_->Get("/favicon.ico");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->get_header_value("Content-Type"), "image/x-icon");
  EXPECT_EQ(icon->body.compare(0, 4, std::string("\0\0\1\0", 4)), 0);
}

TEST_F(DispatcherTest, AnApplicationPathWithItsFolder) {
  if (TestDbPort() == 0) GTEST_SKIP() << "ORVANDEL_TESTDB_PORT not set (run scripts/test)";
  home_.WriteSettings(TestDbSettings());
  server_ = std::make_unique<TTestServer>(home_.Path(), "/reports/run");
  client_ = server_->Client();
  ASSERT_FALSE(SignIn(*client_, kRootUser, kRootPassword, "/reports/run").empty());
  auto page = client_->Get("/reports/run?viewlog=application");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("href=\"/reports/run?programsettings=application\""),
            std::string::npos);
  EXPECT_EQ(client_->Get("/reports/login.css")->status, 200);
  EXPECT_EQ(client_->Get("/login.css")->status, 404);
  EXPECT_EQ(client_->Get("/")->status, 404);
  // Browsers ask for the icon at the top of the site, wherever the application is.
  EXPECT_EQ(client_->Get("/favicon.ico")->status, 200);
  EXPECT_EQ(client_->Get("/reports/favicon.ico")->status, 200);
}

// The loopback rule, at the request-object seam with a given remote address.
TEST(RequestEntryTest, AnUnconfiguredInstallationAnswersOnlyTheServerItself) {
  TTestHome home;
  TWebModule1::SetProcessRequest([](TWebRequest&, TWebResponse& rs) { rs.content = "dispatched"; });
  TWebModule1 module(home.Path());
  struct Case {
    const char* addr;
    const char* query;
    bool dispatched;
  } cases[] = {
      {"10.1.2.3", "", false},
      {"192.168.0.9", "programsettings=admin", false},
      {"127.0.0.1", "", true},
      {"::1", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.addr) + "?" + c.query);
    TWebRequest rq;
    rq.remoteAddr = c.addr;
    rq.query = c.query;
    TWebResponse rs;
    module.WebModule1WebActionItem1Action(rq, rs);
    EXPECT_EQ(rs.content == "dispatched", c.dispatched);
  }

  // A posted admin save from elsewhere writes nothing.
  TWebRequest save;
  save.method = "POST";
  save.remoteAddr = "10.1.2.3";
  save.contentFields.Add("savesettings", "t");
  save.contentFields.Add("programsettings", "admin");
  save.contentFields.Add("mysqlhost", "attacker.example");
  TWebResponse rs;
  module.WebModule1WebActionItem1Action(save, rs);
  EXPECT_FALSE(fs::exists(home.Path() + "settings.ini") &&
               home.ReadFile("settings.ini").find("attacker") != std::string::npos);

  // "reset" without a session, from elsewhere or from the server itself,
  // does not reset a configured installation: it asks for a sign-in.
  home.WriteSettings("[MySQL]\r\nHost=127.0.0.1\r\nPort=3306\r\n");
  TWebModule1 configured(home.Path());
  for (const char* addr : {"10.1.2.3", "127.0.0.1"}) {
    SCOPED_TRACE(addr);
    TWebRequest reset;
    reset.remoteAddr = addr;
    reset.query = "reset";
    TWebResponse rs2;
    configured.WebModule1WebActionItem1Action(reset, rs2);
    EXPECT_NE(home.ReadFile("settings.ini").find("Host=127.0.0.1"), std::string::npos);
    EXPECT_NE(rs2.content.find("<title>Orvandel Login Page</title>"), std::string::npos);
  }
}

}  // namespace
