// The program settings pages (application, administrator, report defaults
// and fonts tabs) and the log viewer.
#include <filesystem>
#include <system_error>

#include "pages/ReportProcessor.h"
#include "web/AppLog.h"
#include "web/AtomicFile.h"
#include "web/FastStringFuncs.h"
#include "web/Settings.h"
#include "web/WebFuncs.h"

namespace fs = std::filesystem;

namespace orv {

namespace {

constexpr const char* kChangesFileName = "changes.txt";

std::string CancelButton(const std::string& formUrl) {
  return "<div class=\"sixcharouter\"><a class=\"sixcharbutton\" href=\"" + formUrl +
         "\">Cancel</a></div>";
}

std::string SaveButton(const std::string& submitCall) {
  return "<div class=\"tencharouter\"><a class=\"tencharbutton\" href=\"javascript:" + submitCall +
         "\">Save Settings</a></div></div>";
}

std::string SaveButtons(const std::string& formUrl, const std::string& submitCall) {
  return "<div id=\"savesettingsbuttons\">" + CancelButton(formUrl) + SaveButton(submitCall);
}

std::string Selected(bool on) { return on ? "selected=\"selected\"" : ""; }

}  // namespace

void TReportProcessor::ShowProgramSettings(const std::string& tab) {
  const TProgramSettings settings = CurrentSettings();
  const std::string url = Esc(formUrl);
  const std::string logPath = settings.reportsFolder + kAppLogName;
  std::error_code ec;

  // The Clear Log button of the log viewer leads here.
  if (FieldValue("clearlog") == "application" && fs::is_regular_file(logPath, ec)) {
    if (int rc = WriteFileAtomically(logPath, "", 0640); rc != 0) SetError(904, kAppLogName);
  }

  std::string viewLog;
  if (fs::is_regular_file(logPath, ec))
    viewLog = MainButton(url + "?viewlog=application", "View Application Log", "View Log");

  std::string body;
  if (tab == "admin")
    body = AdminTab();
  else if (tab == "reports")
    body = ReportDefaultsTab();
  else if (tab == "fonts")
    body = FontsTab();
  else
    body = ApplicationTab();

  // The request entry saves these two tabs for the administrator only.
  const bool adminOnly = (tab == "application" || tab == "admin") &&
                         !MayChangeInstallation(DatabaseStore().host, DatabaseStore().user);
  std::string saved;
  if (adminOnly)
    saved = "<span id=\"adminonly\">Only the administrator can change these settings.</span>";
  else if (ErrorCode() == 0 && !FieldValue("savesettings").empty())
    saved = "<span id=\"settingssaved\">Settings Saved.</span>";

  std::string toolbar =
      "<div id=\"menutoolbar\">" + viewLog +
      MainButton(url + "?programsettings=application", "Application Settings", "Application") +
      MainButton(url + "?programsettings=admin", "Administrator Settings", "Admin") +
      MainButton(url + "?programsettings=reports", "Report Defaults", "Reports") +
      MainButton(url + "?programsettings=fonts", "Report Fonts", "Fonts") +
      MainButton(url, "Back to Main Page", "Back") + "</div>\n";

  Response().content =
      StandardPageHead("Program Settings",
                       "<script type=\"text/javascript\" language=\"javascript\" "
                       "src=\"application.js\"></script>\n",
                       "", "") +
      FormStart() + "<div id=\"programsettings\">" + toolbar + "</div>\n" + ErrorLine() + saved +
      body + "<input type=\"hidden\" name=\"programsettings\" value=\"" + Esc(tab) + "\"/>\n" +
      "<input type=\"hidden\" name=\"savesettings\" value=\"t\"/>\n" +
      "<input type=\"hidden\" id=\"applicationpage\" name=\"applicationpage\" value=\"\"/>\n" +
      "</form>" + PageEnd();
}

std::string TReportProcessor::ApplicationTab() const {
  const TProgramSettings s = CurrentSettings();
  const std::string minutes = std::to_string(s.sessionTimeoutMs / 60000);
  // Folders are shown relative to the home folder.
  const std::string images = ReplaceAllText(s.imagesFolder, homeFolder, "");
  const std::string reports = ReplaceAllText(s.reportsFolder, homeFolder, "");
  return "<div id=\"settingsouter\"><div id=\"settingsinner\"><table "
         "id=\"programsettingstable\"><tr><td>Session Time Out (mins) </td><td><input "
         "type=\"text\" name=\"sessiontimeoutsetting\" value=\"" +
         minutes + "\" size=\"6\"/></td></tr>\n" +
         "<tr><td>Reports Listings Per Page</td><td><input type=\"text\" "
         "name=\"reportlistpages\" size=\"6\" value=\"" +
         std::to_string(s.reportListSize) + "\"/></td></tr>\n" +
         "<tr><td>Images Path</td><td><input type=\"text\" size=\"50\" name=\"imagespath\" "
         "value=\"" +
         Esc(images) + "\"/></td></tr>\n" +
         "<tr><td>Reports Path</td><td><input type=\"text\" size=\"50\" name=\"reportspath\" "
         "value=\"" +
         Esc(reports) + "\"/></td></tr>\n" +
         "<tr><td>Prince Path</td><td><input type=\"text\" size=\"50\" name=\"princepath\" "
         "value=\"" +
         Esc(s.princePath) + "\"/></td></tr>\n" + "</table></div>" +
         SaveButtons(Esc(formUrl), "appSubmit('savesettings');") + "\n" + "</div>";
}

std::string TReportProcessor::AdminTab() const {
  const TTableStore& store = DatabaseStore();
  std::string host = FieldValue("mysqlhost");
  if (host.empty()) host = store.host;
  std::string port = FieldValue("mysqlhostport");
  if (port.empty()) port = std::to_string(store.port);
  std::string version = FieldValue("mysqldriver");
  if (version.empty()) version = store.protocol;

  std::string options =
      "<option value=\"mysql\" " + Selected(version == "mysql") + ">MySQL</option>\n" +
      "<option value=\"mysql-4.1\" " + Selected(version == "mysql-4.1") + ">MySQL 4.1</option>\n" +
      "<option value=\"mysql-5\" " + Selected(version == "mysql-5") + ">MySQL 5.0</option>\n";

  return "<div id=\"connectinfo\">Testing Connection...</div>"
         "<div id=\"maintabset\"><ul class=\"tablist\" id=\"maintablist\">\n"
         "<li class=\"selected\"><a href=\"#\">MySQL</a></li>\n</ul></div>\n"
         "<div id=\"settingsouter\"><div id=\"settingsinner\"><table id=\"adminsettingstable\">"
         "<tr><td>MySQL Version</td><td><select name=\"mysqldriver\">" +
         options + "</select></td></tr>\n" +
         "<tr><td>MySQL Host Address</td><td><input type=\"text\" name=\"mysqlhost\" value=\"" +
         Esc(host) + "\" size=\"26\"/></td></tr>\n" +
         "<tr><td>MySQL Host Port</td><td><input type=\"text\" name=\"mysqlhostport\" value=\"" +
         Esc(port) + "\" size=\"8\"/></td></tr>\n" + "</table></div>" +
         SaveButtons(Esc(formUrl), "connSubmit('savesettings');") + "\n" + "</div>";
}

std::string TReportProcessor::ReportDefaultsTab() const {
  const TProgramSettings s = CurrentSettings();
  const TReportDefaults& d = s.reportDefaults;

  std::string units = "<select name=\"reportunitsetting\">\n";
  if (d.units != "mm" && !d.units.empty())
    units +=
        "<option value=\"mm\">Millimetres (mm)</option>\n"
        "<option value=\"in\" selected=\"selected\">Inches (in)</option>\n";
  else
    units +=
        "<option value=\"mm\" selected=\"selected\">Millimetres (mm)</option>\n"
        "<option value=\"in\" >Inches (in)</option>\n";
  units += "</select>\n";

  std::string fonts = "<select name=\"defaultfontname\">\n";
  for (const std::string& font : CurrentFonts()->offered)
    fonts += "<option value=\"" + Esc(font) + "\" " + Selected(SameText(font, d.fontName)) + " >" +
             Esc(font) + "</option>\n";
  fonts += "</select>";

  auto outputOption = [&](const std::string& value, const std::string& caption, bool sel) {
    return "<option value=\"" + value + "\" " + Selected(sel) + ">" + caption + "</option>\n";
  };
  std::string output =
      "<select name=\"outputoption\">\n" + outputOption("html", "Web Page", !d.outputPdf);
  if (s.princeAvailable) output += outputOption("pdf", "PDF", d.outputPdf);
  output += "</select>";

  std::string sizes = "<select name=\"defaultreportsize\">";
  for (int i = 0; i < static_cast<int>(std::size(kPaperSizes)); ++i) {
    const TPaperSize& p = kPaperSizes[i];
    sizes += "<option value=\"" + std::string(p.name) + "\" " + Selected(i == d.paperSizeIndex) +
             ">" + std::string(p.name) + "  (" + std::string(p.width) + " x " +
             std::string(p.height) + ")</option>\n";
  }
  sizes += "</select>";

  auto marginRow = [&](const std::string& caption, const std::string& name,
                       const std::string& value) {
    return "<tr><td>" + caption + "</td><td><input type=\"text\" name=\"" + name +
           "\" size=\"6\" value=\"" + Esc(value) + "\"/></td></tr>\n";
  };

  return "<div id=\"settingsouter\"><div id=\"settingsinner\"><table "
         "id=\"programsettingstable\"><tr><td>Grid Name</td><td><input type=\"text\" "
         "name=\"gridnamesetting\" value=\"" +
         Esc(d.gridName) + "\"/></td></tr>\n" +
         "<tr><td>Default Image</td><td><input type=\"text\" name=\"defaultimagesetting\" "
         "value=\"" +
         Esc(d.defaultImage) + "\"/></td></tr>\n" +
         "<tr><td>New Group Height</td><td><input type=\"text\" name=\"groupheightsetting\" "
         "size=\"6\" value=\"" +
         Esc(d.groupHeight) + "\"/></td></tr>\n" + "<tr><td>Default Font</td><td>" + fonts +
         "</td></tr>\n" +
         "<tr><td>Font Size (px)</td><td><input type=\"text\" name=\"defaultfontsize\" "
         "size=\"6\" value=\"" +
         Esc(d.fontSize) + "\"/></td></tr>\n" + "<tr><td>Report Output</td><td>" + output +
         "</td></tr>\n" + "<tr><td>Report Page Size</td><td>" + sizes + "</td></tr>\n" +
         marginRow("Margin Left", "marginleftsetting", d.marginLeft) +
         marginRow("Margin Right", "marginrightsetting", d.marginRight) +
         marginRow("Margin Top", "margintopsetting", d.marginTop) +
         marginRow("Margin Bottom", "marginbottomsetting", d.marginBottom) +
         "<tr><td>Report Units</td><td>" + units + "</td></tr>\n" + "</table></div>" +
         SaveButtons(Esc(formUrl), "appSubmit('savesettings');") + "\n" + "</div>";
}

std::string TReportProcessor::FontsTab() const {
  auto fonts = CurrentFonts();
  std::string rows;
  for (const std::string& font : fonts->all) {
    bool offered = false;
    for (const std::string& o : fonts->offered)
      if (o == font) offered = true;
    rows += "<tr><td class=\"fontnamecolumn\">" + Esc(font) + "</td><td>" +
            "<input type=\"checkbox\" name=\"" + Esc(font) + "\" value=\"" + Esc(font) + "\" " +
            (offered ? "checked=\"checked\"" : "") + "/></td></tr>\r\n";
  }
  return "<div id=\"settingsouter\">\n<div id=\"settingsinner\">\n<table "
         "id=\"programfonttable\">\n" +
         rows + "</table></div>\n" + "<div id=\"savesettingsbuttons\">\n" +
         CancelButton(Esc(formUrl)) + "\n" + SaveButton("appSubmit('savefonts');") + "\n" +
         "</div>";
}

void TReportProcessor::ShowLogViewer() {
  const std::string mode = FieldValue("viewlog");
  const std::string url = Esc(formUrl);
  const bool changes = SameText(mode, "changes");
  std::string fileName = changes ? kChangesFileName : kAppLogName;
  std::string readOnly, button;
  bool save = false;
  if (changes) {
    button = MainButton("javascript: logSubmit();", "Save Changes", "Save Log");
    save = !FieldValue("savelog").empty();
  } else {
    readOnly = "readonly=\"readonly\"";
    button = MainButton(url + "?programsettings=application&amp;clearlog=application", "Clear Log",
                        "Clear Log");
  }
  std::string toolbar = "<div id=\"menutoolbar\">" + button +
                        "<div class=\"mainbuttonouter\"><a class=\"mainbutton\" href=\"" + url +
                        "?programsettings=application\" title=\"Back to Settings\">Back</a>"
                        "</div></div>\n";

  const std::string path = CurrentSettings().reportsFolder + fileName;
  std::error_code ec;
  std::string body;
  if (fs::is_regular_file(path, ec)) {
    std::string text;
    if (save) {
      // Lines as the browser posted them, each ended by CR LF.
      std::string posted = FieldValue("logviewer");
      posted = ReplaceAll(ReplaceAll(posted, "\r\n", "\n"), "\r", "\n");
      for (const std::string& line : SplitList(posted, '\n')) text += line + "\r\n";
      if (WriteFileAtomically(path, text, 0640) != 0) SetError(910, fileName);
    } else if (!ReadWholeFile(path, text)) {
      SetError(904, fileName);
    }
    body = "<textarea id=\"logviewer\" name=\"logviewer\" rows=\"25\" cols=\"50\" " + readOnly +
           ">" + Esc(text) + "</textarea>";
  } else {
    body = "<p>Log file not found</p>";
  }

  Response().content = StandardPageHead("View Log",
                                        "<script type=\"text/javascript\" language=\"javascript\" "
                                        "src=\"Orvandel.js\"></script>\n",
                                        "", "") +
                       FormStart() + "<div id=\"programsettings\">" + toolbar + "</div>\n" +
                       (ErrorCode() != 0 ? ErrorLine() : std::string()) +
                       "<div id=\"settingsouter\">" + body + "</div>\n" +
                       "<input type=\"hidden\" name=\"viewlog\" value=\"" + Esc(mode) + "\"/>\n" +
                       "<input type=\"hidden\" name=\"savelog\" id=\"savelog\" value=\"\"/>\n" +
                       "</form>" + PageEnd();
}

void TReportProcessor::ShowPlaceholder(const std::string& page, int row) {
  Response().content = StandardPageHead(page, "", "", "") + FormStart() +
                       "<div id=\"placeholder\" class=\"row" + std::to_string(row) + "\"><h2>" +
                       Esc(page) + "</h2><p>This page is not available yet.</p></div>\n" +
                       ErrorLine() + "</form>" + PageEnd();
}

}  // namespace orv
