/*
 * Maps posted request fields to edits of the designer tabs through two static tables.
 * ApplyTableCommand looks up one command by name and runs it. ApplyDesignerActions walks the step
 * table from top to bottom and runs each step whose condition holds, and DesignerActionsOf walks
 * the same table with the same conditions but edits nothing, so the two agree on which steps a
 * request selects. Adding an action means adding a row, and the row's place decides when it runs.
 */
#include "designer/DesignerActions.h"

#include <string>
#include <string_view>
#include <vector>

#include "designer/FieldRepairPage.h"
#include "designer/FieldsPage.h"
#include "designer/GraphPage.h"
#include "designer/LayoutPage.h"
#include "designer/LinkingPage.h"
#include "pagekit/PageContext.h"

namespace orv {

namespace {

// One step: when its field was posted, apply it to its tab.
struct TActionStep {
  // Plain function pointers, so the lambdas in the table must not capture anything; what they need
  // comes in through the context and the tabs.
  std::string_view name;
  bool (*applies)(const TPageContext& context);
  bool (*apply)(TDesignerTabs& tabs);  // true when the model changed
};

// One command of the tables page.
struct TTableCommand {
  std::string_view name;
  bool (*apply)(TDesignerTabs& tabs);  // true when the model changed
};

// A field posted with an empty value counts the same as one not posted.
bool Posted(const TPageContext& context, std::string_view field) {
  return !context.FieldValue(field).empty();
}

// Both fields are needed: "formulaedittype" marks the request as an edit and "formulatype" picks
// the editor. As the latter has one value, at most one of the four editor steps applies.
bool FormulaEdit(const TPageContext& context, std::string_view formulaType) {
  return Posted(context, "formulaedittype") && context.FieldValue("formulatype") == formulaType;
}

bool NewFieldType(const TPageContext& context, std::string_view value) {
  return context.FieldValue("newfieldtype") == value;
}

// These values share "newfieldtype" with "sort" and "deletelink", so a request that adds an item
// runs neither of those steps.
bool AddsAnItem(const TPageContext& context) {
  const std::string type = context.FieldValue("newfieldtype");
  for (const char* kind : {"addbox", "addimage", "addgraph", "label", "special", "data", "formula"})
    if (type == kind) return true;
  return false;
}

// Built on the first call and shared afterwards. The rows hold no request state, since the tabs
// are passed in on each call.
const std::vector<TTableCommand>& TableCommands() {
  static const std::vector<TTableCommand> commands = {
      {"addlink", [](TDesignerTabs& t) { return t.linking.AddLink(); }},
      {"updatelink", [](TDesignerTabs& t) { return t.linking.UpdateLink(); }},
      {"validatelinks", [](TDesignerTabs& t) { return t.linking.ValidateLinks(); }},
      {"clearalllinks", [](TDesignerTabs& t) { return t.linking.ClearAllLinks(); }},
      {"removealltables", [](TDesignerTabs& t) { return t.linking.RemoveAllTables(); }},
      {"addtable", [](TDesignerTabs& t) { return t.linking.AddTable(); }},
      {"loadlink", [](TDesignerTabs& t) { return t.linking.LoadLink(); }},
      {"updatefield", [](TDesignerTabs& t) { return t.fieldRepair.UpdateField(); }},
      {"deletefield", [](TDesignerTabs& t) { return t.fieldRepair.DeleteField(); }},
  };
  return commands;
}

const std::vector<TActionStep>& ActionSteps() {
  // Row order is the order of application, so moving a row changes what a later step finds in the
  // model. "sectionedits" and "groupedit" have opposite conditions, so exactly one of them applies
  // to any request. A request that posts no action field therefore still runs
  // ApplyAllSectionEdits, and DesignerActionsOf never returns an empty list.
  static const std::vector<TActionStep> steps = {
      // 1. An editor of the fields and graph pages, chosen by "formulatype".
      {"formula", [](const TPageContext& c) { return FormulaEdit(c, "formula"); },
       [](TDesignerTabs& t) { return t.fields.EditFormula(); }},
      {"parameter", [](const TPageContext& c) { return FormulaEdit(c, "parameter"); },
       [](TDesignerTabs& t) { return t.fields.EditParameter(); }},
      {"graph", [](const TPageContext& c) { return FormulaEdit(c, "graph"); },
       [](TDesignerTabs& t) { return t.graphs.EditGraph(); }},
      {"criteria", [](const TPageContext& c) { return FormulaEdit(c, "criteria"); },
       [](TDesignerTabs& t) { return t.fields.EditCriteria(); }},
      // 2. to 7.
      {"removetable", [](const TPageContext& c) { return Posted(c, "removetable"); },
       [](TDesignerTabs& t) { return t.linking.RemoveTable(); }},
      {"sort", [](const TPageContext& c) { return NewFieldType(c, "sort"); },
       [](TDesignerTabs& t) { return t.layout.SetReportSort(); }},
      {"deletelink", [](const TPageContext& c) { return NewFieldType(c, "deletelink"); },
       [](TDesignerTabs& t) { return t.linking.DeleteLink(); }},
      {"suppress", [](const TPageContext& c) { return Posted(c, "suppress"); },
       [](TDesignerTabs& t) { return t.layout.ToggleSuppress(); }},
      {"suppressempty", [](const TPageContext& c) { return Posted(c, "suppressempty"); },
       [](TDesignerTabs& t) { return t.layout.ToggleSuppressEmpty(); }},
      {"movegroupdown", [](const TPageContext& c) { return Posted(c, "movegroupdown"); },
       [](TDesignerTabs& t) { return t.layout.MoveGroupDown(); }},
      {"movegroupup", [](const TPageContext& c) { return Posted(c, "movegroupup"); },
       [](TDesignerTabs& t) { return t.layout.MoveGroupUp(); }},
      // 8. The section and item edits, or the group edit named by "groupedittype".
      {"sectionedits", [](const TPageContext& c) { return !Posted(c, "groupedittype"); },
       [](TDesignerTabs& t) { return t.layout.ApplyAllSectionEdits(); }},
      {"groupedit", [](const TPageContext& c) { return Posted(c, "groupedittype"); },
       [](TDesignerTabs& t) { return t.layout.EditGroup(); }},
      // 9. A new item in the report header.
      {"additem", AddsAnItem, [](TDesignerTabs& t) { return t.layout.AddReportItem(); }},
  };
  return steps;
}

}  // namespace

bool ApplyTableCommand(std::string_view command, TDesignerTabs& tabs) {
  // The names are distinct, so the first match is the only one. "deletelink" is not among them: it
  // is a step of the action table, and here it gives false.
  for (const TTableCommand& entry : TableCommands())
    if (command == entry.name) return entry.apply(tabs);
  return false;
}

bool ApplyDesignerActions(const TPageContext& context, TDesignerTabs& tabs) {
  bool changed = false;
  for (const TActionStep& step : ActionSteps()) {
    // The step runs whatever changed already holds. Folding this into "changed ||
    // step.apply(tabs)" would skip the remaining edits after the first one that changed the model.
    if (step.applies(context) && step.apply(tabs)) changed = true;
  }
  return changed;
}

// The returned views point at string literals of the table, so they stay valid after the request
// has ended.
std::vector<std::string_view> DesignerActionsOf(const TPageContext& context) {
  std::vector<std::string_view> names;
  for (const TActionStep& step : ActionSteps())
    if (step.applies(context)) names.push_back(step.name);
  return names;
}

}  // namespace orv
