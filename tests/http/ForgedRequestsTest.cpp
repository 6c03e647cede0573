// Requests forged by a page of another origin (another port of this host
// included, since cookies are not bound to a port) change nothing; the same
// requests made from the pages of the session, with their token, do.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/SessionKeys.h"
#include "model/WrenReport.h"
#include "tests/support/TestServer.h"

namespace fs = std::filesystem;
using namespace orv;
using namespace orv::test;

namespace {

// Runs a real server on a temporary home and sends it pairs of requests: first variants with a
// foreign origin header or a missing or wrong token, then the same action as the session's own
// page would send it. The fixture signs in two users, so that one session's token can be tried in
// the other. Each test judges by the answer and by the files on disk: the report, the settings,
// the log or the designer's working copy. Accepted requests come after the refused ones, because
// they delete, clear or sign out what the refusals are checked against.
constexpr const char* kListTitle = "<title>Report Master List</title>";

bool Has(const std::string& body, const std::string& text) {
  return body.find(text) != std::string::npos;
}

// No answer at all counts as not refused, so EXPECT_TRUE fails on a lost connection. A check that
// something was not refused needs its own ASSERT_TRUE on the result first.
bool Refused(const httplib::Result& res) {
  return res && res->status == 403 && Has(res->body, "<title>Request Refused</title>") &&
         Has(res->body, "Nothing was changed");
}

class ForgedRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp and the test body is not run, so no test meets the null server_
    // or clients.
    if (TestDbPort() == 0) GTEST_SKIP() << "ORVANDEL_TESTDB_PORT not set (run scripts/test)";
    home_.WriteSettings(TestDbSettings());
    fs::create_directories(home_.Path() + "reports");
    TWrenReport report;
    report.author = "root";
    report.database = "shop";
    ASSERT_TRUE(report.WriteFile(Victim()));
    // A known first line, by which the tests tell a log that was kept from one that was cleared.
    home_.WriteFile("reports/Orvandel.log", "old lines\r\n");
    server_ = std::make_unique<TTestServer>(home_.Path());
    root_ = server_->Client();
    session_ = SignIn(*root_, kRootUser, kRootPassword);
    ASSERT_FALSE(session_.empty());
    ASSERT_EQ(TokenOf(*root_).size(), 32u);
    // A second signed-in session, whose token is genuine but belongs to someone else.
    clerk_ = server_->Client();
    ASSERT_FALSE(SignIn(*clerk_, "clerk", "clerk-pass").empty());
  }
  std::string Victim() const { return home_.Path() + "reports/Victim.xml"; }

  // Declared before server_ and so destroyed after it: the folder outlives the server that works
  // in it.
  TTestHome home_;
  std::unique_ptr<TTestServer> server_;
  std::unique_ptr<httplib::Client> root_, clerk_;
  std::string session_;
};

// The requests are sent while the forged array is being built, in the order written, and the loop
// only inspects their answers. The file check in the loop therefore sees the state after the last
// of them; the answer is what tells the cases apart.
TEST_F(ForgedRequestsTest, ADeleteFromAnotherOriginOrWithoutTheTokenChangesNothing) {
  const std::string link = "/?reportname=Victim.xml&reportoption=delete";
  const std::string token = TokenOf(*root_);
  const std::string port = std::to_string(server_->Port());
  struct Case {
    const char* name;
    httplib::Result res;
  } forged[] = {
      // An <img> or link on 127.0.0.1:9152: the browser says same-site.
      {"another port's link", FollowLink(*root_, link, {{"Sec-Fetch-Site", "same-site"}})},
      {"another site's link", FollowLink(*root_, link, {{"Sec-Fetch-Site", "cross-site"}})},
      {"another port's form",
       PostForm(*root_, "/", {{"reportoption", "delete"}, {"reportname", "Victim"}},
                {{"Sec-Fetch-Site", "same-site"}})},
      {"an older browser's Origin of another port",
       FollowLink(*root_, link, {{"Origin", "http://127.0.0.1:9152"}})},
      {"a Referer of another port",
       FollowLink(*root_, link, {{"Referer", "http://127.0.0.1:9152/attack.html"}})},
      {"the link without the token", root_->Get(link.c_str())},
      {"the token of another session",
       root_->Get((link + "&csrftoken=" + TokenOf(*clerk_)).c_str())},
      {"a made-up token", root_->Get((link + "&csrftoken=" + std::string(32, '0')).c_str())},
      {"the token in upper case", root_->Get((link + "&csrftoken=" +
                                              [&] {
                                                // Changes a copy, since token is compared with the
                                                // page's own further down.
                                                std::string t = token;
                                                for (char& c : t)
                                                  c = static_cast<char>(std::toupper(c));
                                                return t;
                                              }())
                                                 .c_str())},
      {"the form without the token",
       PostForm(*root_, "/",
                {{"reportoption", "delete"}, {"reportname", "Victim"}, {"csrftoken", ""}})},
  };
  for (const Case& c : forged) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Refused(c.res)) << (c.res ? c.res->body.substr(0, 400) : "no answer");
    EXPECT_TRUE(fs::exists(Victim()));
  }
  EXPECT_TRUE(Has(home_.ReadFile("reports/Orvandel.log"), "Request refused"));

  // The same link and form from the session's own page do it.
  auto list = root_->Get("/");
  ASSERT_TRUE(list);
  // Which of the two links the list shows depends on the report's state, so either will do. The
  // closing quote in the pattern makes the token the end of the link.
  EXPECT_TRUE(Has(list->body, "reportoption=unpublish&amp;csrftoken=" + token + "\"") ||
              Has(list->body, "reportoption=publish&amp;csrftoken=" + token + "\""));
  EXPECT_EQ(PageToken(list->body), token);
  // Publishing goes before deleting, as it needs the report to be there still.
  auto published = FollowLink(*root_, "/?reportname=Victim.xml&reportoption=publish",
                              {{"Sec-Fetch-Site", "same-origin"}});
  ASSERT_TRUE(published);
  EXPECT_TRUE(Has(published->body, kListTitle));
  // The Origin here carries the server's real port; the forged one differed from it in the port
  // alone.
  auto deleted =
      PostForm(*root_, "/", {{"reportoption", "delete"}, {"reportname", "Victim"}},
               {{"Sec-Fetch-Site", "same-origin"}, {"Origin", "http://127.0.0.1:" + port}});
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->status, 200);
  EXPECT_FALSE(fs::exists(Victim()));
}

TEST_F(ForgedRequestsTest, SavesSignOutAndTheLogAreEquallyGuarded) {
  const std::string settings = home_.ReadFile("settings.ini");
  const std::vector<std::pair<std::string, std::string>> save = {
      {"savesettings", "t"}, {"programsettings", "reports"}, {"gridnamesetting", "forged.gif"}};
  EXPECT_TRUE(Refused(PostForm(*root_, "/", save, {{"Sec-Fetch-Site", "same-site"}})));
  // An empty csrftoken field makes this the form without its token; save itself stays as it is for
  // the accepted post below.
  auto withoutToken = save;
  withoutToken.emplace_back("csrftoken", "");
  EXPECT_TRUE(Refused(PostForm(*root_, "/", withoutToken)));
  EXPECT_EQ(home_.ReadFile("settings.ini"), settings);

  EXPECT_TRUE(Refused(root_->Get("/?programsettings=application&clearlog=application")));
  // Only the start is compared, because refusals are themselves logged and may have added lines
  // after it.
  EXPECT_EQ(home_.ReadFile("reports/Orvandel.log").rfind("old lines\r\n", 0), 0u);
  EXPECT_TRUE(Refused(root_->Get("/?logout=t")));
  auto stillIn = root_->Get("/");
  ASSERT_TRUE(stillIn);
  EXPECT_TRUE(Has(stillIn->body, kListTitle));

  // From the pages.
  auto saved = PostForm(*root_, "/", save);
  ASSERT_TRUE(saved);
  // Saved (the fields this form leaves out are named as not taken).
  EXPECT_TRUE(Has(saved->body, "Settings saved, except:")) << saved->body.substr(0, 3000);
  EXPECT_TRUE(Has(home_.ReadFile("settings.ini"), "GridName=forged.gif"));
  auto cleared = PostForm(*root_, "/", {{"viewlog", "application"}, {"clearlog", "application"}});
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(Has(home_.ReadFile("reports/Orvandel.log"), "old lines"));
  // Signing out comes last: it ends the session that the steps above depend on.
  auto out = FollowLink(*root_, "/?logout=t");
  ASSERT_TRUE(out);
  EXPECT_TRUE(Has(out->body, "<title>Orvandel Login Page</title>"));
}

// A designer request without the token is shown as the working copy stands:
// a reload or a typed address still works, and a forged edit changes nothing.
// Its saves are refused outright.
TEST_F(ForgedRequestsTest, DesignerEditsNeedTheTokenAndItsSavesAreRefusedWithoutIt) {
  // Opening the report for editing puts the working copy in the session's folder; the checks below
  // compare against its content at this point.
  ASSERT_TRUE(FollowLink(*root_, "/?reportname=Victim.xml&reportoption=edit"));
  const std::string workingCopy = SessionFolderOf(home_.Path(), session_) + "TempReport.xml";
  const std::string before = home_.ReadFile(workingCopy);
  ASSERT_FALSE(before.empty());
  const httplib::Headers editing = {{"Cookie", "session=" + session_ + "; editing=true"}};
  struct Case {
    const char* name;
    std::string query;
    bool refused;  // else shown, without the edit
  } cases[] = {
      {"the designer page", "/", false},
      {"a designer edit", "/?newfieldtype=addtable&indexselector=customers", false},
      {"the colour selector", "/?pickcolour=t&newfieldtype=addtable&indexselector=orders", false},
      {"save", "/?programbutton=save", true},
      {"save under a name", "/?programbutton=savereport&reportfilename=Forged", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A plain Get with the editing cookies, so the query goes out exactly as listed, with no
    // token.
    auto bare = root_->Get(c.query.c_str(), editing);
    ASSERT_TRUE(bare);
    EXPECT_EQ(Refused(bare), c.refused);
    if (!c.refused) {
      EXPECT_EQ(bare->status, 200);
    }
    // Compared with the same starting content each time, so one case cannot hide a change made by
    // another.
    EXPECT_EQ(home_.ReadFile(workingCopy), before);
    EXPECT_FALSE(fs::exists(home_.Path() + "reports/Forged.xml"));
  }
  // From another site, even with the token, nothing changes either.
  auto forged = FollowLink(*root_, "/?newfieldtype=addtable&indexselector=customers",
                           {{"Cookie", "session=" + session_ + "; editing=true"},
                            {"Sec-Fetch-Site", "same-site"}});
  ASSERT_TRUE(forged);
  // The kind of answer is left open here; what counts is that the working copy is untouched.
  EXPECT_EQ(home_.ReadFile(workingCopy), before);
  // The session's own link does it.
  auto added = FollowLink(*root_, "/?newfieldtype=addtable&indexselector=customers", editing);
  ASSERT_TRUE(added);
  EXPECT_FALSE(Refused(added));
  EXPECT_NE(home_.ReadFile(workingCopy), before);
  // Any change would satisfy the check above; this one shows that the requested table was added.
  EXPECT_TRUE(Has(home_.ReadFile(workingCopy), "customers"));
}

// The name and password are the ones SetUp signs in with, so the refusal comes from the cross-site
// header and not from a failed login. The answer must not set a session cookie either, or the
// browser would be left in a session it did not ask for.
TEST_F(ForgedRequestsTest, ASignInFromAnotherSitesFormIsRefused) {
  auto fresh = server_->Client();
  auto res = PostForm(*fresh, "/",
                      {{"username", kRootUser}, {"userother", kRootPassword}, {"login", "Login"}},
                      {{"Sec-Fetch-Site", "cross-site"}});
  EXPECT_TRUE(Refused(res));
  EXPECT_TRUE(SetCookieOf(*res, "session").empty());
}

}  // namespace
