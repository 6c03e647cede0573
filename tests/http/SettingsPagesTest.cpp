// The program settings pages and the log viewer over HTTP.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/RegionalFormats.h"
#include "base/Settings.h"
#include "tests/support/TestServer.h"
#include "web/HomeFolder.h"
#include "web/RequestEntry.h"

using namespace orv;
using namespace orv::test;

namespace {

// Posts the settings forms and the log viewer's form to a running server and checks where the
// values end up: in the page that answers, in settings.ini or the log file, and in pages fetched
// by other clients. SetUp gives each test its own home folder, a server on it and a client signed
// in as root; the tests then look for literal markup through Has, so changed wording in the pages
// shows up here. Within a test the steps build on one another, because the server and its home
// keep what earlier posts saved.
class SettingsPagesTest : public ::testing::Test {
 protected:
  // The settings have to be in the folder before the server is built on it, and the sign-in needs
  // the running server. Without a test database port the skip returns from here at once: server_
  // and client_ stay null, and the test's body is not run.
  void SetUp() override {
    if (TestDbPort() == 0) GTEST_SKIP() << "ORVANDEL_TESTDB_PORT not set (run scripts/test)";
    // No renderer: the report defaults then offer no PDF output.
    home_.WriteSettings(TestDbSettings() + "[Settings]\r\nPrincePath=\r\n");
    server_ = std::make_unique<TTestServer>(home_.Path());
    client_ = server_->Client();
    ASSERT_FALSE(SignIn(*client_, kRootUser, kRootPassword).empty());
  }
  // A save went through: fully, or with the values a partial form leaves out
  // named as not taken.
  static bool Saved(const std::string& body) {
    return Has(body, "Settings Saved.") || Has(body, "Settings saved, except:");
  }
  static bool Has(const std::string& body, const std::string& text) {
    return body.find(text) != std::string::npos;
  }
  // Declared first so that it is destroyed last: the client goes, then the server, and the home
  // folder object outlives both. Moving it below server_ would take it away while the server still
  // runs on its path.
  TTestHome home_;
  std::unique_ptr<TTestServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

// The form's values come back in the shape the program keeps: a path loses its leading
// backslashes, gets forward slashes and ends in one, so \\data\reports turns into data/reports/
// and pictures into pictures/.
TEST_F(SettingsPagesTest, ApplicationSaveIsSeenByAnotherConnection) {
  auto saved = PostForm(*client_, "/",
                        {{"savesettings", "t"},
                         {"programsettings", "application"},
                         {"sessiontimeoutsetting", "45"},
                         {"reportlistpages", "40"},
                         {"reportspath", "\\\\data\\reports"},
                         {"imagespath", "pictures"},
                         {"princepath", ""}});
  ASSERT_TRUE(saved);
  EXPECT_TRUE(Has(saved->body, "<span id=\"settingssaved\">Settings Saved.</span>"));

  auto other = server_->Client();
  ASSERT_FALSE(SignIn(*other, kRootUser, kRootPassword).empty());
  auto page = other->Get("/?programsettings=application");
  ASSERT_TRUE(page);
  EXPECT_FALSE(Has(page->body, "Settings Saved."));
  EXPECT_TRUE(Has(page->body, "name=\"sessiontimeoutsetting\" value=\"45\""));
  EXPECT_TRUE(Has(page->body, "name=\"reportlistpages\" size=\"6\" value=\"40\""));
  EXPECT_TRUE(Has(page->body, "name=\"reportspath\" value=\"data/reports/\""));
  EXPECT_TRUE(Has(page->body, "name=\"imagespath\" value=\"pictures/\""));
  std::string ini = home_.ReadFile("settings.ini");
  // The page counts minutes and the file milliseconds: 45 * 60 * 1000 = 2700000.
  EXPECT_TRUE(Has(ini, "SessionTimeout=2700000"));
  EXPECT_TRUE(Has(ini, "ReportsPath=data/reports/"));
}

// A tab name that is not known falls back to the application fields and still gets the saved note,
// while the file stays byte for byte as it was. The name is carried on unchanged in the hidden
// field.
TEST_F(SettingsPagesTest, AnUnknownTabShowsTheApplicationBodyAndSavesNothing) {
  std::string before = home_.ReadFile("settings.ini");
  auto res = PostForm(*client_, "/", {{"savesettings", "t"}, {"programsettings", "xyz"}});
  ASSERT_TRUE(res);
  EXPECT_TRUE(Has(res->body, "name=\"sessiontimeoutsetting\""));
  EXPECT_TRUE(Has(res->body, "Settings Saved."));
  EXPECT_TRUE(Has(res->body, "<input type=\"hidden\" name=\"programsettings\" value=\"xyz\"/>"));
  EXPECT_EQ(home_.ReadFile("settings.ini"), before);
}

// A ticked font is posted as a field whose name and value are both the font's name. Fonts left out
// of the form count as not ticked, which is how browsers send checkboxes.
TEST_F(SettingsPagesTest, FontsAndReportDefaults) {
  auto fonts = CurrentFonts();
  ASSERT_FALSE(fonts->all.empty()) << "the test machine has no fonts installed";
  const std::string chosen = fonts->all.front();
  auto saved = PostForm(*client_, "/",
                        {{"savesettings", "t"}, {"programsettings", "fonts"}, {chosen, chosen}});
  ASSERT_TRUE(saved);
  EXPECT_TRUE(Has(saved->body, "<td class=\"fontnamecolumn\">" + chosen +
                                   "</td><td><input type=\"checkbox\" name=\"" + chosen +
                                   "\" value=\"" + chosen + "\" checked=\"checked\"/>"));
  std::string ini = home_.ReadFile("settings.ini");
  // Each installed font gets a line of its own: with A, B and C installed and A chosen, the file
  // holds A=1, B=0 and C=0.
  for (const std::string& f : fonts->all)
    EXPECT_TRUE(Has(ini, f + (f == chosen ? "=1" : "=0"))) << f;
  // Only the chosen font is offered for the default font now.
  auto defaults = client_->Get("/?programsettings=reports");
  ASSERT_TRUE(defaults);
  EXPECT_TRUE(Has(defaults->body, "<option value=\"" + chosen + "\" "));
  if (fonts->all.size() > 1) {
    EXPECT_FALSE(Has(defaults->body, "<option value=\"" + fonts->all[1] + "\" "));
  }

  auto reports = PostForm(*client_, "/",
                          {{"savesettings", "t"},
                           {"programsettings", "reports"},
                           {"gridnamesetting", "grid.gif"},
                           {"marginleftsetting", "1in"},
                           {"reportunitsetting", "in"},
                           {"defaultreportsize", "Letter"}});
  ASSERT_TRUE(reports);
  EXPECT_TRUE(Has(reports->body, "name=\"gridnamesetting\" value=\"grid.gif\""));
  EXPECT_TRUE(Has(reports->body, "<option value=\"in\" selected=\"selected\">Inches (in)"));
  EXPECT_TRUE(
      Has(reports->body, "<option value=\"Letter\" selected=\"selected\">Letter  (8.5in x 11in)"));
  // Without a renderer no PDF output is offered.
  EXPECT_FALSE(Has(reports->body, ">PDF</option>"));
}

TEST_F(SettingsPagesTest, LogViewerShowsTheLogAsTextAndEditsTheChangesFile) {
  home_.WriteFile("reports/Orvandel.log", "line one\r\n</textarea><b>x</b>\r\n");
  auto log = client_->Get("/?viewlog=application");
  ASSERT_TRUE(log);
  EXPECT_TRUE(Has(log->body, "readonly=\"readonly\">line one\r\n&lt;/textarea&gt;&lt;b&gt;x"));
  // A log of UTF-8 lines shows them; one written before in latin1 shows its
  // characters too.
  for (const auto& [file, shown] :
       {std::pair{"J\xC3\xBCrgen \xE6\x9D\xB1\r\n", "J\xC3\xBCrgen \xE6\x9D\xB1\r\n"},
        std::pair{"J\xFCrgen\r\n", "J\xC3\xBCrgen\r\n"}}) {
    // The byte FC in the second text cannot occur in UTF-8, so that file has to be read as latin1;
    // there it is the letter that UTF-8 writes as C3 BC, and that is what the page has to show.
    home_.WriteFile("reports/Orvandel.log", file);
    auto shownLog = client_->Get("/?viewlog=application");
    ASSERT_TRUE(shownLog);
    EXPECT_TRUE(Has(shownLog->body, std::string("readonly=\"readonly\">") + shown));
  }
  // The loop has overwritten the log; the checks on clearing further down look for "line one"
  // again.
  home_.WriteFile("reports/Orvandel.log", "line one\r\n</textarea><b>x</b>\r\n");
  EXPECT_TRUE(Has(log->body, "href=\"javascript: clearLog();\" title=\"Clear Log\">Clear Log</a>"));
  EXPECT_TRUE(
      Has(log->body, "<input type=\"hidden\" name=\"clearlog\" id=\"clearlog\" value=\"\"/>"));
  auto settings = client_->Get("/?programsettings=application");
  EXPECT_TRUE(Has(settings->body, "title=\"View Application Log\">View Log</a>"));

  // The changes file is edited only when it exists.
  auto missing =
      PostForm(*client_, "/", {{"viewlog", "changes"}, {"savelog", "t"}, {"logviewer", "new"}});
  ASSERT_TRUE(missing);
  EXPECT_TRUE(Has(missing->body, "<p>Log file not found</p>"));
  EXPECT_EQ(home_.ReadFile("reports/changes.txt"), "");

  home_.WriteFile("reports/changes.txt", "old\r\n");
  auto saved = PostForm(
      *client_, "/", {{"viewlog", "Changes"}, {"savelog", "t"}, {"logviewer", "first\r\nsecond"}});
  ASSERT_TRUE(saved);
  // The posted text replaces the old and gets the line end that its last line lacked.
  EXPECT_EQ(home_.ReadFile("reports/changes.txt"), "first\r\nsecond\r\n");
  EXPECT_TRUE(Has(saved->body, "title=\"Save Changes\">Save Log</a>"));

  // A plain link does not clear the log, not even the administrator's.
  auto linked = client_->Get("/?programsettings=application&clearlog=application");
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->status, 403);
  EXPECT_TRUE(Has(home_.ReadFile("reports/Orvandel.log"), "line one"));
  // The viewer's Clear Log posts its form: the log is emptied, and says by whom.
  auto cleared = PostForm(*client_, "/", {{"viewlog", "application"}, {"clearlog", "application"}});
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->status, 200);
  EXPECT_TRUE(Has(cleared->body, "<span id=\"settingssaved\">Log cleared.</span>"));
  const std::string text = home_.ReadFile("reports/Orvandel.log");
  EXPECT_FALSE(Has(text, "line one"));
  EXPECT_TRUE(Has(text, "Log cleared by root"));
}

// Reading the log is open to the clerk. Clearing is kept from him in two places: the viewer leaves
// out the link and the hidden field, and the server turns down the request when it is sent all the
// same.
TEST_F(SettingsPagesTest, OnlyTheAdministratorClearsTheLog) {
  home_.WriteFile("reports/Orvandel.log", "line one\r\n");
  auto clerk = server_->Client();
  ASSERT_FALSE(SignIn(*clerk, "clerk", "clerk-pass").empty());
  auto viewer = clerk->Get("/?viewlog=application");
  ASSERT_TRUE(viewer);
  EXPECT_TRUE(Has(viewer->body, "line one"));
  EXPECT_FALSE(Has(viewer->body, "Clear Log"));
  EXPECT_FALSE(Has(viewer->body, "clearlog"));
  // Neither the old link nor a post of the viewer's form clears it.
  auto linked = clerk->Get("/?programsettings=application&clearlog=application");
  auto posted = PostForm(*clerk, "/", {{"viewlog", "application"}, {"clearlog", "application"}});
  // The link is refused already for want of the session's token; the post
  // carries it and is refused for want of the right.
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->status, 403);
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 403);
  EXPECT_TRUE(Has(posted->body, "<title>Not Allowed</title>"));
  EXPECT_TRUE(Has(posted->body, "Only the administrator can clear the application log"));
  // rfind with position 0 matches at the start and nowhere else. Only the start is compared
  // because lines may follow it: the clerk signed in after the file was written, and sign-ins are
  // logged.
  EXPECT_EQ(home_.ReadFile("reports/Orvandel.log").rfind("line one\r\n", 0), 0u);
  EXPECT_FALSE(Has(home_.ReadFile("reports/Orvandel.log"), "Log cleared"));
}

// The cases run in order on one server, and a value that is not taken leaves the one saved before:
// the first case stores 25, so "abc" in the second is answered with "it stays 25". The time-out is
// the exception: 0 is replaced by 20 minutes instead of keeping 30.
TEST_F(SettingsPagesTest, AValueThatIsNotTakenIsNamedWithWhy) {
  struct Case {
    const char* tab;
    std::vector<std::pair<std::string, std::string>> fields;
    const char* note;  // empty: every value taken
  };
  const std::vector<std::pair<std::string, std::string>> application = {
      {"sessiontimeoutsetting", "30"},
      {"reportlistpages", "25"},
      {"reportspath", "reports"},
      {"imagespath", "images"},
      {"princepath", ""}};
  const std::vector<std::pair<std::string, std::string>> reports = {
      {"groupheightsetting", "8"},       {"defaultfontsize", "13"},
      {"marginleftsetting", "16mm"},     {"marginrightsetting", "0.5in"},
      {"margintopsetting", "27"},        {"marginbottomsetting", "27mm"},
      {"defaultfontname", "DejaVu Sans"}};
  // Takes the list by value, so the shared form stays as it is and each case gets a copy with one
  // value changed. A name that is not in the form would change nothing.
  auto with = [](std::vector<std::pair<std::string, std::string>> fields, const std::string& name,
                 const std::string& value) {
    for (auto& field : fields)
      if (field.first == name) field.second = value;
    return fields;
  };
  // The expected texts have &quot; because the page escapes the value it repeats. Bounds differ by
  // field: the group height may be 0, the font size may not.
  const Case cases[] = {
      {"application", application, ""},
      {"application", with(application, "reportlistpages", "abc"),
       "Reports Listings Per Page: &quot;abc&quot; is not a whole number of 1 or more; it stays "
       "25."},
      {"application", with(application, "sessiontimeoutsetting", "0"),
       "Session Time Out (mins): &quot;0&quot; is not a whole number from 1 to 999, so 20 minutes "
       "were saved."},
      {"reports", reports, ""},
      {"reports", with(reports, "defaultfontsize", "big"),
       "Font Size (px): &quot;big&quot; is not a number above 0; it stays 13."},
      {"reports", with(reports, "marginleftsetting", "wide"),
       "Margin Left: &quot;wide&quot; is not a length such as 16mm or 0.5in; it stays 16mm."},
      {"reports", with(reports, "groupheightsetting", "-2"),
       "New Group Height: &quot;-2&quot; is not a number of 0 or more; it stays 8."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tab) + " " + c.note);
    std::vector<std::pair<std::string, std::string>> fields = c.fields;
    fields.emplace_back("savesettings", "t");
    fields.emplace_back("programsettings", c.tab);
    auto res = PostForm(*client_, "/", fields);
    ASSERT_TRUE(res);
    if (*c.note == '\0') {
      EXPECT_TRUE(Has(res->body, "<span id=\"settingssaved\">Settings Saved.</span>"));
      EXPECT_FALSE(Has(res->body, "settingsnottaken"));
    } else {
      EXPECT_FALSE(Has(res->body, "Settings Saved."));
      // The list is matched as a whole, from its opening to its end, so a second value named as
      // not taken would fail the case too.
      EXPECT_TRUE(
          Has(res->body, "<div id=\"settingsnottaken\"><p>Settings saved, except:</p><ul><li>" +
                             std::string(c.note) + "</li></ul></div>"))
          << res->body.substr(0, 4000);
    }
  }
  // The values not taken were not written either.
  const std::string ini = home_.ReadFile("settings.ini");
  EXPECT_TRUE(Has(ini, "ReportListSize=25"));
  EXPECT_TRUE(Has(ini, "FontSize=13"));
  EXPECT_TRUE(Has(ini, "LeftMargin=16mm"));
  EXPECT_TRUE(Has(ini, "PageSectionHeight=8"));
}

// A stored font that is not installed is put first in the list and marked. Without that entry a
// browser would show another font as chosen, and the next save of the form would store that one.
TEST_F(SettingsPagesTest, TheStoredDefaultFontIsOfferedSelectedThoughNotInstalled) {
  home_.WriteSettings(home_.ReadFile("settings.ini") + "[Reports]\r\nFontName=Verdana\r\n");
  auto fonts = CurrentFonts();
  for (const std::string& font : fonts->all) ASSERT_NE(font, "Verdana") << "Verdana is installed";
  // A new server reads the stored font.
  server_.reset();
  server_ = std::make_unique<TTestServer>(home_.Path());
  client_ = server_->Client();
  ASSERT_FALSE(SignIn(*client_, kRootUser, kRootPassword).empty());
  auto page = client_->Get("/?programsettings=reports");
  ASSERT_TRUE(page);
  EXPECT_TRUE(Has(page->body,
                  "<select name=\"defaultfontname\">\n<option value=\"Verdana\" "
                  "selected=\"selected\" >Verdana (not installed)</option>\n"));
  // The first and the last place are the same, so exactly one option on the page is selected.
  EXPECT_EQ(page->body.find("selected=\"selected\" >"),
            page->body.rfind("selected=\"selected\" >"));
}

// A renderer path that is not allowed turns down the whole form, unlike an unusable number, which
// is left out while the rest is saved. The valid time-out of 33 goes along to show this: the file
// has to stay exactly as it was.
TEST_F(SettingsPagesTest, TheRendererPathNamesOnlyARendererAllowedAtStart) {
  const std::string before = home_.ReadFile("settings.ini");
  // The third path starts under tools/render-pdf, but its two steps up lead to bin/sh, so the
  // beginning of a path does not decide.
  for (const char* renderer : {"/bin/sh", "/usr/bin/env", "tools/render-pdf/../../bin/sh"}) {
    SCOPED_TRACE(renderer);
    auto res = PostForm(*client_, "/",
                        {{"savesettings", "t"},
                         {"programsettings", "application"},
                         {"sessiontimeoutsetting", "33"},
                         {"princepath", renderer}});
    ASSERT_TRUE(res);
    EXPECT_TRUE(
        Has(res->body, "<span id=\"settingsrefused\">Settings not saved: the Prince Path "));
    EXPECT_TRUE(Has(res->body, "start the server with --renderer PATH to allow another."));
    EXPECT_FALSE(Has(res->body, "Settings Saved."));
    EXPECT_EQ(home_.ReadFile("settings.ini"), before);
  }
  // The shipped renderer, or none, is taken.
  const std::string shipped = ShippedRenderer(SourceWww());
  for (const std::string& renderer : {shipped, std::string()}) {
    SCOPED_TRACE(renderer);
    auto res = PostForm(
        *client_, "/",
        {{"savesettings", "t"}, {"programsettings", "application"}, {"princepath", renderer}});
    ASSERT_TRUE(res);
    EXPECT_TRUE(Saved(res->body));
    // The line end belongs to the search: without it the empty value would be found in a line with
    // any path.
    EXPECT_TRUE(Has(home_.ReadFile("settings.ini"), "PrincePath=" + renderer + "\r\n"));
  }
}

// Every value a settings save changes reaches every worker thread at its next
// request, not only the thread that saved it.
TEST_F(SettingsPagesTest, EverySavedSettingReachesEveryWorkerThread) {
  // Static, because the clock is set from a lambda without captures, and atomic, because the
  // server's threads read it while the test moves it on.
  static std::atomic<double> now{0};
  TDateTime start = 0;
  ASSERT_TRUE(StrToDateTime("01/06/2026 10:00:00", start));
  now = start;
  TWebModule1::SetClock([] { return now.load(); });
  // A session per thread, signed in now: their requests come from many workers.
  constexpr int kThreads = 16;
  std::vector<std::unique_ptr<httplib::Client>> clients;
  for (int i = 0; i < kThreads; ++i) {
    clients.push_back(server_->Client());
    ASSERT_FALSE(SignIn(*clients.back(), kRootUser, kRootPassword).empty());
  }
  // Sends one request per client at about the same moment, so that many workers have to answer.
  // Each thread writes to its own slot of a vector that no longer grows, which needs no lock, and
  // the join comes before the bodies are read. A request without an answer leaves its slot empty,
  // and the text checks then fail.
  auto everyWorker = [&](const std::string& query) {
    std::vector<std::string> bodies(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] {
        if (auto r = clients[i]->Get(query.c_str())) bodies[i] = r->body;
      });
    for (auto& t : threads) t.join();
    return bodies;
  };
  everyWorker("/?programsettings=application");  // every worker has its module now

  auto fonts = CurrentFonts();
  ASSERT_FALSE(fonts->all.empty());
  const std::string font = fonts->all.front();
  // The admin save below posts the test database's own port, so the requests after it still find
  // the database.
  const std::string port = std::to_string(TestDbPort());
  struct Save {
    std::vector<std::pair<std::string, std::string>> fields;
    const char* tab;
    std::vector<std::string> shown;  // on that tab, afterwards
  } saves[] = {
      {{{"programsettings", "application"},
        {"sessiontimeoutsetting", "1"},
        {"reportlistpages", "7"},
        {"imagespath", "otherimages"},
        {"reportspath", "otherreports"},
        {"princepath", ShippedRenderer(SourceWww())}},
       "application",
       {"name=\"sessiontimeoutsetting\" value=\"1\"",
        "name=\"reportlistpages\" size=\"6\" value=\"7\"",
        "name=\"imagespath\" value=\"otherimages/\"",
        "name=\"reportspath\" value=\"otherreports/\"",
        "name=\"princepath\" value=\"" + ShippedRenderer(SourceWww()) + "\""}},
      {{{"programsettings", "admin"},
        {"mysqldriver", "mysql-4.1"},
        {"mysqlhost", "127.0.0.1"},
        {"mysqlhostport", port}},
       "admin",
       {"<option value=\"mysql-4.1\" selected=\"selected\">"}},
      {{{"programsettings", "reports"},
        {"gridnamesetting", "other.gif"},
        {"defaultimagesetting", "other.png"},
        {"groupheightsetting", "12"},
        {"defaultfontsize", "17"},
        {"marginleftsetting", "9mm"},
        {"reportunitsetting", "in"}},
       "reports",
       {"name=\"gridnamesetting\" value=\"other.gif\"",
        "name=\"defaultimagesetting\" value=\"other.png\"",
        "name=\"groupheightsetting\" size=\"6\" value=\"12\"",
        "name=\"defaultfontsize\" size=\"6\" value=\"17\"",
        "name=\"marginleftsetting\" size=\"6\" value=\"9mm\"",
        "<option value=\"in\" selected=\"selected\">Inches (in)"}},
      {{{"programsettings", "fonts"}, {font, font}},
       "fonts",
       {"value=\"" + font + "\" checked=\"checked\"/>"}},
  };
  // The saves add up. The first sets the time-out to one minute, and it stays in force for the
  // rest; the sessions last because the clock stands still until the loop is done.
  for (const Save& save : saves) {
    SCOPED_TRACE(save.tab);
    auto fields = save.fields;
    fields.emplace_back("savesettings", "t");
    auto res = PostForm(*client_, "/", fields);
    ASSERT_TRUE(res);
    ASSERT_TRUE(Saved(res->body)) << res->body.substr(0, 3000);
    for (const std::string& body : everyWorker(std::string("/?programsettings=") + save.tab))
      for (const std::string& text : save.shown) EXPECT_TRUE(Has(body, text)) << text;
  }
  // The time-out of one minute holds in every worker: a minute and a second
  // later, every session has ended.
  now = start + 61.0 / 86400;
  for (const std::string& body : everyWorker("/?programsettings=application"))
    EXPECT_TRUE(Has(body, "<title>Orvandel Login Page</title>"));
  // The clock is set for the whole process; left in place it would hold for the tests that follow.
  TWebModule1::SetClock(nullptr);
}

}  // namespace
