// The report run over a generated data set, side by side with the floor: a
// plain Connector/C loop that runs the statement the query builder produces
// and touches every field of every row.
//
//   report_bench [repetitions [report]]      report: 1, 2, 3 or 4 (default all)
//
// Connects as root to 127.0.0.1 on ORVANDEL_TESTDB_PORT (the private test
// server, scripts/test-db), creates the database "bench" with bench_customers
// (2,000 rows) and bench_orders (200,000 rows) once, and measures
//   R1  a plain list: six data items, no formulas;
//   R2  R1 with record criteria, two formula items, one group level with a
//       count, a sum and a mean in the group footer and a grand total in the
//       report footer;
//   R3  R2 with a bar chart in the report footer fed per group;
//   R4  a running total: the formula sum({t.amount}) in the body of a list of
//       2,000, 8,000 and 32,000 rows (tables bench_run_N), with the matching
//       sum in the report footer. Its cost must grow with the rows, not with
//       their square: each ratio of 4 times the rows is held against x4.5.
// Each measurement runs in its own child process (fork), so the peak memory
// of one run is not mixed with another's: the child resets its peak resident
// size (/proc/self/clear_refs "5") after connecting and loading the
// dictionary, runs once, and reports VmHWM. "run MB" is VmHWM less the
// resident size just before the run, the memory the run itself needed. The
// wall time is the median of the repetitions (default 3).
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
#include "db/DBAccess.h"
#include "db/TableStore.h"
#include "engine/PrintEngine.h"
#include "engine/ReportRun.h"
#include "model/WrenReport.h"

namespace orv {
namespace {

constexpr const char* kDatabase = "bench";
constexpr int kOrders = 200000;
constexpr int kCustomers = 2000;
constexpr int kRunningRows[] = {2000, 8000, 32000};

using bench::Cat;
using bench::Count;
using bench::Die;
using bench::Execute;
using bench::kHost;
using bench::kPassword;
using bench::kUser;
using bench::TestDbPort;

// ---- The data set --------------------------------------------------------------

void CreateDataSet() {
  TDBConnection connection;
  bench::Connect(connection, TestDbPort());
  Execute(connection, "CREATE DATABASE IF NOT EXISTS bench CHARACTER SET latin1");
  Execute(connection,
          "CREATE TABLE IF NOT EXISTS bench.bench_customers (customer_id INT NOT NULL PRIMARY "
          "KEY, name VARCHAR(60) NOT NULL, city VARCHAR(40) NOT NULL, country VARCHAR(40) NOT "
          "NULL) ENGINE=InnoDB CHARACTER SET latin1");
  Execute(connection,
          "CREATE TABLE IF NOT EXISTS bench.bench_orders (order_id INT NOT NULL PRIMARY KEY, "
          "customer_id INT NOT NULL, order_date DATE NOT NULL, status VARCHAR(12) NOT NULL, "
          "quantity INT NOT NULL, amount DECIMAL(10,2) NOT NULL, KEY (customer_id)) "
          "ENGINE=InnoDB CHARACTER SET latin1");
  Execute(connection, "SET SESSION max_recursive_iterations = 1000000");
  if (Count(connection, "bench.bench_customers") != kCustomers) {
    std::fprintf(stderr, "report_bench: generating %d customers\n", kCustomers);
    Execute(connection, "DELETE FROM bench.bench_customers");
    Execute(connection,
            Cat("INSERT INTO bench.bench_customers WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL "
                "SELECT n + 1 FROM s WHERE n < ",
                std::to_string(kCustomers),
                ") SELECT n, CONCAT('Customer ', LPAD(n, 5, '0')), CONCAT('City ', n % 97), "
                "CONCAT('Country ', n % 23) FROM s"));
  }
  if (Count(connection, "bench.bench_orders") != kOrders) {
    std::fprintf(stderr, "report_bench: generating %d orders\n", kOrders);
    Execute(connection, "DELETE FROM bench.bench_orders");
    Execute(connection,
            Cat("INSERT INTO bench.bench_orders WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL "
                "SELECT n + 1 FROM s WHERE n < ",
                std::to_string(kOrders), ") SELECT n, (n * 7919) % ", std::to_string(kCustomers),
                " + 1, DATE('2024-01-01') + INTERVAL (n % 730) DAY, ELT(1 + n % 4, 'new', "
                "'paid', 'shipped', 'cancelled'), 1 + n % 9, ROUND(5 + (n * 37 % 99500) / 100, "
                "2) FROM s"));
  }
  for (const int rows : kRunningRows) {
    const std::string table = Cat("bench.bench_run_", std::to_string(rows));
    Execute(connection, Cat("CREATE TABLE IF NOT EXISTS ", table,
                            " (id INT NOT NULL PRIMARY KEY, amount DECIMAL(10,2) NOT NULL) "
                            "ENGINE=InnoDB CHARACTER SET latin1"));
    if (Count(connection, table) != rows) {
      Execute(connection, Cat("DELETE FROM ", table));
      Execute(connection, Cat("INSERT INTO ", table,
                              " SELECT order_id, amount FROM bench.bench_orders WHERE order_id <= ",
                              std::to_string(rows)));
    }
  }
}

// ---- The reports ---------------------------------------------------------------

// kind 1: the plain list, 2: grouped, 3: grouped with a chart.
std::unique_ptr<TWrenReport> MakeReport(int kind) {
  return bench::ListReport(kDatabase, "bench_orders", "bench_customers",
                           static_cast<bench::TListKind>(kind - 1));
}

std::unique_ptr<TWrenReport> MakeRunningReport(int rows) {
  return bench::RunningReport(kDatabase, Cat("bench_run_", std::to_string(rows)));
}

// ---- One measurement in a child process -------------------------------------------

struct TMeasure {
  double seconds = 0;
  long peakKb = 0;  // VmHWM
  long runKb = 0;   // VmHWM less the resident size before the run
  long long htmlBytes = 0;
  long long rows = 0;  // records accepted (report) or rows read (floor)
  int pages = 0;
  bool ok = false;
};

long StatusKb(const char* key) { return bench::StatusKb("self", key); }

void ResetPeak() { bench::ResetPeak("self"); }

bool OpenStore(TTableStore& store) { return bench::OpenStore(store, TestDbPort(), kDatabase); }

std::string StatementOf(int kind) {
  TTableStore store;
  if (!OpenStore(store)) Die("cannot open the bench database");
  auto report = MakeReport(kind);
  TReportRun run(store, "/tmp/", *report);
  std::string sql = run.BuildQuery();
  if (sql.empty()) Die(Cat("no statement: ", std::to_string(run.ErrorCode())));
  return sql;
}

// The floor: the same statement through the client library, every field of
// every row touched.
TMeasure Floor(const std::string& sql) {
  TMeasure m;
  MYSQL* mysql = mysql_init(nullptr);
  mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  unsigned tcp = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &tcp);
  if (!mysql_real_connect(mysql, kHost, kUser, kPassword, kDatabase,
                          static_cast<unsigned>(TestDbPort()), nullptr, 0))
    Die(std::string("floor connect: ") + mysql_error(mysql));
  ResetPeak();
  const long before = StatusKb("VmRSS:");
  const auto start = std::chrono::steady_clock::now();
  if (mysql_real_query(mysql, sql.data(), sql.size()) != 0) Die(mysql_error(mysql));
  MYSQL_RES* result = mysql_store_result(mysql);
  if (!result) Die(mysql_error(mysql));
  const unsigned fields = mysql_num_fields(result);
  unsigned long long touched = 0;
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    const unsigned long* lengths = mysql_fetch_lengths(result);
    for (unsigned i = 0; i < fields; ++i)
      if (row[i]) touched += lengths[i] + static_cast<unsigned char>(row[i][0]);
    ++m.rows;
  }
  mysql_free_result(result);
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peakKb = StatusKb("VmHWM:");
  m.runKb = m.peakKb - before;
  m.ok = touched > 0;
  mysql_close(mysql);
  return m;
}

// kind 1 to 3: R1 to R3; a negative kind: the running total over -kind rows.
TMeasure Report(int kind) {
  TMeasure m;
  TTableStore store;
  if (!OpenStore(store)) Die("cannot open the bench database");
  auto report = kind > 0 ? MakeReport(kind) : MakeRunningReport(-kind);
  const std::string folder = Cat("/tmp/orv-report-bench-", std::to_string(getpid()), "/");
  std::filesystem::create_directories(folder);
  std::string html, css;
  ResetPeak();
  const long before = StatusKb("VmRSS:");
  const auto start = std::chrono::steady_clock::now();
  {
    TPrintEngine engine(store, folder, *report);
    m.ok = engine.Run(html, css);
    m.rows = engine.RecordCount();
    m.pages = engine.PageCount();
    if (!m.ok)
      std::fprintf(stderr, "report_bench: R%d failed: %d %s\n", kind, engine.ErrorCode(),
                   engine.ErrorDetail().c_str());
  }
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peakKb = StatusKb("VmHWM:");
  m.runKb = m.peakKb - before;
  m.htmlBytes = static_cast<long long>(html.size());
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return m;
}

void PrintRow(const char* name, const TMeasure& m, const TMeasure* floor, double target) {
  std::printf("%-9s %8.3f %10.0f", name, m.seconds, static_cast<double>(kOrders) / m.seconds);
  if (floor) {
    const double ratio = m.seconds / floor->seconds;
    std::printf(" %7.2fx %-5s", ratio, ratio <= target ? "ok" : "MISS");
  } else {
    std::printf(" %8s %-5s", "-", "");
  }
  std::printf(" %8.1f %8.1f", m.peakKb / 1024.0, m.runKb / 1024.0);
  if (m.htmlBytes > 0) {
    const double share = m.runKb * 1024.0 / static_cast<double>(m.htmlBytes);
    std::printf(" %8.1f %6.2fx %-5s %7lld %6d", m.htmlBytes / 1048576.0, share,
                share <= 2.0 ? "ok" : "MISS", m.rows, m.pages);
  } else {
    std::printf(" %8s %7s %-5s %7lld", "-", "-", "", m.rows);
  }
  std::printf("%s\n", m.ok ? "" : "  (failed)");
}

}  // namespace
}  // namespace orv

int main(int argc, char** argv) {
  using namespace orv;
  bench::ProgramName() = "report_bench";
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int only = argc > 2 ? std::atoi(argv[2]) : 0;
  CreateDataSet();
  mysql_library_init(0, nullptr, nullptr);

  if (only != 4) {
    std::printf("bench_orders %d rows joined to bench_customers %d rows; median of %d\n", kOrders,
                kCustomers, repetitions);
    std::printf("%-9s %8s %10s %8s %-5s %8s %8s %8s %7s %-5s %7s %6s\n", "run", "wall s", "rows/s",
                "ratio", "", "peak MB", "run MB", "html MB", "run/html", "", "records", "pages");
  }
  const double targets[] = {2.0, 4.0, 4.0};
  for (int kind = 1; kind <= 3; ++kind) {
    if (only != 0 && kind != only) continue;
    const std::string sql = StatementOf(kind);
    bench::InChild<TMeasure>([&] { return Floor(sql); });  // warms the server's buffers
    const TMeasure floor = bench::MedianRun<TMeasure>(repetitions, [&] { return Floor(sql); });
    const TMeasure report = bench::MedianRun<TMeasure>(repetitions, [&] { return Report(kind); });
    std::string reportName = "R";
    reportName += std::to_string(kind);
    const std::string floorName = Cat("floor ", reportName);
    PrintRow(floorName.c_str(), floor, nullptr, 0);
    PrintRow(reportName.c_str(), report, &floor, targets[kind - 1]);
  }
  if (only == 0 || only == 4) {
    std::printf("%sR4: running total sum({t.amount}) in the body; median of %d\n",
                only == 0 ? "\n" : "", repetitions);
    std::printf("%-9s %8s %10s %8s\n", "rows", "wall s", "rows/s", "records");
    double previous = 0;
    int previousRows = 0;
    std::string ratios;
    for (const int rows : kRunningRows) {
      const TMeasure m = bench::MedianRun<TMeasure>(repetitions, [&] { return Report(-rows); });
      std::printf("%-9d %8.3f %10.0f %8lld%s\n", rows, m.seconds, rows / m.seconds, m.rows,
                  m.ok ? "" : "  (failed)");
      if (previous > 0) {
        const double ratio = m.seconds / previous;
        char line[120];
        const std::string label =
            Cat(std::to_string(rows / 1000), "k/", std::to_string(previousRows / 1000), "k");
        std::snprintf(line, sizeof line, "%-9s x%.2f  target <= x4.5 %s\n", label.c_str(), ratio,
                      ratio <= 4.5 ? "ok" : "MISS");
        ratios += line;
      }
      previous = m.seconds;
      previousRows = rows;
    }
    std::printf("%s", ratios.c_str());
  }
  return 0;
}
