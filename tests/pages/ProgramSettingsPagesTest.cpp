// The tab bodies of the program settings pages, built without a socket.
#include <gtest/gtest.h>

#include "base/Settings.h"
#include "pages/PageController.h"
#include "tests/support/TestHome.h"

using namespace orv;

namespace {

// A configured installation, signed in as the administrator unless told otherwise.
struct Controller {
  TWebRequest request;
  TWebResponse response;
  // The controller is constructed from the two members above, so they must stay declared before
  // it: members are initialised in the order of declaration.
  TPageController processor{request, response};
  // The default "root" counts as the administrator without being named to SetAdministrators, so a
  // plain Controller gets the editable tabs. Any other name, such as "clerk", gets the read-only
  // ones as long as no administrators are set.
  explicit Controller(const char* user = "root") {
    // The links of the pages are built on this: Cancel and Back point to "/", and the toolbar's
    // links start with "/?programsettings=".
    processor.Context().formUrl = "/";
    // This must be a reference to the store inside the controller's context. The assignments below
    // would be lost on a copy, and the tabs would show an unconfigured installation.
    TTableStore& s = processor.Context().DatabaseStore();
    s.host = "db.example";
    s.port = 3306;
    // The protocol decides which driver option is selected: "mysql-4.1" gives "MySQL 4.1" in the
    // exact markup below.
    s.protocol = "mysql-4.1";
    s.user = user;
  }
};

// The tab is compared as one string, so order, spacing and line ends all count, down to the blank
// before ">" in an option that is not selected. No request field is set here, so the values come
// from the store filled in by Controller, and TLS shows as "off" with empty file names.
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
      "<tr><td>TLS</td><td><select name=\"mysqltls\">"
      "<option value=\"off\" selected=\"selected\">Off</option>\n"
      "<option value=\"preferred\" >Preferred: TLS when the server offers it</option>\n"
      "<option value=\"required\" >Required: always TLS</option>\n"
      "<option value=\"verify-ca\" >Verify the server's certificate (CA File)</option>\n"
      "<option value=\"verify-identity\" >Verify the certificate and the host name</option>\n"
      "</select></td></tr>\n"
      "<tr><td>CA File</td><td><input type=\"text\" name=\"mysqltlsca\" value=\"\" "
      "size=\"40\"/></td></tr>\n"
      "<tr><td>Client Certificate</td><td><input type=\"text\" name=\"mysqltlscert\" "
      "value=\"\" size=\"40\"/></td></tr>\n"
      "<tr><td>Client Key</td><td><input type=\"text\" name=\"mysqltlskey\" value=\"\" "
      "size=\"40\"/></td></tr>\n"
      "<tr><td>Server Public Key File</td><td><input type=\"text\" name=\"mysqlpublickey\" "
      "value=\"\" size=\"40\"/></td></tr>\n"
      "<tr><td>Clear-text Sign-in (PAM, LDAP)</td><td><input type=\"checkbox\" "
      "name=\"mysqlcleartext\" value=\"on\" /></td></tr>\n"
      "</table>\n"
      "<p id=\"tlsnote\">Only the two verify settings protect the connection against someone "
      "between this server and MySQL: \"preferred\" and \"required\" encrypt it but take any "
      "certificate. The CA File is the certificate of the authority that signed the MySQL "
      "server's certificate; the client certificate and key are for accounts that require one. "
      "With the Server Public Key File (the server's RSA public key, PEM), accounts of "
      "caching_sha2_password and sha256_password sign in without TLS; over TLS they need a "
      "verify setting. Clear-text "
      "sign-in, for accounts of the server's PAM plugin, is used only over a verified "
      "connection. Files are named relative to the home folder and must lie inside it.</p>"
      "</div>"
      "<div id=\"savesettingsbuttons\"><div class=\"sixcharouter\"><a class=\"sixcharbutton\" "
      "href=\"/\">Cancel</a></div><div class=\"tencharouter\"><a class=\"tencharbutton\" "
      "href=\"javascript:connSubmit('savesettings');\">Save Settings</a></div></div>\n"
      "</div>";
  EXPECT_EQ(c.processor.AdminTab(), expected);
}

TEST(ProgramSettingsPagesTest, AnotherUserSeesTheInstallationTabsReadOnly) {
  Controller c("clerk");
  const std::string admin = c.processor.AdminTab();
  // Selects and the checkbox are locked with disabled and text inputs with readonly, because
  // HTML's readonly attribute has no effect on a select or a checkbox.
  EXPECT_NE(admin.find("<select name=\"mysqldriver\" disabled=\"disabled\">"), std::string::npos);
  EXPECT_NE(
      admin.find("name=\"mysqlhost\" value=\"db.example\" size=\"26\" readonly=\"readonly\"/>"),
      std::string::npos);
  EXPECT_NE(admin.find("name=\"mysqlhostport\" value=\"3306\" size=\"8\" readonly=\"readonly\"/>"),
            std::string::npos);
  EXPECT_NE(admin.find("<select name=\"mysqltls\" disabled=\"disabled\">"), std::string::npos);
  // The four file inputs differ only in their names, so one pattern serves them all; the trace
  // names the one that failed.
  for (const char* name : {"mysqltlsca", "mysqltlscert", "mysqltlskey", "mysqlpublickey"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(admin.find(std::string("name=\"") + name +
                         "\" value=\"\" size=\"40\" readonly=\"readonly\"/>"),
              std::string::npos);
  }
  EXPECT_NE(admin.find("name=\"mysqlcleartext\" disabled=\"disabled\"/>"), std::string::npos);
  const std::string application = c.processor.ApplicationTab();
  for (const char* name :
       {"sessiontimeoutsetting", "reportlistpages", "imagespath", "reportspath", "princepath"}) {
    SCOPED_TRACE(name);
    const size_t input = application.find(std::string("name=\"") + name + "\"");
    // The position is used in the next search, so a missing input has to end the test here.
    ASSERT_NE(input, std::string::npos);
    // From the input's name the search goes on to the "/>" that closes it. The text compared is
    // the 20 characters just before that, which is the length of readonly="readonly" with its
    // leading blank, so the attribute must come last in the tag.
    EXPECT_EQ(application.compare(application.find("/>", input) - 20, 20, " readonly=\"readonly\""),
              0);
  }
  // Nothing to save: a way back only, and no Save button.
  for (const std::string& body : {admin, application}) {
    EXPECT_EQ(body.find("Save Settings"), std::string::npos);
    // "Submit(" is the common end of connSubmit( and appSubmit(, so one search rules out the save
    // scripts of both tabs.
    EXPECT_EQ(body.find("Submit("), std::string::npos);
    EXPECT_NE(body.find("<a class=\"sixcharbutton\" href=\"/\">Back</a>"), std::string::npos);
  }

  // The whole page says why, and offers no Enter-to-save either.
  c.processor.ShowProgramSettings("admin");
  const std::string& page = c.response.content;
  EXPECT_NE(page.find("<span id=\"adminonly\">Only the administrator can change these settings."),
            std::string::npos);
  // "defaultsubmit" is the class of the submit button that makes Enter save. The administrator's
  // page has it, as the next test shows.
  EXPECT_EQ(page.find("defaultsubmit"), std::string::npos);
  // The report defaults and fonts stay open to every user.
  Controller reports("clerk");
  // This second controller has its own response, so the "adminonly" note of the page above cannot
  // turn up in the search below.
  reports.processor.ShowProgramSettings("reports");
  EXPECT_NE(reports.response.content.find("Save Settings</a>"), std::string::npos);
  EXPECT_EQ(reports.response.content.find("adminonly"), std::string::npos);
}

TEST(ProgramSettingsPagesTest, TheTabOnShowIsMarkedAndEnterSavesItAsItsButtonDoes) {
  // Admin saves through connSubmit and the other tabs through appSubmit, where fonts passes its
  // own action "savefonts". The last row is a tab name that does not exist: it must show the
  // application tab, with that tab's link, caption and script.
  const struct {
    const char* tab;
    const char* marked;  // the caption of the marked toolbar button
    const char* submit;  // the Save button's script call
  } cases[] = {
      {"application", "Application", "appSubmit('savesettings');"},
      {"admin", "Admin", "connSubmit('savesettings');"},
      {"reports", "Reports", "appSubmit('savesettings');"},
      {"fonts", "Fonts", "appSubmit('savefonts');"},
      {"xyz", "Application", "appSubmit('savesettings');"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.tab);
    Controller c;
    c.processor.ShowProgramSettings(k.tab);
    const std::string& page = c.response.content;
    // The marked link must carry the tab really shown, so for "xyz" the expected address ends in
    // "application" and not in the name that was asked for.
    const std::string marked =
        std::string("<a class=\"mainbutton selected\" href=\"/?programsettings=") +
        (std::string(k.tab) == "xyz" ? "application" : k.tab) + "\"";
    // The uniqueness check below relies on this one: with no marked button at all, find and rfind
    // would both give npos and compare equal.
    ASSERT_NE(page.find(marked), std::string::npos);
    EXPECT_NE(page.find("aria-current=\"page\">" + std::string(k.marked) + "</a>"),
              std::string::npos);
    // The first and the last occurrence are at the same place, so exactly one toolbar button is
    // marked.
    EXPECT_EQ(page.find("mainbutton selected"), page.rfind("mainbutton selected"));
    // The one submit button of the form runs the Save button's script.
    EXPECT_NE(page.find("href=\"javascript:" + std::string(k.submit) + "\">Save Settings</a>"),
              std::string::npos);
    // Pressing Enter in a field triggers the form's submit button. Its onclick runs the same
    // script as the Save link, and "return false" then stops the browser from submitting the form
    // a second time by itself. The negative tabindex keeps the button out of the Tab order.
    EXPECT_NE(page.find("<input type=\"submit\" class=\"defaultsubmit\" value=\"Save Settings\" "
                        "tabindex=\"-1\" onclick=\"" +
                        std::string(k.submit) + " return false;\"/>"),
              std::string::npos);
    EXPECT_EQ(page.find("type=\"submit\""), page.rfind("type=\"submit\""));
  }
}

// A posted value wins over the stored one, but an empty posted host falls back to the stored
// "db.example". An unknown driver such as "oracle" leaves every driver option unselected, and the
// stored "mysql-4.1" is not selected in its place.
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
    // The request is filled after the controller was built, so this works only as long as the
    // controller reads the request when the tab is made and not in its constructor.
    c.request.method = "POST";
    c.request.contentFields.Add("mysqldriver", k.driver);
    c.request.contentFields.Add("mysqlhost", k.host);
    std::string body = c.processor.AdminTab();
    // The search for "oracle" includes the start of the caption because the TLS select has a
    // selected option of its own, "Off". The driver captions all begin with "MySQL", so only a
    // selected driver could match.
    if (k.selected)
      EXPECT_NE(body.find(k.selected), std::string::npos);
    else
      EXPECT_EQ(body.find("selected=\"selected\">MySQL"), std::string::npos);
    // An empty host in the row means the stored one is expected. Otherwise a"b<c must come back as
    // a&quot;b&lt;c, since a bare quote would end the value attribute early.
    std::string host = *k.host ? "a&quot;b&lt;c" : "db.example";
    EXPECT_NE(body.find("name=\"mysqlhost\" value=\"" + host + "\""), std::string::npos);
  }
}

TEST(ProgramSettingsPagesTest, ApplicationTabWithoutAHomeFolderShowsTheFoldersWhole) {
  // An empty home folder was once a text to replace everywhere, for ever.
  orv::test::TTestHome home;
  TModuleSettings module;
  module.homeFolder = home.Path();
  // LoadSettings fills the process-wide settings that CurrentSettings returns below. It needs the
  // home folder first, because the images and reports folders are worked out from it.
  LoadSettings(module);
  Controller c;
  // Only the context loses its home folder; the loaded settings keep their full paths below the
  // test home.
  c.processor.Context().homeFolder = "";
  const TProgramSettings s = CurrentSettings();
  // This makes sure that the stored folder is a full path, so that the checks below really compare
  // whole paths. Path() ends in a slash, hence no separator before "images/".
  ASSERT_EQ(s.imagesFolder, home.Path() + "images/");
  const std::string body = c.processor.ApplicationTab();
  EXPECT_NE(body.find("name=\"imagespath\" value=\"" + s.imagesFolder + "\""), std::string::npos);
  EXPECT_NE(body.find("name=\"reportspath\" value=\"" + s.reportsFolder + "\""), std::string::npos);
}

}  // namespace

// The PDF maker is chosen, not typed: the built-in writer or a renderer
// program allowed at start, the stored one selected.
TEST(ProgramSettingsPagesTest, TheRendererIsChosenFromBuiltInAndTheAllowedPrograms) {
  // The list is process-wide and is read when the tab is made, so it has to be set before the
  // loop.
  SetAllowedRenderers({"/opt/render-pdf", "/opt/other"});
  // Each row gives the stored program and the options in the order they must appear: "Built-in"
  // with an empty value, then a stored program that is not on the list, then the allowed ones.
  const struct {
    const char* stored;
    std::vector<std::string> options;
  } cases[] = {
      {"",
       {"<option value=\"\" selected=\"selected\">Built-in</option>",
        "<option value=\"/opt/render-pdf\" >/opt/render-pdf</option>",
        "<option value=\"/opt/other\" >/opt/other</option>"}},
      {"/opt/other",
       {"<option value=\"\" >Built-in</option>",
        "<option value=\"/opt/render-pdf\" >/opt/render-pdf</option>",
        "<option value=\"/opt/other\" selected=\"selected\">/opt/other</option>"}},
      // A stored program no longer allowed stays shown rather than changed unseen.
      {"/old/prince",
       {"<option value=\"\" >Built-in</option>",
        "<option value=\"/old/prince\" selected=\"selected\">/old/prince</option>",
        "<option value=\"/opt/render-pdf\" >/opt/render-pdf</option>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    test::TTestHome home;
    // The settings file must be written before LoadSettings reads it. Each row has a home of its
    // own, so no PrincePath is left over from the row before.
    home.WriteSettings(std::string("[Settings]\r\nPrincePath=") + c.stored + "\r\n");
    TModuleSettings module;
    module.homeFolder = home.Path();
    LoadSettings(module);
    Controller controller;
    const std::string tab = controller.processor.ApplicationTab();
    const size_t select = tab.find("<select name=\"princepath\">");
    ASSERT_NE(select, std::string::npos) << tab;
    // The select is cut out of the page first, so an equal option in another select cannot satisfy
    // the search.
    const std::string choice = tab.substr(select, tab.find("</select>", select) - select);
    size_t at = 0;
    for (const std::string& option : c.options) {
      // Each search starts where the previous option was found, which checks the order as well as
      // the presence. If one is missing, "at" becomes npos and the searches after it fail too, so
      // the first failure reported is the one to look at.
      at = choice.find(option, at);
      EXPECT_NE(at, std::string::npos) << option << "\n" << choice;
    }
  }
  // The list outlives the test, so it is emptied for the tests that follow in the same process.
  SetAllowedRenderers({});
}
