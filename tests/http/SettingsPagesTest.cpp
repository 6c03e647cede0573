// The program settings pages and the log viewer over HTTP.
#include <gtest/gtest.h>

#include "base/Settings.h"
#include "tests/support/TestServer.h"

using namespace orv;
using namespace orv::test;

namespace {

class SettingsPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (TestDbPort() == 0) GTEST_SKIP() << "ORVANDEL_TESTDB_PORT not set (run scripts/test)";
    // No renderer: the report defaults then offer no PDF output.
    home_.WriteSettings(TestDbSettings() + "[Settings]\r\nPrincePath=\r\n");
    server_ = std::make_unique<TTestServer>(home_.Path());
    client_ = server_->Client();
    ASSERT_FALSE(SignIn(*client_, kRootUser, kRootPassword).empty());
  }
  bool Has(const std::string& body, const std::string& text) {
    return body.find(text) != std::string::npos;
  }
  TTestHome home_;
  std::unique_ptr<TTestServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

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
  EXPECT_TRUE(Has(ini, "SessionTimeout=2700000"));
  EXPECT_TRUE(Has(ini, "ReportsPath=data/reports/"));
}

TEST_F(SettingsPagesTest, AnUnknownTabShowsTheApplicationBodyAndSavesNothing) {
  std::string before = home_.ReadFile("settings.ini");
  auto res = PostForm(*client_, "/", {{"savesettings", "t"}, {"programsettings", "xyz"}});
  ASSERT_TRUE(res);
  EXPECT_TRUE(Has(res->body, "name=\"sessiontimeoutsetting\""));
  EXPECT_TRUE(Has(res->body, "Settings Saved."));
  EXPECT_TRUE(Has(res->body, "<input type=\"hidden\" name=\"programsettings\" value=\"xyz\"/>"));
  EXPECT_EQ(home_.ReadFile("settings.ini"), before);
}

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
  EXPECT_TRUE(
      Has(log->body, "?programsettings=application&amp;clearlog=application&amp;csrftoken=" +
                         TokenOf(*client_) + "\""));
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
  EXPECT_EQ(home_.ReadFile("reports/changes.txt"), "first\r\nsecond\r\n");
  EXPECT_TRUE(Has(saved->body, "title=\"Save Changes\">Save Log</a>"));

  // Clear Log empties the application log.
  auto cleared = FollowLink(*client_, "/?programsettings=application&clearlog=application");
  ASSERT_TRUE(cleared);
  EXPECT_EQ(home_.ReadFile("reports/Orvandel.log"), "");
}

}  // namespace
