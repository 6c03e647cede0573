/*
 * Turns the values gathered for a report's summaries into result texts, and builds the CSS
 * declarations and colour lists for its items and sections. The Collect functions append value
 * texts to the lists held by the summary items. ComputeSummary runs a whole list through a fresh
 * TSummaryTally, while TSummaryResults keeps one tally per list and adds just the values that are
 * new since the last call. Its tallies are keyed by the address of the list, so group lists that
 * it reads have to be cleared through its own ResetGroupValues. The style and colour functions
 * read the report and hold no state between calls.
 */
#include "model/ReportSummaries.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "base/FastStringFuncs.h"
#include "base/RegionalFormats.h"
#include "base/UnicodeCase.h"
#include "model/StyleValues.h"

namespace orv {
namespace {

// The general number format: at most 15 significant digits, so the noise of
// the binary form (4.571428571428571) does not show.
std::string NumberText(double value) {
  // Rounding goes through text and back: 4.571428571428571 prints as 4.57142857142857, and
  // FloatToStr then formats that shorter number. When TextToFloat rejects the printed text, the
  // unrounded value is formatted instead.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  double rounded = 0;
  if (!TextToFloat(buffer, rounded)) return FloatToStr(value);
  return FloatToStr(rounded + 0.0);  // + 0.0 turns -0 into 0
}

// The same for a result in extended precision (a mean of an exact sum).
std::string NumberText(long double value) {
  // The 15 digits are taken while the value is still a long double, so the mean is not first
  // rounded to a double and then rounded again.
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.15Lg", value);
  double rounded = 0;
  if (!TextToFloat(buffer, rounded)) return FloatToStr(static_cast<double>(value));
  return FloatToStr(rounded + 0.0);
}

// Beyond this an exact sum gives way to the binary one (10^36; an __int128
// holds 1.7 * 10^38).
constexpr __int128 kExactLimit =
    static_cast<__int128>(1000000000000000000LL) * 1000000000000000000LL;
// A text with more decimals than this is refused by ReadDecimal, which also keeps the exponents
// given to PowerOfTen between 0 and 18.
constexpr int kMaxExactScale = 18;

__int128 PowerOfTen(int exponent) {
  __int128 power = 1;
  for (int i = 0; i < exponent; ++i) power *= 10;
  return power;
}

// A plain decimal text ("-12.50", "7", ".5") as its digits and the number of
// its decimals (-1250 and 2); false for any other form (an exponent, a text
// that is no number) and for more digits than an exact sum keeps.
bool ReadDecimal(std::string_view text, __int128& digits, int& scale) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  digits = 0;
  // -1 means that no point has been met yet. A second point therefore falls through to the digit
  // test and makes the text fail. The outputs may be half filled when false is returned, so the
  // caller has to reset them.
  scale = -1;
  int count = 0;
  for (const char c : text) {
    if (c == '.' && scale < 0) {
      scale = 0;
      continue;
    }
    if (c < '0' || c > '9') return false;
    if (digits == 0 && c == '0' && scale < 0) continue;  // leading zeros
    // Leading zeros before the point were skipped above and do not count: "007" uses one of the 30
    // digits. Zeros after the point do count.
    if (++count > 30) return false;
    digits = digits * 10 + (c - '0');
    if (scale >= 0) ++scale;
  }
  // A text of zeros alone, such as "00", also arrives with count 0 but is a valid 0. Only an empty
  // text, a lone sign or a lone point is refused here.
  if (count == 0 && text.find_first_of("0") == std::string_view::npos) return false;
  if (scale < 0) scale = 0;
  if (scale > kMaxExactScale) return false;
  if (negative) digits = -digits;
  return true;
}

// digits / 10^scale in the general form: no trailing zeros after the point,
// no point for a whole number.
std::string DecimalText(__int128 digits, int scale) {
  const bool negative = digits < 0;
  unsigned __int128 magnitude =
      negative ? static_cast<unsigned __int128>(-digits) : static_cast<unsigned __int128>(digits);
  std::string text;
  // The loop body runs at least once, so 0 gives "0" and not an empty text.
  do {
    text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude > 0);
  if (scale > 0) {
    // Pads so that a digit stands before the point: 5 with scale 3 becomes "0005", then "0.005".
    // In the other direction 700 with scale 2 becomes "7.00", loses its zeros and then its point,
    // and ends as "7". The trimming stays inside this branch because a whole number such as 700
    // with scale 0 must keep its zeros.
    if (static_cast<int>(text.size()) <= scale) text.insert(0, scale + 1 - text.size(), '0');
    text.insert(text.size() - scale, 1, '.');
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (negative && text != "0") text.insert(0, 1, '-');
  return text;
}

// A template so that a const report yields pointers to const sections and a mutable one yields
// mutable pointers. The order, body first and groups last, decides the order of the colour lists,
// since the first occurrence of a colour fixes its place.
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

// Gathers colours one per line, each ended by CR LF. Colours that differ only in case count as
// one, and the spelling met first is kept. Take moves the text out, so it is meant to be the last
// call.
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

// Member is a pointer to a text field of TWRReportField, which lets one walk serve both background
// and font colours. Unlike SectionColours there is no test of the length, so an empty colour adds
// one empty line to the list.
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
  // The value is written unchecked, so pass constants only; anything that comes from the report
  // goes through Line.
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
  // Empty values count in entries_ but not in n_. TSummaryResults needs entries_ as its position
  // in the list, while the count and the mean use n_. A text that is no number does count, as 0:
  // "4", "" and "abc" give n_ = 2 and a mean of 2.
  ++entries_;
  if (value.empty()) return;
  double number = 0;
  if (!TextToFloat(value, number)) number = 0;
  ++n_;
  // The binary sum runs along from the first value, so it is complete whenever the exact sum has
  // to be given up.
  sum_ += number;
  // Decimal texts (a DECIMAL column's, or a float's as the server writes it)
  // are also summed exactly, scaled to the most decimals seen; a text that is
  // no number counts as 0 there as well.
  if (exact_ && (type_ == kSummarySum || type_ == kSummaryMean)) {
    __int128 digits = 0;
    int scale = 0;
    if (!ReadDecimal(value, digits, scale)) {
      // A value such as "1e3" is a number but no plain decimal, so it ends exact summing for the
      // rest of this tally. A text worth 0 leaves the exact sum valid and is added as 0.
      if (number != 0) exact_ = false;
      digits = 0;
      scale = 0;
    }
    if (exact_ && scale > scale_) {
      // Brings the sum so far to the new scale. With "1.5" and then "2.25", the sum 15 at scale 1
      // becomes 150 at scale 2, and adding 225 gives 375, shown as "3.75". The limit is divided by
      // the factor so that the test itself comes before the multiplication and cannot overflow.
      const __int128 factor = PowerOfTen(scale - scale_);
      if (exactSum_ > kExactLimit / factor || exactSum_ < -kExactLimit / factor)
        exact_ = false;
      else
        exactSum_ *= factor;
      scale_ = scale;
    }
    if (exact_) {
      digits *= PowerOfTen(scale_ - scale);
      exactSum_ += digits;
      if (exactSum_ > kExactLimit || exactSum_ < -kExactLimit) exact_ = false;
    }
  }
  // As a pass over the list would pick them: the first of equal values.
  if (n_ == 1 || max_ < number) max_ = number;
  if (n_ == 1 || number < min_) min_ = number;
  if (type_ == kSummaryVariance || type_ == kSummaryStdDev) {
    // Welford's method: mean and sum of squared deviations are updated per value, so no second
    // pass over the list is needed. The second factor must use the mean after its update. For 2
    // and 4 the mean goes 2, 3 and squares_ goes 0, 2, which gives a variance of 2 / (2 - 1) = 2.
    const long double x = number;
    const long double delta = x - mean_;
    mean_ += delta / static_cast<long double>(n_);
    squares_ += delta * (x - mean_);
  } else if (type_ == kSummaryCountDistinct) {
    // Texts are compared, not numbers: "1" and "1.0" are two distinct values, while "Oslo" and
    // "OSLO" are one.
    distinct_.insert(CaseFolded(value));
  }
}

std::string TSummaryTally::Result() const {
  if (type_ < kSummaryNone || type_ > kSummaryStdDev) return {};
  // This is the case of no values at all. A list holding only empty values passes on and gives "0"
  // for the count, the sum and the variance, but an empty text for maximum, minimum and mean.
  if (entries_ == 0) return type_ == kSummaryCount || type_ == kSummaryCountDistinct ? "0" : "";
  switch (type_) {
    case kSummaryNone:
    case kSummaryCount:
      return std::to_string(n_);
    case kSummaryCountDistinct:
      return std::to_string(distinct_.size());
    case kSummarySum:
      return exact_ ? DecimalText(exactSum_, scale_) : NumberText(sum_);
    case kSummaryMax:
      return n_ == 0 ? "" : NumberText(max_);
    case kSummaryMin:
      return n_ == 0 ? "" : NumberText(min_);
    case kSummaryMean:
      if (n_ == 0) return "";
      // For "0.1" and "0.2" the exact sum is 3 at scale 1, so the mean is 3 / 10 / 2 = 0.15.
      if (exact_)
        return NumberText(static_cast<long double>(exactSum_) /
                          static_cast<long double>(PowerOfTen(scale_)) /
                          static_cast<long double>(n_));
      return NumberText(sum_ / static_cast<double>(n_));
    case kSummaryVariance:
    case kSummaryStdDev: {
      // The sample variance divides by n_ - 1, so fewer than two values have to be answered before
      // the division.
      if (n_ < 2) return "0";
      const long double variance = squares_ / static_cast<long double>(n_ - 1);
      return NumberText(
          static_cast<double>(type_ == kSummaryVariance ? variance : std::sqrt(variance)));
    }
  }
  return {};
}

// Continues the tally where the last call stopped: after 100 values, a 101st costs one Add. A
// changed type or a shortened list starts over. Values replaced in place, or a list cleared and
// refilled to at least its old length, go unnoticed, so lists may only grow between calls, and
// must stay at the same address.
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

// The tallies have to go together with the values. If a group "5", "7" were followed by "1", "2"
// with the old tally kept, its two entries would match the new length, nothing would be added and
// the sum would still be 12. The orv:: prefix is needed because this method hides the free
// function of the same name.
void TSummaryResults::ResetGroupValues(TWRSummaryFields& summaries) {
  orv::ResetGroupValues(summaries);
  for (const auto& summary : summaries) tallies_.erase(&summary->GroupValues);
}

void CollectValue(TWRSummaryFields& summaries, std::string_view table, std::string_view name,
                  std::string_view key, std::string_view value) {
  // Summaries with an empty name are skipped because they belong to formulas and hold the
  // formula's name in table; CollectFormulaValue serves those. Every matching item receives the
  // value, and AllValues and AllTexts grow together so that an index fits both.
  for (const auto& item : summaries) {
    if (item->name.empty() || !SameText(item->table, table) || !SameText(item->name, name))
      continue;
    item->AllValues.emplace_back(value);
    item->AllTexts.emplace_back(key);
  }
}

void ResetGroupValues(TWRSummaryFields& summaries) {
  // Only the state of the current group is reset. AllValues and AllTexts stay, since they carry
  // the results for the whole report.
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

// Feeds the report header and footer only; CollectSectionValue feeds the body and the group
// sections. A value meant for both sets needs both calls.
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
  // Only group headers and footers are searched. Just AllValues grows here, so for formula
  // summaries AllTexts does not run parallel to it.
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
  // The header is searched before the footer, and the first match decides even when its result is
  // empty. Each call works through the whole value list again.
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
    // A group on the right field that lacks the summary does not end the search; later groups on
    // the same field are still tried.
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
  // Only the last name of the list is tested for a generic family: "Arial" becomes "Arial,
  // sans-serif", while "Georgia, Serif" stays as it is.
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
  // This has to follow the font colour: of two color declarations in one rule the later wins, so a
  // suppressed item shows in gray. It also gets neither its background nor the z-index, which goes
  // only to items without a background colour.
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
  // As in ItemStyle, a box without a fill colour gets the z-index instead of a background.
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
  // Suppression shows as a gray background here, where ItemStyle turns the text gray.
  if (item.suppress) Fixed(css, "background-color", "gray");
  return css;
}

// ---- Colour lists ----------------------------------------------------------------

std::string NormaliseColour(std::string_view colour) {
  // Widens the short forms to six digits: "f" gives "ffffff" and "f80" gives "ff8800". Any other
  // length, the empty text included, comes back unchanged.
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
    // Sections without a colour, or with a text of another length, are left out. Only the length
    // is tested, not whether the characters are hexadecimal digits.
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
