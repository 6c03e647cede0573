// The designer frame: opening the designer on the session's working copy, the
// tab state kept in cookies, and the page of the current tab with its main
// tab bar and program toolbar.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "base/FileNames.h"
#include "base/WebFuncs.h"
#include "designer/DesignerText.h"
#include "designer/ReportManager.h"
#include "model/ReportReader.h"
#include "model/ReportReferences.h"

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
constexpr std::string_view kProgramButtons[][3] = {
    {"Exit", "Back to Report List", "mainpage"},
    {"Save Report", "Update Published Report", "save"},
    {"Save Report As...", "Save to new report", "saveas"},
    {"Report Settings", "Manage report settings", "settings"},
    {"View Source", "View report source", "download"},
    {"Report Preview", "View report preview", "preview"},
};

std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

std::string ProgramToolbar() {
  std::string out = "<div id=\"programtoolbar\" class=\"menutoolbar\">";
  for (const auto& button : kProgramButtons) {
    const std::string href = "javascript: mainSubmit('" + std::string(button[2]) + "');";
    if (button[2] == "preview") {
      out += "<div class=\"mainbuttonouter\"><a class=\"mainbutton\" href=\"" + href +
             "\" title=\"" + std::string(button[1]) + "\" accesskey=\"p\">" +
             std::string(button[0]) + "</a></div>\n";
    } else {
      out += TPageContext::MainButton(TRaw(href), button[1], button[0]);
    }
  }
  return out + "</div>\n";
}

}  // namespace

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
  if (!EnsureFolder(folder)) {
    context_.SetError(kErrCreateFolder, folder);
    return false;
  }
  if (!report_.WriteWorkingCopy(folder)) {
    context_.SetError(report_.LastError);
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
      bar += "<li><a href=\"javascript: pageSubmit('" + std::string(value) + "');\">" +
             std::string(caption) + "</a></li>\n";
  }
  bar +=
      "</ul><a href=\"javascript: openHelp();\"><img src=\"button-help.png\" height=\"18\" "
      "width=\"18\" alt=\"Help\"/></a></div>";

  std::string stylesheet, body, onload;
  if (button == "settings") {
    BuildSettingsPage(stylesheet, body);
  } else if (tab == "tables") {
    BuildLinkingPage(stylesheet, body);
    onload = "updatelinking()";
  } else if (tab == "fields") {
    BuildFieldsPage(stylesheet, body);
    onload = "setEditFocus();";
  } else if (tab != "graphs") {
    BuildLayoutPage(stylesheet, body);
    onload = "setupPage();";
  } else {
    BuildGraphPage(stylesheet, body);
    onload = "setEditFocus();";
  }

  std::string scripts = ScriptFile("toolbar.js") + "\n";
  if (tab == "tables") scripts += ScriptFile("linkImages.js") + "\n";
  context_.Response().content =
      TPageContext::StyledPageHead("Report Create", scripts, stylesheet, onload) +
      context_.FormStart() + bar + "<div id=\"createreportpanel\">" + body + "</div>" +
      ProgramToolbar() +
      HiddenInput({{"name", "programbutton"}, {"id", "programbutton"}, {"value", ""}}) +
      HiddenInput({{"id", "mainpage"}, {"name", "mainpage"}, {"value", tab}}) +
      HiddenInput({{"id", "formulaselectpage"}, {"name", "formulaselectpage"}, {"value", ""}}) +
      "</form>" + TPageContext::PageEnd();
}

// A tab whose page comes with a change of its own: the frame around it works,
// its body says so.
std::string PendingTabBody(const TPageContext& context, std::string_view tab) {
  return context.ErrorLine() + "<div id=\"mainreportouter\"><p class=\"pendingtab\">The " +
         std::string(tab) +
         " tab comes with its own change; the Tables tab and the report settings work "
         "now.</p></div>";
}

}  // namespace orv
