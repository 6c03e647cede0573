// TReportWizard: the new-report wizard, the first page of Create. Its steps
// are plain forms that post every choice made so far, so they work without
// scripts: the database, the tables (with the joins proposed on shared key
// columns, each kept or dropped), the fields, grouping and sort, summaries
// per group and for the whole report, a title and a layout. Finish builds
// an ordinary report with the model's own parts (tables, links, items in
// the bands, a group, summaries) as the session's working copy.
//
// Contract: made for one request on its page context and designer
// controller, which outlive it. Every posted name is checked against the
// dictionary of the chosen database before it is shown or used; a name the
// database lacks shows the step again with the error and changes nothing.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace orv {

class TDesignerController;
class TDictionary;
class TPageContext;

class TReportWizard {
 public:
  TReportWizard(TPageContext& context, TDesignerController& designer);

  // Answers the step named by "wizardstep". True when Finish made the working
  // copy: the caller then opens the designer on it. False with a step page
  // written, or with nothing written and the error set when the database is
  // not one of the user's.
  [[nodiscard]] bool Run();

  // The wizard's start, a form choosing the database, for the page that
  // offers the databases.
  [[nodiscard]] static std::string StartForm(const TPageContext& context,
                                             const std::vector<std::string>& databases);

 private:
  struct TChoices {
    std::string database;
    std::vector<std::string> tables;                         // as the dictionary names them
    std::vector<std::pair<std::string, std::string>> links;  // from, to as table.field
    std::vector<std::string> fields;                         // table.field
    std::string group, sort;                                 // table.field or ""
    bool descending = false;
    std::vector<std::pair<int, std::string>> summaries;  // type, table.field
    std::string title;
    bool grouped = false;  // headings under each group's value, else once per page
    bool landscape = false;
  };

  // Every value the request posts under name, in order.
  [[nodiscard]] std::vector<std::string> Values(std::string_view name) const;
  // The posted choices up to step (each step's own are read only from it on),
  // checked; false with the error set on the first one the database lacks.
  [[nodiscard]] bool ReadChoices(const std::string& step, TChoices& choices);
  // The joins the chosen tables offer, each target table once.
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> OfferedLinks(
      const TChoices& choices) const;
  [[nodiscard]] bool IsNumeric(const std::string& tableField) const;

  void ShowStep(const std::string& step, const TChoices& choices);
  [[nodiscard]] std::string CarriedFields(const std::string& step, const TChoices& choices) const;
  [[nodiscard]] bool Finish(const TChoices& choices);

  TPageContext& context_;
  TDesignerController& designer_;
  const TDictionary* dictionary_ = nullptr;
  // The step whose choices ReadChoices was reading when it refused one.
  std::string refusedStep_ = "tables";
};

}  // namespace orv
