#include "pages/ReportProcessor.h"

#include <filesystem>
#include <system_error>

#include "web/FastStringFuncs.h"
#include "web/FileNames.h"
#include "web/Settings.h"
#include "web/WebFuncs.h"

namespace fs = std::filesystem;

namespace orv {

TReportProcessor::TReportProcessor(TWebRequest& request, TWebResponse& response)
    : THTMLWrapper(request, response) {}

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
  for (const std::string& db : SplitList(processor.SessionValue("databases"), '\n')) {
    std::string name(Trim(db));
    if (!name.empty()) store.databases.push_back(name);
  }
  store.clientAddress = request.remoteAddr;
  processor.Dispatch();
}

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
  if (IsSessionIdForm(store.sessionId))
    sessionFolder = homeFolder + "sessions/" + store.sessionId + "/";
  std::error_code ec;
  editing_ = !sessionFolder.empty() && fs::is_directory(sessionFolder, ec) && WorkingCopyExists() &&
             SameText(CookieValue("editing"), "true");

  if (programButton == "download") {
    ShowPlaceholder("Download Working Copy", 0);
    return;
  }

  // Rows 1 to 10: file operations and pages that need no report database.
  if (programButton == "savesettings") {
    outcomeMessage = "report settings saved";  // the report settings page comes with the designer
  }
  if (reportOption == "delete") return ShowPlaceholder("Delete Report", 2);
  if (reportOption == "publish") return ShowPlaceholder("Publish Report", 3);
  if (reportOption == "unpublish") return ShowPlaceholder("Unpublish Report", 4);
  if (!FieldValue("managedatabase").empty()) return ShowManageDatabase();
  if (!FieldValue("databasesettings").empty()) return ShowDatabaseSettings();
  if (!FieldValue("viewlog").empty()) return ShowLogViewer();
  if (!FieldValue("view").empty()) return ShowPlaceholder("Report Master List", 8);
  if (!FieldValue("backtoreports").empty()) {
    ClearCookie("editing");
    return ShowPlaceholder("Report Master List", 9);
  }
  if (!FieldValue("cleartemp").empty()) {
    if (WorkingCopyExists()) fs::remove(WorkingCopy(), ec);
    return ShowPlaceholder("Report Master List", 10);
  }

  // Row 11: the report's database, then the rows that work on a report.
  if (!ChooseDatabase(previewType, reportOption)) return;

  if (!FieldValue("pickcolour").empty()) return ShowPlaceholder("Colour Selector", 12);
  if (!FieldValue("programsettings").empty()) {
    std::string tab(Trim(FieldValue("programsettings")));
    return ShowProgramSettings(tab.empty() ? "application" : tab);
  }
  if (!previewType.empty()) return ShowPlaceholder("Report Preview", 14);
  if (programButton == "preview") return ShowPlaceholder("Working Copy Preview", 15);
  if (!FieldValue("backtoreports").empty() || !FieldValue("cancelpreview").empty() ||
      programButton == "mainpage") {
    ShowPlaceholder("Report Master List", 16);
    ClearCookie("editing");
    return;
  }
  if (!FieldValue("canceltemppreview").empty()) return ShowPlaceholder("Designer", 17);
  if (!FieldValue("pagereport").empty() || !FieldValue("singlepage").empty())
    return ShowPlaceholder("Report Preview Again", 18);
  if (programButton == "save") return ShowPlaceholder("Save Report", 19);
  if (programButton == "saveas") return ShowPlaceholder("Save Report As", 20);
  if (programButton == "savereport") return ShowPlaceholder("Save Report Under Name", 21);
  if (editing_) return ShowPlaceholder("Designer", 22);
  ShowPlaceholder("Report Master List", 23);
}

bool TReportProcessor::ChooseDatabase(const std::string& previewType,
                                      const std::string& reportOption) {
  database_.clear();
  if (previewType == "print") {
    std::string name = FieldValue("reportname");
    auto file = IsSafeFileName(name)
                    ? FindFileNoCase(CurrentSettings().reportsFolder, name + ".xml")
                    : std::nullopt;
    if (!file) {
      outcomeMessage = "Report not found : " + CurrentSettings().reportsFolder + name;
      Response().status = 404;
      ShowServerError("Report not found : " + name, true);
      return false;
    }
    database_ = ReadDatabaseTag(*file);
  } else if (reportOption == "edit") {
    // Opening a report for editing needs the report list's rights; until
    // they exist no report is opened.
  } else if (!FieldValue("createreport").empty()) {
    if (FieldValue("databasename").empty()) {
      ShowPlaceholder("Select Database", 11);
      return false;
    }
    SetCookie("editing", "true");
    editing_ = true;
    database_ = FieldValue("databasename");
  } else if (editing_ || FieldValue("editing") == "t") {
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
