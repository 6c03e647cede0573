// The two file formats of a report export, behind one writer interface that
// the export run (ReportExport) feeds row by row: CSV (RFC 4180, UTF-8 with
// a byte-order mark) and Excel (an .xlsx workbook written by libxlsxwriter
// in its constant-memory mode). Both write to a temporary file beside the
// target and rename it over the target in Finish, so a failed or cancelled
// export leaves nothing under the target's name.
//
// Contract:
// - Texts arrive in UTF-8, as the connection gives them, and leave as
//   well-formed UTF-8 (an ill-formed sequence as U+FFFD).
// - Calls come in the order Open, Begin, Row or FooterRow any number of
//   times, Finish; a writer destroyed without a successful Finish removes its
//   temporary file. Every call after a failure fails again.
// - Rows are written as they come: neither writer keeps more than a buffer
//   of output in memory. The Excel writer therefore writes every row in
//   order and every text inline in its cell (no shared-string table), as
//   libxlsxwriter's constant-memory mode does.
// - Failures are values: 910 ("OS Error during save") with the target and
//   the system's or the library's message as detail.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/RegionalFormats.h"
#include "base/Status.h"

namespace orv {

// One cell of an exported row.
struct TExportCell {
  enum TKind : std::uint8_t { kEmpty, kText, kNumber, kDate, kTime, kDateTime };
  // The column's own number format (its decimals).
  static constexpr int kColumnDecimals = -2;
  // A number written with as many decimals as it has.
  static constexpr int kGeneral = -1;

  TKind kind = kEmpty;
  // The value as the report shows it (UTF-8): what CSV writes, and what
  // Excel writes for a text or for a value it cannot hold as typed.
  std::string_view text;
  // kNumber: the number; kDate, kTime, kDateTime: the date-time value.
  double value = 0;
  // kNumber: decimals of its format; kColumnDecimals for the column's.
  int decimals = kColumnDecimals;
};

struct TExportColumnFormat {
  std::string caption;     // UTF-8
  double widthPixels = 0;  // 0: the spreadsheet's default width
  int decimals = TExportCell::kGeneral;
  // Excel's format codes for the column's numbers and dates when the item
  // has a display format; "" for the decimals' and the regional ones.
  std::string numberFormat, dateFormat;
};

class TExportWriter {
 public:
  virtual ~TExportWriter() = default;
  // Creates the temporary file, before anything is read for it.
  [[nodiscard]] virtual TStatus Open() = 0;
  // The header row of captions.
  [[nodiscard]] virtual TStatus Begin(const std::vector<TExportColumnFormat>& columns) = 0;
  // One record; cells match the columns (missing cells are empty).
  [[nodiscard]] virtual TStatus Row(std::span<const TExportCell> cells) = 0;
  // A group's footer with its summaries, bold; CSV has no such rows.
  [[nodiscard]] virtual TStatus FooterRow(std::span<const TExportCell> cells) = 0;
  // Completes the file and puts it under the target's name.
  [[nodiscard]] virtual TStatus Finish() = 0;
};

// formulaPrefix: text cells that a spreadsheet would take for a formula
// get a leading "'" (CsvSafeText).
[[nodiscard]] std::unique_ptr<TExportWriter> NewCsvWriter(std::string path,
                                                          bool formulaPrefix = true);
// sheetName: the report's name, made a valid sheet name.
[[nodiscard]] std::unique_ptr<TExportWriter> NewXlsxWriter(std::string path,
                                                           std::string_view sheetName);

// ---- The formats' rules, for the writers and their tests ----------------------

// Appends one CSV field: text in well-formed UTF-8, between double quotes with
// its double quotes doubled when it holds a double quote, a comma, a CR or
// an LF, and as it is otherwise.
void AppendCsvField(std::string& out, std::string_view text);

// A text cell as CSV writes it: one that begins with "=", "+", "-", "@", a
// tab or a carriage return, which a spreadsheet opening the file would take
// for a formula to run, gets a leading "'" (as OWASP advises against CSV
// injection); any other text is returned as it is. Numbers and dates are
// never text cells, so they keep their signs.
[[nodiscard]] std::string CsvSafeText(std::string_view text);

// A worksheet name from a report name, in well-formed UTF-8: the characters
// Excel forbids ([ ] : * ? / \) become "_", and so does an apostrophe at
// either end; cut to Excel's 31 characters; "Report" for an empty name.
[[nodiscard]] std::string ExcelSheetName(std::string_view reportName);

// A column width in Excel's units (the width of "0" in the default font,
// 7 pixels, with 5 pixels of padding) from a width in pixels.
[[nodiscard]] double ExcelColumnWidth(double pixels);

// The Excel day number of a date-time value (days since 1899-12-30 like
// TDateTime, but with Excel's 29 February 1900 counted below 1 March 1900).
// False for values before 1 January 1900, which Excel cannot show as dates.
[[nodiscard]] bool ExcelSerial(TDateTime value, double& serial);

// The number format of a column with this many decimals: "0", "0.00" and so
// on (no thousands separators); "General" for kGeneral.
[[nodiscard]] std::string ExcelNumberFormat(int decimals);

}  // namespace orv
