// The designer actions as tables of steps over the tabs that own them: the
// tables page's commands that the request cycle dispatches on
// "newfieldtype", and the action handler's steps in the fixed order in which
// the posted fields are applied. Each step is a condition on the request
// fields and an edit of its tab that reports whether it changed the model;
// every step whose condition holds is applied, so a request counts as
// changed when any of them changed it. In practice one request carries one
// action, since each button of the designer pages sets exactly one of these
// fields.
#pragma once

#include <string_view>
#include <vector>

namespace orv {

class TFieldRepairPage;
class TFieldsPage;
class TGraphPage;
class TLayoutPage;
class TLinkingPage;
class TPageContext;

// The tabs of one request whose edits the steps apply.
struct TDesignerTabs {
  TLinkingPage& linking;
  TFieldRepairPage& fieldRepair;
  TLayoutPage& layout;
  TFieldsPage& fields;
  TGraphPage& graphs;
};

// The tables page's command named command ("addlink", "updatelink",
// "validatelinks", "clearalllinks", "removealltables", "addtable",
// "loadlink", "updatefield", "deletefield"); true when it changed the model,
// false for any other command.
[[nodiscard]] bool ApplyTableCommand(std::string_view command, TDesignerTabs& tabs);

// The designer actions: every step whose field was posted, in the fixed order
// of the action table; true when a step changed the model.
[[nodiscard]] bool ApplyDesignerActions(const TPageContext& context, TDesignerTabs& tabs);
// The names of the steps ApplyDesignerActions would apply to this request, in
// the order it applies them.
[[nodiscard]] std::vector<std::string_view> DesignerActionsOf(const TPageContext& context);

}  // namespace orv
