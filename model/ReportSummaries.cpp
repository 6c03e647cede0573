#include "model/ReportSummaries.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "base/FastStringFuncs.h"
#include "base/SystemVars.h"
#include "model/StyleValues.h"

namespace orv {
namespace {

enum : int {
  kNone = 0,
  kCount = 1,
  kSum = 2,
  kMax = 3,
  kMin = 4,
  kMean = 5,
  kVariance = 6,
  kCountDistinct = 7,
  kStdDev = 8,
};

// The general number format: at most 15 significant digits, so the noise of
// the binary form (4.571428571428571) does not show.
std::string NumberText(double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  double rounded = 0;
  if (!TextToFloat(buffer, rounded)) return FloatToStr(value);
  return FloatToStr(rounded + 0.0);  // + 0.0 turns -0 into 0
}

template <class Report>
auto ColourSections(Report& report) {
  std::vector<decltype(&report.body)> sections = {
      &report.body, &report.pageheader, &report.pagefooter, &report.footer, &report.header};
  for (const auto& group : report.groups) {
    sections.push_back(&group->header);
    sections.push_back(&group->footer);
  }
  return sections;
}

class TColourList {
 public:
  void Add(std::string colour) {
    if (seen_.insert(LowerCase(colour)).second) text_.append(colour).append("\r\n");
  }
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
  std::set<std::string> seen_;
};

template <class Member>
std::string ItemColours(const TWrenReport& report, Member member) {
  TColourList list;
  auto addAll = [&](const auto& items) {
    for (const auto& item : items) list.Add(NormaliseColour((*item).*member));
  };
  for (const TWRReportSection* section : ColourSections(report)) {
    addAll(section->datafields);
    addAll(section->labelfields);
    addAll(section->summaryfields);
    addAll(section->formulafields);
    addAll(section->parameterfields);
    addAll(section->specialfields);
  }
  return list.Take();
}

// The first summary of section matching table, name and type, or nullptr.
const TWRSummaryField* MatchingSummary(const TWRReportSection& section, int type,
                                       std::string_view table, std::string_view name) {
  for (const auto& item : section.summaryfields) {
    if (item->type == type && SameText(item->table, table) && SameText(item->name, name))
      return item.get();
  }
  return nullptr;
}

// A declaration whose value the report gives: written only when it fits
// its kind (StyleValues).
void Line(std::string& css, std::string_view property, TStyleKind kind, std::string_view value,
          std::string_view unit = {}) {
  AppendStyleLine(css, property, kind, std::string(value).append(unit));
}

// A declaration of the system's own.
void Fixed(std::string& css, std::string_view property, std::string_view value) {
  css.append("  ").append(property).append(" : ").append(value).append(";\r");
}

constexpr TStyleKind kLength = TStyleKind::kLength;
constexpr TStyleKind kColour = TStyleKind::kColour;

}  // namespace

// ---- Summary values ------------------------------------------------------------

std::string ComputeSummary(int type, const std::vector<std::string>& values) {
  TSummaryTally tally(type);
  for (const std::string& value : values) tally.Add(value);
  return tally.Result();
}

void TSummaryTally::Add(std::string_view value) {
  ++entries_;
  if (value.empty()) return;
  double number = 0;
  if (!TextToFloat(value, number)) number = 0;
  ++n_;
  sum_ += number;
  // As a pass over the list would pick them: the first of equal values.
  if (n_ == 1 || max_ < number) max_ = number;
  if (n_ == 1 || number < min_) min_ = number;
  if (type_ == kVariance || type_ == kStdDev) {
    const long double x = number;
    const long double delta = x - mean_;
    mean_ += delta / static_cast<long double>(n_);
    squares_ += delta * (x - mean_);
  } else if (type_ == kCountDistinct) {
    distinct_.insert(LowerCase(value));
  }
}

std::string TSummaryTally::Result() const {
  if (type_ < kNone || type_ > kStdDev) return {};
  if (entries_ == 0) return type_ == kCount || type_ == kCountDistinct ? "0" : "";
  switch (type_) {
    case kNone:
    case kCount:
      return std::to_string(n_);
    case kCountDistinct:
      return std::to_string(distinct_.size());
    case kSum:
      return NumberText(sum_);
    case kMax:
      return n_ == 0 ? "" : NumberText(max_);
    case kMin:
      return n_ == 0 ? "" : NumberText(min_);
    case kMean:
      return n_ == 0 ? "" : NumberText(sum_ / static_cast<double>(n_));
    case kVariance:
    case kStdDev: {
      if (n_ < 2) return "0";
      const long double variance = squares_ / static_cast<long double>(n_ - 1);
      return NumberText(static_cast<double>(type_ == kVariance ? variance : std::sqrt(variance)));
    }
  }
  return {};
}

std::string TSummaryResults::Result(const std::vector<std::string>& values, int type) {
  TSummaryTally& tally = tallies_[&values];
  if (tally.Type() != type || tally.Entries() > values.size()) tally = TSummaryTally(type);
  for (size_t i = tally.Entries(); i < values.size(); ++i) tally.Add(values[i]);
  return tally.Result();
}

std::string TSummaryResults::ReportResult(const TWRSummaryField& summary) {
  return Result(summary.AllValues, summary.type);
}

std::string TSummaryResults::GroupResult(const TWRSummaryField& summary) {
  return Result(summary.GroupValues, summary.type);
}

void TSummaryResults::ResetGroupValues(TWRSummaryFields& summaries) {
  orv::ResetGroupValues(summaries);
  for (const auto& summary : summaries) tallies_.erase(&summary->GroupValues);
}

void CollectValue(TWRSummaryFields& summaries, std::string_view table, std::string_view name,
                  std::string_view key, std::string_view value) {
  for (const auto& item : summaries) {
    if (item->name.empty() || !SameText(item->table, table) || !SameText(item->name, name))
      continue;
    item->AllValues.emplace_back(value);
    item->AllTexts.emplace_back(key);
  }
}

void ResetGroupValues(TWRSummaryFields& summaries) {
  for (const auto& item : summaries) {
    item->RunningValue.assign(1, '0');  // assign(const char*) trips a false -Wrestrict in g++ 12
    item->GroupValues.clear();
    item->GroupTexts.clear();
  }
}

void ClearGroupValues(TWRGraphFields& graphs) {
  for (const auto& item : graphs) {
    item->GroupLabels.clear();
    item->GroupValues.clear();
  }
}

void CollectReportValue(TWrenReport& report, std::string_view table, std::string_view name,
                        std::string_view key, std::string_view value) {
  CollectValue(report.header.summaryfields, table, name, key, value);
  CollectValue(report.footer.summaryfields, table, name, key, value);
}

void CollectSectionValue(TWrenReport& report, std::string_view table, std::string_view name,
                         std::string_view key, std::string_view value) {
  CollectValue(report.body.summaryfields, table, name, key, value);
  for (const auto& group : report.groups) {
    CollectValue(group->header.summaryfields, table, name, key, value);
    CollectValue(group->footer.summaryfields, table, name, key, value);
  }
}

void CollectFormulaValue(TWrenReport& report, std::string_view formula, std::string_view value) {
  for (const auto& group : report.groups) {
    for (const TWRReportSection* section : {&group->header, &group->footer}) {
      for (const auto& item : section->summaryfields) {
        if (item->name.empty() && SameText(item->table, formula))
          item->AllValues.emplace_back(value);
      }
    }
  }
}

std::string ReportSummaryValue(const TWrenReport& report, int type, std::string_view table,
                               std::string_view name) {
  for (const TWRReportSection* section : {&report.header, &report.footer}) {
    if (const TWRSummaryField* summary = MatchingSummary(*section, type, table, name))
      return ReportResult(*summary);
  }
  return {};
}

std::string GroupSummaryValue(const TWrenReport& report, int type, std::string_view grouptable,
                              std::string_view groupfield, std::string_view table,
                              std::string_view name) {
  for (const auto& group : report.groups) {
    if (!SameText(group->table, grouptable) || !SameText(group->field, groupfield)) continue;
    for (const TWRReportSection* section : {&group->header, &group->footer}) {
      if (const TWRSummaryField* summary = MatchingSummary(*section, type, table, name))
        return GroupResult(*summary);
    }
  }
  return {};
}

std::string ReportResult(const TWRSummaryField& summary) {
  return ComputeSummary(summary.type, summary.AllValues);
}

std::string GroupResult(const TWRSummaryField& summary) {
  return ComputeSummary(summary.type, summary.GroupValues);
}

// ---- Style rules -----------------------------------------------------------------

std::string FontFamily(std::string_view fontName) {
  std::string family(Trim(fontName));
  const size_t comma = family.find_last_of(',');
  const std::string last =
      LowerCase(Trim(comma == std::string::npos ? family : family.substr(comma + 1)));
  for (const char* generic :
       {"serif", "sans-serif", "monospace", "cursive", "fantasy", "system-ui"})
    if (last == generic) return family;
  return family + ", sans-serif";
}

std::string ItemStyle(const TWRReportField& item) {
  std::string css;
  Line(css, "left", kLength, item.xpos, "px");
  Line(css, "top", kLength, item.ypos, "px");
  if (!item.width.empty()) Line(css, "width", kLength, item.width, "px");
  if (!item.height.empty()) Line(css, "height", kLength, item.height, "px");
  if (item.bold) Fixed(css, "font-weight", "bold");
  if (item.italic) Fixed(css, "font-style", "italic");
  if (item.underline) Fixed(css, "text-decoration", "underline");
  if (!item.fontsize.empty()) Line(css, "font-size", kLength, item.fontsize, "px");
  if (!item.fontname.empty())
    Line(css, "font-family", TStyleKind::kFontFamily, FontFamily(item.fontname));
  if (!item.fontcolour.empty()) Line(css, "color", kColour, "#" + item.fontcolour);
  if (item.suppress)
    Fixed(css, "color", "gray");
  else if (!item.colour.empty())
    Line(css, "background-color", kColour, "#" + item.colour);
  else
    Fixed(css, "z-index", "100");
  if (!item.textalign.empty()) Line(css, "text-align", TStyleKind::kKeyword, item.textalign);
  return css;
}

std::string BoxStyle(const TWRBoxField& item) {
  std::string css;
  Line(css, "left", kLength, item.xpos, "px");
  Line(css, "top", kLength, item.ypos, "px");
  Line(css, "width", kLength, item.width, "px");
  Line(css, "height", kLength, item.height, "px");
  if (!item.colour.empty())
    Line(css, "background-color", kColour, "#" + item.colour);
  else
    Fixed(css, "z-index", "100");
  return css;
}

std::string ImageStyle(const TWRImageField& item) {
  std::string css;
  Line(css, "left", kLength, item.xpos, "px");
  Line(css, "top", kLength, item.ypos, "px");
  if (!item.width.empty()) Line(css, "width", kLength, item.width, "px");
  if (!item.height.empty()) Line(css, "height", kLength, item.height, "px");
  if (item.suppress) Fixed(css, "background-color", "gray");
  return css;
}

// ---- Colour lists ----------------------------------------------------------------

std::string NormaliseColour(std::string_view colour) {
  if (colour.size() == 1) return std::string(6, colour[0]);
  if (colour.size() == 3) {
    std::string wide;
    for (char c : colour) wide.append(2, c);
    return wide;
  }
  return std::string(colour);
}

std::string SectionColours(const TWrenReport& report) {
  TColourList list;
  for (const TWRReportSection* section : ColourSections(report)) {
    const size_t length = section->colour.size();
    if (length == 1 || length == 3 || length == 6) list.Add(NormaliseColour(section->colour));
  }
  return list.Take();
}

std::string ItemBackgroundColours(const TWrenReport& report) {
  return ItemColours(report, &TWRReportField::colour);
}

std::string ItemFontColours(const TWrenReport& report) {
  return ItemColours(report, &TWRReportField::fontcolour);
}

}  // namespace orv
