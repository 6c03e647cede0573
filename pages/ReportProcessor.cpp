/*
 * Turns one web request into one page. ProcessRequest builds a controller, copies the session's
 * login and connection values into its table store, then runs Dispatch, which reads the host and
 * session id from that store, so the store must be filled first. Dispatch settles the session
 * folder and the editing state and tests the request fields from top to bottom; the first row that
 * returns decides the answer. ChooseDatabase runs midway: it fills database_ and may switch
 * editing_ on, which steers the last rows.
 */
#include "pages/ReportProcessor.h"

#include <filesystem>
#include <system_error>

#include "designer/ReportManager.h"
#include "web/FastStringFuncs.h"
#include "web/FileNames.h"
#include "web/Settings.h"
#include "web/WebFuncs.h"

namespace fs = std::filesystem;

namespace orv {

TReportProcessor::TReportProcessor(TWebRequest& request, TWebResponse& response)
    : THTMLWrapper(request, response) {}

TReportProcessor::~TReportProcessor() = default;

void ProcessRequest(TWebRequest& request, TWebResponse& response) {
  TReportProcessor processor(request, response);
  processor.formUrl = request.url;
  processor.homeFolder = processor.SessionValue("HomeDir");
  processor.stylesheetName = "editorstylesheet.css";
  TTableStore& store = processor.DatabaseStore();
  store.user = processor.SessionValue("username");
  store.password = processor.SessionValue("password");
  store.host = processor.SessionValue("DBHost");
  store.port = StrToIntDef(processor.SessionValue("DBHostPort"), 0);
  store.protocol = processor.SessionValue("protocol");
  store.sessionId = processor.SessionValue("sessionid");
  // Blank entries are dropped and the others trimmed: "sales", an empty line and " stock " give
  // the two names "sales" and "stock".
  for (const std::string& db : SplitList(processor.SessionValue("databases"), '\n')) {
    std::string name(Trim(db));
    if (!name.empty()) store.databases.push_back(name);
  }
  store.clientAddress = request.remoteAddr;
  processor.Dispatch();
}

// Without the test for an empty folder the path would be the bare file name, looked up in the
// server's current directory. With the error code, a file system failure counts as no working copy
// instead of throwing.
bool TReportProcessor::WorkingCopyExists() const {
  std::error_code ec;
  return !sessionFolder.empty() && fs::is_regular_file(WorkingCopy(), ec);
}

void TReportProcessor::Dispatch() {
  const TTableStore& store = DatabaseStore();
  if (store.host.empty()) {
    ShowProgramSettings("admin");
    return;
  }

  const std::string programButton = FieldValue("programbutton");
  const std::string previewType = FieldValue("previewtype");
  const std::string reportOption = FieldValue("reportoption");

  // Only an id of the generated form ever names a folder.
  sessionFolder.clear();
  // The parts are joined as they stand, so homeFolder must end in a slash: "/srv/app/" and id X
  // give "/srv/app/sessions/X/". A refused id leaves the folder empty, which also makes editing_
  // false below.
  if (IsSessionIdForm(store.sessionId))
    sessionFolder = homeFolder + "sessions/" + store.sessionId + "/";
  std::error_code ec;
  // The cookie alone does not mean editing: it can outlive the working copy, so the file must
  // still be there.
  editing_ = !sessionFolder.empty() && fs::is_directory(sessionFolder, ec) && WorkingCopyExists() &&
             SameText(CookieValue("editing"), "true");

  if (programButton == "download") {
    ShowPlaceholder("Download Working Copy", 0);
    return;
  }

  designer = std::make_unique<TReportManager>(*this, sessionFolder);

  // Rows 1 to 10: file operations and pages that need no report database.
  if (programButton == "savesettings") {
    // No return here: the message is set and the rows below still choose the page.
    outcomeMessage = "report settings saved";  // the report settings page comes with the designer
  }
  if (reportOption == "delete") return DeleteReport(FieldValue("reportname"));
  if (reportOption == "publish") return SetPublished(FieldValue("reportname"), "yes");
  if (reportOption == "unpublish") return SetPublished(FieldValue("reportname"), "no");
  if (!FieldValue("managedatabase").empty()) return ShowManageDatabase();
  if (!FieldValue("databasesettings").empty()) return ShowDatabaseSettings();
  if (!FieldValue("viewlog").empty()) return ShowLogViewer();
  if (!FieldValue("view").empty()) return ShowReportList();
  if (!FieldValue("backtoreports").empty()) {
    ClearCookie("editing");
    return ShowReportList();
  }
  if (!FieldValue("cleartemp").empty()) return ClearWorkingCopy();

  // Row 11: the report's database, then the rows that work on a report.
  if (!ChooseDatabase(previewType, reportOption)) return;

  if (!FieldValue("pickcolour").empty()) return ShowPlaceholder("Colour Selector", 12);
  if (!FieldValue("programsettings").empty()) {
    std::string tab(Trim(FieldValue("programsettings")));
    return ShowProgramSettings(tab.empty() ? "application" : tab);
  }
  if (!previewType.empty()) {
    if (!PreviewReport(previewType)) ShowPreviewFailure();
    return;
  }
  // A preview of the working copy that fails goes on to the designer, which shows the error.
  if (programButton == "preview" && PreviewReport("edit")) return;
  if (!FieldValue("backtoreports").empty() || !FieldValue("cancelpreview").empty() ||
      programButton == "mainpage") {
    ShowReportList();
    ClearCookie("editing");
    return;
  }
  if (!FieldValue("canceltemppreview").empty()) return ShowPlaceholder("Designer", 17);
  if (!FieldValue("pagereport").empty() || !FieldValue("singlepage").empty()) {
    // The preview page's own buttons: the same run in the other mode.
    if (!PreviewReport("")) ShowPreviewFailure();
    return;
  }
  if (programButton == "save") return ShowPlaceholder("Save Report", 19);
  if (programButton == "saveas") return ShowPlaceholder("Save Report As", 20);
  if (programButton == "savereport") return ShowPlaceholder("Save Report Under Name", 21);
  // ChooseDatabase may have set editing_ in this same request, so a report just opened with
  // reportoption "edit", or a new one with its database named, reaches the designer here without
  // an earlier editing cookie.
  if (editing_) return ShowPlaceholder("Designer", 22);
  ShowReportList();
}

// The first case that fits wins. Before each false return a page method has already been called,
// so Dispatch must stop there and not choose a second page.
bool TReportProcessor::ChooseDatabase(const std::string& previewType,
                                      const std::string& reportOption) {
  database_.clear();
  if (previewType == "print") {
    std::string name = FieldValue("reportname");
    // The list links the name with its extension; ReportFileOf adds one only when missing.
    std::optional<std::string> file = ReportFileOf(CurrentSettings().reportsFolder, name);
    if (!file) {
      outcomeMessage = "Report not found : " + CurrentSettings().reportsFolder + name;
      Response().status = 404;
      ShowServerError("Report not found : " + name, true);
      return false;
    }
    database_ = ReadDatabaseTag(*file);
  } else if (reportOption == "edit") {
    std::string database;
    if (OpenForEditing(FieldValue("reportname"), database)) {
      editing_ = true;
      database_ = database;
    }
  } else if (!FieldValue("createreport").empty()) {
    if (FieldValue("databasename").empty()) {
      ResetDesignerTabs();
      ShowSelectDatabase();
      return false;
    }
    // The cookie carries the editing state to the next request, where Dispatch tests it together
    // with the working copy.
    SetCookie("editing", "true");
    editing_ = true;
    database_ = FieldValue("databasename");
  } else if (editing_ || FieldValue("editing") == "t") {
    // An "editing" field of "t" resumes editing when the cookie is missing, but only while the
    // working copy exists; otherwise database_ stays empty and nothing is switched on.
    if (WorkingCopyExists()) {
      SetCookie("editing", "true");
      editing_ = true;
      database_ = ReadDatabaseTag(WorkingCopy());
    }
  }
  // The dictionary of the chosen database is loaded once the database layer exists.
  return true;
}

}  // namespace orv
