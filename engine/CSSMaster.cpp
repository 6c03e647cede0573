/*
 * Builds the report's stylesheet as text from the page, band and item settings of the report
 * model. GenerateReportStylesheet drives it: the page rule comes first, then the items of the
 * bands with the group bands among them, then fixed page rules and the remaining bands. Each rule
 * goes to a TCSSFile, which gathers them until Text joins them. The order is part of the result,
 * because CSS lets the later of two equally specific rules win. Lines inside a rule end in a bare
 * carriage return, while whole rules are parted by CR LF.
 */
#include "engine/CSSMaster.h"

#include "model/ReportSummaries.h"
#include "model/WrenReport.h"

namespace orv {
namespace {

// Resets the spacing of a band. Within one rule the later declaration of a property wins, so a
// band that needs other spacing has to state it after this text.
constexpr std::string_view kNoSpacing = "  padding : 0;\r  margin : 0;\r  border : 0;\r";

std::string Height(const TWrenReport& report, const TWRReportSection& section) {
  return section.EffectiveHeight() + report.reportunits;
}

// Returns a view of a literal, empty when the section asks for no break, so callers append the
// result without a test and without a lifetime to mind.
std::string_view AfterLine(const TWRReportSection& section) {
  return section.newpageafter ? "  page-break-after : always;\r" : "";
}

std::string_view BeforeLine(const TWRReportSection& section) {
  return section.newpagebefore ? "  page-break-before : always;\r" : "";
}

// Works for every item list whose elements have a name, a suppress flag and an ItemStyle overload.
// The prefix stands before the item's own style, so a property set by both takes the item's value.
// A suppressed item gets no rule.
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
  rule += "  height : " + Height(report, section) + ";\r";
  rule += "  width : " + SectionWidth(report) + ";\r";
  rule += "  background-color : #" + section.EffectiveColour() + ";\r";
  rule += "  z-index : 1;\r  position : relative;\r }";
  return rule;
}

}  // namespace

// An empty line goes in before each rule. Rules A and B are held as four lines, and Text gives CR
// LF, A, CR LF, CR LF, B, so a sheet begins with a line break.
void TCSSFile::AddRule(std::string rule) {
  lines_.emplace_back();
  lines_.push_back(std::move(rule));
}

std::string TCSSFile::Text() const {
  std::string text;
  size_t size = 0;
  // Two bytes per line allow for the separator. The first line has none, so the sum is slightly
  // too large and the appends below need no second allocation.
  for (const std::string& line : lines_) size += line.size() + 2;
  text.reserve(size);
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines_[i];
  }
  return text;
}

// An empty printable width means none could be given; the full page width then stands in, so that
// the width declarations do not lose their value.
std::string SectionWidth(const TWrenReport& report) {
  std::string width = report.PrintableWidth(0);
  return width.empty() ? report.pagewidth : width;
}

std::string PageRule(const TWrenReport& report) {
  std::string rule = "@page {\r  size : " + report.PageSizeName() + " " +
                     (report.landscape ? "landscape" : "portrait") + ";\r";
  // The four margins follow the CSS shorthand order: top, right, bottom, left.
  rule += "  margin : " + report.margintop + " " + report.marginright + " " + report.marginbottom +
          " " + report.marginleft + " !important ;\r";
  // The flow names must match those in the band rules, where "flow: static(footer)" and "flow:
  // static(header)" supply the content drawn here.
  rule += "  @bottom { content: flow(footer) }\r";
  rule += "  @top { content: flow(header) }\r";
  rule += "}";
  return rule;
}

// Writes one class rule per visible item, list by list. Images and boxes have their own loops
// because they need declarations that the shared text rule lacks; the prefix still comes first in
// each.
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
    // Only an image that is not stretched is painted as a background, at its natural size. A
    // stretched one gets its box here but no picture address.
    if (!item->stretchfit) {
      rule += "  background-image :url(";
      rule += imageBase;
      rule += item->image + ");\r";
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
  rule += "  height : " + Height(report, section) + ";\r";
  rule += "  width : " + SectionWidth(report) + ";\r";
  rule += "  background-color : #" + section.EffectiveColour() + ";\r";
  rule += kNoSpacing;
  rule += AfterLine(section);
  rule += BeforeLine(section);
  rule += "  z-index : 1;\r  position : relative; \r }";
  return rule;
}

std::string GroupFooterRule(const TWrenReport& report, const TWRReportSection& section) {
  std::string rule = "." + section.SectionName + "{\r";
  rule += kNoSpacing;
  rule += "  height : " + Height(report, section) + ";\r";
  rule += "  width : " + SectionWidth(report) + ";\r";
  rule += "  background-color : #" + section.EffectiveColour() + ";\r";
  rule += AfterLine(section);
  rule += BeforeLine(section);
  rule += "  z-index : 1;\r  position : relative;\r }";
  return rule;
}

void GenerateReportStylesheet(TCSSFile& css, const TWrenReport& report,
                              std::string_view imageBase) {
  const bool pdf = report.output == 1;
  css.AddRule(PageRule(report));

  AddItemRules(css, report.body, {}, imageBase);
  AddItemRules(css, report.header, {}, imageBase);
  AddItemRules(css, report.footer, {}, imageBase);
  constexpr std::string_view kRelative = "position : relative;\r";
  // The items of a page band start as relatively placed. In the preview the "#pageheader span" and
  // "#pagefooter span" rules further down make them absolute again, since a selector with an id
  // outranks a class wherever it stands in the sheet.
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
  css.AddRule("#reportstatus {\r  display : inline;\r }");
  css.AddRule(".hidepage {\r  height : 25px;\r  display : none;\r }");
  css.AddRule(".showpage {\r" + std::string(kNoSpacing) + "  height : 25px;\r }");
  css.AddRule(
      "#reportbuttons {\r  border:1px solid #a2a2a2;\r  font-size : 11px;\r"
      "  margin-bottom : 5px;\r  height : 8" +
      units + ";\r  padding : 3px;\r }");

  // Computed once for the page bands and the group body; BandRule and the group rules ask
  // SectionWidth themselves and get the same value.
  const std::string width = SectionWidth(report);
  if (pdf) {
    // The renderer moves the bands into the page margins, against the page
    // body; they bring their own size and colour, as in the preview. The flow
    // lines end without ";", so they come last.
    const TWRReportSection& ph = report.pageheader;
    css.AddRule("#pageheader {\rposition : absolute;\r  height : " + Height(report, ph) +
                ";\r  width : " + width + ";\r  background-color : #" + ph.EffectiveColour() +
                ";\r  flow: static(header)\r }");
    const TWRReportSection& pf = report.pagefooter;
    css.AddRule("#pagefooter {\r  height : " + Height(report, pf) + ";\r  width : " + width +
                ";\r  background-color : #" + pf.EffectiveColour() + ";\r  flow: static(footer) }");
  } else {
    const TWRReportSection& ph = report.pageheader;
    css.AddRule(".pageheader {\r" + std::string(kNoSpacing) + "  flow: static(header);\r" +
                "  height : " + Height(report, ph) + ";\r  width : " + width +
                ";\r  background-color : #" + ph.EffectiveColour() +
                ";\r  position : relative;\r }");
    const TWRReportSection& pf = report.pagefooter;
    css.AddRule(".pagefooter {\r" + std::string(kNoSpacing) + "  height : " + Height(report, pf) +
                ";\r  width : " + width + ";\r  background-color : #" + pf.EffectiveColour() +
                ";\r  position : relative; }");
    // The bands are marked by id, which the two class rules above never reach:
    // without these a shown page header takes no room and its relatively
    // placed items fall over the first records.
    if (report.showpageheader)
      css.AddRule("#pageheader {\r  height : " + Height(report, ph) + ";\r  width : " + width +
                  ";\r  background-color : #" + ph.EffectiveColour() +
                  ";\r  position : relative;\r }\r#pageheader span, #pageheader div {\r"
                  "  position : absolute;\r }");
    if (report.showpagefooter)
      css.AddRule("#pagefooter {\r  height : " + Height(report, pf) + ";\r  width : " + width +
                  ";\r  background-color : #" + pf.EffectiveColour() +
                  ";\r  position : relative;\r }\r#pagefooter span, #pagefooter div {\r"
                  "  position : absolute;\r }");
  }
  css.AddRule(BandRule(report, report.header, "#reportheader"));
  css.AddRule(BandRule(report, report.footer, "#reportfooter"));

  const TWRReportSection& body = report.body;
  std::string rule = ".groupbody {\r";
  rule += kNoSpacing;
  rule += AfterLine(body);
  rule += BeforeLine(body);
  rule += "  height : " + Height(report, body) + ";\r";
  rule += "  width : " + width + ";\r";
  rule += "  background-color : #" + body.EffectiveColour() + ";\r";
  rule += BeforeLine(body);
  rule += AfterLine(body);
  rule += "  margin : 0px;\r  padding : 0px;\r  position : relative;\r }";
  css.AddRule(std::move(rule));
}

}  // namespace orv
