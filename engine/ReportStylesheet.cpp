#include "engine/ReportStylesheet.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>

#include "base/FastStringFuncs.h"
#include "base/WebFuncs.h"
#include "engine/ReportHTMLWriter.h"
#include "model/ReportSummaries.h"
#include "model/StyleValues.h"
#include "model/WrenReport.h"

namespace orv {
namespace {

// Millimetres in one of the unit (the stylesheet's absolute units); 0 for
// a unit it does not know.
double MillimetresPer(std::string_view unit) {
  const std::string name = LowerCase(Trim(unit));
  if (name == "mm") return 1;
  if (name == "cm") return 10;
  if (name == "q") return 0.25;
  if (name == "in") return 25.4;
  if (name == "pt") return 25.4 / 72;
  if (name == "pc") return 25.4 / 6;
  if (name == "px") return 25.4 / 96;
  return 0;
}

// The report's units in millimetres; millimetres when it names none the
// stylesheet knows.
double ReportUnit(const TWrenReport& report) {
  const double unit = MillimetresPer(report.reportunits);
  return unit > 0 ? unit : 1;
}

// The unit the stylesheet writes the report's lengths in.
std::string ReportUnitName(const TWrenReport& report) {
  return MillimetresPer(report.reportunits) > 0 ? report.reportunits : "mm";
}

// The letters of a length ("27mm" -> "mm").
std::string UnitOf(std::string_view length) {
  std::string unit;
  for (const char c : length)
    if (std::isalpha(static_cast<unsigned char>(c))) unit += c;
  return unit;
}

// A length text in the report's units; a bare number is in them already.
double InReportUnits(const TWrenReport& report, std::string_view length) {
  double value = 0;
  if (!NumberFromText(length, value) || !std::isfinite(value)) return 0;
  const double unit = MillimetresPer(UnitOf(length));
  return unit > 0 ? value * unit / ReportUnit(report) : value;
}

double Rounded(double value) { return std::round(value * 10000) / 10000; }

constexpr std::string_view kNoSpacing = "  padding : 0;\r  margin : 0;\r  border : 0;\r";

std::string Height(const TWrenReport& report, const TWRReportSection& section) {
  return section.EffectiveHeight() + report.reportunits;
}

// The declarations whose values a report gives pass the style grammar
// (StyleValues): one that does not fit is left out.
void Length(std::string& rule, std::string_view property, const std::string& value) {
  AppendStyleLine(rule, property, TStyleKind::kLength, value);
}
void Colour(std::string& rule, std::string_view property, const std::string& hex) {
  AppendStyleLine(rule, property, TStyleKind::kColour, "#" + hex);
}
// Height, width and background colour of a band.
void BandBox(std::string& rule, const TWrenReport& report, const TWRReportSection& section,
             const std::string& width) {
  Length(rule, "height", Height(report, section));
  Length(rule, "width", width);
  Colour(rule, "background-color", section.EffectiveColour());
}

std::string_view AfterLine(const TWRReportSection& section) {
  return section.newpageafter ? "  page-break-after : always;\r" : "";
}

std::string_view BeforeLine(const TWRReportSection& section) {
  return section.newpagebefore ? "  page-break-before : always;\r" : "";
}

template <class Items>
void AddTextRules(TCSSFile& css, const Items& items, std::string_view prefix) {
  for (const auto& item : items) {
    if (item->suppress) continue;
    std::string rule = "." + item->ItemName + " {\r";
    rule += prefix;
    rule += ItemStyle(*item);
    rule += " }";
    css.AddRule(std::move(rule));
  }
}

// The rule of the report header, the report footer and (with boxId) similar
// bands: spacing, page breaks, height, width, colour, stacking.
std::string BandRule(const TWrenReport& report, const TWRReportSection& section,
                     std::string_view selector) {
  std::string rule(selector);
  rule += " {\r";
  rule += kNoSpacing;
  rule += AfterLine(section);
  rule += BeforeLine(section);
  BandBox(rule, report, section, SectionWidth(report));
  rule += "  z-index : 1;\r  position : relative;\r }";
  return rule;
}

bool AnyNegativeRed(const TWrenReport& report) {
  auto any = [](const auto& items) {
    for (const auto& item : items)
      if (item->displayformat.negativeRed) return true;
    return false;
  };
  for (const TWRReportSection* s : report.AllSections())
    if (any(s->datafields) || any(s->summaryfields) || any(s->formulafields) ||
        any(s->parameterfields))
      return true;
  return false;
}

}  // namespace

void TCSSFile::AddRule(std::string rule) {
  lines_.emplace_back();
  lines_.push_back(std::move(rule));
}

std::string TCSSFile::Text() const {
  std::string text;
  size_t size = 0;
  for (const std::string& line : lines_) size += line.size() + 2;
  text.reserve(size);
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines_[i];
  }
  return text;
}

std::string SectionWidth(const TWrenReport& report) {
  std::string width = report.PrintableWidth(0);
  return width.empty() ? report.pagewidth : width;
}

TPageGeometry PageGeometry(const TWrenReport& report) {
  const TPaperSize& paper = kPaperSizes[PaperSizeIndex(report.PageSizeName())];
  TPageGeometry page;
  page.paperWidth = Rounded(InReportUnits(report, report.landscape ? paper.height : paper.width));
  page.paperHeight = Rounded(InReportUnits(report, report.landscape ? paper.width : paper.height));
  page.marginTop = Rounded(InReportUnits(report, report.margintop));
  page.marginRight = Rounded(InReportUnits(report, report.marginright));
  page.marginBottom = Rounded(InReportUnits(report, report.marginbottom));
  page.marginLeft = Rounded(InReportUnits(report, report.marginleft));
  return page;
}

std::string LengthText(const TWrenReport& report, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.4f", Rounded(value));
  std::string text = buffer;
  // Written as short as it reads: 243, 225.4.
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  if (text == "-0") text = "0";
  return text + ReportUnitName(report);
}

std::string MarginText(const TWrenReport& report, const std::string& margin) {
  double value = 0;
  if (!UnitOf(margin).empty() || !NumberFromText(margin, value)) return margin;
  return std::string(Trim(margin)) + ReportUnitName(report);
}

std::string PageRule(const TWrenReport& report) {
  std::string rule = "@page {\r  size : " + report.PageSizeName() + " " +
                     (report.landscape ? "landscape" : "portrait") + ";\r";
  const std::string margins =
      MarginText(report, report.margintop) + " " + MarginText(report, report.marginright) + " " +
      MarginText(report, report.marginbottom) + " " + MarginText(report, report.marginleft);
  if (StyleValue(TStyleKind::kLength, margins)) rule += "  margin : " + margins + " !important ;\r";
  rule += "  @bottom { content: flow(footer) }\r";
  rule += "  @top { content: flow(header) }\r";
  rule += "}";
  return rule;
}

std::string PageSheetRule(const TWrenReport& report) {
  const TPageGeometry page = PageGeometry(report);
  constexpr std::string_view kPages = ".showpage, .hidepage, .reportpage";
  std::string rule(kPages);
  rule += " {\r  position : relative;\r  box-sizing : content-box;\r";
  rule += "  width : " + LengthText(report, page.PrintableWidth()) + ";\r";
  rule += "  height : " + LengthText(report, page.PrintableHeight()) + ";\r";
  rule += "  margin : 0;\r  padding : 0;\r  border : 0;\r }\r";
  rule +=
      ".showpage > #pagefooter, .hidepage > #pagefooter, .reportpage > #pagefooter {\r"
      "  position : absolute;\r  left : 0;\r  bottom : 0;\r }\r";
  // Each item takes its direction from its own text, as dir="auto" would:
  // Arabic and Hebrew values read right to left in their boxes.
  rule +=
      ".showpage span, .hidepage span, .reportpage span {\r"
      "  unicode-bidi : plaintext;\r }\r";
  rule += "@media screen {\r  ";
  rule += kPages;
  rule += " {\r    padding : " + LengthText(report, page.marginTop) + " " +
          LengthText(report, page.marginRight) + " " + LengthText(report, page.marginBottom) + " " +
          LengthText(report, page.marginLeft) + ";\r  }\r";
  // A placed box stands on the padding's edge: the footer keeps to the
  // printable box as on paper.
  rule +=
      "  .showpage > #pagefooter, .hidepage > #pagefooter, .reportpage > #pagefooter {\r"
      "    left : " +
      LengthText(report, page.marginLeft) +
      ";\r    bottom : " + LengthText(report, page.marginBottom) + ";\r  }\r}\r";
  // The renderer's page is the printable box: each page element fills one,
  // and the bands' own break lines would only break a page element apart.
  rule +=
      "@media print {\r  .hidepage, .reportpage {\r    break-before : page;\r  }\r"
      "  .showpage div, .hidepage div, .reportpage div {\r    break-before : auto !important;\r"
      "    break-after : auto !important;\r  }\r}";
  return rule;
}

void AddItemRules(TCSSFile& css, const TWRReportSection& section, std::string_view prefix,
                  std::string_view imageBase) {
  AddTextRules(css, section.datafields, prefix);
  AddTextRules(css, section.graphfields, prefix);
  for (const auto& item : section.imagefields) {
    if (item->suppress) continue;
    std::string rule = "." + item->ItemName + " {\r";
    rule += prefix;
    rule += ImageStyle(*item);
    rule += "  z-index : 100;\r";
    if (!item->stretchfit) {
      // Only a picture of the images folder, by a name that stays inside it.
      if (const std::optional<std::string> url = StylePictureUrl(imageBase, item->image))
        rule += "  background-image :" + *url + ";\r";
    }
    rule += " }";
    css.AddRule(std::move(rule));
  }
  AddTextRules(css, section.labelfields, prefix);
  AddTextRules(css, section.specialfields, prefix);
  AddTextRules(css, section.summaryfields, prefix);
  for (const auto& item : section.boxfields) {
    if (item->suppress) continue;
    std::string rule = "." + item->ItemName + " {\r";
    rule += prefix;
    rule +=
        "  position : absolute;\r  border : 1px solid gray;\r  margin : 0px;\r  padding : 0px;\r";
    rule += BoxStyle(*item);
    rule += " }";
    css.AddRule(std::move(rule));
  }
  AddTextRules(css, section.formulafields, prefix);
  AddTextRules(css, section.parameterfields, prefix);
}

std::string GroupHeaderRule(const TWrenReport& report, const TWRReportSection& section) {
  std::string rule = "." + section.SectionName + "{\r";
  BandBox(rule, report, section, SectionWidth(report));
  rule += kNoSpacing;
  rule += AfterLine(section);
  rule += BeforeLine(section);
  rule += "  z-index : 1;\r  position : relative; \r }";
  return rule;
}

std::string GroupFooterRule(const TWrenReport& report, const TWRReportSection& section) {
  std::string rule = "." + section.SectionName + "{\r";
  rule += kNoSpacing;
  BandBox(rule, report, section, SectionWidth(report));
  rule += AfterLine(section);
  rule += BeforeLine(section);
  rule += "  z-index : 1;\r  position : relative;\r }";
  return rule;
}

void GenerateReportStylesheet(TCSSFile& css, const TWrenReport& report,
                              std::string_view imageBase) {
  css.AddRule(PageRule(report));

  AddItemRules(css, report.body, {}, imageBase);
  AddItemRules(css, report.header, {}, imageBase);
  AddItemRules(css, report.footer, {}, imageBase);
  constexpr std::string_view kRelative = "position : relative;\r";
  if (report.showpageheader) AddItemRules(css, report.pageheader, kRelative, imageBase);
  if (report.showpagefooter) AddItemRules(css, report.pagefooter, kRelative, imageBase);

  for (const auto& group : report.groups) {
    AddItemRules(css, group->header, {}, imageBase);
    css.AddRule(GroupHeaderRule(report, group->header));
    AddItemRules(css, group->footer, {}, imageBase);
    css.AddRule(GroupFooterRule(report, group->footer));
  }

  const std::string units = report.reportunits;
  css.AddRule("@media print {\r  #reportbuttons { display : none; }\r}");
  css.AddRule("body {\r" + std::string(kNoSpacing) +
              "  color : #000000;\r  font-family: " + FontFamily("Verdana") + ";\r }");
  css.AddRule("span {\r  position : absolute;\r }");
  // Above an item's own colour (a class rule) for the values its format
  // prints red.
  if (AnyNegativeRed(report))
    css.AddRule("span." + std::string(kNegativeClass) + " {\r  color : #ff0000;\r }");
  css.AddRule("#reportstatus {\r  display : inline;\r }");
  css.AddRule(".hidepage {\r  height : 25px;\r  display : none;\r }");
  css.AddRule(".showpage {\r" + std::string(kNoSpacing) + "  height : 25px;\r }");
  std::string buttons =
      "#reportbuttons {\r  border:1px solid #a2a2a2;\r  font-size : 11px;\r"
      "  margin-bottom : 5px;\r";
  Length(buttons, "height", "8" + units);
  css.AddRule(buttons + "  padding : 3px;\r }");

  // Both outputs lay the page bands out alike: each page element holds its
  // own page header and footer (the renderer moves nothing into margins).
  const std::string width = SectionWidth(report);
  const TWRReportSection& ph = report.pageheader;
  std::string band = ".pageheader {\r" + std::string(kNoSpacing) + "  flow: static(header);\r";
  BandBox(band, report, ph, width);
  css.AddRule(band + "  position : relative;\r }");
  const TWRReportSection& pf = report.pagefooter;
  band = ".pagefooter {\r" + std::string(kNoSpacing);
  BandBox(band, report, pf, width);
  css.AddRule(band + "  position : relative; }");
  // The bands are marked by id, which the two class rules above never reach:
  // without these a shown page header takes no room and its relatively
  // placed items fall over the first records.
  if (report.showpageheader) {
    band = "#pageheader {\r";
    BandBox(band, report, ph, width);
    css.AddRule(band +
                "  position : relative;\r }\r#pageheader span, #pageheader div {\r"
                "  position : absolute;\r }");
  }
  if (report.showpagefooter) {
    band = "#pagefooter {\r";
    BandBox(band, report, pf, width);
    css.AddRule(band +
                "  position : relative;\r }\r#pagefooter span, #pagefooter div {\r"
                "  position : absolute;\r }");
  }
  css.AddRule(BandRule(report, report.header, "#reportheader"));
  css.AddRule(BandRule(report, report.footer, "#reportfooter"));

  const TWRReportSection& body = report.body;
  std::string rule = ".groupbody {\r";
  rule += kNoSpacing;
  rule += AfterLine(body);
  rule += BeforeLine(body);
  BandBox(rule, report, body, width);
  rule += BeforeLine(body);
  rule += AfterLine(body);
  rule += "  margin : 0px;\r  padding : 0px;\r  position : relative;\r }";
  css.AddRule(std::move(rule));
  css.AddRule(PageSheetRule(report));
}

}  // namespace orv
