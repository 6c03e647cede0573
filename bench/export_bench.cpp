// The CSV and Excel exports of a million rows, side by side with the MariaDB
// command-line client writing the same rows tab-separated:
//
//   export_bench [repetitions]
//
// Connects as root to 127.0.0.1 on ORVANDEL_TESTDB_PORT (the private test
// server, scripts/test-db), creates the table bench.export_rows (1,000,000
// rows: an integer, two texts with accents and Windows-1252 characters, some
// with commas and quotes, a decimal and a date) once, and measures
//   client  mariadb --batch -e "<the export's statement>" > file
//   csv     ExportReport to CSV (target: at most 1.5 times the client)
//   xlsx    ExportReport to Excel (target: at most 4 times the client)
//   library libxlsxwriter alone writing cells of the same kinds and sizes
//           from memory in the same mode, without a database: the floor of
//           any export through it
// Each measurement runs in a process of its own. For the exports that child
// connects, loads the dictionary, resets its peak resident size
// (/proc/self/clear_refs "5"), exports, and reports VmHWM; "export MB" is
// VmHWM less the resident size just before the export, the memory the export
// itself needed above the idle process (target: at most 64 MiB). The wall
// time is the median of the repetitions (default 3).
#include <mysql.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/XlsxAlone.h"
#include "db/DBAccess.h"
#include "db/TableStore.h"
#include "engine/ReportExport.h"
#include "engine/ReportRun.h"
#include "model/WrenReport.h"

namespace orv {
namespace {

constexpr const char* kDatabase = "bench";
constexpr const char* kTable = "export_rows";
constexpr long long kRows = 1000000;
constexpr double kCsvTarget = 1.5;
constexpr double kXlsxTarget = 4.0;
constexpr double kMemoryTargetMb = 64;

using bench::Count;
using bench::Die;
using bench::Execute;
using bench::FileBytes;
using bench::kHost;
using bench::kPassword;
using bench::kUser;
using bench::TestDbPort;

void CreateDataSet() {
  TDBConnection connection;
  bench::Connect(connection, TestDbPort());
  Execute(connection, "CREATE DATABASE IF NOT EXISTS bench CHARACTER SET latin1");
  Execute(connection,
          "CREATE TABLE IF NOT EXISTS bench.export_rows (id INT NOT NULL PRIMARY KEY, name "
          "VARCHAR(60) NOT NULL, city VARCHAR(40) NULL, amount DECIMAL(10,2) NOT NULL, day DATE "
          "NOT NULL) ENGINE=InnoDB CHARACTER SET latin1");
  if (Count(connection, "bench.export_rows") == kRows) return;
  std::fprintf(stderr, "export_bench: generating %lld rows\n", kRows);
  Execute(connection, "DELETE FROM bench.export_rows");
  Execute(connection, "SET SESSION max_recursive_iterations = 2000000");
  // Every seventh name has a comma and quotes, every fifth city an accent or
  // a Windows-1252 character, every eleventh none at all.
  std::string insert =
      "INSERT INTO bench.export_rows WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM "
      "s WHERE n < ";
  insert += std::to_string(kRows);
  insert +=
      ") SELECT n, IF(n % 7 = 0, CONCAT('Smith, \"J', n % 1000, '\"'), CONCAT('Customer ', "
      "LPAD(n % 50000, 5, '0'))), IF(n % 11 = 0, NULL, ELT(1 + n % 5, 'Z\xC3\xBC"
      "rich', 'K\xC3\xB8"
      "benhavn', 'S\xC3\xA3"
      "o Paulo', 'Lyon \xE2\x82\xAC', 'Oslo')), ROUND((n * 37 % 99500) / 100, 2), "
      "DATE('2020-01-01') + INTERVAL (n % 2000) DAY FROM s";
  Execute(connection, insert);
}

// The export's report: every column of the table, in id order.
std::unique_ptr<TWrenReport> MakeReport() {
  auto report = std::make_unique<TWrenReport>();
  report->database = kDatabase;
  report->name = "Export rows";
  report->Loaded = true;
  report->tables.Add().tablename = kTable;
  report->SortField = std::string(kTable) + ".id";
  int x = 0;
  for (const char* field : {"id", "name", "city", "amount", "day"}) {
    TWRDataField& item = report->body.datafields.Add();
    item.ItemName = "bodyfield" + std::to_string(report->body.datafields.Count());
    item.table = kTable;
    item.name = field;
    item.xpos = std::to_string(x += 100);
    item.width = "90";
  }
  return report;
}

bool OpenStore(TTableStore& store) { return bench::OpenStore(store, TestDbPort(), kDatabase); }

std::string StatementOfTheExport() {
  TTableStore store;
  if (!OpenStore(store)) Die("cannot open the bench database");
  auto report = MakeReport();
  TReportRun run(store, "/tmp/", *report);
  std::string sql = run.BuildQuery();
  if (sql.empty()) Die("no statement: " + std::to_string(run.ErrorCode()));
  return sql;
}

// ---- One measurement in a child process -------------------------------------------

struct TMeasure {
  double seconds = 0;
  long peakKb = 0;  // VmHWM
  long runKb = 0;   // VmHWM less the resident size before the export
  long long bytes = 0;
  long long rows = 0;
  bool ok = false;
};

long StatusKb(const char* key) { return bench::StatusKb("self", key); }

// The command-line client, its output sent to a file; the password in its
// environment, not on its command line.
TMeasure Client(const std::string& sql, const std::string& path) {
  TMeasure m;
  const std::string port = std::to_string(TestDbPort());
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) Die("fork");
  if (pid == 0) {
    std::FILE* out = std::freopen(path.c_str(), "w", stdout);
    if (!out) _exit(127);
    setenv("MYSQL_PWD", kPassword, 1);
    execlp("mariadb", "mariadb", "--no-defaults", "--batch", "--protocol=TCP", "-h", kHost, "-P",
           port.c_str(), "-u", kUser, kDatabase, "-e", sql.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  m.bytes = FileBytes(path);
  m.rows = kRows;
  return m;
}

TMeasure Export(TOutputFormat format, const std::string& path) {
  TMeasure m;
  TTableStore store;
  if (!OpenStore(store)) Die("cannot open the bench database");
  auto report = MakeReport();
  bench::ResetPeak("self");
  const long before = StatusKb("VmRSS:");
  const auto start = std::chrono::steady_clock::now();
  TExportStats stats;
  const TStatus status = ExportReport(*report, store, format, path, {}, &stats);
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peakKb = StatusKb("VmHWM:");
  m.runKb = m.peakKb - before;
  m.ok = status.ok() && stats.records == kRows;
  if (!status.ok())
    std::fprintf(stderr, "export_bench: export failed: %d %s\n", status.code(),
                 status.detail().c_str());
  m.rows = stats.records;
  m.bytes = FileBytes(path);
  return m;
}

// The same cells straight into libxlsxwriter, in constant-memory mode.
TMeasure LibraryAlone(const std::string& path) {
  TMeasure m;
  const char* const header[] = {"id", "name", "city", "amount", "day"};
  const char* const cities[] = {"Z\xC3\xBCrich",
                                "K\xC3\xB8"
                                "benhavn",
                                "S\xC3\xA3o Paulo", "Lyon \xE2\x82\xAC", "Oslo"};
  char name[64];
  m.seconds = bench::XlsxAlone(
      path, kRows, header, 5, [&](lxw_worksheet* sheet, lxw_row_t row, const auto& formats) {
        worksheet_write_number(sheet, row, 0, row, formats.whole);
        std::snprintf(name, sizeof name, "Customer %05u", row % 50000);
        worksheet_write_string(sheet, row, 1, name, nullptr);
        if (row % 11 != 0) worksheet_write_string(sheet, row, 2, cities[row % 5], nullptr);
        worksheet_write_number(sheet, row, 3, (row * 37 % 99500) / 100.0, formats.cents);
        worksheet_write_number(sheet, row, 4, 43831 + row % 2000, formats.date);
      });
  m.ok = m.seconds >= 0;
  m.rows = kRows;
  m.bytes = FileBytes(path);
  return m;
}

void PrintRow(const char* name, const TMeasure& m, const TMeasure* client, double target) {
  std::printf("%-7s %8.3f %10.0f %8.1f", name, m.seconds, static_cast<double>(m.rows) / m.seconds,
              static_cast<double>(m.bytes) / 1048576.0);
  if (client) {
    const double ratio = m.seconds / client->seconds;
    std::printf(" %7.2fx <= %.1fx %-4s", ratio, target, ratio <= target ? "ok" : "MISS");
  }
  if (m.peakKb > 0) {
    const double exportMb = m.runKb / 1024.0;
    std::printf(" %8.1f %9.1f <= %.0f %-4s", m.peakKb / 1024.0, exportMb, kMemoryTargetMb,
                exportMb <= kMemoryTargetMb ? "ok" : "MISS");
  }
  std::printf("%s\n", m.ok ? "" : "  (failed)");
}

}  // namespace
}  // namespace orv

int main(int argc, char** argv) {
  using namespace orv;
  bench::ProgramName() = "export_bench";
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  CreateDataSet();
  mysql_library_init(0, nullptr, nullptr);
  const std::string sql = StatementOfTheExport();
  const std::string folder = "/tmp/orv-export-bench-" + std::to_string(getpid()) + "/";
  std::filesystem::create_directories(folder);

  // Warms the server's buffers.
  bench::InChild<TMeasure>([&] { return Client(sql, folder + "client.tsv"); });
  const TMeasure client =
      bench::MedianRun<TMeasure>(repetitions, [&] { return Client(sql, folder + "client.tsv"); });
  const TMeasure csv = bench::MedianRun<TMeasure>(
      repetitions, [&] { return Export(TOutputFormat::kCsv, folder + "export.csv"); });
  const TMeasure xlsx = bench::MedianRun<TMeasure>(
      repetitions, [&] { return Export(TOutputFormat::kXlsx, folder + "export.xlsx"); });
  const TMeasure library = bench::MedianRun<TMeasure>(
      repetitions, [&] { return LibraryAlone(folder + "library.xlsx"); });

  std::printf("bench.export_rows: %lld rows of 5 columns; median of %d\n", kRows, repetitions);
  std::printf("%-7s %8s %10s %8s %8s %8s %4s %8s %9s %8s\n", "run", "wall s", "rows/s", "file MB",
              "ratio", "target", "", "peak MB", "export MB", "target");
  PrintRow("client", client, nullptr, 0);
  PrintRow("csv", csv, &client, kCsvTarget);
  PrintRow("xlsx", xlsx, &client, kXlsxTarget);
  PrintRow("library", library, &client, kXlsxTarget);
  std::printf("xlsx/library %.2fx: the export's own share of the Excel time\n",
              xlsx.seconds / library.seconds);

  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return client.ok && csv.ok && xlsx.ok && library.ok ? 0 : 1;
}
