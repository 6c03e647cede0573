// TLayoutPage: the layout page (the designer's Layout tab): the banded
// sections with their items, the toolbars around them, and the layout edits
// it posts (sort, suppression, groups, section and item fields, new items),
// which LayoutEdits carries out on the model.
//
// Contract: made by the designer controller for one request, on the
// request's page context, the report model and the session folder (where the
// structure view's pictures go), which outlive it. Each edit runs its layout
// edit with the settings, the request's fields and the report database's
// field types, reports whether it changed the model and leaves an error it
// met in the context's error slot.
#pragma once

#include <string>
#include <vector>

namespace orv {

class TPageContext;
class TWrenReport;
class TWRReportSection;
struct TLayoutEditContext;

class TLayoutPage {
 public:
  TLayoutPage(TPageContext& context, TWrenReport& report, const std::string& sessionFolder);

  // The designer actions of the layout page, true when the model changed.
  bool SetReportSort();        // "newfieldtype" = "sort"
  bool ToggleSuppress();       // "suppress"
  bool ToggleSuppressEmpty();  // "suppressempty"
  bool MoveGroupDown();        // "movegroupdown"
  bool MoveGroupUp();          // "movegroupup"
  // Without "groupedittype": the section edits in their fixed order (report
  // footer, page footer, body, page header, report header, then for each
  // group its reverse-sort field, its header and its footer).
  bool ApplyAllSectionEdits();
  bool EditGroup();      // "groupedittype"
  bool AddReportItem();  // "newfieldtype" = "addbox", "addimage", "label", ...
  // The posted section and item fields of one section.
  bool ApplySectionEdits(TWRReportSection& section);

  // The page: its stylesheet (the designer's and the structure view's) and
  // the page body.
  void Build(std::string& stylesheet, std::string& body);

 private:
  bool RunLayoutEdit(bool (*edit)(TWrenReport& report, TLayoutEditContext& context));
  [[nodiscard]] std::string FieldToolbar(const std::string& tab);
  [[nodiscard]] std::string GroupToolbar(std::string& hiddenFields);
  [[nodiscard]] std::string StyleToolbar(const std::string& tab);
  // What can be dragged onto the bands: the tables' fields, the formulas,
  // the parameters, the specials and the graphs, each entry with the
  // "newfieldtype" and "fieldselect" (or "graphselect") that add it.
  [[nodiscard]] std::string FieldList() const;
  // Every table.field of the report's tables the dictionary lists; none when
  // the report is not connected.
  [[nodiscard]] std::vector<std::string> ReportFieldList() const;

  TPageContext& context_;
  TWrenReport& report_;
  const std::string& sessionFolder_;
};

}  // namespace orv
