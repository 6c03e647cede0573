#include "designer/DesignerController.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <system_error>

#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "base/FileNames.h"
#include "base/SessionKeys.h"
#include "designer/DesignerActions.h"
#include "designer/DesignerFrame.h"
#include "designer/DesignerHistory.h"
#include "designer/EditorParts.h"
#include "model/ReportFileFormat.h"
#include "model/ReportReferences.h"
#include "pagekit/PageNames.h"

namespace fs = std::filesystem;

namespace orv {

namespace {

// Whether two texts of the working copy differ in more than which items are
// selected (the writer puts each item's mark on a line of its own): choosing
// items is no step of its own for Undo. Compared in place, as the texts of a
// large report are long.
bool DiffersBeyondSelection(std::string_view a, std::string_view b) {
  if (a == b) return false;
  static constexpr std::string_view kMark = "      <selected>YES</selected>\r\n";
  static const std::boyer_moore_horspool_searcher search(kMark.begin(), kMark.end());
  // Where the next mark of text starts at or after from; text.size() for none.
  auto next = [](std::string_view text, size_t from) {
    return static_cast<size_t>(std::search(text.begin() + from, text.end(), search) - text.begin());
  };
  size_t i = 0, j = 0, markA = next(a, 0), markB = next(b, 0);
  for (;;) {
    if (i == markA && markA < a.size()) {
      i += kMark.size();
      markA = next(a, i);
    } else if (j == markB && markB < b.size()) {
      j += kMark.size();
      markB = next(b, j);
    } else if (i == a.size() || j == b.size()) {
      return i != a.size() || j != b.size();
    } else {
      // Up to the nearer mark, both texts must agree.
      const size_t n = std::min(markA - i, markB - j);
      if (a.substr(i, n) != b.substr(j, n)) return true;
      i += n;
      j += n;
    }
  }
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

}  // namespace

TDesignerController::TDesignerController(TPageContext& context, std::string sessionFolder)
    : context_(context),
      formUrl_(context.formUrl),
      sessionFolder_(std::move(sessionFolder)),
      databases_(context.DatabaseStore().databases),
      fieldRepair_(context, report_),
      linking_(context, report_, fieldRepair_, mayOpen_),
      layout_(context, report_, sessionFolder_),
      fields_(context, report_),
      graphs_(context, report_, sessionFolder_),
      settings_(context, report_, databases_) {}

TDesignerController::~TDesignerController() = default;

TDesignerTabs TDesignerController::Tabs() {
  return {linking_, fieldRepair_, layout_, fields_, graphs_};
}

const TDictionary* TDesignerController::LoadedDictionary() const {
  return orv::LoadedDictionary(context_.DatabaseStore(), report_);
}

bool TDesignerController::LoadWorkingCopy(const std::string& fileName) {
  if (report_.ReadFile(fileName)) return true;
  context_.SetError(report_.Status());
  return false;
}

bool TDesignerController::EnsureFolder(const std::string& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return true;
  // The session's own folder gets its owner file, so a later sign-in of the
  // same user finds it again.
  const TTableStore& store = context_.DatabaseStore();
  if (folder == SessionFolderOf(context_.homeFolder, store.sessionId))
    return CreateSessionFolder(context_.homeFolder, store.sessionId, store.user);
  fs::create_directories(folder, ec);
  return fs::is_directory(folder, ec);
}

void TDesignerController::ApplyRequest(bool forceSave, const std::string& sessionFolder) {
  if (sessionFolder.empty() || !EnsureFolder(sessionFolder)) return;
  // A request without the session's change token (a reload, a typed address,
  // a page of another site) shows the designer as it is.
  if (context_.Request().changesRefused) return;
  bool changed = false;
  // The posted edits are applied once a request, whichever of its steps asks
  // first (the designer row, the save step, the save-as page, the preview,
  // the settings save, the designer page after a failed preview): a delete
  // or a move renumbers its section, so a second pass would land the same
  // fields on other items. The later steps only write what the first made.
  if (editsApplied_) {
    if (forceSave) WriteWorkingCopy(true, sessionFolder);
    return;
  }
  editsApplied_ = true;
  // The layout page's Save carries layout fields only: the tables page's
  // commands and boxes are not looked at.
  if (context_.FieldValue("savechanges") != "true") {
    const std::string command = context_.FieldValue("newfieldtype");
    TDesignerTabs tabs = Tabs();
    changed = ApplyTableCommand(command, tabs);
    // The boxes posted with "loadlink" belong to the tables it just replaced.
    if (command != "loadlink" && linking_.ApplyTableBoxes()) changed = true;
  }
  if (!changed) changed = ApplyDesignerActions();
  // Only a change is written, so a request that changes nothing leaves the
  // file (and its time) as it was.
  if (changed || forceSave) WriteWorkingCopy(forceSave, sessionFolder);
}

void TDesignerController::WriteWorkingCopy(bool forced, const std::string& sessionFolder) {
  TStatus refused;
  const std::string text = report_.WriteText(&refused);
  if (!refused.ok()) {
    context_.SetError(refused);
    return;
  }
  // The version before the change is kept for Undo (it drops the redo
  // steps). A history that cannot be written loses that step only: the
  // page says so, and a save (forced) goes on without it.
  TDesignerHistory history(sessionFolder);
  if (DiffersBeyondSelection(report_.FileText, text)) {
    (void)history.KeepBefore(report_.FileText, text);
    if (!history.Status().ok() && !forced && context_.ErrorCode() == 0)
      context_.SetError(history.Status());
    else if (history.WasReset() && !forced && context_.ErrorCode() == 0)
      context_.SetError(kErrReadFile, std::string(kMsgHistoryReset));
  }
  if (!report_.WriteWorkingCopy(sessionFolder, text)) {
    context_.SetError(report_.Status());
    return;
  }
  // A later save of the same request starts from the file as it is now.
  report_.FileText = text;
}

bool TDesignerController::ApplyDesignerActions() {
  TDesignerTabs tabs = Tabs();
  return orv::ApplyDesignerActions(context_, tabs);
}

std::vector<std::string_view> TDesignerController::DesignerActionsOf() const {
  return orv::DesignerActionsOf(context_);
}

bool TDesignerController::NewWorkingCopy(const std::string& database, const std::string& folder,
                                         const std::string& user) {
  // Only a database of the user's list: the name goes into the report file
  // and names the database every later request connects to.
  const auto listed =
      std::find_if(databases_.begin(), databases_.end(),
                   [&](const std::string& name) { return SameText(name, database); });
  if (listed == databases_.end()) {
    context_.SetError(kErrUnknownDatabase, database);
    return false;
  }
  report_.Reset();
  report_.ApplyNewReportDefaults();
  report_.author = user;
  report_.creator = user;
  report_.database = *listed;
  // A new report starts a new history, and is saved under a name it is given.
  StartNewHistory(folder);
  std::error_code ec;
  std::filesystem::remove(folder + std::string(kOpenedReportName), ec);
  if (!EnsureFolder(folder)) {
    context_.SetError(kErrCreateFolder, folder);
    return false;
  }
  if (!report_.WriteWorkingCopy(folder)) {
    context_.SetError(report_.Status());
    return false;
  }
  return true;
}

void TDesignerController::ConnectReportDatabase() {
  TTableStore& store = context_.DatabaseStore();
  report_.Connected = store.OpenDatabase(report_.database).ok();
  // The dispatcher loaded the dictionary of the database it chose; a report
  // whose database differs (or a caller without the dispatcher) loads its own.
  if (report_.Connected && LoadedDictionary() == nullptr)
    (void)store.LoadDictionary(report_.database);
  connectedDatabase_ = report_.database;
}

bool TDesignerController::OpenDesigner(bool applyEdits) {
  linking_.ForgetValidation();
  const std::string workingCopy =
      sessionFolder_.empty() ? std::string() : std::string(sessionFolder_).append(kWorkingCopyName);
  // Undo and Redo replace the working copy before it is loaded. The page's
  // other fields were posted with them but belong to the version they leave:
  // none is applied.
  if (const std::string button = context_.FieldValue("programbutton");
      applyEdits && (button == "undo" || button == "redo")) {
    applyEdits = false;
    if (!workingCopy.empty() && IsRegularFile(workingCopy) && !context_.Request().changesRefused)
      (void)StepHistory(button);
    ForgetPostedEdits(context_.Request());
  }
  if (!workingCopy.empty() && IsRegularFile(workingCopy)) {
    // A working copy that cannot be read is left alone: applying edits to an
    // empty model and saving it would overwrite it.
    if (!LoadWorkingCopy(workingCopy)) return false;
  } else {
    const std::string database = context_.FieldValue("databasename");
    if (database.empty() || sessionFolder_.empty()) return false;
    if (!NewWorkingCopy(database, sessionFolder_, context_.DatabaseStore().user)) return false;
  }
  ConnectReportDatabase();
  if (applyEdits) ApplyRequest(false, sessionFolder_);
  TWRTable* root = report_.tables.RootTable();
  MarkTableUsage(report_, root);
  PruneTables(report_, root);
  if (!SameText(connectedDatabase_, report_.database)) ConnectReportDatabase();
  if (const TDictionary* dictionary = LoadedDictionary()) {
    if (!ValidateFields(report_, dictionary) && context_.ErrorCode() == 0)
      context_.SetError(kErrFieldsNotFound, JoinNames(report_.MissingFields));
  }
  return true;
}

void TDesignerController::ShowDesignerPage() {
  const std::string button = context_.FieldValue("programbutton");
  std::string tab = CurrentTab(context_, names::field::kMainpage);
  if (!context_.FieldValue("addimage").empty()) {
    tab = "layout";
    context_.SetCookie("mainpage", tab);
  }

  TTabPage page;
  if (button == "settings") {
    settings_.Build(page.stylesheet, page.body);
  } else if (tab == "tables") {
    linking_.Build(page.stylesheet, page.body);
    page.onload = std::string(names::script::kUpdatelinking) + "()";
    page.script = "linkImages.js";
  } else if (tab == "fields") {
    fields_.Build(page.stylesheet, page.body);
    page.onload = std::string(names::script::kSetEditFocus) + "();";
    page.script = "fields.js";
  } else if (tab != "graphs") {
    layout_.Build(page.stylesheet, page.body);
    page.onload = std::string(names::script::kSetupPage) + "();";
    page.script = "layout.js";
  } else {
    graphs_.Build(page.stylesheet, page.body);
    page.onload = std::string(names::script::kSetEditFocus) + "();";
    page.script = "graphs.js";
  }

  const TDesignerHistory history(sessionFolder_);
  ShowDesignerFrame(context_, tab, page, !sessionFolder_.empty() && history.CanUndo(),
                    !sessionFolder_.empty() && history.CanRedo());
}

void TDesignerController::SaveReportSettings() {
  if (sessionFolder_.empty()) return;
  const std::string workingCopy = std::string(sessionFolder_).append(kWorkingCopyName);
  // Without a working copy there is nothing to apply the settings to.
  if (!IsRegularFile(workingCopy) || !LoadWorkingCopy(workingCopy)) return;
  settings_.ApplySettings();
  ApplyRequest(true, sessionFolder_);
}

bool TDesignerController::StepHistory(std::string_view button) {
  TDesignerHistory history(sessionFolder_);
  const bool stepped = button == "undo" ? history.Undo() : history.Redo();
  if (!history.Status().ok())
    context_.SetError(history.Status());
  else if (history.WasReset())
    context_.SetError(kErrReadFile, std::string(kMsgHistoryReset));
  return stepped;
}

void TDesignerController::StartNewHistory(const std::string& sessionFolder) {
  if (!sessionFolder.empty()) TDesignerHistory(sessionFolder).Reset();
}

}  // namespace orv
