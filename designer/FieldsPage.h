// TFieldsPage: the fields page (the designer's Fields tab): formulas,
// parameters, pictures and the record criteria, with the editors it posts
// and the formula toolbar beside them.
//
// Contract: made by the designer controller for one request, on the
// request's page context and the report model, which outlive it. Each editor
// reports whether it changed the model; a refusal leaves its error in the
// context's error slot.
#pragma once

#include <string>

namespace orv {

class TPageContext;
class TWrenReport;

class TFieldsPage {
 public:
  TFieldsPage(TPageContext& context, TWrenReport& report);

  // "formulaedittype" with "formulatype" = "formula", "parameter" or
  // "criteria": the editor's action.
  bool EditFormula();
  bool EditParameter();
  bool EditCriteria();

  // The page: the designer stylesheet and the page body.
  void Build(std::string& stylesheet, std::string& body);

 private:
  TPageContext& context_;
  TWrenReport& report_;
};

}  // namespace orv
