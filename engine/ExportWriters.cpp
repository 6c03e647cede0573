/*
 * Writes report rows as CSV or as an Excel workbook, each through a TAtomicOutputFile that is
 * committed only in Finish. The CSV writer gathers lines in a buffer and writes it out when it is
 * large enough; the Excel writer hands each cell to libxlsxwriter, which writes to the temporary
 * path by name. In both, an error goes through Failed, which discards the file and keeps the
 * status, and the later calls return that status instead of writing. The free functions at the end
 * hold the quoting, naming, width and date rules the writers apply.
 */
#include "engine/ExportWriters.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "base/AtomicFile.h"
#include "base/ErrorCodes.h"
#include "base/TextEncoding.h"

namespace orv {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kCrLf = "\r\n";
// Output is handed to the system in pieces of about this size.
constexpr size_t kCsvBufferSize = 256 * 1024;
// Excel's limits: characters in a cell, rows in a sheet, characters in a
// sheet name.
constexpr size_t kMaxCellCharacters = 32767;
constexpr lxw_row_t kMaxRows = LXW_ROW_MAX;
constexpr size_t kMaxSheetNameCharacters = 31;

TStatus SaveError(const std::string& path, std::string_view message) {
  return {kErrSave, path + ": " + std::string(message)};
}

// The error is an errno value, as strerror expects.
TStatus SystemError(const std::string& path, int error) {
  return SaveError(path, std::strerror(error));
}

// ---- CSV -----------------------------------------------------------------------

class TCsvWriter final : public TExportWriter {
 public:
  TCsvWriter(std::string path, bool formulaPrefix)
      : file_(std::move(path)), formulaPrefix_(formulaPrefix) {}

  TStatus Open() override {
    if (const int rc = file_.Open(); rc != 0) return Failed(SystemError(file_.Path(), rc));
    return {};
  }

  TStatus Begin(const std::vector<TExportColumnFormat>& columns) override {
    if (!status_.ok()) return status_;
    columns_ = columns.size();
    // The extra 64 KiB leaves room for the row that crosses the flush threshold, so the buffer
    // seldom has to grow. Assigning the byte-order mark afterwards keeps the reserved capacity.
    buffer_.reserve(kCsvBufferSize + 64 * 1024);
    buffer_ = kByteOrderMark;
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) buffer_ += ',';
      AppendText(columns[i].caption);
    }
    buffer_ += kCrLf;
    return Flush(false);
  }

  TStatus Row(std::span<const TExportCell> cells) override {
    if (!status_.ok()) return status_;
    // Goes by the columns, not the cells, so each line has as many fields as the header: with
    // three columns, a row of the single cell "a" gives "a,,". Surplus cells are ignored.
    for (size_t i = 0; i < columns_; ++i) {
      if (i > 0) buffer_ += ',';
      if (i >= cells.size() || cells[i].kind == TExportCell::kEmpty) continue;
      // Only text may get the apostrophe: the number -5 stays -5, while the text "-5" becomes
      // "'-5" when the prefix is on.
      if (cells[i].kind == TExportCell::kText)
        AppendText(cells[i].text);
      else
        AppendCsvField(buffer_, cells[i].text);
    }
    buffer_ += kCrLf;
    return Flush(false);
  }

  // Writes nothing, but still reports an earlier failure.
  TStatus FooterRow(std::span<const TExportCell>) override { return status_; }

  TStatus Finish() override {
    // The rest of the buffer must reach the file before the commit gives it the target's name.
    if (const TStatus flushed = Flush(true); !flushed.ok()) return flushed;
    if (const int rc = file_.Commit(); rc != 0) return Failed(SystemError(file_.Path(), rc));
    return {};
  }

 private:
  // Captions and text cells: what a spreadsheet would run is not a formula.
  void AppendText(std::string_view text) {
    if (formulaPrefix_)
      AppendCsvField(buffer_, CsvSafeText(text));
    else
      AppendCsvField(buffer_, text);
  }
  TStatus Flush(bool all) {
    if (!status_.ok()) return status_;
    // Below the threshold the rows simply wait in the buffer; Finish passes true to force out the
    // last piece.
    if (!all && buffer_.size() < kCsvBufferSize) return {};
    if (const int rc = file_.Write(buffer_); rc != 0) return Failed(SystemError(file_.Path(), rc));
    buffer_.clear();
    return {};
  }
  // Keeping the status is what makes later calls fail: each one that writes looks at status_
  // first.
  TStatus Failed(TStatus status) {
    file_.Discard();
    status_ = status;
    return status;
  }

  TAtomicOutputFile file_;
  bool formulaPrefix_;
  size_t columns_ = 0;
  std::string buffer_;
  TStatus status_;
};

// ---- Excel -----------------------------------------------------------------------

class TXlsxWriter final : public TExportWriter {
 public:
  TXlsxWriter(std::string path, std::string_view sheetName)
      : file_(std::move(path)), sheetName_(ExcelSheetName(sheetName)) {}

  // Runs before the members are destroyed, so an unfinished workbook is freed while file_ and
  // tmpdir_ still exist.
  ~TXlsxWriter() override { Drop(); }

  TStatus Open() override {
    if (const int rc = file_.Open(); rc != 0) return Failed(SystemError(file_.Path(), rc));
    // The library keeps each sheet's rows in a temporary file of its own
    // until the workbook is closed: beside the target, on its file system.
    const size_t slash = file_.Path().rfind('/');
    // For "out/a.xlsx" this is "out", for "a.xlsx" it is ".".
    tmpdir_ = slash == std::string::npos ? "." : file_.Path().substr(0, slash);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    // The library takes a plain pointer, so the text is kept in a member rather than in a local
    // that would end with this call.
    options.tmpdir = tmpdir_.data();
    workbook_ = workbook_new_opt(file_.TempPath().c_str(), &options);
    if (!workbook_) return Failed(SaveError(file_.Path(), "cannot create the workbook"));
    // Formats belong to the workbook and are freed with it, so nothing here frees them one by one.
    header_ = workbook_add_format(workbook_);
    format_set_bold(header_);
    return {};
  }

  TStatus Begin(const std::vector<TExportColumnFormat>& columns) override {
    if (!status_.ok()) return status_;
    columns_ = columns;
    return NewSheet();
  }

  TStatus Row(std::span<const TExportCell> cells) override { return WriteRow(cells, false); }

  TStatus FooterRow(std::span<const TExportCell> cells) override { return WriteRow(cells, true); }

  TStatus Finish() override {
    if (!status_.ok()) return status_;
    // The last sheet gets its filter here; earlier ones got theirs when NewSheet left them.
    FilterSheet();
    const lxw_error closed = workbook_close(workbook_);
    // workbook_close frees the workbook even when it fails, so the pointer is cleared before
    // Failed can call Drop and free it again.
    workbook_ = nullptr;
    if (closed != LXW_NO_ERROR) return Failed(SaveError(file_.Path(), lxw_strerror(closed)));
    if (const int rc = file_.Commit(); rc != 0) return Failed(SystemError(file_.Path(), rc));
    return {};
  }

 private:
  // A workbook that is not finished is freed without being written (closing
  // it would pack every row written so far).
  void Drop() {
    if (workbook_) lxw_workbook_free(workbook_);
    workbook_ = nullptr;
  }

  // The workbook goes first, then the temporary file it was to be written to.
  TStatus Failed(TStatus status) {
    Drop();
    file_.Discard();
    status_ = status;
    return status;
  }

  // A sheet with the header row, frozen, and the column widths. Rows beyond
  // one sheet's limit go on to another, "name (2)" and so on.
  TStatus NewSheet() {
    // Finishes the sheet being left, so it must run while sheet_ and row_ still describe that one.
    // On the first call there is no sheet and it does nothing.
    FilterSheet();
    ++sheets_;
    std::string name = sheetName_;
    if (sheets_ > 1) {
      const std::string suffix = " (" + std::to_string(sheets_) + ")";
      // The name is shortened to make room for the suffix: for sheet 2, " (2)" takes 4 of the 31
      // characters, leaving 27 for the name.
      name = std::string(LeftCharacters(name, kMaxSheetNameCharacters - suffix.size())) + suffix;
    }
    sheet_ = workbook_add_worksheet(workbook_, name.c_str());
    if (!sheet_) return Failed(SaveError(file_.Path(), "cannot add the worksheet " + name));
    // Before any row: in constant-memory mode a row is final once written.
    worksheet_freeze_panes(sheet_, 1, 0);
    for (size_t i = 0; i < columns_.size(); ++i) {
      const lxw_col_t col = static_cast<lxw_col_t>(i);
      if (columns_[i].widthPixels > 0)
        worksheet_set_column(sheet_, col, col, ExcelColumnWidth(columns_[i].widthPixels), nullptr);
      text_.clear();
      AppendText(columns_[i].caption);
      if (TStatus written = Checked(worksheet_write_string(sheet_, 0, col, text_.c_str(), header_));
          !written.ok())
        return written;
    }
    // Row 0 holds the captions, so records start at 1.
    row_ = 1;
    return {};
  }

  // The autofilter over the header and the rows of the current sheet.
  void FilterSheet() {
    // row_ is the next free row, so the last one used is row_ - 1: after records in rows 1 to 5,
    // row_ is 6 and the range ends at 5. With no records it covers the header alone.
    if (sheet_ && !columns_.empty())
      worksheet_autofilter(sheet_, 0, 0, row_ > 1 ? row_ - 1 : 0,
                           static_cast<lxw_col_t>(columns_.size() - 1));
  }

  TStatus WriteRow(std::span<const TExportCell> cells, bool bold) {
    if (!status_.ok()) return status_;
    // Rows count from 0 and the header takes one, so a full sheet holds 1,048,575 records before
    // the next sheet is added.
    if (row_ >= kMaxRows) {
      if (const TStatus added = NewSheet(); !added.ok()) return added;
    }
    // Surplus cells have no column format to look up and are left out; missing ones stay blank.
    const size_t count = std::min(cells.size(), columns_.size());
    for (size_t i = 0; i < count; ++i) {
      if (const TStatus written = WriteCell(static_cast<lxw_col_t>(i), cells[i], bold);
          !written.ok())
        return written;
    }
    ++row_;
    return {};
  }

  TStatus WriteCell(lxw_col_t col, const TExportCell& cell, bool bold) {
    lxw_error e = LXW_NO_ERROR;
    double serial = 0;
    // A break means the value cannot be stored as its kind and goes on to the text branch below; a
    // return ends the cell. A NaN number or a date before 1900 is thus written as the report's own
    // text.
    switch (cell.kind) {
      case TExportCell::kEmpty:
        return {};
      case TExportCell::kNumber:
        if (!std::isfinite(cell.value)) break;
        e = worksheet_write_number(sheet_, row_, col, cell.value, NumberFormat(col, cell, bold));
        return Checked(e);
      case TExportCell::kDate:
      case TExportCell::kDateTime:
        if (!ExcelSerial(cell.value, serial)) break;
        e = worksheet_write_number(sheet_, row_, col, serial, DateFormat(col, cell.kind, bold));
        return Checked(e);
      // Skips ExcelSerial, which refuses values below 2: a time is a fraction of a day, so 0.5 is
      // stored as it is and shows 12:00:00. The negated comparison sends NaN to the text branch
      // along with negative values.
      case TExportCell::kTime:
        // A time of day, or a duration of more than a day.
        if (!(cell.value >= 0) || !std::isfinite(cell.value)) break;
        e = worksheet_write_number(sheet_, row_, col, cell.value, DateFormat(col, cell.kind, bold));
        return Checked(e);
      case TExportCell::kText:
        break;
    }
    // Texts, and values a cell of their kind cannot hold, as the report
    // shows them.
    if (cell.text.empty()) return {};
    text_.clear();
    AppendText(cell.text);
    e = worksheet_write_string(sheet_, row_, col, text_.c_str(), bold ? header_ : nullptr);
    return Checked(e);
  }

  // Any error of the library is final for the whole export, not just for the cell.
  TStatus Checked(lxw_error e) {
    if (e == LXW_NO_ERROR) return {};
    return Failed(SaveError(file_.Path(), lxw_strerror(e)));
  }

  // The text made well-formed in text_, cut to the characters a cell holds;
  // the library needs it without NUL characters.
  void AppendText(std::string_view text) {
    // Cut first, then ended at the first NUL, since the library reads a C string: "ab", NUL, "cd"
    // leaves "ab". The result is appended, so callers clear text_ beforehand.
    text = LeftCharacters(text, kMaxCellCharacters);
    const size_t nul = text.find('\0');
    AppendValidUtf8(text_, nul == std::string_view::npos ? text : text.substr(0, nul));
  }

  lxw_format* Format(const std::string& numberFormat, bool bold) {
    // A new map entry is null and gets its format on first use. Sharing one format per code and
    // weight matters because each workbook_add_format call adds another to the workbook.
    auto& format = formats_[{numberFormat, bold}];
    if (!format) {
      format = workbook_add_format(workbook_);
      if (!numberFormat.empty()) format_set_num_format(format, numberFormat.c_str());
      if (bold) format_set_bold(format);
    }
    return format;
  }

  lxw_format* NumberFormat(lxw_col_t col, const TExportCell& cell, bool bold) {
    // The column's format code counts only for cells that leave the decimals to the column. A cell
    // with 2 decimals of its own gets "0.00" even if the column has a code.
    if (cell.decimals == TExportCell::kColumnDecimals && !columns_[col].numberFormat.empty())
      return Format(columns_[col].numberFormat, bold);
    const int decimals =
        cell.decimals == TExportCell::kColumnDecimals ? columns_[col].decimals : cell.decimals;
    // General numbers need no format of their own; in a footer the header's bold one serves.
    if (decimals < 0) return bold ? header_ : nullptr;
    return Format(ExcelNumberFormat(decimals), bold);
  }

  lxw_format* DateFormat(lxw_col_t col, TExportCell::TKind kind, bool bold) {
    // The column's own code wins for dates, times and date-times alike.
    if (!columns_[col].dateFormat.empty()) return Format(columns_[col].dateFormat, bold);
    // The regional formats: dd/mm/yyyy and hh:nn:ss.
    const char* format = kind == TExportCell::kDate   ? "dd/mm/yyyy"
                         : kind == TExportCell::kTime ? "hh:mm:ss"
                                                      : "dd/mm/yyyy hh:mm:ss";
    return Format(format, bold);
  }

  TAtomicOutputFile file_;
  std::string sheetName_;
  std::string tmpdir_;
  std::vector<TExportColumnFormat> columns_;
  // Owned until it is closed or dropped. The sheet and format pointers below are parts of it and
  // must not be used after that.
  lxw_workbook* workbook_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
  lxw_format* header_ = nullptr;  // bold
  std::map<std::pair<std::string, bool>, lxw_format*> formats_;
  int sheets_ = 0;
  // The next row to write in the current sheet, counted from 0.
  lxw_row_t row_ = 0;
  // Scratch space for the string being written, reused from cell to cell to spare allocations.
  std::string text_;
  TStatus status_;
};

}  // namespace

std::unique_ptr<TExportWriter> NewCsvWriter(std::string path, bool formulaPrefix) {
  return std::make_unique<TCsvWriter>(std::move(path), formulaPrefix);
}

std::unique_ptr<TExportWriter> NewXlsxWriter(std::string path, std::string_view sheetName) {
  return std::make_unique<TXlsxWriter>(std::move(path), sheetName);
}

// ---- Rules ---------------------------------------------------------------------------

void AppendCsvField(std::string& out, std::string_view text) {
  if (text.find_first_of("\",\r\n") == std::string_view::npos) {
    AppendValidUtf8(out, text);
    return;
  }
  out += '"';
  // Each round copies up to and including a quote, then adds its double, so a"b comes out as
  // "a""b". Cutting at an ASCII quote never splits a well-formed UTF-8 sequence.
  for (size_t quote; (quote = text.find('"')) != std::string_view::npos;) {
    AppendValidUtf8(out, text.substr(0, quote + 1));
    out += '"';
    text.remove_prefix(quote + 1);
  }
  AppendValidUtf8(out, text);
  out += '"';
}

// Applied before quoting, so the apostrophe ends up inside the quotes: =A1,B1 becomes "'=A1,B1".
std::string CsvSafeText(std::string_view text) {
  if (text.empty() || std::string_view("=+-@\t\r").find(text.front()) == std::string_view::npos)
    return std::string(text);
  return std::string("'").append(text);
}

std::string ExcelSheetName(std::string_view reportName) {
  // Cut before the replacements, so an apostrophe that the cut leaves at the end is caught too.
  // Each replacement swaps one ASCII byte for another and keeps the length: "Q1/Q2" becomes
  // "Q1_Q2".
  std::string name = ValidUtf8(LeftCharacters(reportName, kMaxSheetNameCharacters));
  constexpr std::string_view kForbidden = "[]:*?/\\";
  for (char& c : name) {
    // Control characters have no place on a sheet's tab either.
    if (kForbidden.find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20)
      c = '_';
  }
  if (!name.empty() && name.front() == '\'') name.front() = '_';
  if (!name.empty() && name.back() == '\'') name.back() = '_';
  if (name.empty()) name = "Report";
  return name;
}

double ExcelColumnWidth(double pixels) {
  // The negated test also turns NaN into 0.
  if (!(pixels > 0)) return 0;
  // Narrow columns have no padding to take off.
  const double width = pixels <= 12 ? pixels / 12 : (pixels - 5) / 7;
  // 75 pixels give (75 - 5) / 7 = 10 and 6 pixels give 0.5; both formulas meet at 12 pixels with
  // 1. The result is capped at 255 and rounded to two decimals.
  return std::round(std::min(width, 255.0) * 100) / 100;
}

bool ExcelSerial(TDateTime value, double& serial) {
  // Day 2 is 1 January 1900, Excel's day 1. 28 February 1900 is 60 here and 59 in Excel, while
  // from 1 March, day 61, both agree. On false, serial is left untouched.
  if (!std::isfinite(value) || value < 2) return false;
  // Excel counts a 29 February 1900 that never was.
  serial = value < 61 ? value - 1 : value;
  return true;
}

std::string ExcelNumberFormat(int decimals) {
  if (decimals < 0) return "General";
  std::string format = "0";
  // At most 30 decimals are written, however many are asked for.
  if (decimals > 0) format += '.' + std::string(static_cast<size_t>(std::min(decimals, 30)), '0');
  return format;
}

}  // namespace orv
