// ReportExport: a report's records as a spreadsheet file, CSV or Excel —
// the same records the report shows (its query with its sort and groups, the
// record criteria, the parameters' current values), one row per record.
//
// Columns: when the report is grouped, first the group fields (outermost
// first), then the body's data, formula, parameter and special items that are
// not suppressed, left to right by their x position (top to bottom where two
// stand at the same x). A body data item on a group field is not repeated.
// Captions: a data item's (and a group's) field name, a formula or parameter
// item's definition name, a special item's type word ("date", "runningtotal").
// Values are what the report's body shows: a field's text with dates and
// times in the regional formats, a formula's result (with the report's
// showformulaerrors rule), a parameter's value, a special's value; numbers
// as the server writes them, without thousands separators; NULL as empty.
// An item with a display format shows in CSV as the report shows it, and
// keeps its typed cell in Excel with the format as the cell's own.
//
// The records are read as the server sends them and each row is written as
// soon as it is made, so an export of any length needs the memory of a few
// rows. Excel workbooks get a bold footer row after every run of a group,
// innermost first, with the group's value in its column and the group
// footer's summaries in the column of the item they summarise (or the free
// column nearest to them).
//
// Contract:
// - One export per call, on the calling thread. The table store must be
//   open on the report's database with its dictionary loaded, as for a
//   report run (TPrintEngine); while the export runs the store's connection
//   serves nothing else. The report is only read.
// - The output is written under a temporary name in the target's folder and
//   renamed over the target at the end: on any failure, and when cancelled,
//   nothing is left under the target's name (an existing file stays).
// - Failures are values: the preconditions of a run (804, 805, 801, 820,
//   306), the query builder's errors, 919 with the server's message when the
//   statement fails or the connection is lost mid-way, a formula's error
//   (unless showformulaerrors), 910 when the file cannot be written, 818 when
//   cancelled. A cancelled or failed export stops reading at once; the
//   store's connection is then closed rather than drained.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/CancelFlag.h"
#include "base/Status.h"
#include "model/DisplayFormat.h"
#include "model/ReportVocabulary.h"

namespace orv {

class TTableStore;
class TWrenReport;

// One column of an export.
struct TExportColumn {
  enum TKind { kGroupField, kData, kFormula, kParameter, kSpecial };
  TKind kind = kData;
  std::string caption;
  // kGroupField, kData: the field.
  std::string table, field;
  // kFormula, kParameter: the definition's name; kSpecial: the type word.
  std::string name;
  int group = -1;          // kGroupField: the group's level, 0 outermost
  double widthPixels = 0;  // the item's width; 0 when it has none
  double xPixels = 0;      // the item's x position
  TDisplayFormat format;   // kData, kFormula, kParameter: the item's
};

// The columns of the report's export, in their order.
[[nodiscard]] std::vector<TExportColumn> ExportColumns(const TWrenReport& report);

struct TExportOptions {
  // Stops the export when set (818); looked at every kCancelCheckInterval
  // records. Must outlive the call.
  const TCancelFlag* cancel = nullptr;
  // Called every kCancelCheckInterval records read, with the count read
  // so far, on the exporting thread (a progress display).
  std::function<void(long long recordsRead)> progress;
};

struct TExportStats {
  long long recordsRead = 0;      // records of the query, accepted or not
  long long records = 0;          // records that passed the criteria: the rows
  std::int64_t elapsedTicks = 0;  // TPrintEngine::TicksPerSecond per second
};

// Exports the report to outputPath as CSV (format kCsv) or an Excel
// workbook (any other).
[[nodiscard]] TStatus ExportReport(TWrenReport& report, TTableStore& store, TOutputFormat format,
                                   const std::string& outputPath,
                                   const TExportOptions& options = {},
                                   TExportStats* stats = nullptr);

}  // namespace orv
