// The tab bodies of the program settings pages, built without a socket.
#include <gtest/gtest.h>

#include "base/Settings.h"
#include "pages/ReportProcessor.h"
#include "tests/support/TestHome.h"

using namespace orv;

namespace {

struct Controller {
  TWebRequest request;
  TWebResponse response;
  TReportProcessor processor{request, response};
  Controller() {
    processor.Context().formUrl = "/";
    TTableStore& s = processor.Context().DatabaseStore();
    s.host = "db.example";
    s.port = 3306;
    s.protocol = "mysql-4.1";
  }
};

TEST(ProgramSettingsPagesTest, AdminTabMarkupExactly) {
  Controller c;
  const std::string expected =
      "<div id=\"connectinfo\">Testing Connection...</div>"
      "<div id=\"maintabset\"><ul class=\"tablist\" id=\"maintablist\">\n"
      "<li class=\"selected\"><a href=\"#\">MySQL</a></li>\n"
      "</ul></div>\n"
      "<div id=\"settingsouter\"><div id=\"settingsinner\">"
      "<table id=\"adminsettingstable\">"
      "<tr><td>MySQL Version</td><td><select name=\"mysqldriver\">"
      "<option value=\"mysql\" >MySQL</option>\n"
      "<option value=\"mysql-4.1\" selected=\"selected\">MySQL 4.1</option>\n"
      "<option value=\"mysql-5\" >MySQL 5.0</option>\n"
      "</select></td></tr>\n"
      "<tr><td>MySQL Host Address</td><td><input type=\"text\" name=\"mysqlhost\" "
      "value=\"db.example\" size=\"26\"/></td></tr>\n"
      "<tr><td>MySQL Host Port</td><td><input type=\"text\" name=\"mysqlhostport\" "
      "value=\"3306\" size=\"8\"/></td></tr>\n"
      "</table></div>"
      "<div id=\"savesettingsbuttons\"><div class=\"sixcharouter\"><a class=\"sixcharbutton\" "
      "href=\"/\">Cancel</a></div><div class=\"tencharouter\"><a class=\"tencharbutton\" "
      "href=\"javascript:connSubmit('savesettings');\">Save Settings</a></div></div>\n"
      "</div>";
  EXPECT_EQ(c.processor.AdminTab(), expected);
}

TEST(ProgramSettingsPagesTest, AdminTabPrefersPostedValuesAndEscapesThem) {
  struct Case {
    const char* driver;
    const char* host;
    const char* selected;  // the option that must be selected, or none
  } cases[] = {
      {"mysql", "", "<option value=\"mysql\" selected=\"selected\">"},
      {"mysql-5", "a\"b<c", "<option value=\"mysql-5\" selected=\"selected\">"},
      {"oracle", "", nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.driver);
    Controller c;
    c.request.method = "POST";
    c.request.contentFields.Add("mysqldriver", k.driver);
    c.request.contentFields.Add("mysqlhost", k.host);
    std::string body = c.processor.AdminTab();
    if (k.selected)
      EXPECT_NE(body.find(k.selected), std::string::npos);
    else
      EXPECT_EQ(body.find("selected=\"selected\">MySQL"), std::string::npos);
    std::string host = *k.host ? "a&quot;b&lt;c" : "db.example";
    EXPECT_NE(body.find("name=\"mysqlhost\" value=\"" + host + "\""), std::string::npos);
  }
}

TEST(ProgramSettingsPagesTest, ApplicationTabWithoutAHomeFolderShowsTheFoldersWhole) {
  // An empty home folder was once a text to replace everywhere, for ever.
  orv::test::TTestHome home;
  TModuleSettings module;
  module.homeFolder = home.Path();
  LoadSettings(module);
  Controller c;
  c.processor.Context().homeFolder = "";
  const TProgramSettings s = CurrentSettings();
  ASSERT_EQ(s.imagesFolder, home.Path() + "images/");
  const std::string body = c.processor.ApplicationTab();
  EXPECT_NE(body.find("name=\"imagespath\" value=\"" + s.imagesFolder + "\""), std::string::npos);
  EXPECT_NE(body.find("name=\"reportspath\" value=\"" + s.reportsFolder + "\""), std::string::npos);
}

}  // namespace
