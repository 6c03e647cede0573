// What the report engine and the pages derive from a report definition: the
// value lists that summary and graph items collect during a run and the
// summary results over them, the stylesheet declarations of each layout item,
// and the lists of colours a report uses.
//
// Contract:
// - Values are texts as the run produced them; they are read as numbers with
//   TextToFloat (decimal separator ".") and results are written with up to 15
//   significant digits by FloatToStr. An empty entry does not count; an entry
//   that is not a number counts as 0.
// - Style rules give CSS declarations, one per line, each line ended by CR.
// - Colour lists give one colour per line, each line ended by CR LF, without
//   duplicates (compared without regard to case, the first one kept).
// - Everything belongs to the report of one request; nothing fails: look-ups
//   that match nothing give an empty text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/WrenReport.h"

namespace orv {

// ---- Summary values ------------------------------------------------------------

// The result of summary type (index into kSummaryTypeNames) over values. An
// empty list gives "0" for count and countdistinct and "" otherwise; "" for a
// type outside the table.
[[nodiscard]] std::string ComputeSummary(int type, const std::vector<std::string>& values);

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
