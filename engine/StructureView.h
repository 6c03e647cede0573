// The designer's structure view: every section of a report as a box holding
// one positioned element per item, with the hidden inputs that carry each
// editable property back to the layout edits, the drag scripts, and the
// section and image rules added to a stylesheet. TPrintEngine offers it as
// StructureView and LayoutView; the layout page only calls those.
//
// Contract:
// - The input names and value formats are what the layout edits read back:
//   items are shown 30 pixels right of their stored x, both in their style and
//   in their "x" input; item flags carry "true"/"false", the section's
//   suppress, suppress-empty and the group's reverse flag "true" or empty.
// - Every text from the report (captions, names, picture and font names,
//   colours, sizes) is escaped for where it stands: markup, attribute,
//   script string or stylesheet. Text without special characters comes out
//   as it is.
// - A picture counts as missing, and shows "red_close.png", when its name
//   fails the report-name rule or imagesFolder holds no such file.
// - The view only reads the report; it appends rules to the stylesheet.
#pragma once

#include <string>
#include <string_view>

namespace orv {

class TCSSFile;
class TWrenReport;
class TWRReportSection;

class TStructureView {
 public:
  // imagesFolder ends in "/" and is where pictures are looked for;
  // imageUrl is the folder prefix of their URLs. The report and the
  // stylesheet must outlive the view.
  TStructureView(const TWrenReport& report, TCSSFile& stylesheet, std::string imagesFolder,
                 std::string imageUrl);

  // One section of the report: caption, section block, items with their
  // drag scripts; its rule (and its unstretched pictures' rules) go to the
  // stylesheet.
  [[nodiscard]] std::string Section(const TWRReportSection& section,
                                    std::string_view printableWidth) const;

  // The whole report at its band width: report header, page header (when
  // shown), group headers in group order, body, group footers in reverse
  // group order, page footer (when shown), report footer. The sections are
  // rendered (and their rules added) group headers first, then group
  // footers, page header, page footer, report header, body, report footer.
  [[nodiscard]] std::string Layout() const;

 private:
  const TWrenReport& report_;
  TCSSFile& stylesheet_;
  std::string imagesFolder_;
  std::string imageUrl_;
};

}  // namespace orv
