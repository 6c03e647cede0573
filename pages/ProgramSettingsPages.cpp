// The program settings pages (application, administrator, report defaults
// and fonts tabs), the log viewer, and the settings saves made from the
// fields the tabs post. The tabs' field names are written only here.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/AppLog.h"
#include "base/AtomicFile.h"
#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "base/Settings.h"
#include "base/WebFuncs.h"
#include "pages/ReportProcessor.h"
#include "pages/SettingsForms.h"

namespace fs = std::filesystem;

namespace orv {

namespace {

constexpr const char* kChangesFileName = "changes.txt";

// The fields of the application tab.
constexpr const char* kSessionTimeoutField = "sessiontimeoutsetting";
constexpr const char* kReportListPagesField = "reportlistpages";
constexpr const char* kImagesPathField = "imagespath";
constexpr const char* kReportsPathField = "reportspath";
constexpr const char* kRendererPathField = "princepath";
// The fields of the administrator tab.
constexpr const char* kDriverField = "mysqldriver";
constexpr const char* kHostField = "mysqlhost";
constexpr const char* kPortField = "mysqlhostport";
// The fields of the report defaults tab; the width, height and output fields
// are not on the tab but win over its paper size and output choice when posted.
constexpr const char* kGridNameField = "gridnamesetting";
constexpr const char* kDefaultImageField = "defaultimagesetting";
constexpr const char* kGroupHeightField = "groupheightsetting";
constexpr const char* kFontNameField = "defaultfontname";
constexpr const char* kFontSizeField = "defaultfontsize";
constexpr const char* kOutputOptionField = "outputoption";
constexpr const char* kPaperSizeField = "defaultreportsize";
constexpr const char* kMarginLeftField = "marginleftsetting";
constexpr const char* kMarginRightField = "marginrightsetting";
constexpr const char* kMarginTopField = "margintopsetting";
constexpr const char* kMarginBottomField = "marginbottomsetting";
constexpr const char* kUnitsField = "reportunitsetting";
constexpr const char* kDatabaseField = "databasenamesetting";
constexpr const char* kPageWidthField = "pagewidthsetting";
constexpr const char* kPageHeightField = "pageheightsetting";
constexpr const char* kOutputField = "reportoutputsetting";

std::string CancelButton(std::string_view formUrl) {
  return "<div class=\"sixcharouter\">" +
         Element("a", {{"class", "sixcharbutton"}, {"href", formUrl}}, "Cancel") + "</div>";
}

std::string SaveButton(std::string_view submitCall) {
  return "<div class=\"tencharouter\">" +
         Element("a",
                 {{"class", "tencharbutton"}, {"href", "javascript:" + std::string(submitCall)}},
                 "Save Settings") +
         "</div></div>";
}

std::string SaveButtons(std::string_view formUrl, std::string_view submitCall) {
  return "<div id=\"savesettingsbuttons\">" + CancelButton(formUrl) + SaveButton(submitCall);
}

// A whole number typed into a field, spaces around it allowed.
std::optional<int> EnteredNumber(std::string_view text) { return StrToInt(Trim(text)); }

}  // namespace

TApplicationSettingsEntry ApplicationSettingsFromForm(const TFieldList& posted) {
  TApplicationSettingsEntry entry;
  entry.sessionTimeoutMinutes = EnteredNumber(posted.Value(kSessionTimeoutField));
  entry.reportsFolder = posted.Value(kReportsPathField);
  entry.imagesFolder = posted.Value(kImagesPathField);
  entry.rendererPath = posted.Value(kRendererPathField);
  entry.reportListSize = EnteredNumber(posted.Value(kReportListPagesField));
  return entry;
}

std::vector<std::string> OfferedFontsFromForm(const TFieldList& posted) {
  // Each installed font is a check box named after the font.
  std::vector<std::string> offered;
  for (const std::string& font : InstalledFonts())
    if (!posted.Value(font).empty()) offered.push_back(font);
  return offered;
}

TReportDefaultsEntry ReportDefaultsFromForm(const TFieldList& posted) {
  TReportDefaultsEntry entry;
  if (posted.Has(kPageWidthField)) entry.pageWidth = posted.Value(kPageWidthField);
  if (posted.Has(kPageHeightField)) entry.pageHeight = posted.Value(kPageHeightField);
  entry.groupHeight = posted.Value(kGroupHeightField);
  entry.gridName = posted.Value(kGridNameField);
  entry.defaultImage = posted.Value(kDefaultImageField);
  entry.database = posted.Value(kDatabaseField);
  entry.marginLeft = posted.Value(kMarginLeftField);
  entry.marginRight = posted.Value(kMarginRightField);
  entry.marginTop = posted.Value(kMarginTopField);
  entry.marginBottom = posted.Value(kMarginBottomField);
  entry.units = posted.Value(kUnitsField);
  entry.fontName = posted.Value(kFontNameField);
  entry.fontSize = posted.Value(kFontSizeField);
  entry.paperSize = posted.Value(kPaperSizeField);
  const std::string output =
      posted.Has(kOutputField) ? posted.Value(kOutputField) : posted.Value(kOutputOptionField);
  entry.outputPdf = output == "pdf";
  return entry;
}

TConnectionSettings ConnectionSettingsFromForm(const TFieldList& posted) {
  return {posted.Value(kDriverField), posted.Value(kHostField), posted.Value(kPortField)};
}

void TReportProcessor::ShowProgramSettings(const std::string& tab) {
  const TProgramSettings settings = CurrentSettings();
  const std::string& url = context_.formUrl;
  const std::string logPath = settings.reportsFolder + kAppLogName;
  std::error_code ec;

  // The Clear Log button of the log viewer leads here.
  if (context_.FieldValue("clearlog") == "application" && fs::is_regular_file(logPath, ec)) {
    if (int rc = WriteFileAtomically(logPath, "", 0640); rc != 0)
      context_.SetError(kErrReadFile, kAppLogName);
  }

  std::string viewLog;
  if (fs::is_regular_file(logPath, ec))
    viewLog = context_.MainButton(url + "?viewlog=application", "View Application Log", "View Log");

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
  const TTableStore& store = context_.DatabaseStore();
  const bool adminOnly =
      (tab == "application" || tab == "admin") && !MayChangeInstallation(store.host, store.user);
  std::string saved;
  if (adminOnly)
    saved = "<span id=\"adminonly\">Only the administrator can change these settings.</span>";
  else if (context_.ErrorCode() == 0 && !context_.FieldValue("savesettings").empty())
    saved = "<span id=\"settingssaved\">Settings Saved.</span>";

  std::string toolbar =
      "<div id=\"menutoolbar\">" + viewLog +
      context_.MainButton(url + "?programsettings=application", "Application Settings",
                          "Application") +
      context_.MainButton(url + "?programsettings=admin", "Administrator Settings", "Admin") +
      context_.MainButton(url + "?programsettings=reports", "Report Defaults", "Reports") +
      context_.MainButton(url + "?programsettings=fonts", "Report Fonts", "Fonts") +
      context_.MainButton(url, "Back to Main Page", "Back") + "</div>\n";

  context_.Response().content =
      context_.StandardPageHead("Program Settings", ScriptFile("application.js") + "\n", "", "") +
      context_.FormStart() + "<div id=\"programsettings\">" + toolbar + "</div>\n" +
      context_.ErrorLine() + saved + body + HiddenInput("programsettings", tab) + "\n" +
      HiddenInput("savesettings", "t") + "\n" +
      HiddenInput({{"id", "applicationpage"}, {"name", "applicationpage"}, {"value", ""}}) + "\n" +
      "</form>" + context_.PageEnd();
}

std::string TReportProcessor::ApplicationTab() const {
  const TProgramSettings s = CurrentSettings();
  const std::string minutes = std::to_string(s.sessionTimeoutMs / 60000);
  // Folders are shown relative to the home folder.
  const std::string images = ReplaceAllText(s.imagesFolder, context_.homeFolder, "");
  const std::string reports = ReplaceAllText(s.reportsFolder, context_.homeFolder, "");
  return "<div id=\"settingsouter\"><div id=\"settingsinner\"><table "
         "id=\"programsettingstable\"><tr><td>Session Time Out (mins) </td><td>" +
         TextInput({{"name", kSessionTimeoutField}, {"value", minutes}, {"size", "6"}}) +
         "</td></tr>\n" + "<tr><td>Reports Listings Per Page</td><td>" +
         TextInput({{"name", kReportListPagesField},
                    {"size", "6"},
                    {"value", std::to_string(s.reportListSize)}}) +
         "</td></tr>\n" + "<tr><td>Images Path</td><td>" +
         TextInput({{"size", "50"}, {"name", kImagesPathField}, {"value", images}}) +
         "</td></tr>\n" + "<tr><td>Reports Path</td><td>" +
         TextInput({{"size", "50"}, {"name", kReportsPathField}, {"value", reports}}) +
         "</td></tr>\n" + "<tr><td>Prince Path</td><td>" +
         TextInput({{"size", "50"}, {"name", kRendererPathField}, {"value", s.princePath}}) +
         "</td></tr>\n" + "</table></div>" +
         SaveButtons(context_.formUrl, "appSubmit('savesettings');") + "\n" + "</div>";
}

std::string TReportProcessor::AdminTab() const {
  const TTableStore& store = context_.DatabaseStore();
  std::string host = context_.FieldValue(kHostField);
  if (host.empty()) host = store.host;
  std::string port = context_.FieldValue(kPortField);
  if (port.empty()) port = std::to_string(store.port);
  std::string version = context_.FieldValue(kDriverField);
  if (version.empty()) version = store.protocol;

  std::string options;
  for (const auto& [value, caption] :
       {std::pair{"mysql", "MySQL"}, std::pair{"mysql-4.1", "MySQL 4.1"},
        std::pair{"mysql-5", "MySQL 5.0"}})
    options += Option(value, caption, version == value) + "\n";

  return "<div id=\"connectinfo\">Testing Connection...</div>"
         "<div id=\"maintabset\"><ul class=\"tablist\" id=\"maintablist\">\n"
         "<li class=\"selected\">" +
         Link("#", "MySQL") +
         "</li>\n</ul></div>\n"
         "<div id=\"settingsouter\"><div id=\"settingsinner\"><table id=\"adminsettingstable\">"
         "<tr><td>MySQL Version</td><td>" +
         Select(kDriverField, TRaw(options)) + "</td></tr>\n" +
         "<tr><td>MySQL Host Address</td><td>" +
         TextInput({{"name", kHostField}, {"value", host}, {"size", "26"}}) + "</td></tr>\n" +
         "<tr><td>MySQL Host Port</td><td>" +
         TextInput({{"name", kPortField}, {"value", port}, {"size", "8"}}) + "</td></tr>\n" +
         "</table></div>" + SaveButtons(context_.formUrl, "connSubmit('savesettings');") + "\n" +
         "</div>";
}

std::string TReportProcessor::ReportDefaultsTab() const {
  const TProgramSettings s = CurrentSettings();
  const TReportDefaults& d = s.reportDefaults;

  // Millimetres unless the units name something else.
  const bool inches = d.units != "mm" && !d.units.empty();
  const std::string units =
      Select(kUnitsField, TRaw("\n" +
                               (inches ? Element("option", {{"value", "mm"}}, "Millimetres (mm)")
                                       : Option("mm", "Millimetres (mm)", true)) +
                               "\n" + Option("in", "Inches (in)", inches) + "\n")) +
      "\n";

  std::string fonts;
  for (const std::string& font : CurrentFonts()->offered)
    fonts += Option(font, font, SameText(font, d.fontName), true) + "\n";

  std::string output = Option("html", "Web Page", !d.outputPdf) + "\n";
  if (s.princeAvailable) output += Option("pdf", "PDF", d.outputPdf) + "\n";

  std::string sizes;
  for (int i = 0; i < static_cast<int>(std::size(kPaperSizes)); ++i) {
    const TPaperSize& p = kPaperSizes[i];
    sizes += Option(p.name,
                    std::string(p.name) + "  (" + std::string(p.width) + " x " +
                        std::string(p.height) + ")",
                    i == d.paperSizeIndex) +
             "\n";
  }

  auto marginRow = [&](const std::string& caption, const char* name, const std::string& value) {
    return "<tr><td>" + caption + "</td><td>" +
           TextInput({{"name", name}, {"size", "6"}, {"value", value}}) + "</td></tr>\n";
  };

  return "<div id=\"settingsouter\"><div id=\"settingsinner\"><table "
         "id=\"programsettingstable\"><tr><td>Grid Name</td><td>" +
         TextInput(kGridNameField, d.gridName) + "</td></tr>\n" + "<tr><td>Default Image</td><td>" +
         TextInput(kDefaultImageField, d.defaultImage) + "</td></tr>\n" +
         "<tr><td>New Group Height</td><td>" +
         TextInput({{"name", kGroupHeightField}, {"size", "6"}, {"value", d.groupHeight}}) +
         "</td></tr>\n" + "<tr><td>Default Font</td><td>" +
         Select(kFontNameField, TRaw("\n" + fonts)) + "</td></tr>\n" +
         "<tr><td>Font Size (px)</td><td>" +
         TextInput({{"name", kFontSizeField}, {"size", "6"}, {"value", d.fontSize}}) +
         "</td></tr>\n" + "<tr><td>Report Output</td><td>" +
         Select(kOutputOptionField, TRaw("\n" + output)) + "</td></tr>\n" +
         "<tr><td>Report Page Size</td><td>" + Select(kPaperSizeField, TRaw(sizes)) +
         "</td></tr>\n" + marginRow("Margin Left", kMarginLeftField, d.marginLeft) +
         marginRow("Margin Right", kMarginRightField, d.marginRight) +
         marginRow("Margin Top", kMarginTopField, d.marginTop) +
         marginRow("Margin Bottom", kMarginBottomField, d.marginBottom) +
         "<tr><td>Report Units</td><td>" + units + "</td></tr>\n" + "</table></div>" +
         SaveButtons(context_.formUrl, "appSubmit('savesettings');") + "\n" + "</div>";
}

std::string TReportProcessor::FontsTab() const {
  auto fonts = CurrentFonts();
  std::string rows;
  for (const std::string& font : fonts->all) {
    bool offered = false;
    for (const std::string& o : fonts->offered)
      if (o == font) offered = true;
    rows += "<tr><td class=\"fontnamecolumn\">" + Esc(font) + "</td><td>" +
            Checkbox(font, font, offered) + "</td></tr>\r\n";
  }
  return "<div id=\"settingsouter\">\n<div id=\"settingsinner\">\n<table "
         "id=\"programfonttable\">\n" +
         rows + "</table></div>\n" + "<div id=\"savesettingsbuttons\">\n" +
         CancelButton(context_.formUrl) + "\n" + SaveButton("appSubmit('savefonts');") + "\n" +
         "</div>";
}

void TReportProcessor::ShowLogViewer() {
  const std::string mode = context_.FieldValue("viewlog");
  const std::string& url = context_.formUrl;
  const bool changes = SameText(mode, "changes");
  std::string fileName = changes ? kChangesFileName : kAppLogName;
  std::string readOnly, button;
  bool save = false;
  if (changes) {
    button = context_.MainButton("javascript: logSubmit();", "Save Changes", "Save Log");
    save = !context_.FieldValue("savelog").empty();
  } else {
    readOnly = "readonly=\"readonly\"";
    button = context_.MainButton(
        url + "?programsettings=application&clearlog=application" + context_.ChangeLinkItem(),
        "Clear Log", "Clear Log");
  }
  std::string toolbar = "<div id=\"menutoolbar\">" + button + "<div class=\"mainbuttonouter\">" +
                        Element("a",
                                {{"class", "mainbutton"},
                                 {"href", url + "?programsettings=application"},
                                 {"title", "Back to Settings"}},
                                "Back") +
                        "</div></div>\n";

  const std::string path = CurrentSettings().reportsFolder + fileName;
  std::error_code ec;
  std::string body;
  if (fs::is_regular_file(path, ec)) {
    std::string text;
    if (save) {
      // Lines as the browser posted them, each ended by CR LF.
      std::string posted = context_.FieldValue("logviewer");
      posted = ReplaceAll(ReplaceAll(posted, "\r\n", "\n"), "\r", "\n");
      for (const std::string& line : SplitList(posted, '\n')) text += line + "\r\n";
      if (WriteFileAtomically(path, text, 0640) != 0) context_.SetError(kErrSave, fileName);
    } else if (!ReadWholeFile(path, text)) {
      context_.SetError(kErrReadFile, fileName);
    }
    // The read-only attribute, or nothing, stands before the ">".
    body = "<textarea id=\"logviewer\" name=\"logviewer\" rows=\"25\" cols=\"50\" " + readOnly +
           ">" + Esc(text) + "</textarea>";
  } else {
    body = "<p>Log file not found</p>";
  }

  context_.Response().content =
      context_.StandardPageHead("View Log", ScriptFile("Orvandel.js") + "\n", "", "") +
      context_.FormStart() + "<div id=\"programsettings\">" + toolbar + "</div>\n" +
      (context_.ErrorCode() != 0 ? context_.ErrorLine() : std::string()) +
      "<div id=\"settingsouter\">" + body + "</div>\n" + HiddenInput("viewlog", mode) + "\n" +
      HiddenInput({{"name", "savelog"}, {"id", "savelog"}, {"value", ""}}) + "\n" + "</form>" +
      context_.PageEnd();
}

}  // namespace orv
