/*
 * Takes one request from its session values to an answer and settles which database the report in
 * hand uses. ProcessRequest fills the page context and then calls Dispatch, which has
 * ReadRequestState set the session folder and editing flag before its route rows run.
 * ChooseDatabase is the step that changes editing_ and database_; DatabaseChoiceEnds and
 * EditingAfterChoice work out the same outcome without side effects, so RouteOf can foresee it. A
 * case added or reordered in one of these three has to be matched in the others.
 */
#include "pages/PageController.h"

#include <filesystem>
#include <system_error>

#include "base/Allocator.h"
#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "base/FileNames.h"
#include "base/SessionKeys.h"
#include "base/Settings.h"
#include "base/WebFuncs.h"
#include "designer/DesignerController.h"
#include "pagekit/PageNames.h"

namespace fs = std::filesystem;

namespace orv {

namespace {

// 4 shifted left by 20 bits is 4,194,304 bytes; a page of exactly that size already counts as
// large.
constexpr size_t kLargePageBytes = size_t{4} << 20;

// A large page (or a PDF) was a large run: what it freed goes back to the
// system at the end of the request, not when the thread needs it again.
class TMemoryReturn {
 public:
  explicit TMemoryReturn(const TWebResponse& response) : response_(response) {}
  // The response is read here, not in the constructor, because its content is only filled in
  // between. An answer sent from a file counts whatever the file's size.
  ~TMemoryReturn() {
    if (response_.content.size() >= kLargePageBytes || !response_.contentFile.empty())
      ReturnFreedMemory();
  }
  TMemoryReturn(const TMemoryReturn&) = delete;
  TMemoryReturn& operator=(const TMemoryReturn&) = delete;

 private:
  const TWebResponse& response_;
};

}  // namespace

TPageController::TPageController(TWebRequest& request, TWebResponse& response)
    : context_(request, response) {}

// Defaulted here and not in the header, which only forward declares TDesignerController:
// unique_ptr needs the complete type to delete it.
TPageController::~TPageController() = default;

TDesignerController& TPageController::Designer() {
  if (!designer_) {
    // The session folder is passed as it stands at the first call, so ReadRequestState must have
    // set it by then.
    designer_ = std::make_unique<TDesignerController>(context_, context_.sessionFolder);
    // Another report's links are loaded only from a report the user sees.
    designer_->SetReportAccess(
        [this](const std::string& path) { return RightsOnFile(path).listed; });
  }
  return *designer_;
}

void ProcessRequest(TWebRequest& request, TWebResponse& response) {
  // Declared first, so it acts once the processor and all it held are gone.
  const TMemoryReturn memoryReturn(response);
  TPageController processor(request, response);
  TPageContext& context = processor.Context();
  context.formUrl = request.url;
  context.homeFolder = context.SessionValue("HomeDir");
  context.stylesheetName = "editorstylesheet.css";
  // The store has to be filled before Dispatch, whose first test is whether the host is empty; if
  // so, it shows the administrator settings and reads no request state.
  TTableStore& store = context.DatabaseStore();
  store.user = context.SessionValue("username");
  store.password = context.SessionValue("password");
  store.host = context.SessionValue("DBHost");
  // A missing or non-numeric port becomes 0.
  store.port = StrToIntDef(context.SessionValue("DBHostPort"), 0);
  store.protocol = context.SessionValue("protocol");
  store.security = CurrentSettings().security;
  store.sessionId = context.SessionValue("sessionid");
  for (const std::string& db : SplitList(context.SessionValue("databases"), '\n')) {
    std::string name(Trim(db));
    if (!name.empty()) store.databases.push_back(name);
  }
  store.clientAddress = request.remoteAddr;
  // Derived from the session id, so it must follow the assignment of store.sessionId.
  if (!store.host.empty()) context.changeToken = ChangeToken(context.homeFolder, store.sessionId);
  processor.Dispatch();
}

bool TPageController::WorkingCopyExists() const {
  std::error_code ec;
  // With an empty folder, WorkingCopy() would be a bare file name, looked up in the process's
  // current directory. The error_code form makes a failed check count as no working copy instead
  // of throwing.
  return !context_.sessionFolder.empty() && fs::is_regular_file(WorkingCopy(), ec);
}

void TPageController::ReadRequestState() {
  const TTableStore& store = context_.DatabaseStore();
  // Only an id of the generated form ever names a folder.
  context_.sessionFolder = SessionFolderOf(context_.homeFolder, store.sessionId);
  std::error_code ec;
  // The cookie alone does not make editing active: the folder and the working copy must exist too.
  // WorkingCopyExists reads sessionFolder, so that is assigned first.
  editing_ = !context_.sessionFolder.empty() && fs::is_directory(context_.sessionFolder, ec) &&
             WorkingCopyExists() && SameText(context_.CookieValue("editing"), "true");
}

bool TPageController::DatabaseChoiceEnds() const {
  if (context_.FieldValue("previewtype") == "print")
    return !ReportFileOf(CurrentSettings().reportsFolder, context_.FieldValue("reportname"));
  if (context_.FieldValue("reportoption") == "edit") return AsksBeforeOpening();
  if (!context_.FieldValue("createreport").empty())
    return context_.FieldValue("databasename").empty();
  return false;
}

// Only meaningful when DatabaseChoiceEnds is false. That is why a new report simply gives true: a
// request without a database name has already ended.
bool TPageController::EditingAfterChoice() const {
  if (context_.FieldValue("previewtype") == "print") return editing_;
  if (context_.FieldValue("reportoption") == "edit") {
    if (ResumesOpenReport()) return true;
    const std::optional<std::string> file =
        ReportFileOf(CurrentSettings().reportsFolder, context_.FieldValue("reportname"));
    // A refused opening does not switch off editing that was already active.
    return editing_ || (file && !context_.sessionFolder.empty() && RightsOnFile(*file).mayEdit);
  }
  if (!context_.FieldValue("createreport").empty()) return true;
  if (editing_ || context_.FieldValue("editing") == "t") return editing_ || WorkingCopyExists();
  return editing_;
}

// An unchanged working copy is not resumed but opened afresh from its file. A new report has no
// opened file name and so never matches.
bool TPageController::ResumesOpenReport() const {
  if (context_.FieldValue("reportoption") != "edit" || !WorkingCopyUnsaved()) return false;
  const std::string opened = OpenedReportFile();
  const std::optional<std::string> file =
      ReportFileOf(CurrentSettings().reportsFolder, context_.FieldValue("reportname"));
  // Comparing the resolved file's name lets a request for "customers" match a copy opened from
  // "Customers.xml".
  return !opened.empty() && file && SameText(ExtractFileName(*file), opened);
}

bool TPageController::AsksBeforeOpening() const {
  if (context_.FieldValue("discard") == "t" || ResumesOpenReport() || !WorkingCopyUnsaved())
    return false;
  // Only a report that would be opened replaces the work; the others leave it be.
  const std::optional<std::string> file =
      ReportFileOf(CurrentSettings().reportsFolder, context_.FieldValue("reportname"));
  return file && RightsOnFile(*file).mayEdit;
}

// The Save link carries "editing=t", so ChooseDatabase takes up the working copy again before the
// save row runs. The Discard link repeats the opening with "discard=t", which makes
// AsksBeforeOpening false, so the second request overwrites the copy instead of asking again.
void TPageController::ShowUnsavedQuestion(const std::string& name) {
  const std::string& url = context_.formUrl;
  const std::string change = context_.ChangeLinkItem();
  const std::string open = OpenReportCaption();
  std::string other = ExtractFileName(name);
  // Drops the four characters of the extension for display: "Customers.xml" shows as "Customers".
  // The link keeps the name as requested.
  if (EndsText(other, ".xml")) other.resize(other.size() - 4);
  const std::string toolbar =
      "<div id=\"menutoolbar\">" +
      context_.MainButton(
          url + "?editing=t&" + std::string(names::field::kProgrambutton) + "=save" + change,
          "Save " + open, "Save") +
      context_.MainButton(url + "?" + std::string(names::id::kReportname) + "=" +
                              QueryEncode(name) + "&" + std::string(names::id::kReportoption) +
                              "=edit&discard=t" + change,
                          "Discard the changes and open " + other, "Discard") +
      context_.MainButton(url, "Back to the report list", "Cancel") + "</div>\n";
  context_.Response().content =
      context_.StandardPageHead("Unsaved Changes", "", "", "") + context_.FormStart() + toolbar +
      "<div id=\"settingsouter\">" +
      Element("p", {{"id", "unsavedquestion"}},
              TRaw(Element("b", {}, open) +
                   " has changes in the designer that are not saved. Save them, or discard them "
                   "and open " +
                   Element("b", {}, other) + "?")) +
      "</div></form>" + context_.PageEnd();
}

bool TPageController::ChooseDatabase() {
  database_.clear();
  const bool print = context_.FieldValue("previewtype") == "print";
  // Tested before anything is changed, so a request that ends here leaves the working copy and the
  // editing flag as they were.
  if (DatabaseChoiceEnds()) {
    if (context_.FieldValue("reportoption") == "edit") {
      ShowUnsavedQuestion(context_.FieldValue("reportname"));
    } else if (print) {
      const std::string name = context_.FieldValue("reportname");
      // The full path goes into outcomeMessage only; the page shown to the user names just the
      // report.
      outcomeMessage = "Report not found : " + CurrentSettings().reportsFolder + name;
      context_.Response().status = 404;
      context_.ShowServerError("Report not found : " + name, true);
    } else {
      ResetDesignerTabs();
      ShowSelectDatabase();
    }
    return false;
  }
  if (print) {
    // The list links the name with its extension; ReportFileOf adds one only when missing.
    if (std::optional<std::string> file =
            ReportFileOf(CurrentSettings().reportsFolder, context_.FieldValue("reportname")))
      database_ = ReadDatabaseTag(*file);
  } else if (ResumesOpenReport()) {
    // The report asked for is the one open with its changes: they stay.
    context_.SetCookie("editing", "true");
    // ReadRequestState has already run, so the new cookie takes effect from the next request; the
    // flag is set directly for the rows still to come.
    editing_ = true;
    database_ = ReadDatabaseTag(WorkingCopy());
  } else if (context_.FieldValue("reportoption") == "edit") {
    std::string database;
    // When the opening fails, editing_ keeps its value and database_ stays empty, so no dictionary
    // is loaded below.
    if (OpenForEditing(context_.FieldValue("reportname"), database)) {
      editing_ = true;
      database_ = database;
    }
  } else if (!context_.FieldValue("createreport").empty()) {
    context_.SetCookie("editing", "true");
    editing_ = true;
    database_ = context_.FieldValue("databasename");
  } else if (editing_ || context_.FieldValue("editing") == "t") {
    // The field "editing" = "t" resumes a working copy even without the cookie, but only if the
    // file is there.
    if (WorkingCopyExists()) {
      context_.SetCookie("editing", "true");
      editing_ = true;
      database_ = ReadDatabaseTag(WorkingCopy());
    }
  }
  // The chosen database's dictionary serves the designer's field lists and
  // checks and the run; a database it cannot load shows as error 100.
  if (!database_.empty()) {
    TTableStore& store = context_.DatabaseStore();
    // A failed load only records the error; the method still returns true, so the later rows build
    // the answer.
    if (!store.LoadDictionary(database_)) context_.SetError(kErrUnknownDatabase, database_);
  }
  return true;
}

}  // namespace orv
