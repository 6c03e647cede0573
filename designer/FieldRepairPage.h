// TFieldRepairPage: the field repair page (the Fix Fields tab of the tables
// page): the fields the report uses that the database no longer has, where
// each is used, and the commands that replace or remove one everywhere.
//
// Contract: made by the designer controller for one request, on the
// request's page context and the report model, which outlive it. The
// commands report whether they changed the model; a refused one leaves its
// error in the context's error slot.
#pragma once

#include <string>

namespace orv {

class TPageContext;
class TWrenReport;

class TFieldRepairPage {
 public:
  TFieldRepairPage(TPageContext& context, TWrenReport& report);

  // "updatefield": the missing field of "fielderror" becomes "datafields"
  // wherever the report refers to it.
  bool UpdateField();
  // "deletefield": the data and summary items of the missing field go.
  bool DeleteField();

  // The tab's content inside the tables page.
  [[nodiscard]] std::string Content();
  // Where a table.field is used, as the page shows it; empty when nowhere.
  [[nodiscard]] std::string WhereUsedReport(const std::string& tableField) const;

 private:
  TPageContext& context_;
  TWrenReport& report_;
};

}  // namespace orv
