/*
 * Settles which tab of each tab set is current and wraps a tab's body in the designer's form, tab
 * bar and program toolbar. The TabSets table serves both CurrentTab, which looks a value up in it,
 * and ForgetPostedEdits, which spares the fields named in it. A caller first asks CurrentTab for
 * the main tab, builds that tab's TTabPage and hands both to ShowDesignerFrame, which sets the
 * response's content. The links of the bar and the toolbar call page scripts, and the hidden
 * fields at the end of the form hold the button and the tab that are posted.
 */
#include "designer/DesignerFrame.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/FastStringFuncs.h"
#include "base/SessionKeys.h"
#include "pagekit/Markup.h"
#include "pagekit/PageContext.h"
#include "pagekit/PageNames.h"
#include "pagekit/StaticFiles.h"

namespace orv {

namespace {

// The name is both the request field and the cookie of the set. The tabs must not be empty, as
// CurrentTab takes the front one when neither field nor cookie holds a known value.
struct TTabSet {
  std::string_view name;
  std::vector<std::string_view> tabs;  // the first is the default
};

// Returned by reference to one static vector, so the begin() and end() that callers take from
// separate calls belong to the same container.
const std::vector<TTabSet>& TabSets() {
  static const std::vector<TTabSet> sets = {
      {names::field::kMainpage, {"tables", "layout", "fields", "graphs"}},
      {names::field::kLinkingpage, {"tables", "tools", "linking", "fixfields"}},
      {names::field::kStylepage, {"font", "align", "other", "format", "sort"}},
      {names::field::kFieldpage, {"data", "labels", "formula", "special", "images", "groups"}},
      {"formulaselectpage", {"formula", "parameter", "images", "criteria"}},
      {names::field::kFormulapage, {"fields", "functionsbyname", "functionsbytype"}},
      {names::field::kGrapheditpage, {"types", "options", "display", "data", "titles", "legend"}},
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
// Listed in bar order. ProgramToolbar picks out "undo", "redo" and "preview" by value, so renaming
// one here changes how that button is drawn; the disabled title is read for Undo and Redo only.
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

std::string ProgramToolbar(bool canUndo, bool canRedo) {
  std::string out =
      "<div id=\"" + std::string(names::id::kProgramtoolbar) + "\" class=\"menutoolbar\">";
  for (const TProgramButton& button : kProgramButtons) {
    const std::string value(button.value);
    const std::string href =
        "javascript: " + std::string(names::script::kMainSubmit) + "('" + value + "');";
    const bool history = value == "undo" || value == "redo";
    // Holds the Redo id for the other buttons too, but it is used only in the two branches where
    // history is true.
    const std::string_view historyId =
        value == "undo" ? names::id::kUndobutton : names::id::kRedobutton;
    // With canUndo false and canRedo true, "undo" becomes the span here and "redo" goes on to the
    // link below.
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
      // The enabled button has the same id as its disabled form, so one id finds it in either
      // state.
      out += "<div class=\"mainbuttonouter\">" +
             Element("a",
                     {{"class", "mainbutton"},
                      {"id", historyId},
                      {"href", TRaw(href)},
                      {"title", button.title}},
                     button.caption) +
             "</div>\n";
    } else if (value == "preview") {
      // Written out by hand to carry the access key. Nothing is escaped on this path, so the
      // caption and title in the table must already be fit for markup.
      out += "<div class=\"mainbuttonouter\"><a class=\"mainbutton\" href=\"" + href +
             "\" title=\"" + std::string(button.title) + "\" accesskey=\"p\">" +
             std::string(button.caption) + "</a></div>\n";
    } else {
      out += TPageContext::MainButton(TRaw(href), button.title, button.caption);
    }
  }
  return out + "</div>\n";
}

std::string MainTabBar(const std::string& tab) {
  std::string bar = "<div id=\"maintabset\"><ul class=\"tablist\" id=\"maintablist\">";
  for (auto [caption, value] : kMainTabs) {
    // The current tab links to "#", so pressing it does not submit the form.
    if (value == tab)
      bar += "<li class=\"selected\"><a href=\"#\">" + std::string(caption) + "</a></li>\n";
    else
      bar += "<li><a href=\"javascript: " + std::string(names::script::kPageSubmit) + "('" +
             std::string(value) + "');\">" + std::string(caption) + "</a></li>\n";
  }
  bar += "</ul><a href=\"javascript: " + std::string(names::script::kOpenHelp) +
         "();\"><img src=\"" + StaticAddress("button-help.png") +
         "\" height=\"18\" width=\"18\" alt=\"Help\"/></a></div>";
  return bar;
}

}  // namespace

void ForgetPostedEdits(TWebRequest& request) {
  // What the pages would show as typed (an open editor's text, a graph's
  // unsaved properties) belongs to the version left: only the tabs stay.
  auto kept = [](const std::string& name) {
    // The button is read again after the step, when the designer page decides between the settings
    // and a tab.
    if (SameText(name, "programbutton") || SameText(name, kChangeTokenField)) return true;
    return std::any_of(TabSets().begin(), TabSets().end(),
                       [&](const TTabSet& set) { return SameText(name, set.name); });
  };
  // Edits may arrive in the posted body or in the query, so both lists are filtered. The kept
  // fields go into a new list, which avoids removing items from the one being walked.
  for (TFieldList* fields : {&request.contentFields, &request.queryFields}) {
    TFieldList left;
    for (const auto& [name, value] : fields->Items())
      if (kept(name)) left.Add(name, value);
    *fields = std::move(left);
  }
}

std::string CurrentTab(TPageContext& context, std::string_view tabSet) {
  const auto set = std::find_if(TabSets().begin(), TabSets().end(),
                                [&](const TTabSet& s) { return s.name == tabSet; });
  if (set == TabSets().end()) return {};
  const std::string name(tabSet);
  // The comparison is exact: "Layout" is not "layout" and counts as absent.
  auto known = [&](const std::string& value) {
    return std::find(set->tabs.begin(), set->tabs.end(), value) != set->tabs.end();
  };
  // The field wins over the cookie, and the default comes last. For "mainpage", no field and a
  // cookie of "layout" give "layout"; an unknown value in both gives "tables".
  std::string value = context.FieldValue(name);
  if (!known(value)) value = context.CookieValue(name);
  if (!known(value)) value = std::string(set->tabs.front());
  // Set even when the default was taken, so an unknown cookie value is replaced by a valid one.
  context.SetCookie(name, value);
  return value;
}

// A set without its cookie falls back to its first tab in CurrentTab, "stylepage" to "font" for
// example, unless the request posts a tab for it.
void ResetDesignerTabs(TPageContext& context) {
  for (const char* cookie :
       {"fieldpage", "formulaselect", "linkingpage", "stylepage", "formulaselectpage", "graphedit"})
    context.ClearCookie(cookie);
  context.SetCookie("mainpage", "tables");
}

void ShowDesignerFrame(TPageContext& context, const std::string& mainTab, const TTabPage& page,
                       bool canUndo, bool canRedo) {
  // Report Preview runs the report: its progress box with Cancel.
  std::string scripts = ScriptFile("toolbar.js") + "\n" + TPageContext::RunProgressHead();
  // Each tab's own script module, beside the one of every designer page.
  if (!page.script.empty()) scripts += ScriptFile(page.script) + "\n";
  // This assignment replaces whatever content the response had. The tab's body goes in as it is,
  // so it must be finished markup, and it lies inside the form so that its inputs are posted along
  // with a toolbar button. The button field starts empty, while "mainpage" starts with the current
  // tab, so a submit that leaves it alone comes back to the same tab.
  context.Response().content =
      TPageContext::StyledPageHead("Report Create", scripts, page.stylesheet, page.onload) +
      context.FormStart() + MainTabBar(mainTab) + "<div id=\"createreportpanel\">" + page.body +
      "</div>" + ProgramToolbar(canUndo, canRedo) +
      HiddenInput({{"name", names::field::kProgrambutton},
                   {"id", names::field::kProgrambutton},
                   {"value", ""}}) +
      HiddenInput({{"id", names::field::kMainpage},
                   {"name", names::field::kMainpage},
                   {"value", mainTab}}) +
      HiddenInput({{"id", "formulaselectpage"}, {"name", "formulaselectpage"}, {"value", ""}}) +
      "</form>" + TPageContext::PageEnd();
}

}  // namespace orv
