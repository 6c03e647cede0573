// What the report engine and the pages derive from a report definition: the
// value lists that summary and graph items collect during a run and the
// summary results over them, the stylesheet declarations of each layout item,
// and the lists of colours a report uses.
//
// Contract:
// - Values are texts as the run produced them; they are read as numbers with
//   TextToFloat (decimal separator ".") and results are written with up to 15
//   significant digits by FloatToStr; exact sums and means of decimal texts
//   are written with the decimals they have (TSummaryTally). An empty entry does not count; an
//   entry that is not a number counts as 0.
// - Style rules give CSS declarations, one per line, each line ended by CR.
// - Colour lists give one colour per line, each line ended by CR LF, without
//   duplicates (compared without regard to case, the first one kept).
// - Everything belongs to the report of one request; nothing fails: look-ups
//   that match nothing give an empty text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/WrenReport.h"

namespace orv {

// ---- Summary values ------------------------------------------------------------

// The result of summary type (index into kSummaryTypeNames) over values. An
// empty list gives "0" for count and countdistinct and "" otherwise; "" for a
// type outside the table. Variance and standard deviation are those of a
// sample (divisor n - 1), "0" below two values.
[[nodiscard]] std::string ComputeSummary(int type, const std::vector<std::string>& values);

// One summary type over a list of values that grows: each value is read once
// when it is added, so the result after every new value costs constant time
// (count-distinct a set look-up) instead of a pass over the whole list.
// ComputeSummary is a tally of the whole list. Sums and means of plain
// decimal texts (a DECIMAL column's values) are exact: integers scaled by the
// most decimals seen, so a sum of values with at most N decimals prints at
// most N decimals; values in another form (an exponent) or beyond 10^36 are
// summed in double precision, as are minimum and maximum, in the list's
// order; variance by Welford's one-pass method in extended precision, which
// stays accurate however far the values lie from zero and gives exactly 0 for
// equal values.
class TSummaryTally {
 public:
  explicit TSummaryTally(int type = 0) : type_(type) {}
  void Add(std::string_view value);
  [[nodiscard]] int Type() const { return type_; }
  // Values added, empty ones included.
  [[nodiscard]] size_t Entries() const { return entries_; }
  [[nodiscard]] std::string Result() const;

 private:
  int type_;
  size_t entries_ = 0;
  size_t n_ = 0;  // non-empty values
  double sum_ = 0, max_ = 0, min_ = 0;
  // The exact sum of sums and means: exactSum_ / 10^scale_, while exact_.
  bool exact_ = true;
  __int128 exactSum_ = 0;
  int scale_ = 0;
  long double mean_ = 0, squares_ = 0;
  // Lower-cased non-empty values, for count-distinct only.
  std::unordered_set<std::string> distinct_;
};

// ReportResult and GroupResult of one run, kept up to date while the run
// appends to the value lists: each list is read once, however often its
// result is asked for (a running total in the body asks after every record).
// Contract: between ResetGroupValues calls made through this object, a list
// only grows; a list found shorter than what was read is read again from the
// start. The summaries outlive the object, which belongs to one run.
class TSummaryResults {
 public:
  [[nodiscard]] std::string ReportResult(const TWRSummaryField& summary);
  [[nodiscard]] std::string GroupResult(const TWRSummaryField& summary);
  // orv::ResetGroupValues, and what was read of those group values forgotten.
  void ResetGroupValues(TWRSummaryFields& summaries);

 private:
  std::string Result(const std::vector<std::string>& values, int type);
  std::unordered_map<const std::vector<std::string>*, TSummaryTally> tallies_;
};

// Appends value to the all values and key to the all companions of every item
// whose name is not empty and whose table and name match (without regard to
// case).
void CollectValue(TWRSummaryFields& summaries, std::string_view table, std::string_view name,
                  std::string_view key, std::string_view value);
// Running value "0", group values and group companions emptied, every item.
void ResetGroupValues(TWRSummaryFields& summaries);
// Empties the group labels and group values of every graph item.
void ClearGroupValues(TWRGraphFields& graphs);

// CollectValue on the summaries of the report header and footer.
void CollectReportValue(TWrenReport& report, std::string_view table, std::string_view name,
                        std::string_view key, std::string_view value);
// CollectValue on the summaries of the body and of every group section.
void CollectSectionValue(TWrenReport& report, std::string_view table, std::string_view name,
                         std::string_view key, std::string_view value);
// The value of formula for the current record, appended to the all values of
// every group-section summary of that formula (empty name, table = formula).
void CollectFormulaValue(TWrenReport& report, std::string_view formula, std::string_view value);

// The first summary of the header, then of the footer, with this table, name
// (without regard to case) and type: its result over its all values.
[[nodiscard]] std::string ReportSummaryValue(const TWrenReport& report, int type,
                                             std::string_view table, std::string_view name);
// The same in the header, then the footer, of each group on grouptable and
// groupfield (without regard to case), over its group values.
[[nodiscard]] std::string GroupSummaryValue(const TWrenReport& report, int type,
                                            std::string_view grouptable,
                                            std::string_view groupfield, std::string_view table,
                                            std::string_view name);

[[nodiscard]] std::string ReportResult(const TWRSummaryField& summary);
[[nodiscard]] std::string GroupResult(const TWRSummaryField& summary);

// ---- Style rules -----------------------------------------------------------------

// The font-family value of a report font: the font, then the generic
// sans-serif family for a machine that lacks it (unless the font names a
// generic family already), so text never falls back to the serif default.
[[nodiscard]] std::string FontFamily(std::string_view fontName);
// Data, text, summary, special, formula, parameter and graph items.
[[nodiscard]] std::string ItemStyle(const TWRReportField& item);
[[nodiscard]] std::string BoxStyle(const TWRBoxField& item);
[[nodiscard]] std::string ImageStyle(const TWRImageField& item);

// ---- Colour lists ----------------------------------------------------------------

// Six characters as they are, three widened by doubling each (a1f -> aa11ff),
// one repeated six times; any other length unchanged.
[[nodiscard]] std::string NormaliseColour(std::string_view colour);

// Colours of the body, page header, page footer, footer and header, then of
// each group's header and footer; colours of a length other than 1, 3 or 6
// are left out.
[[nodiscard]] std::string SectionColours(const TWrenReport& report);
// Background colours of the data, text, summary, formula, parameter and
// special items of those sections; an item without colour gives an empty line.
[[nodiscard]] std::string ItemBackgroundColours(const TWrenReport& report);
// The same with the font colours.
[[nodiscard]] std::string ItemFontColours(const TWrenReport& report);

}  // namespace orv
