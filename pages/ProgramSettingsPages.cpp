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
#include "base/TextEncoding.h"
#include "base/WebFuncs.h"
#include "pagekit/PageNames.h"
#include "pages/PageController.h"
#include "pages/SettingsForms.h"

namespace fs = std::filesystem;

namespace orv {

namespace {

// The file the log viewer opens for viewlog=changes; unlike the application log, it can be edited
// and saved there.
constexpr const char* kChangesFileName = "changes.txt";

// The fields of the application tab.
constexpr const char* kSessionTimeoutField = "sessiontimeoutsetting";
// Despite its name, the field holds how many listings one page shows, and it ends up in
// reportListSize.
constexpr const char* kReportListPagesField = "reportlistpages";
constexpr const char* kImagesPathField = "imagespath";
constexpr const char* kReportsPathField = "reportspath";
// Checked against the list of allowed renderers, where the two folder fields above are checked
// against the home folder and the allowed folders.
constexpr const char* kRendererPathField = "princepath";
// The fields of the administrator tab.
constexpr const char* kDriverField = "mysqldriver";
constexpr const char* kHostField = "mysqlhost";
constexpr const char* kPortField = "mysqlhostport";
// The presence of this field in a post stands for the whole TLS group: AdminTab then redraws the
// posted values instead of the stored ones, and SettingsSaveRefusal checks the security only when
// it is there.
constexpr const char* kTlsField = "mysqltls";
constexpr const char* kTlsCaField = "mysqltlsca";
constexpr const char* kTlsCertField = "mysqltlscert";
constexpr const char* kTlsKeyField = "mysqltlskey";
constexpr const char* kPublicKeyField = "mysqlpublickey";
// A check box, which a browser posts only when ticked, so any non-empty value counts as on and a
// missing field as off.
constexpr const char* kClearTextField = "mysqlcleartext";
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

// A plain link to the form's address, so leaving this way posts none of the fields.
std::string CancelButton(std::string_view formUrl) {
  return "<div class=\"sixcharouter\">" +
         Element("a", {{"class", "sixcharbutton"}, {"href", formUrl}}, "Cancel") + "</div>";
}

// Closes one div more than it opens. The last closing tag ends the savesettingsbuttons box that
// the caller opened, SaveButtons or FontsTab, so the button has to be the last thing in that box.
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

// A tab the user may only look at: a way back, and nothing to save.
std::string BackButtonOnly(std::string_view formUrl) {
  // Closes its own box, unlike SaveButton, so the tabs can put either this or SaveButtons in the
  // same place.
  return "<div id=\"savesettingsbuttons\"><div class=\"sixcharouter\">" +
         Element("a", {{"class", "sixcharbutton"}, {"href", formUrl}}, "Back") + "</div></div>";
}

// The script call of a tab's Save button.
std::string SubmitCall(std::string_view bodyTab) {
  // The tab methods write these calls out again for their visible buttons. A change here must be
  // made there too, or Enter and the Save button would post different things. The fonts tab
  // differs by its argument, the administrator tab by the script function it calls.
  if (bodyTab == "admin") return std::string(names::script::kConnSubmit) + "('savesettings');";
  if (bodyTab == "fonts") return std::string(names::script::kAppSubmit) + "('savefonts');";
  return std::string(names::script::kAppSubmit) + "('savesettings');";
}

// The form's implicit submission button: Enter in a field saves the tab the
// way its Save button does (the same script, so the same fields are posted).
// Kept out of view and out of the tab order; the Save button is the visible way.
std::string DefaultSubmit(std::string_view bodyTab) {
  // The "return false" after the script call cancels the browser's own submission, so the form is
  // posted once, by the script, and not a second time by the button itself.
  return EmptyTag("input", {{"type", "submit"},
                            {"class", "defaultsubmit"},
                            {"value", "Save Settings"},
                            {"tabindex", "-1"},
                            {"onclick", SubmitCall(bodyTab) + " return false;"}}) +
         "\n";
}

// The tab whose body a tab value shows: any unknown value shows the application tab's.
std::string BodyTab(const std::string& tab) {
  // The comparison is exact, so "Admin" with a capital shows the application tab, as an empty
  // value does.
  return tab == "admin" || tab == "reports" || tab == "fonts" ? tab : "application";
}

// A whole number typed into a field, spaces around it allowed.
std::optional<int> EnteredNumber(std::string_view text) { return StrToInt(Trim(text)); }

// ---- Values a save does not take ----------------------------------------------

bool IsPositiveNumber(std::string_view text) {
  // The value is compared only once the conversion has succeeded. Zero fails here, while
  // IsNumberOfZeroOrMore accepts it; that is the only difference between the two checks.
  double value = 0;
  return TextToFloat(Trim(text), value) && value > 0;
}

// Also does the number part of IsLength. The trim here is what lets "16 mm" pass, where cutting
// the unit leaves "16 " with a space at its end.
bool IsNumberOfZeroOrMore(std::string_view text) {
  double value = 0;
  return TextToFloat(Trim(text), value) && value >= 0;
}

// A page length as the page rule takes it: a number of 0 or more, with a unit
// or none (the report's units).
bool IsLength(std::string_view text) {
  // For " 16mm " the trim gives "16mm", the unit is cut and "16" is checked as a number. A bare
  // "0.5" matches no unit and is checked whole.
  std::string t(Trim(text));
  for (const char* unit : {"mm", "cm", "in", "pt", "pc", "px"}) {
    if (EndsText(t, unit)) {
      // Cuts two characters because every unit in the list is two long; a unit of another length
      // would need its own size here. The loop stops after the first match, so a single unit is
      // removed.
      t.resize(t.size() - 2);
      break;
    }
  }
  // The text is empty here when nothing was entered or when it was a unit alone, such as "mm";
  // neither is a length.
  return !t.empty() && IsNumberOfZeroOrMore(t);
}

// A report default that must have a form to be taken; otherwise the current
// value stays.
struct TCheckedDefault {
  // The name the value is posted under. SettingsNotTaken looks the value up by it, while
  // ReportDefaultsFromForm reads the same value from the entry member below.
  const char* field;
  const char* caption;  // as the tab labels it
  // Gets the text as typed, spaces included, so a check put here has to do its own trimming, as
  // the three above do.
  bool (*valid)(std::string_view text);
  const char* expected;  // what the value must be, as the note says it
  // Pointers to members, so that one row can name the same default in the posted entry and in the
  // current settings. Both must point to the same default as the field, or a refused value would
  // be replaced by that of another setting.
  std::string TReportDefaultsEntry::*entry;
  std::string TReportDefaults::*current;
};

// Two functions walk this table: ReportDefaultsFromForm puts the current value in place of a bad
// one, and SettingsNotTaken writes the note about it. A row added here is therefore both guarded
// and reported, and the two cannot disagree on what is valid.
const TCheckedDefault kCheckedDefaults[] = {
    {kGroupHeightField, "New Group Height", IsNumberOfZeroOrMore, "a number of 0 or more",
     &TReportDefaultsEntry::groupHeight, &TReportDefaults::groupHeight},
    {kFontSizeField, "Font Size (px)", IsPositiveNumber, "a number above 0",
     &TReportDefaultsEntry::fontSize, &TReportDefaults::fontSize},
    {kMarginLeftField, "Margin Left", IsLength, "a length such as 16mm or 0.5in",
     &TReportDefaultsEntry::marginLeft, &TReportDefaults::marginLeft},
    {kMarginRightField, "Margin Right", IsLength, "a length such as 16mm or 0.5in",
     &TReportDefaultsEntry::marginRight, &TReportDefaults::marginRight},
    {kMarginTopField, "Margin Top", IsLength, "a length such as 27mm or 1in",
     &TReportDefaultsEntry::marginTop, &TReportDefaults::marginTop},
    {kMarginBottomField, "Margin Bottom", IsLength, "a length such as 27mm or 1in",
     &TReportDefaultsEntry::marginBottom, &TReportDefaults::marginBottom},
};

// One note: the field's caption, the value as entered and why it was not taken.
std::string NotTaken(std::string_view caption, std::string_view entered, std::string_view why) {
  // The value is quoted as it was typed, untrimmed, so a stray space or an empty entry can be seen
  // in the note.
  return std::string(caption) + ": \"" + std::string(entered) + "\" " + std::string(why);
}

}  // namespace

// Works out again, from the same posted fields, which values the save left out; it changes nothing
// itself. ShowProgramSettings calls it when a save has gone through, so "saved" holds the values
// that were kept and the notes can quote them. An empty list means that all was taken. The fonts
// tab has no checks, so its list is always empty.
std::vector<std::string> SettingsNotTaken(const std::string& tab, const TFieldList& posted,
                                          const TProgramSettings& saved) {
  std::vector<std::string> notes;
  if (tab == "application") {
    // 1 and 999 pass; 0, 1000, an empty field and "abc" give a note. ApplicationSettingsFromForm
    // hands the number on without this range check, so the range here has to match the one applied
    // when the settings are stored.
    const std::optional<int> minutes = EnteredNumber(posted.Value(kSessionTimeoutField));
    if (!minutes || *minutes < 1 || *minutes > 999)
      notes.push_back(NotTaken("Session Time Out (mins)", posted.Value(kSessionTimeoutField),
                               "is not a whole number from 1 to 999, so " +
                                   std::to_string(kSessionTimeoutFallbackMinutes) +
                                   " minutes were saved."));
    // There is no upper limit here, and a bad value leaves the size as it was, where a bad
    // time-out is replaced by a fixed fallback.
    const std::optional<int> size = EnteredNumber(posted.Value(kReportListPagesField));
    if (!size || *size < 1)
      notes.push_back(NotTaken("Reports Listings Per Page", posted.Value(kReportListPagesField),
                               "is not a whole number of 1 or more; it stays " +
                                   std::to_string(saved.reportListSize) + "."));
  } else if (tab == "admin") {
    // An empty port, or one of spaces alone, is a valid way to leave it open and gives no note. 0
    // and 65535 pass, 65536 and "abc" do not. The test for a missing number comes first because
    // the comparisons after it dereference the optional.
    const std::string port(Trim(posted.Value(kPortField)));
    const std::optional<int> number = StrToInt(port);
    if (!port.empty() && (!number || *number < 0 || *number > 65535))
      notes.push_back(NotTaken("MySQL Host Port", posted.Value(kPortField),
                               "is not a port number from 0 to 65535; the client's default "
                               "port is used."));
  } else if (tab == "reports") {
    // Goes in the order of the table, so the notes appear in that order however the browser sent
    // the fields.
    for (const TCheckedDefault& check : kCheckedDefaults) {
      const std::string entered = posted.Value(check.field);
      if (check.valid(entered)) continue;
      // In the last part of the text, check.current is resolved before the member pointer is
      // applied, and that before the plus signs, so the expression reads the kept value of this
      // row's default without parentheses.
      notes.push_back(NotTaken(check.caption, entered,
                               "is not " + std::string(check.expected) + "; it stays " +
                                   saved.reportDefaults.*check.current + "."));
    }
  }
  // Also reached with an empty list for a tab name that none of the branches knows.
  return notes;
}

// Copies the fields without judging them: a number that cannot be read becomes an empty optional,
// and the paths stay as typed. Whether the paths may be used is decided by SettingsSaveRefusal, so
// that has to be asked before this entry is saved.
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
  // Walks the installed fonts and not the posted fields, so a posted name that is not installed
  // cannot get into the list, and the order is that of InstalledFonts. An unticked box is not
  // posted and reads as empty. With no box ticked the result is an empty list.
  for (const std::string& font : InstalledFonts())
    if (!posted.Value(font).empty()) offered.push_back(font);
  return offered;
}

// Builds the whole entry first and then repairs it: one bad value does not stop the save, it just
// leaves that default as it was. It reads the current settings for this, so it must run before the
// new ones are stored.
TReportDefaultsEntry ReportDefaultsFromForm(const TFieldList& posted) {
  TReportDefaultsEntry entry;
  // Set only when posted, and the same goes for the height. Copying an absent field would store an
  // empty width and hide the fact that the paper size should decide.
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
  // Presence decides, not content: a posted output field wins even when it is empty. With
  // reportoutputsetting=pdf and outputoption=html the result is PDF.
  const std::string output =
      posted.Has(kOutputField) ? posted.Value(kOutputField) : posted.Value(kOutputOptionField);
  // Anything but exactly "pdf" means a web page, including an empty or unknown value.
  entry.outputPdf = output == "pdf";
  // A value without the form it needs keeps the current one (the tab says so).
  const TReportDefaults current = CurrentSettings().reportDefaults;
  // Has to come after the assignments above, because the checks read the values from the entry. A
  // font size of "0" with a current size of "12" fails IsPositiveNumber and becomes "12" again; a
  // margin of "20mm" passes and stays.
  for (const TCheckedDefault& check : kCheckedDefaults)
    if (!check.valid(entry.*check.entry)) entry.*check.entry = current.*check.current;
  return entry;
}

// Does not report an unknown TLS name: security is then left empty, just as when the field is
// missing. SettingsSaveRefusal tells the two cases apart and refuses the unknown name.
TConnectionSettings ConnectionSettingsFromForm(const TFieldList& posted) {
  // The values are given by position, so their order must follow the members of
  // TConnectionSettings. The port goes on as typed; SettingsNotTaken is what tells the user when
  // it is no port number.
  TConnectionSettings settings{posted.Value(kDriverField), posted.Value(kHostField),
                               posted.Value(kPortField), std::nullopt};
  // A form without the TLS fields leaves the security as it is.
  if (const std::optional<TTlsMode> tls = TlsModeFromName(posted.Value(kTlsField)))
    settings.security = TConnectionSecurity{*tls,
                                            posted.Value(kTlsCaField),
                                            posted.Value(kTlsCertField),
                                            posted.Value(kTlsKeyField),
                                            posted.Value(kPublicKeyField),
                                            !posted.Value(kClearTextField).empty()};
  return settings;
}

namespace {

// With kRefused the response is already complete and the caller must return without writing to it.
// kNotAsked also covers a clear that failed: the error is set, and the caller goes on to draw its
// usual page with it.
enum class TClearLog { kNotAsked, kCleared, kRefused };

// A request to clear the application log ("clearlog"): only the
// administrator's POST (the log viewer's confirmed Clear Log) empties it;
// anyone else's, or a plain link, is answered with a short page that says
// so, status 403, and the log stays as it is.
TClearLog ClearLogStep(TPageContext& context) {
  // An empty clearlog counts as no request. The log viewer's form carries the field with an empty
  // value, so posting that form for another reason does not clear anything.
  if (context.FieldValue("clearlog").empty()) return TClearLog::kNotAsked;
  const std::string& url = context.formUrl;
  if (context.Request().method != "POST" || !IsAdministrator(context.DatabaseStore().user)) {
    context.Response().status = 403;
    // Builds a complete page, because the caller draws nothing after a refusal. FormStart opens
    // the form that is closed before PageEnd.
    context.Response().content =
        context.StandardPageHead("Not Allowed", "", "", "") + context.FormStart() +
        "<div id=\"programsettings\"><div id=\"menutoolbar\">" +
        context.MainButton(url + "?programsettings=application", "Back to Settings", "Back") +
        "</div></div>\n<p id=\"notallowed\">Only the administrator can clear the application "
        "log, from the log viewer.</p>\n</form>" +
        context.PageEnd();
    return TClearLog::kRefused;
  }
  // The name is appended to the folder as it is, so reportsFolder has to end with a separator.
  const std::string logPath = CurrentSettings().reportsFolder + kAppLogName;
  std::error_code ec;
  // A missing log is not an error: the first test is false, the write is skipped and the log
  // counts as cleared. The overload with an error code returns false instead of throwing when the
  // path cannot be examined. A result other than 0 from the write means failure. Mode 0640 lets
  // the owner read and write, the group read and others do nothing.
  if (fs::is_regular_file(logPath, ec) && WriteFileAtomically(logPath, "", 0640) != 0) {
    context.SetError(kErrSave, kAppLogName);
    return TClearLog::kNotAsked;
  }
  // Comes after the emptying, since a line written before it would be wiped with the rest. The new
  // log thus starts with who cleared the old one.
  LogLine("Log cleared by " + context.DatabaseStore().user);
  return TClearLog::kCleared;
}

}  // namespace

// Returns the first reason against a save as text for the user, or an empty string when it may go
// ahead. It only checks and stores nothing. Who is asking is settled before the posted values are
// looked at, so someone without the right to save learns nothing about the allowed folders or
// renderers.
std::string SettingsSaveRefusal(const TFieldList& posted, const std::string& setupCode,
                                const std::string& host, const std::string& user,
                                const std::string& home) {
  const std::string tab = posted.Value("programsettings");
  // An empty host means that no MySQL server is configured, so there is no signed-in account to
  // judge by and the code takes its place. It is asked for whichever tab is being saved.
  if (host.empty() && !IsSetupCode(setupCode))
    return "Enter the set-up code: the server shows it on its console and in its log when it "
           "starts (the line \"Set-up code: ...\").";
  // The report defaults and fonts tabs are not held back here, which is why ReportDefaultsTab and
  // FontsTab have no read-only form.
  if (!MayChangeInstallation(host, user) && (tab == "application" || tab == "admin"))
    return "Only the administrator can change these settings.";
  if (tab == "application") {
    // Both folders go through the same check and the first that fails ends it, so the user sees
    // one message at a time.
    for (auto [field, caption] : {std::pair{kImagesPathField, "Images Path"},
                                  std::pair{kReportsPathField, "Reports Path"}}) {
      // The check is made on the path that results from the typed text and the home folder, not on
      // the typed text itself, while the message quotes what the user typed.
      const std::string folder = EnteredFolderPath(home, posted.Value(field));
      if (!IsAllowedFolder(folder, home))
        return std::string("Settings not saved: the ") + caption + " " + posted.Value(field) +
               " lies outside the home folder and the folders this server may use; start the "
               "server with --allow-folder DIR to allow another.";
    }
    // Here too the converted path is checked, and the message shows that path, not the typed one.
    const std::string renderer = EnteredRendererPath(posted.Value(kRendererPathField));
    if (!IsAllowedRenderer(renderer)) {
      std::string allowed;
      // Puts a comma before each path but the first: two allowed paths a and b give "a, b". If the
      // list stays empty, the message says that the server was started without a renderer.
      for (const std::string& path : AllowedRenderers())
        allowed += (allowed.empty() ? "" : ", ") + path;
      return "Settings not saved: the Prince Path " + renderer +
             " is not a PDF renderer this server may run" +
             (allowed.empty() ? std::string(" (it was started without one)")
                              : " (it may run " + allowed + ")") +
             "; start the server with --renderer PATH to allow another.";
    }
  }
  // A post without the TLS field does not touch the stored security, so there is nothing to check
  // and it is let through.
  if (tab == "admin" && posted.Has(kTlsField)) {
    // This test must stay ahead of the return below. ConnectionSettingsFromForm fills security
    // only for a name that TlsModeFromName knows, and the return dereferences that optional.
    if (!TlsModeFromName(posted.Value(kTlsField)))
      return "Settings not saved: the TLS setting \"" + posted.Value(kTlsField) +
             "\" is none of off, preferred, required, verify-ca and verify-identity.";
    return ConnectionSecurityProblem(home, *ConnectionSettingsFromForm(posted).security);
  }
  // The empty string is the answer "no objection"; callers test for it with empty().
  return {};
}

// Draws one tab and tells how a save went, but stores no settings itself. The posted fields are
// looked at again here only to choose between the read-only note, the refusal, the list of values
// not taken and "Settings Saved".
void TPageController::ShowProgramSettings(const std::string& tab) {
  const TProgramSettings settings = CurrentSettings();
  const std::string& url = context_.formUrl;
  const std::string logPath = settings.reportsFolder + kAppLogName;
  std::error_code ec;

  // Comes before anything is drawn: a refusal has already filled the response, and after a failed
  // clear the error must be set by the time ErrorLine is called below.
  if (ClearLogStep(context_) == TClearLog::kRefused) return;

  std::string viewLog;
  // The link is left out when there is no log to show; the toolbar then simply starts with the
  // tabs.
  if (fs::is_regular_file(logPath, ec))
    viewLog = context_.MainButton(url + "?viewlog=application", "View Application Log", "View Log");

  // From here on the body, the marked tab and the submit button follow bodyTab, so that an unknown
  // tab value gets a page whose parts agree with each other.
  const std::string bodyTab = BodyTab(tab);
  std::string body;
  if (bodyTab == "admin")
    body = AdminTab();
  else if (bodyTab == "reports")
    body = ReportDefaultsTab();
  else if (bodyTab == "fonts")
    body = FontsTab();
  else
    body = ApplicationTab();

  // The request entry saves these two tabs for the administrator only; the
  // others see them read-only.
  const bool readOnly = (bodyTab == "application" || bodyTab == "admin") && InstallationReadOnly();
  const TTableStore& store = context_.DatabaseStore();
  // The form written below carries savesettings with the value "t", so a post of it counts as a
  // save, while a tab opened from the toolbar link has no such field.
  const bool saving = !context_.FieldValue("savesettings").empty();
  // Asked only for a save. Otherwise, with no MySQL server configured, just opening a tab would
  // already show the demand for the set-up code.
  const std::string refusal = saving
                                  ? SettingsSaveRefusal(context_.Request().contentFields,
                                                        context_.FieldValue(kSetupCodeField),
                                                        store.host, store.user, context_.homeFolder)
                                  : std::string();
  // One message at most, in this order: read-only, refused, saved. If an error is set, this stays
  // empty and ErrorLine speaks instead, so the page does not claim a save that failed.
  std::string saved;
  if (readOnly) {
    saved = "<span id=\"adminonly\">Only the administrator can change these settings.</span>";
  } else if (!refusal.empty()) {
    saved = Element("span", {{"id", "settingsrefused"}}, refusal);
  } else if (context_.ErrorCode() == 0 && saving) {
    // Read afresh from CurrentSettings, so the notes quote the values in force at this point.
    const std::vector<std::string> notes =
        SettingsNotTaken(tab, context_.Request().contentFields, CurrentSettings());
    if (notes.empty()) {
      saved = "<span id=\"settingssaved\">Settings Saved.</span>";
    } else {
      saved = "<div id=\"settingsnottaken\"><p>Settings saved, except:</p><ul>";
      for (const std::string& note : notes) saved += Element("li", {}, note);
      saved += "</ul></div>\n";
    }
  }

  // The tab on show is marked in the toolbar.
  auto tabButton = [&](const char* name, const char* title, const char* caption) {
    const std::string href = url + "?programsettings=" + name;
    // Compares the text, since bodyTab is a std::string, so the mark does not depend on where the
    // name is stored.
    if (bodyTab != name) return context_.MainButton(href, title, caption);
    return "<div class=\"mainbuttonouter\">" +
           Element("a",
                   {{"class", "mainbutton selected"},
                    {"href", href},
                    {"title", title},
                    {"aria-current", "page"}},
                   caption) +
           "</div>\n";
  };
  std::string toolbar = "<div id=\"menutoolbar\">" + viewLog +
                        tabButton("application", "Application Settings", "Application") +
                        tabButton("admin", "Administrator Settings", "Admin") +
                        tabButton("reports", "Report Defaults", "Reports") +
                        tabButton("fonts", "Report Fonts", "Fonts") +
                        context_.MainButton(url, "Back to Main Page", "Back") + "</div>\n";

  // The hidden fields prepare the next post: programsettings names the tab to save and
  // savesettings marks it as a save. A read-only tab gets no default submit button, in line with
  // its missing Save button.
  context_.Response().content =
      context_.StandardPageHead("Program Settings", ScriptFile("application.js") + "\n", "", "") +
      context_.FormStart() + "<div id=\"programsettings\">" + toolbar + "</div>\n" +
      context_.ErrorLine() + saved + body + (readOnly ? std::string() : DefaultSubmit(bodyTab)) +
      HiddenInput("programsettings", tab) + "\n" + HiddenInput("savesettings", "t") + "\n" +
      HiddenInput({{"id", names::id::kApplicationpage},
                   {"name", names::field::kApplicationpage},
                   {"value", ""}}) +
      "\n" + "</form>" + context_.PageEnd();
}

// Uses the same test as SettingsSaveRefusal, with the host and user of the current connection, so
// the fields are locked for the users whose save would be refused.
bool TPageController::InstallationReadOnly() const {
  const TTableStore& store = context_.DatabaseStore();
  return !MayChangeInstallation(store.host, store.user);
}

std::string TPageController::ApplicationTab() const {
  const TProgramSettings s = CurrentSettings();
  // Whole-number division drops a part of a minute: 1800000 ms shows as 30, and 90000 ms as 1.
  const std::string minutes = std::to_string(s.sessionTimeoutMs / 60000);
  // Folders are shown relative to the home folder.
  const std::string images = ReplaceAllText(s.imagesFolder, context_.homeFolder, "");
  // With the home folder /srv/orv/ a stored /srv/orv/reports/ shows as reports/. A folder
  // elsewhere does not contain that text and is shown in full.
  const std::string reports = ReplaceAllText(s.reportsFolder, context_.homeFolder, "");
  const bool readOnly = InstallationReadOnly();
  // The attributes of one field, read-only for a user who may not save the tab.
  auto input = [&](const char* name, const std::string& value, const char* size, bool sizeFirst) {
    // A browser still posts a read-only field, so this attribute is a matter of display; the
    // refusal of the save is what protects the settings. The sizeFirst flag changes nothing but
    // the order of the attributes in the page.
    if (readOnly) {
      return sizeFirst
                 ? TextInput(
                       {{"size", size}, {"name", name}, {"value", value}, {"readonly", "readonly"}})
                 : TextInput({{"name", name},
                              {"value", value},
                              {"size", size},
                              {"readonly", "readonly"}});
    }
    return sizeFirst ? TextInput({{"size", size}, {"name", name}, {"value", value}})
                     : TextInput({{"name", name}, {"value", value}, {"size", size}});
  };
  const std::string listSize = readOnly ? TextInput({{"name", kReportListPagesField},
                                                     {"size", "6"},
                                                     {"value", std::to_string(s.reportListSize)},
                                                     {"readonly", "readonly"}})
                                        : TextInput({{"name", kReportListPagesField},
                                                     {"size", "6"},
                                                     {"value", std::to_string(s.reportListSize)}});
  return "<div id=\"settingsouter\"><div id=\"settingsinner\"><table "
         "id=\"programsettingstable\"><tr><td>Session Time Out (mins) </td><td>" +
         input(kSessionTimeoutField, minutes, "6", false) + "</td></tr>\n" +
         "<tr><td>Reports Listings Per Page</td><td>" + listSize + "</td></tr>\n" +
         "<tr><td>Images Path</td><td>" + input(kImagesPathField, images, "50", true) +
         "</td></tr>\n" + "<tr><td>Reports Path</td><td>" +
         input(kReportsPathField, reports, "50", true) + "</td></tr>\n" +
         "<tr><td>Prince Path</td><td>" + input(kRendererPathField, s.princePath, "50", true) +
         "</td></tr>\n" + "</table></div>" +
         (readOnly ? BackButtonOnly(context_.formUrl)
                   : SaveButtons(context_.formUrl,
                                 std::string(names::script::kAppSubmit) + "('savesettings');")) +
         "\n" + "</div>";
}

std::string TPageController::SetupCodeRow() const {
  // Only while no MySQL server is configured: the proof of being the
  // installation's administrator then.
  if (!context_.DatabaseStore().host.empty()) return {};
  // The entered code is written back, so that it need not be typed again when the page is redrawn
  // after a refused save.
  return "<tr><td>Set-up Code</td><td>" +
         TextInput({{"name", kSetupCodeField},
                    {"value", context_.FieldValue(kSetupCodeField)},
                    {"size", "26"}}) +
         "</td></tr>\n";
}

// Shows what was posted where there is something, and otherwise the connection in use, so a user
// whose save was refused can correct the values instead of starting over.
std::string TPageController::AdminTab() const {
  const TTableStore& store = context_.DatabaseStore();
  std::string host = context_.FieldValue(kHostField);
  if (host.empty()) host = store.host;
  // An emptied port field is thus redrawn with the connection's port and not left empty. The host
  // and the version behave the same way.
  std::string port = context_.FieldValue(kPortField);
  if (port.empty()) port = std::to_string(store.port);
  std::string version = context_.FieldValue(kDriverField);
  if (version.empty()) version = store.protocol;

  // If the version matches none of the three values, no option is marked and the browser shows the
  // first.
  std::string options;
  for (const auto& [value, caption] :
       {std::pair{"mysql", "MySQL"}, std::pair{"mysql-4.1", "MySQL 4.1"},
        std::pair{"mysql-5", "MySQL 5.0"}})
    options += Option(value, caption, version == value) + "\n";

  const bool readOnly = InstallationReadOnly();
  // HTML has no read-only state for a select, so it is disabled instead. A disabled field is not
  // posted at all, unlike the read-only text inputs.
  const std::string driver =
      readOnly ? StartTag("select", {{"name", kDriverField}, {"disabled", "disabled"}}) + options +
                     "</select>"
               : Select(kDriverField, TRaw(options));
  const std::string hostInput =
      readOnly
          ? TextInput(
                {{"name", kHostField}, {"value", host}, {"size", "26"}, {"readonly", "readonly"}})
          : TextInput({{"name", kHostField}, {"value", host}, {"size", "26"}});
  const std::string portInput =
      readOnly
          ? TextInput(
                {{"name", kPortField}, {"value", port}, {"size", "8"}, {"readonly", "readonly"}})
          : TextInput({{"name", kPortField}, {"value", port}, {"size", "8"}});

  // The connection's security; after a refused save the entered values stay.
  const TConnectionSecurity stored = CurrentSettings().security;
  // Decided once for the whole TLS group and not field by field. A file field the user has emptied
  // therefore stays empty after a refusal, instead of being filled again from the stored settings.
  const bool entered = context_.Request().contentFields.Has(kTlsField);
  const std::string home = context_.homeFolder;
  // Removes the home folder only from the front of the path: with the home folder /srv/orv/, a
  // stored /srv/orv/certs/ca.pem shows as certs/ca.pem. Posted text is shown exactly as entered.
  auto file = [&](const char* field, const std::string& path) {
    const std::string value = entered                                   ? context_.FieldValue(field)
                              : !home.empty() && path.starts_with(home) ? path.substr(home.size())
                                                                        : path;
    return readOnly
               ? TextInput(
                     {{"name", field}, {"value", value}, {"size", "40"}, {"readonly", "readonly"}})
               : TextInput({{"name", field}, {"value", value}, {"size", "40"}});
  };
  // A posted name that is none of the five modes marks no option; the refusal message above the
  // tab quotes it.
  const std::string tls =
      entered ? context_.FieldValue(kTlsField) : std::string(TlsModeName(stored.tls));
  std::string tlsOptions;
  for (const auto& [mode, caption] :
       {std::pair{TTlsMode::kOff, "Off"},
        std::pair{TTlsMode::kPreferred, "Preferred: TLS when the server offers it"},
        std::pair{TTlsMode::kRequired, "Required: always TLS"},
        std::pair{TTlsMode::kVerifyCa, "Verify the server's certificate (CA File)"},
        std::pair{TTlsMode::kVerifyIdentity, "Verify the certificate and the host name"}})
    tlsOptions += Option(TlsModeName(mode), caption, SameText(tls, TlsModeName(mode))) + "\n";
  const std::string tlsSelect =
      readOnly ? StartTag("select", {{"name", kTlsField}, {"disabled", "disabled"}}) + tlsOptions +
                     "</select>"
               : Select(kTlsField, TRaw(tlsOptions));
  // On a posted form a missing field means that the box was unticked, so the stored value must not
  // be looked at then, or the box would come back ticked.
  const bool clearText =
      entered ? !context_.FieldValue(kClearTextField).empty() : stored.clearTextAuth;
  std::string clearTextBox;
  // A check box has no read-only state in HTML either, so it is drawn disabled, ticked or not as
  // the setting stands.
  if (!readOnly)
    clearTextBox = Checkbox(kClearTextField, "on", clearText);
  else if (clearText)
    clearTextBox = EmptyTag("input", {{"type", "checkbox"},
                                      {"name", kClearTextField},
                                      {"checked", "checked"},
                                      {"disabled", "disabled"}});
  else
    clearTextBox = EmptyTag(
        "input", {{"type", "checkbox"}, {"name", kClearTextField}, {"disabled", "disabled"}});

  return "<div id=\"" + std::string(names::id::kConnectinfo) +
         "\">Testing Connection...</div>"
         "<div id=\"maintabset\"><ul class=\"tablist\" id=\"maintablist\">\n"
         "<li class=\"selected\">" +
         Link("#", "MySQL") +
         "</li>\n</ul></div>\n"
         "<div id=\"settingsouter\"><div id=\"settingsinner\"><table id=\"adminsettingstable\">"
         "<tr><td>MySQL Version</td><td>" +
         driver + "</td></tr>\n" + "<tr><td>MySQL Host Address</td><td>" + hostInput +
         "</td></tr>\n" + "<tr><td>MySQL Host Port</td><td>" + portInput + "</td></tr>\n" +
         "<tr><td>TLS</td><td>" + tlsSelect + "</td></tr>\n" + "<tr><td>CA File</td><td>" +
         file(kTlsCaField, stored.caFile) + "</td></tr>\n" + "<tr><td>Client Certificate</td><td>" +
         file(kTlsCertField, stored.certFile) + "</td></tr>\n" + "<tr><td>Client Key</td><td>" +
         file(kTlsKeyField, stored.keyFile) + "</td></tr>\n" +
         "<tr><td>Server Public Key File</td><td>" +
         file(kPublicKeyField, stored.serverPublicKeyFile) + "</td></tr>\n" +
         "<tr><td>Clear-text Sign-in (PAM, LDAP)</td><td>" + clearTextBox + "</td></tr>\n" +
         SetupCodeRow() + "</table>\n" +
         "<p id=\"tlsnote\">Only the two verify settings protect the connection against "
         "someone between this server and MySQL: \"preferred\" and \"required\" encrypt it "
         "but take any certificate. The CA File is the certificate of the authority that "
         "signed the MySQL server's certificate; the client certificate and key are for "
         "accounts that require one. With the Server Public Key File (the server's RSA public "
         "key, PEM), accounts of caching_sha2_password and sha256_password sign in without "
         "TLS; over TLS they need a verify setting. Clear-text sign-in, for accounts of the "
         "server's PAM plugin, is used "
         "only over a verified connection. Files are named relative to the home folder and "
         "must lie inside it.</p></div>" +
         (readOnly ? BackButtonOnly(context_.formUrl)
                   : SaveButtons(context_.formUrl,
                                 std::string(names::script::kConnSubmit) + "('savesettings');")) +
         "\n" + "</div>";
}

std::string TPageController::ReportDefaultsTab() const {
  const TProgramSettings s = CurrentSettings();
  // Refers into the copy s, so s must live as long as d is used.
  const TReportDefaults& d = s.reportDefaults;

  // Millimetres unless the units name something else.
  const bool inches = d.units != "mm" && !d.units.empty();
  // The list has just these two units, so with any stored text other than "mm" or nothing, inches
  // are marked and the next save stores "in".
  const std::string units =
      Select(kUnitsField, TRaw("\n" +
                               (inches ? Element("option", {{"value", "mm"}}, "Millimetres (mm)")
                                       : Option("mm", "Millimetres (mm)", true)) +
                               "\n" + Option("in", "Inches (in)", inches) + "\n")) +
      "\n";

  // The stored font is always there to keep, selected, even when it is not
  // offered: otherwise the browser would show, and a save would store, the first.
  const auto fontLists = CurrentFonts();
  // Filled from the offered fonts first; the stored font is put in front afterwards if the loop
  // did not meet it.
  std::string fonts;
  bool storedOffered = false;
  for (const std::string& font : fontLists->offered) {
    const bool stored = SameText(font, d.fontName);
    // Stays true once a match is found, so later fonts in the list cannot undo it.
    storedOffered = storedOffered || stored;
    fonts += Option(font, font, stored, true) + "\n";
  }
  // With no font stored there is nothing to keep, and no empty option is added.
  if (!storedOffered && !d.fontName.empty()) {
    bool installed = false;
    // Looks through all installed fonts, offered or not, just to choose the right words after the
    // name.
    for (const std::string& font : fontLists->all)
      installed = installed || SameText(font, d.fontName);
    // The value stays the bare name and only the caption gets the addition: a stored Arial that is
    // not offered shows as "Arial (not offered)" but is posted as "Arial", so a save keeps it
    // unchanged.
    fonts = Option(d.fontName, d.fontName + (installed ? " (not offered)" : " (not installed)"),
                   true, true) +
            "\n" + fonts;
  }

  std::string output = Option("html", "Web Page", !d.outputPdf) + "\n";
  // Without a renderer the list holds Web Page alone, whatever the stored output is.
  if (s.princeAvailable) output += Option("pdf", "PDF", d.outputPdf) + "\n";

  std::string sizes;
  // The stored choice is a position in kPaperSizes, while the option posts the name of the size. A
  // position outside the table marks none.
  for (int i = 0; i < static_cast<int>(std::size(kPaperSizes)); ++i) {
    const TPaperSize& p = kPaperSizes[i];
    sizes += Option(p.name,
                    std::string(p.name) + "  (" + std::string(p.width) + " x " +
                        std::string(p.height) + ")",
                    i == d.paperSizeIndex) +
             "\n";
  }

  // The margins are text with their unit, such as 16mm, and are shown as stored; what comes back
  // is checked by IsLength.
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
         SaveButtons(context_.formUrl,
                     std::string(names::script::kAppSubmit) + "('savesettings');") +
         "\n" + "</div>";
}

// Lists every installed font, ticked where it is offered. The save takes the ticked boxes as the
// complete new list, so leaving a font out here would also withdraw its offer.
std::string TPageController::FontsTab() const {
  auto fonts = CurrentFonts();
  std::string rows;
  for (const std::string& font : fonts->all) {
    bool offered = false;
    for (const std::string& o : fonts->offered)
      if (o == font) offered = true;
    // The box is named after the font because OfferedFontsFromForm looks each one up under exactly
    // that name. Its value is the font's name too, and so is not empty, which is how a ticked box
    // is recognised there.
    rows += "<tr><td class=\"fontnamecolumn\">" + Esc(font) + "</td><td>" +
            Checkbox(font, font, offered) + "</td></tr>\r\n";
  }
  // SaveButton closes the savesettingsbuttons box opened here, and the last closing tag belongs to
  // settingsouter.
  return "<div id=\"settingsouter\">\n<div id=\"settingsinner\">\n<table "
         "id=\"programfonttable\">\n" +
         rows + "</table></div>\n" + "<div id=\"savesettingsbuttons\">\n" +
         CancelButton(context_.formUrl) + "\n" +
         SaveButton(std::string(names::script::kAppSubmit) + "('savefonts');") + "\n" + "</div>";
}

// Serves two files: the application log, which can be read and, by the administrator, cleared, and
// the changes file, which can be edited and saved. Clearing comes first, then the mode settles the
// file and its buttons, then the file is saved or read, and last the page is written with any
// error met on the way.
void TPageController::ShowLogViewer() {
  // Has to run before the file is read below, so that the page shows the log as it is after the
  // clearing.
  const TClearLog clear = ClearLogStep(context_);
  if (clear == TClearLog::kRefused) return;
  const std::string mode = context_.FieldValue("viewlog");
  const std::string& url = context_.formUrl;
  const bool changes = SameText(mode, "changes");
  const bool administrator = IsAdministrator(context_.DatabaseStore().user);
  // The request chooses between two fixed names and its text does not become part of the path. Any
  // mode other than changes, even an empty one, shows the application log.
  std::string fileName = changes ? kChangesFileName : kAppLogName;
  std::string readOnly, button, clearField;
  // Stays false for the application log, so a savelog field posted in that mode has no effect.
  bool save = false;
  if (changes) {
    button = context_.MainButton("javascript: " + std::string(names::script::kLogSubmit) + "();",
                                 "Save Changes", "Save Log");
    save = !context_.FieldValue("savelog").empty();
  } else {
    readOnly = "readonly=\"readonly\"";
    // Clearing the log is the administrator's, after a confirmation, by a post
    // of this form.
    if (administrator) {
      button = context_.MainButton("javascript: " + std::string(names::script::kClearLog) + "();",
                                   "Clear Log", "Clear Log");
      // Written for the administrator only, and empty, so the log is not cleared unless the field
      // has been given a value by the time the form is posted.
      clearField =
          HiddenInput(
              {{"name", names::field::kClearlog}, {"id", names::id::kClearlog}, {"value", ""}}) +
          "\n";
    }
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
  // The file's text goes through Esc before it is put into the page, since a closing textarea tag
  // inside a log would otherwise end the field early.
  std::string body;
  // A save also needs the file to be there already: a missing changes file is reported as not
  // found and is not created.
  if (fs::is_regular_file(path, ec)) {
    std::string text;
    if (save) {
      // Lines as the browser posted them, each ended by CR LF.
      std::string posted = context_.FieldValue("logviewer");
      // The pairs have to be replaced before the single CRs. The other way round, "a CR LF b"
      // would become two line ends and each save would double the line breaks.
      posted = ReplaceAll(ReplaceAll(posted, "\r\n", "\n"), "\r", "\n");
      for (const std::string& line : SplitList(posted, '\n')) text += line + "\r\n";
      // When the write fails, the text still holds what the user posted, so the edits are shown
      // again together with the error and are not lost.
      if (WriteFileAtomically(path, text, 0640) != 0) context_.SetError(kErrSave, fileName);
    } else if (!ReadWholeFile(path, text)) {
      context_.SetError(kErrReadFile, fileName);
    } else {
      // The log is UTF-8; one written before in latin1 shows its characters.
      text = Utf8OrLatin1(text);
    }
    // The read-only attribute, or nothing, stands before the ">".
    body = "<textarea id=\"logviewer\" name=\"logviewer\" rows=\"25\" cols=\"50\" " + readOnly +
           ">" + Esc(text) + "</textarea>";
  } else {
    // A plain message and not an error: the page keeps its toolbar, and no error code is set.
    body = "<p>Log file not found</p>";
  }

  // The mode is posted back in viewlog, so that a save or a clear returns to the same file. The
  // savelog field starts empty, which is why opening the viewer does not count as a save.
  context_.Response().content =
      context_.StandardPageHead("View Log", ScriptFile("Orvandel.js") + "\n", "", "") +
      context_.FormStart() + "<div id=\"programsettings\">" + toolbar + "</div>\n" +
      (context_.ErrorCode() != 0 ? context_.ErrorLine() : std::string()) +
      (clear == TClearLog::kCleared ? "<span id=\"settingssaved\">Log cleared.</span>\n"
                                    : std::string()) +
      "<div id=\"settingsouter\">" + body + "</div>\n" + HiddenInput("viewlog", mode) + "\n" +
      HiddenInput({{"name", names::field::kSavelog}, {"id", names::id::kSavelog}, {"value", ""}}) +
      "\n" + clearField + "</form>" + context_.PageEnd();
}

}  // namespace orv
