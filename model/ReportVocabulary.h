// The report's vocabulary: the enumerations that the model, the report file,
// the engine and the designer share, each with the words the file and the
// pages use for it. A report holds the summary, graph and join types and the
// paper size as the int index of its word (the file holds the word); these
// enumerations name the indexes, so no code tests a bare number.
//
// The types of database fields are the dictionary's (TFieldTypeCode,
// db/ReportDictionary.h): the database layer, below the model, makes them.
#pragma once

#include <string_view>

#include "base/WebFuncs.h"

namespace orv {

// ---- Outputs -----------------------------------------------------------------

// What a run makes: the preview's page (kHtml), one self-contained HTML
// document, PDF, CSV or an Excel workbook. A report's own output
// (TWrenReport::output, the file's "output") is HTML or PDF; a run may ask
// for any (the run service, run/RunService.h, makes each).
enum class TOutputFormat { kHtml, kHtmlDocument, kPdf, kCsv, kXlsx };
// Their words in the file, the requests and the command line; the page and
// the document are both "html" (the command line's is the document).
inline constexpr std::string_view kOutputFormatNames[5] = {"html", "html", "pdf", "csv", "xlsx"};
[[nodiscard]] constexpr std::string_view OutputFormatName(TOutputFormat output) {
  return kOutputFormatNames[static_cast<int>(output)];
}

// ---- Summary types -------------------------------------------------------------

// TWRSummaryField::type and TGraphMasterItem::graphsummary.
enum TSummaryType : int {
  kSummaryNone,
  kSummaryCount,  // the type of a new summary item
  kSummarySum,
  kSummaryMax,
  kSummaryMin,
  kSummaryMean,
  kSummaryVariance,
  kSummaryCountDistinct,
  kSummaryStdDev,
};
inline constexpr int kSummaryTypeCount = 9;
inline constexpr std::string_view kSummaryTypeNames[kSummaryTypeCount] = {
    "none", "count", "sum", "max", "min", "mean", "variance", "countdistinct", "stddev"};
// How the pages name a summary type: "Sum" in "Sum(orders.total)"; none for
// "none".
inline constexpr std::string_view kSummaryCaptions[kSummaryTypeCount] = {
    "", "Count", "Sum", "Max", "Min", "Mean", "Variance", "Count Distinct", "Std Dev"};

// ---- Graph types ---------------------------------------------------------------

// TGraphMasterItem::graphtype.
enum TGraphType : int { kGraphPie, kGraphBar, kGraphLine, kGraphPoint, kGraphGantt, kGraphArea };
inline constexpr int kGraphTypeCount = 6;
inline constexpr std::string_view kGraphTypeNames[kGraphTypeCount] = {"pie",   "bar",   "line",
                                                                      "point", "gantt", "area"};

// ---- Join types ----------------------------------------------------------------

// TWRLink::jointype: how the query joins a link's table.
enum TJoinType : int { kJoinInner, kJoinLeft, kJoinRight };
inline constexpr int kJoinTypeCount = 3;
inline constexpr std::string_view kJoinTypeNames[kJoinTypeCount] = {"join", "left", "right"};

// ---- Paper sizes ---------------------------------------------------------------

// TWrenReport::pagesize: an index into kPaperSizes (the settings' table, in
// the base layer, which holds the names and dimensions).
enum TPaper : int {
  kPaperA5,
  kPaperA4,
  kPaperA3,
  kPaperB5,
  kPaperB4,
  kPaperLetter,
  kPaperLegal,
  kPaperLedger,
};
static_assert(std::size(kPaperSizes) == kPaperLedger + 1 && kPaperSizes[kPaperA4].name == "A4" &&
                  kPaperSizes[kPaperLedger].name == "Ledger" && kDefaultPaperSize == kPaperA4,
              "the paper enumeration names the settings' paper table");

// ---- Special fields and parameter types ----------------------------------------

// The special items a report can show (TWRSpecialField::type): their word in
// the file, their caption in the designer's list, and what the layout view
// shows for them (what they print where that can be shown, else the caption).
struct TSpecialType {
  std::string_view type, caption, sample;
};
inline constexpr TSpecialType kSpecialTypes[] = {
    {"pageno", "Page #", "Page 1"},
    {"pageof", "Page # of #", "Page 1 of 3"},
    {"totalrecords", "Total Records", "Total Records"},
    {"date", "Current Date", "Current Date"},
    {"time", "Current Time", "Current Time"},
    {"total", "Group Total", "Group Total"},
    {"runningtotal", "Running Total", "Running Total"},
    {"criteria", "Record Criteria", "Record Criteria"}};

// The value types a parameter may ask for (TParameterMasterItem::
// parametertype); the empty type takes any text.
inline constexpr std::string_view kParameterTypes[] = {"string",   "date",    "time",
                                                       "datetime", "boolean", "numeric"};

// ---- Words and indexes ---------------------------------------------------------

// Index of the word (exact, case-sensitive match), or -1 when unknown.
[[nodiscard]] int SummaryTypeIndex(std::string_view word);
[[nodiscard]] int GraphTypeIndex(std::string_view word);
[[nodiscard]] int JoinTypeIndex(std::string_view word);
// The word of an index, or "" for an index outside the table.
[[nodiscard]] std::string_view SummaryTypeName(int index);
[[nodiscard]] std::string_view GraphTypeName(int index);
[[nodiscard]] std::string_view JoinTypeName(int index);

}  // namespace orv
