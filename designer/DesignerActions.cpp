// ApplyDesignerActions: the designer action handler as a table of steps, in
// the fixed order in which the posted fields are applied. Each step is a
// condition on the request fields and an edit that reports whether it
// changed the model; every step whose condition holds is applied, so a
// request counts as changed when any of them changed it. In practice one
// request carries one action, since each button of the designer pages sets
// exactly one of these fields.
#include <string>
#include <string_view>
#include <vector>

#include "designer/DesignerController.h"

namespace orv {

namespace {

bool Posted(const TPageContext& context, std::string_view field) {
  return !context.FieldValue(field).empty();
}

bool FormulaEdit(const TPageContext& context, std::string_view formulaType) {
  return Posted(context, "formulaedittype") && context.FieldValue("formulatype") == formulaType;
}

bool NewFieldType(const TPageContext& context, std::string_view value) {
  return context.FieldValue("newfieldtype") == value;
}

bool AddsAnItem(const TPageContext& context) {
  const std::string type = context.FieldValue("newfieldtype");
  for (const char* kind : {"addbox", "addimage", "addgraph", "label", "special", "data", "formula"})
    if (type == kind) return true;
  return false;
}

}  // namespace

const std::vector<TDesignerController::TActionStep>& TDesignerController::ActionSteps() {
  static const std::vector<TActionStep> steps = {
      // 1. An editor of the fields and graph pages, chosen by "formulatype".
      {"formula", [](const TPageContext& c) { return FormulaEdit(c, "formula"); },
       &TDesignerController::EditFormula},
      {"parameter", [](const TPageContext& c) { return FormulaEdit(c, "parameter"); },
       &TDesignerController::EditParameter},
      {"graph", [](const TPageContext& c) { return FormulaEdit(c, "graph"); },
       &TDesignerController::EditGraph},
      {"criteria", [](const TPageContext& c) { return FormulaEdit(c, "criteria"); },
       &TDesignerController::EditCriteria},
      // 2. to 7.
      {"removetable", [](const TPageContext& c) { return Posted(c, "removetable"); },
       &TDesignerController::RemoveTable},
      {"sort", [](const TPageContext& c) { return NewFieldType(c, "sort"); },
       &TDesignerController::SetReportSort},
      {"deletelink", [](const TPageContext& c) { return NewFieldType(c, "deletelink"); },
       &TDesignerController::DeleteLink},
      {"suppress", [](const TPageContext& c) { return Posted(c, "suppress"); },
       &TDesignerController::ToggleSuppress},
      {"suppressempty", [](const TPageContext& c) { return Posted(c, "suppressempty"); },
       &TDesignerController::ToggleSuppressEmpty},
      {"movegroupdown", [](const TPageContext& c) { return Posted(c, "movegroupdown"); },
       &TDesignerController::MoveGroupDown},
      {"movegroupup", [](const TPageContext& c) { return Posted(c, "movegroupup"); },
       &TDesignerController::MoveGroupUp},
      // 8. The section and item edits, or the group edit named by "groupedittype".
      {"sectionedits", [](const TPageContext& c) { return !Posted(c, "groupedittype"); },
       &TDesignerController::ApplyAllSectionEdits},
      {"groupedit", [](const TPageContext& c) { return Posted(c, "groupedittype"); },
       &TDesignerController::EditGroup},
      // 9. A new item in the report header.
      {"additem", AddsAnItem, &TDesignerController::AddReportItem},
  };
  return steps;
}

bool TDesignerController::ApplyDesignerActions() {
  bool changed = false;
  for (const TActionStep& step : ActionSteps()) {
    if (step.applies(context_) && (this->*step.apply)()) changed = true;
  }
  return changed;
}

std::vector<std::string_view> TDesignerController::DesignerActionsOf() const {
  std::vector<std::string_view> names;
  for (const TActionStep& step : ActionSteps())
    if (step.applies(context_)) names.push_back(step.name);
  return names;
}

}  // namespace orv
