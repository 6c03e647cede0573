// libxlsxwriter alone, in the constant-memory mode the Excel export uses,
// writing cells from memory without a database: the floor of any export
// through it, printed beside the export's own figure.
#pragma once

#include <xlsxwriter.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace orv::bench {

// The number formats the export gives its columns.
struct TXlsxFormats {
  lxw_format* whole = nullptr;  // "0"
  lxw_format* cents = nullptr;  // "0.00"
  lxw_format* date = nullptr;   // the regional short date
};

// Writes a header row and rows 1..rows through writeRow(sheet, row, formats);
// the seconds it took, or a negative value when the workbook failed.
template <class F>
double XlsxAlone(const std::string& path, long long rows, const char* const* header, int columns,
                 F writeRow) {
  const auto start = std::chrono::steady_clock::now();
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  std::string tmpdir = std::filesystem::path(path).parent_path().string();
  options.tmpdir = tmpdir.data();
  lxw_workbook* workbook = workbook_new_opt(path.c_str(), &options);
  if (!workbook) return -1;
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Export rows");
  TXlsxFormats formats;
  formats.whole = workbook_add_format(workbook);
  format_set_num_format(formats.whole, "0");
  formats.cents = workbook_add_format(workbook);
  format_set_num_format(formats.cents, "0.00");
  formats.date = workbook_add_format(workbook);
  format_set_num_format(formats.date, "dd/mm/yyyy");
  lxw_format* bold = workbook_add_format(workbook);
  format_set_bold(bold);
  for (int column = 0; column < columns; ++column)
    worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(column), header[column], bold);
  for (long long row = 1; row <= rows; ++row) writeRow(sheet, static_cast<lxw_row_t>(row), formats);
  if (workbook_close(workbook) != LXW_NO_ERROR) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace orv::bench
