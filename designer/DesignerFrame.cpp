// The designer frame: opening the designer on the session's working copy, the
// tab state kept in cookies, and the page of the current tab with its main
// tab bar and program toolbar.
#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "base/FileNames.h"
#include "base/SessionKeys.h"
#include "base/WebFuncs.h"
#include "designer/DesignerHistory.h"
#include "designer/DesignerText.h"
#include "designer/ReportManager.h"
#include "model/ReportReader.h"
#include "model/ReportReferences.h"
#include "pagekit/PageNames.h"

namespace orv {

namespace {

struct TTabSet {
  std::string_view name;
  std::vector<std::string_view> tabs;  // the first is the default
};

const std::vector<TTabSet>& TabSets() {
  static const std::vector<TTabSet> sets = {
      {"mainpage", {"tables", "layout", "fields", "graphs"}},
      {"linkingpage", {"tables", "tools", "linking", "fixfields"}},
      {"stylepage", {"font", "align", "other", "sort"}},
      {"fieldpage", {"data", "labels", "formula", "special", "images", "groups"}},
      {"formulaselectpage", {"formula", "parameter", "images", "criteria"}},
      {"formulapage", {"fields", "functionsbyname", "functionsbytype"}},
      {"grapheditpage", {"types", "options", "display", "data", "titles", "legend"}},
  };
  return sets;
}

// The main tabs in bar order: caption and value.
constexpr std::pair<std::string_view, std::string_view> kMainTabs[] = {
    {"Tables", "tables"}, {"Layout", "layout"}, {"Fields", "fields"}, {"Graphs", "graphs"}};

// The program toolbar: caption, title, the value posted in "programbutton".
// Undo and Redo step the working copy's history; with nothing to step they
// are shown disabled, with the reason as their title.
struct TProgramButton {
  std::string_view caption, title, value, disabledTitle;
};
constexpr TProgramButton kProgramButtons[] = {
    {"Exit", "Back to Report List", "mainpage", ""},
    {"Save Report", "Update Published Report", "save", ""},
    {"Save Report As...", "Save to new report", "saveas", ""},
    {"Undo", "Undo the last change (Ctrl+Z)", "undo", "Nothing to undo"},
    {"Redo", "Redo the change undone last (Ctrl+Shift+Z)", "redo", "Nothing to redo"},
    {"Report Settings", "Manage report settings", "settings", ""},
    {"View Source", "View report source", "download", ""},
    {"Report Preview", "View report preview", "preview", ""},
};

std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

std::string ProgramToolbar(bool canUndo, bool canRedo) {
  std::string out =
      "<div id=\"" + std::string(names::id::kProgramtoolbar) + "\" class=\"menutoolbar\">";
  for (const TProgramButton& button : kProgramButtons) {
    const std::string value(button.value);
    const std::string href =
        "javascript: " + std::string(names::script::kMainSubmit) + "('" + value + "');";
    const bool history = value == "undo" || value == "redo";
    const std::string_view historyId =
        value == "undo" ? names::id::kUndobutton : names::id::kRedobutton;
    if (history && !(value == "undo" ? canUndo : canRedo)) {
      // A span, not a link: nothing to press, to follow or to reach by Tab.
      out += "<div class=\"mainbuttonouter\">" +
             Element("span",
                     {{"class", "mainbutton disabledbutton"},
                      {"id", historyId},
                      {"aria-disabled", "true"},
                      {"title", button.disabledTitle}},
                     button.caption) +
             "</div>\n";
    } else if (history) {
      out += "<div class=\"mainbuttonouter\">" +
             Element("a",
                     {{"class", "mainbutton"},
                      {"id", historyId},
                      {"href", TRaw(href)},
                      {"title", button.title}},
                     button.caption) +
             "</div>\n";
    } else if (value == "preview") {
      out += "<div class=\"mainbuttonouter\"><a class=\"mainbutton\" href=\"" + href +
             "\" title=\"" + std::string(button.title) + "\" accesskey=\"p\">" +
             std::string(button.caption) + "</a></div>\n";
    } else {
      out += TPageContext::MainButton(TRaw(href), button.title, button.caption);
    }
  }
  return out + "</div>\n";
}

}  // namespace

void TReportManager::ForgetPostedEdits() {
  // What the pages would show as typed (an open editor's text, a graph's
  // unsaved properties) belongs to the version left: only the tabs stay.
  auto kept = [](const std::string& name) {
    if (SameText(name, "programbutton") || SameText(name, kChangeTokenField)) return true;
    return std::any_of(TabSets().begin(), TabSets().end(),
                       [&](const TTabSet& set) { return SameText(name, set.name); });
  };
  for (TFieldList* fields : {&context_.Request().contentFields, &context_.Request().queryFields}) {
    TFieldList left;
    for (const auto& [name, value] : fields->Items())
      if (kept(name)) left.Add(name, value);
    *fields = std::move(left);
  }
}

std::string TReportManager::CurrentTab(std::string_view tabSet) {
  const auto set = std::find_if(TabSets().begin(), TabSets().end(),
                                [&](const TTabSet& s) { return s.name == tabSet; });
  if (set == TabSets().end()) return {};
  const std::string name(tabSet);
  auto known = [&](const std::string& value) {
    return std::find(set->tabs.begin(), set->tabs.end(), value) != set->tabs.end();
  };
  std::string value = context_.FieldValue(name);
  if (!known(value)) value = context_.CookieValue(name);
  if (!known(value)) value = std::string(set->tabs.front());
  context_.SetCookie(name, value);
  return value;
}

void TReportManager::ResetDesignerTabs(TPageContext& context) {
  for (const char* cookie :
       {"fieldpage", "formulaselect", "linkingpage", "stylepage", "formulaselectpage", "graphedit"})
    context.ClearCookie(cookie);
  context.SetCookie("mainpage", "tables");
}

bool TReportManager::NewWorkingCopy(const std::string& database, const std::string& folder,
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

void TReportManager::ConnectReportDatabase() {
  TTableStore& store = context_.DatabaseStore();
  report_.Connected = store.OpenDatabase(report_.database);
  // The dispatcher loaded the dictionary of the database it chose; a report
  // whose database differs (or a caller without the dispatcher) loads its own.
  if (report_.Connected && LoadedDictionary() == nullptr)
    (void)store.LoadDictionary(report_.database);
  connectedDatabase_ = report_.database;
}

bool TReportManager::OpenDesigner(bool applyEdits) {
  linksValid_ = false;
  const std::string workingCopy =
      sessionFolder_.empty() ? std::string() : sessionFolder_ + std::string(kWorkingCopyName);
  // Undo and Redo replace the working copy before it is loaded. The page's
  // other fields were posted with them but belong to the version they leave:
  // none is applied.
  if (const std::string button = context_.FieldValue("programbutton");
      applyEdits && (button == "undo" || button == "redo")) {
    applyEdits = false;
    if (!workingCopy.empty() && IsRegularFile(workingCopy) && !context_.Request().changesRefused)
      (void)StepHistory(button);
    ForgetPostedEdits();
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

void TReportManager::ShowDesignerPage() {
  const std::string button = context_.FieldValue("programbutton");
  std::string tab = CurrentTab("mainpage");
  if (!context_.FieldValue("addimage").empty()) {
    tab = "layout";
    context_.SetCookie("mainpage", tab);
  }

  std::string bar = "<div id=\"maintabset\"><ul class=\"tablist\" id=\"maintablist\">";
  for (auto [caption, value] : kMainTabs) {
    if (value == tab)
      bar += "<li class=\"selected\"><a href=\"#\">" + std::string(caption) + "</a></li>\n";
    else
      bar += "<li><a href=\"javascript: " + std::string(names::script::kPageSubmit) + "('" +
             std::string(value) + "');\">" + std::string(caption) + "</a></li>\n";
  }
  bar += "</ul><a href=\"javascript: " + std::string(names::script::kOpenHelp) +
         "();\"><img src=\"button-help.png\" height=\"18\" width=\"18\" alt=\"Help\"/></a></div>";

  std::string stylesheet, body, onload;
  if (button == "settings") {
    BuildSettingsPage(stylesheet, body);
  } else if (tab == "tables") {
    BuildLinkingPage(stylesheet, body);
    onload = std::string(names::script::kUpdatelinking) + "()";
  } else if (tab == "fields") {
    BuildFieldsPage(stylesheet, body);
    onload = std::string(names::script::kSetEditFocus) + "();";
  } else if (tab != "graphs") {
    BuildLayoutPage(stylesheet, body);
    onload = std::string(names::script::kSetupPage) + "();";
  } else {
    BuildGraphPage(stylesheet, body);
    onload = std::string(names::script::kSetEditFocus) + "();";
  }

  const TDesignerHistory history(sessionFolder_);
  // Report Preview runs the report: its progress box with Cancel.
  std::string scripts = ScriptFile("toolbar.js") + "\n" + TPageContext::RunProgressHead();
  // Each tab's own script module, beside the one of every designer page.
  const std::string_view tabScript = button == "settings" ? ""
                                     : tab == "tables"    ? "linkImages.js"
                                     : tab == "fields"    ? "fields.js"
                                     : tab == "graphs"    ? "graphs.js"
                                                          : "layout.js";
  if (!tabScript.empty()) scripts += ScriptFile(tabScript) + "\n";
  context_.Response().content =
      TPageContext::StyledPageHead("Report Create", scripts, stylesheet, onload) +
      context_.FormStart() + bar + "<div id=\"createreportpanel\">" + body + "</div>" +
      ProgramToolbar(!sessionFolder_.empty() && history.CanUndo(),
                     !sessionFolder_.empty() && history.CanRedo()) +
      HiddenInput({{"name", names::field::kProgrambutton},
                   {"id", names::field::kProgrambutton},
                   {"value", ""}}) +
      HiddenInput(
          {{"id", names::field::kMainpage}, {"name", names::field::kMainpage}, {"value", tab}}) +
      HiddenInput({{"id", "formulaselectpage"}, {"name", "formulaselectpage"}, {"value", ""}}) +
      "</form>" + TPageContext::PageEnd();
}

}  // namespace orv
