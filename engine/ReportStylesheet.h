// The stylesheet generated for one report run: the page rule with the paper
// and its margins, one class rule per shown item, the rules of the group
// sections, the fixed and section rules, and the rule of the page elements
// (the paper's printable box, a sheet on screen, one page in print). The same
// text serves the browser preview and the PDF renderer.
//
// Contract:
// - TCSSFile is a list of lines; every rule is added as an empty line
//   followed by the rule, and Text joins the lines with CR LF. Lines inside a
//   rule are separated by a single CR.
// - The rule builders only read the report; suppressed items get no rule.
// - imageBase is the folder prefix of image backgrounds: the images URL for
//   HTML output, the images folder for PDF output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orv {

class TWrenReport;
class TWRReportSection;

class TCSSFile {
 public:
  void Clear() { lines_.clear(); }
  // An empty line, then the rule.
  void AddRule(std::string rule);
  void AddLine(std::string line) { lines_.push_back(std::move(line)); }
  [[nodiscard]] const std::vector<std::string>& Lines() const { return lines_; }
  [[nodiscard]] bool Empty() const { return lines_.empty(); }
  // The lines joined by CR LF.
  [[nodiscard]] std::string Text() const;

 private:
  std::vector<std::string> lines_;
};

// The report fonts and the faces they are shown in where the machine lacks
// them, faces of the same widths that Debian installs: the preview's
// stylesheet says so (@font-face) and the built-in PDF writer draws in them,
// so a line breaks at the same word in both.
struct TReportFontFace {
  std::string_view font, face;
};
inline constexpr TReportFontFace kReportFontFaces[] = {{"Verdana", "DejaVu Sans"},
                                                       {"Tahoma", "DejaVu Sans"},
                                                       {"Arial", "Liberation Sans"},
                                                       {"Helvetica", "Liberation Sans"},
                                                       {"Times New Roman", "Liberation Serif"},
                                                       {"Courier New", "Liberation Mono"}};
// The @font-face rules of kReportFontFaces, regular and bold.
[[nodiscard]] std::string ReportFontFaceRule();

// The band width of every section rule: the printable width, or the report's
// page width when that is empty.
[[nodiscard]] std::string SectionWidth(const TWrenReport& report);

// The paper of a report as the engine lays its pages out, in the report's
// units: the paper size turned for landscape and the four margins. The
// printable box left inside the margins is the content box of every page
// element, on paper (the renderer's page box) and on screen (the preview's
// sheet), so what the run places on a page is what the renderer lays out.
struct TPageGeometry {
  double paperWidth = 0, paperHeight = 0;
  double marginTop = 0, marginRight = 0, marginBottom = 0, marginLeft = 0;

  [[nodiscard]] double PrintableWidth() const { return paperWidth - marginLeft - marginRight; }
  [[nodiscard]] double PrintableHeight() const { return paperHeight - marginTop - marginBottom; }
};

// Millimetres in one of the report's units.
[[nodiscard]] double ReportUnitMillimetres(const TWrenReport& report);

// Lengths are rounded to 1/10000 of the report unit, as the stylesheet
// writes them, so the run and the stylesheet work with the same numbers.
[[nodiscard]] TPageGeometry PageGeometry(const TWrenReport& report);
// A length as the stylesheet writes it: value and report units ("243mm").
[[nodiscard]] std::string LengthText(const TWrenReport& report, double value);
// A margin as the page rule writes it: as stored, or with the report units
// after a bare number, which a stylesheet would not take.
[[nodiscard]] std::string MarginText(const TWrenReport& report, const std::string& margin);

// "@page" with size, margins and the header and footer flows.
[[nodiscard]] std::string PageRule(const TWrenReport& report);
// The page elements: the printable box of every page, the page footer at
// its foot; on screen a sheet of the paper with its margins, in print one
// page each, broken only between them.
[[nodiscard]] std::string PageSheetRule(const TWrenReport& report);

// The rules of the shown items of section in the kind order data, graph,
// image, label, special, summary, box, formula, parameter; prefix is put at
// the top of each rule's declarations.
void AddItemRules(TCSSFile& css, const TWRReportSection& section, std::string_view prefix,
                  std::string_view imageBase);

[[nodiscard]] std::string GroupHeaderRule(const TWrenReport& report,
                                          const TWRReportSection& section);
[[nodiscard]] std::string GroupFooterRule(const TWrenReport& report,
                                          const TWRReportSection& section);

// The whole stylesheet of a run, appended to css in its fixed order.
void GenerateReportStylesheet(TCSSFile& css, const TWrenReport& report, std::string_view imageBase);

}  // namespace orv
