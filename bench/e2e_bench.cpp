// The system as a user meets it: the real server program over HTTP, against
// the MariaDB command-line client and WeasyPrint on the same work.
//
//   e2e_bench [--quick] [--exports] [--repetitions N] [--profile REPORT.xml]
//
// It starts a private MariaDB (scripts/test-db, in the build folder's
// benchdb/, kept between runs so the generated tables are made once), makes
// the tables it needs in the database "e2e", writes the reports into a fresh
// home folder, starts the server program of this build on a free port and
// signs in as root. Then, interleaved in one run:
//   1. the plain list and the grouped list (criteria, two formulas, count,
//      sum and mean per customer, a grand total) over HTTP on one kept-alive
//      connection, against the command-line client running the report's own
//      statement, at 10k, 100k and 1M rows, over latin1 tables and over their
//      utf8mb4 twins with customers named in several scripts; with each request the server's
//      peak resident memory above its resident size before the request,
//      against the size of the page it answered;
//   2. a running total sum({t.amount}) in the body at 2k, 8k and 32k rows;
//   3. on one kept-alive connection, the second and later requests against
//      the first (a static file and the report list);
//   4. the report list and a static file at 1, 4 and 16 clients, each
//      request on a connection of its own (Connection: close), with the
//      server's processor time;
//   5. the server's resident size after 40 runs of a large report, once idle,
//      against its size before them;
//   6. a PDF report over HTTP against WeasyPrint alone on the same HTML and
//      stylesheet (the paged-media rules render-pdf adds included);
//   7. the CSV and Excel exports of the largest plain list downloaded over
//      HTTP against the command-line client on its statement, with the
//      server's peak memory above its size before each download, and
//      libxlsxwriter alone writing the same cells beside them.
// Every figure is printed with its target; --exports measures only 7. --quick leaves out the 1M
// rows, uses fewer repetitions and shorter load phases, and runs in a minute or two once the tables
// exist. --profile measures nothing but records the server with perf while it answers one of the
// reports (plain_100000.xml, grouped_1000000.xml, running_32000.xml, pdf.xml, ...) and prints where
// the time goes. Build it in a release build.
#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "base/Settings.h"
#include "bench/BenchSupport.h"
#include "bench/XlsxAlone.h"
#include "db/DBAccess.h"
#include "db/TableStore.h"
#include "designer/DesignerController.h"
#include "engine/ReportRun.h"
#include "model/WrenReport.h"
#include "pagekit/PageContext.h"
#include "pages/PageController.h"

extern char** environ;

namespace fs = std::filesystem;

namespace orv {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kSource = ORVANDEL_SOURCE_DIR;
const std::string kServer = ORVANDEL_SERVER;
const std::string kBenchDb = ORVANDEL_BENCH_DB_DIR;
constexpr const char* kDatabase = "e2e";
constexpr int kCustomers = 2000;
constexpr int kRunningRows[] = {2000, 8000, 32000};
constexpr int kPdfRows = 300;

struct TOptions {
  bool quick = false;
  std::vector<int> sizes;
  int repetitions = 5;
  double loadSeconds = 3;
  int idleRuns = 40;
};

using bench::Cat;
using bench::Configure;
using bench::Count;
using bench::Die;
using bench::Execute;
using bench::kHost;
using bench::kPassword;
using bench::kUser;
using bench::Median;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

const char* Verdict(bool ok) { return ok ? "ok" : "MISS"; }

// ---- Programs ------------------------------------------------------------------

// A started program: its pid and, when asked for, its standard output.
struct TChild {
  pid_t pid = -1;
  int out = -1;
};

TChild Spawn(const std::vector<std::string>& args, bool captureOutput,
             const std::vector<std::string>& extraEnvironment = {},
             const std::string& errorFile = {}) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The extra values replace those of the same names.
  std::vector<std::string> environment(extraEnvironment);
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& extra : extraEnvironment)
      replaced = replaced || std::string_view(extra).substr(0, name.size()) == name;
    if (!replaced) environment.emplace_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  int pipeFds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (captureOutput) {
    if (pipe2(pipeFds, O_CLOEXEC) != 0) Die("pipe");
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  }
  if (!errorFile.empty())
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
  TChild child;
  const int rc = posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (captureOutput) close(pipeFds[1]);
  if (rc != 0) Die(Cat("cannot start ", args[0], ": ", std::strerror(rc)));
  child.out = pipeFds[0];
  return child;
}

int Wait(const TChild& child) {
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (child.out >= 0) close(child.out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs a program to its end; its standard output is read and counted (or
// kept when text is given).
int Run(const std::vector<std::string>& args, size_t* bytes = nullptr, std::string* text = nullptr,
        const std::vector<std::string>& environment = {}, const std::string& errorFile = {}) {
  TChild child = Spawn(args, true, environment, errorFile);
  char buffer[1 << 16];
  size_t total = 0;
  for (;;) {
    const ssize_t n = read(child.out, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<size_t>(n);
    if (text) text->append(buffer, static_cast<size_t>(n));
  }
  if (bytes) *bytes = total;
  return Wait(child);
}

// ---- The test database ---------------------------------------------------------

struct TDatabase {
  int port = 0;
  std::vector<std::string> environment() const { return {"ORVANDEL_TESTDB_DIR=" + kBenchDb}; }
};

TDatabase StartDatabase() {
  TDatabase db;
  std::string out;
  if (Run({kSource + "/scripts/test-db", "start"}, nullptr, &out, db.environment()) != 0)
    Die("scripts/test-db start failed");
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind("ORVANDEL_TESTDB_PORT=", 0) == 0) db.port = std::atoi(line.c_str() + 21);
  if (db.port == 0) Die("scripts/test-db gave no port");
  return db;
}

void StopDatabase(const TDatabase& db) {
  (void)Run({kSource + "/scripts/test-db", "stop"}, nullptr, nullptr, db.environment());
}

std::string OrdersTable(int rows) { return Cat("e2e_orders_", std::to_string(rows)); }
// The same orders in a utf8mb4 table, with customers named in several scripts.
std::string Utf8OrdersTable(int rows) { return Cat(OrdersTable(rows), "_utf8"); }
std::string RunningTable(int rows) { return Cat("e2e_run_", std::to_string(rows)); }

// Made once: the data folder stays between runs.
void CreateTables(int port, const TOptions& options) {
  TDBConnection c;
  Configure(c, port, "");
  if (!c.Connect()) Die(Cat("cannot connect: ", c.Status().detail()));
  Execute(c, "CREATE DATABASE IF NOT EXISTS e2e CHARACTER SET latin1");
  Execute(c, "SET SESSION max_recursive_iterations = 10000000");
  Execute(c,
          "CREATE TABLE IF NOT EXISTS e2e.e2e_customers (customer_id INT NOT NULL PRIMARY KEY, "
          "name VARCHAR(60) NOT NULL, city VARCHAR(40) NOT NULL, country VARCHAR(40) NOT NULL) "
          "ENGINE=InnoDB CHARACTER SET latin1");
  if (Count(c, "e2e.e2e_customers") != kCustomers) {
    Execute(c, "DELETE FROM e2e.e2e_customers");
    Execute(c, Cat("INSERT INTO e2e.e2e_customers WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL "
                   "SELECT n + 1 FROM s WHERE n < ",
                   std::to_string(kCustomers),
                   ") SELECT n, CONCAT('Customer ', LPAD(n, 5, '0')), CONCAT('City ', n % 97), "
                   "CONCAT('Country ', n % 23) FROM s"));
  }
  std::vector<int> sizes = options.sizes;
  std::sort(sizes.rbegin(), sizes.rend());  // the largest first; the others are cut from it
  std::string largest;
  for (const int rows : sizes) {
    const std::string table = Cat("e2e.", OrdersTable(rows));
    Execute(c,
            Cat("CREATE TABLE IF NOT EXISTS ", table,
                " (order_id INT NOT NULL PRIMARY KEY, customer_id INT NOT NULL, order_date "
                "DATE NOT NULL, status VARCHAR(12) NOT NULL, quantity INT NOT NULL, amount "
                "DECIMAL(10,2) NOT NULL, KEY (customer_id)) ENGINE=InnoDB CHARACTER SET latin1"));
    if (Count(c, table) != rows) {
      std::fprintf(stderr, "e2e_bench: generating %s (%d rows)\n", table.c_str(), rows);
      Execute(c, Cat("DELETE FROM ", table));
      if (largest.empty()) {
        Execute(c,
                Cat("INSERT INTO ", table,
                    " WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < ",
                    std::to_string(rows), ") SELECT n, (n * 7919) % ", std::to_string(kCustomers),
                    " + 1, DATE('2024-01-01') + INTERVAL (n % 730) DAY, ELT(1 + n % 4, 'new', "
                    "'paid', 'shipped', 'cancelled'), 1 + n % 9, ROUND(5 + (n * 37 % 99500) / "
                    "100, 2) FROM s"));
      } else {
        Execute(c, Cat("INSERT INTO ", table, " SELECT * FROM ", largest,
                       " WHERE order_id <= ", std::to_string(rows)));
      }
    }
    if (largest.empty()) largest = table;
  }
  // The utf8mb4 twins of the same sizes: the same rows, customers' names of
  // the same length in characters in Latin, Polish, Greek, Chinese and with
  // an emoji.
  Execute(c,
          "CREATE TABLE IF NOT EXISTS e2e.e2e_customers_utf8 (customer_id INT NOT NULL PRIMARY "
          "KEY, name VARCHAR(60) NOT NULL, city VARCHAR(40) NOT NULL, country VARCHAR(40) NOT "
          "NULL) ENGINE=InnoDB CHARACTER SET utf8mb4");
  if (Count(c, "e2e.e2e_customers_utf8") != kCustomers) {
    Execute(c, "DELETE FROM e2e.e2e_customers_utf8");
    Execute(c,
            "INSERT INTO e2e.e2e_customers_utf8 SELECT customer_id, CONCAT(ELT(1 + customer_id % "
            "5, 'Zo\xC3\xAB Caf\xC3\xA9', '\xC5\x81\xC3\xB3"
            "d\xC5\xBA Jan', '\xCE\x95\xCE\xBB\xCE\xAD\xCE\xBD\xCE\xB7 "
            "\xCE\xA0\xCE\xB1', '\xE6\x9D\xB1\xE4\xBA\xAC \xE5\xA4\xAA\xE9\x83\x8E "
            "\xE8\x8A\xB1\xE5\xAD\x90', 'Ann \xF0\x9F\x98\x80 Lee'), ' ', "
            "LPAD(customer_id, 5, '0')), city, country FROM e2e.e2e_customers");
  }
  for (const int rows : sizes) {
    const std::string table = Cat("e2e.", Utf8OrdersTable(rows));
    Execute(c,
            Cat("CREATE TABLE IF NOT EXISTS ", table,
                " (order_id INT NOT NULL PRIMARY KEY, customer_id INT NOT NULL, order_date "
                "DATE NOT NULL, status VARCHAR(12) NOT NULL, quantity INT NOT NULL, amount "
                "DECIMAL(10,2) NOT NULL, KEY (customer_id)) ENGINE=InnoDB CHARACTER SET utf8mb4"));
    if (Count(c, table) != rows) {
      Execute(c, Cat("DELETE FROM ", table));
      Execute(c, Cat("INSERT INTO ", table, " SELECT * FROM e2e.", OrdersTable(rows)));
    }
  }
  auto cutTable = [&](const std::string& table, int rows) {
    Execute(c, Cat("CREATE TABLE IF NOT EXISTS e2e.", table,
                   " (id INT NOT NULL PRIMARY KEY, amount DECIMAL(10,2) NOT NULL) ENGINE=InnoDB "
                   "CHARACTER SET latin1"));
    if (Count(c, Cat("e2e.", table)) == rows) return;
    Execute(c, Cat("DELETE FROM e2e.", table));
    Execute(c, Cat("INSERT INTO e2e.", table, " SELECT order_id, amount FROM ", largest,
                   " WHERE order_id <= ", std::to_string(rows)));
  };
  for (const int rows : kRunningRows) cutTable(RunningTable(rows), rows);
  cutTable("e2e_pdf", kPdfRows);
}

// ---- The reports -----------------------------------------------------------------

using bench::AddItem;
using bench::AddSummary;

// A report of the bench's database as the report list offers it.
std::unique_ptr<TWrenReport> Named(std::unique_ptr<TWrenReport> report, const std::string& name) {
  report->name = name;
  report->author = kUser;
  report->published = true;
  return report;
}

std::unique_ptr<TWrenReport> ListReport(int rows, bool grouped, bool utf8 = false) {
  return Named(bench::ListReport(kDatabase, utf8 ? Utf8OrdersTable(rows) : OrdersTable(rows),
                                 utf8 ? "e2e_customers_utf8" : "e2e_customers",
                                 grouped ? bench::TListKind::Grouped : bench::TListKind::Plain),
               grouped ? "Grouped list" : "Plain list");
}

// A list's report file: plain_N.xml, grouped_N.xml and their utf8mb4 twins
// plain_utf8_N.xml, grouped_utf8_N.xml.
std::string ListName(int rows, bool grouped, bool utf8 = false) {
  return Cat(grouped ? "grouped_" : "plain_", utf8 ? "utf8_" : "", std::to_string(rows), ".xml");
}

std::unique_ptr<TWrenReport> RunningReport(int rows) {
  return Named(bench::RunningReport(kDatabase, RunningTable(rows)), "Running total");
}

// A PDF: report header, a page header with "Page N of M", a page footer and
// the rows of e2e_pdf.
std::unique_ptr<TWrenReport> PdfReport() {
  auto report = Named(std::make_unique<TWrenReport>(), "PDF list");
  report->database = kDatabase;
  report->Loaded = true;
  report->output = TOutputFormat::kPdf;
  report->showpageheader = report->showpagefooter = true;
  report->tables.Add().tablename = "e2e_pdf";
  report->SortField = "e2e_pdf.id";
  bench::AddData(report->body, "e2e_pdf", "id", 0);
  bench::AddData(report->body, "e2e_pdf", "amount", 100);
  AddItem(report->header, report->header.labelfields, 0).usertext = "Amounts";
  AddItem(report->pageheader, report->pageheader.specialfields, 500).type = "pageof";
  AddItem(report->pagefooter, report->pagefooter.labelfields, 0).usertext = "e2e_bench";
  AddSummary(report->footer, "e2e_pdf", "amount", "sum", 0);
  return report;
}

std::string StatementOf(TWrenReport& report) {
  TTableStore store;
  TReportRun run(store, "/tmp/", report);
  std::string sql = run.BuildQuery();
  if (sql.empty()) Die(Cat("no statement: ", std::to_string(run.ErrorCode())));
  return sql;
}

// ---- The server ------------------------------------------------------------------

struct TServer {
  TChild child;
  int port = 0;
  std::string home;
};

TServer StartServer(const TDatabase& db, const std::string& home) {
  TServer server;
  server.home = home;
  server.child = Spawn(
      {kServer, "--home", home, "--www", kSource + "/www", "--listen", kHost, "--port", "0",
       "--mysql-host", kHost, "--mysql-port", std::to_string(db.port), "--mysql-driver", "mysql-5"},
      true);
  // It names its address on its first line of output.
  std::string out;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    pollfd p{server.child.out, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buffer[512];
    const ssize_t n = read(server.child.out, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
    const size_t at = out.find("listening on http://");
    if (at == std::string::npos) continue;
    const size_t colon = out.find(':', at + 20);
    const size_t end = out.find('/', colon);
    if (colon == std::string::npos || end == std::string::npos) continue;
    server.port = std::atoi(out.substr(colon + 1, end - colon - 1).c_str());
    break;
  }
  if (server.port == 0) Die(Cat("the server did not start: ", out));
  // Its further output is not needed; keep the pipe drained.
  std::thread([fd = server.child.out] {
    char buffer[4096];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
  }).detach();
  server.child.out = -1;
  return server;
}

long StatusKb(pid_t pid, const char* key) { return bench::StatusKb(std::to_string(pid), key); }

void ResetPeak(pid_t pid) { bench::ResetPeak(std::to_string(pid)); }

// The server's processor time in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream stat(Cat("/proc/", std::to_string(pid), "/stat"));
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;
  double utime = 0, stime = 0;
  fields >> utime >> stime;
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::unique_ptr<httplib::Client> NewClient(int port) {
  auto client = std::make_unique<httplib::Client>(kHost, port);
  client->set_read_timeout(1200, 0);
  client->set_keep_alive(true);
  return client;
}

std::string SignIn(httplib::Client& client) {
  httplib::Params params{{"username", kUser}, {"userother", kPassword}, {"login", "Login"}};
  auto res = client.Post("/", params);
  if (!res) Die("sign-in: no answer");
  for (size_t i = 0; i < res->get_header_value_count("Set-Cookie"); ++i) {
    const std::string cookie = res->get_header_value("Set-Cookie", i);
    if (cookie.rfind("session=", 0) == 0) return cookie.substr(8, cookie.find(';') - 8);
  }
  Die("sign-in: no session cookie");
}

struct TAnswer {
  double seconds = 0;
  size_t bytes = 0;
  int status = 0;
  std::string contentType;
  std::string head;  // the first bytes of the body
};

TAnswer Get(httplib::Client& client, const std::string& path, const std::string& session) {
  httplib::Headers headers;
  if (!session.empty()) headers.emplace("Cookie", "session=" + session);
  TAnswer answer;
  const Clock::time_point start = Clock::now();
  // The body is counted and dropped as it arrives, as the client program's
  // output is.
  auto res = client.Get(path.c_str(), headers, [&](const char* data, size_t length) {
    if (answer.head.size() < 2000) answer.head.append(data, std::min<size_t>(length, 2000));
    answer.bytes += length;
    return true;
  });
  answer.seconds = Seconds(Clock::now() - start);
  if (!res) Die(Cat("GET ", path, ": ", httplib::to_string(res.error())));
  answer.status = res->status;
  answer.contentType = res->get_header_value("Content-Type");
  return answer;
}

std::string RunPath(const std::string& report) {
  return Cat("/?reportname=", report, "&previewtype=print");
}

// ---- The measurements ------------------------------------------------------------

struct TContext {
  TOptions options;
  TDatabase db;
  TServer server;
  std::string session;
  std::unique_ptr<httplib::Client> client;  // kept alive for the whole run
};

double ClientSeconds(const TContext& c, const std::string& sql, size_t& bytes) {
  const Clock::time_point start = Clock::now();
  const int rc = Run({"/usr/bin/mariadb", "--no-defaults", Cat("--host=", kHost),
                      Cat("--port=", std::to_string(c.db.port)), Cat("--user=", kUser),
                      Cat("--password=", kPassword), "--default-character-set=utf8mb4",
                      Cat("--database=", kDatabase), "--batch", Cat("--execute=", sql)},
                     &bytes);
  if (rc != 0) Die(Cat("mariadb failed on ", sql.substr(0, 60)));
  return Seconds(Clock::now() - start);
}

void ListsAgainstTheClient(TContext& c) {
  std::printf(
      "\n1. Lists over HTTP (kept-alive) against the MariaDB command-line client on the same "
      "statement; median of %d, interleaved\n",
      c.options.repetitions);
  std::printf("%-8s %-8s %9s %9s %7s %-12s %9s %9s %7s %-12s\n", "rows", "report", "client s",
              "HTTP s", "ratio", "target", "page MB", "growth MB", "x page", "target");
  const pid_t pid = c.server.child.pid;
  for (const int rows : c.options.sizes) {
    for (const auto& [grouped, utf8] : {std::pair{false, false}, std::pair{true, false},
                                        std::pair{false, true}, std::pair{true, true}}) {
      const std::string name = ListName(rows, grouped, utf8);
      auto report = ListReport(rows, grouped, utf8);
      const std::string sql = StatementOf(*report);
      size_t clientBytes = 0;
      (void)ClientSeconds(c, sql, clientBytes);        // warms the server's buffers
      (void)Get(*c.client, RunPath(name), c.session);  // and ours
      std::vector<double> client, http, growth;
      size_t page = 0;
      const int repetitions =
          rows >= 1000000 ? std::max(3, c.options.repetitions - 2) : c.options.repetitions;
      for (int i = 0; i < repetitions; ++i) {
        client.push_back(ClientSeconds(c, sql, clientBytes));
        ResetPeak(pid);
        const long before = StatusKb(pid, "VmRSS:");
        const TAnswer answer = Get(*c.client, RunPath(name), c.session);
        const long peak = StatusKb(pid, "VmHWM:");
        if (answer.status != 200 || answer.bytes < 1000)
          Die(Cat(name, ": no page (status ", std::to_string(answer.status), ", ",
                  std::to_string(answer.bytes), " bytes): ", answer.head));
        http.push_back(answer.seconds);
        page = answer.bytes;
        growth.push_back(static_cast<double>(peak - before) * 1024.0);
      }
      const double ratio = Median(http) / Median(client);
      const double target = grouped ? 2.5 : 1.3;
      const double grown = *std::max_element(growth.begin(), growth.end());
      const double share = grown / static_cast<double>(page);
      // The memory target is for large pages; a small one is mostly the
      // run's fixed needs.
      const bool large = rows >= 100000;
      std::printf("%-8d %-8s %9.3f %9.3f %6.2fx %-4s <= %.1fx %9.1f %9.1f %6.2fx %-4s %s\n", rows,
                  utf8 ? (grouped ? "grp utf8" : "pl utf8") : (grouped ? "grouped" : "plain"),
                  Median(client), Median(http), ratio, Verdict(ratio <= target), target,
                  page / 1048576.0, grown / 1048576.0, share, large ? Verdict(share <= 2.0) : "",
                  large ? "<= 2.0x" : "-");
      std::fflush(stdout);
    }
  }
}

void RunningTotals(TContext& c) {
  std::printf("\n2. Running total sum({t.amount}) in the body, over HTTP; median of %d\n",
              c.options.repetitions);
  std::vector<std::vector<double>> times(std::size(kRunningRows));
  for (const int rows : kRunningRows)
    (void)Get(*c.client, RunPath(Cat("running_", std::to_string(rows), ".xml")), c.session);
  for (int i = 0; i < c.options.repetitions; ++i) {
    for (size_t k = 0; k < std::size(kRunningRows); ++k) {
      const std::string name = Cat("running_", std::to_string(kRunningRows[k]), ".xml");
      times[k].push_back(Get(*c.client, RunPath(name), c.session).seconds);
    }
  }
  std::printf("%-8s %9s\n", "rows", "HTTP s");
  for (size_t k = 0; k < std::size(kRunningRows); ++k)
    std::printf("%-8d %9.3f\n", kRunningRows[k], Median(times[k]));
  for (size_t k = 1; k < std::size(kRunningRows); ++k) {
    const double ratio = Median(times[k]) / Median(times[k - 1]);
    std::printf("%dk/%dk    x%.2f   %-4s target <= x4.5\n", kRunningRows[k] / 1000,
                kRunningRows[k - 1] / 1000, ratio, Verdict(ratio <= 4.5));
  }
}

void KeptAliveLatency(TContext& c) {
  std::printf(
      "\n3. Kept-alive connections: the 2nd and later requests against the first; 20 requests "
      "on a new connection, median of the later ones\n");
  std::printf("%-12s %9s %9s %9s %-14s\n", "request", "first ms", "later ms", "worst ms", "target");
  for (const auto& [label, path, signedIn] :
       {std::tuple{"static file", std::string("/preview.js"), false},
        std::tuple{"report list", std::string("/"), true}}) {
    std::vector<double> first, later, worst;
    for (int round = 0; round < 5; ++round) {
      auto client = NewClient(c.server.port);
      const std::string session = signedIn ? c.session : std::string();
      first.push_back(Get(*client, path, session).seconds * 1000);
      std::vector<double> rest;
      for (int i = 0; i < 19; ++i) rest.push_back(Get(*client, path, session).seconds * 1000);
      later.push_back(Median(rest));
      worst.push_back(*std::max_element(rest.begin(), rest.end()));
    }
    const double f = Median(first), l = Median(later);
    std::printf("%-12s %9.2f %9.2f %9.2f %-4s <= first + 2\n", label, f, l, Median(worst),
                Verdict(l <= f + 2.0));
  }
}

void RequestsPerSecond(TContext& c) {
  const unsigned cores = std::thread::hardware_concurrency();
  std::printf(
      "\n4. Requests per second, each on a new connection (Connection: close), %.0f s per "
      "case; %u cores\n",
      c.options.loadSeconds, cores);
  std::printf("%-12s %8s %9s %10s %12s %-18s\n", "request", "clients", "req/s", "busy cores",
              "req/s/core", "target");
  const pid_t pid = c.server.child.pid;
  for (const auto& [label, path, signedIn] :
       {std::tuple{"static file", std::string("/preview.js"), false},
        std::tuple{"report list", std::string("/"), true}}) {
    for (const int clients : {1, 4, 16}) {
      std::atomic<bool> stop{false};
      std::atomic<long> done{0}, failed{0};
      std::vector<std::thread> threads;
      const double cpuBefore = CpuSeconds(pid);
      const Clock::time_point start = Clock::now();
      for (int t = 0; t < clients; ++t) {
        threads.emplace_back([&, path = path, signedIn = signedIn] {
          httplib::Headers headers;
          if (signedIn) headers.emplace("Cookie", "session=" + c.session);
          while (!stop) {
            httplib::Client client(kHost, c.server.port);
            client.set_keep_alive(false);
            auto res = client.Get(path.c_str(), headers);
            if (res && res->status == 200)
              ++done;
            else
              ++failed;
          }
        });
      }
      std::this_thread::sleep_for(std::chrono::duration<double>(c.options.loadSeconds));
      stop = true;
      for (std::thread& t : threads) t.join();
      const double elapsed = Seconds(Clock::now() - start);
      const double busy = (CpuSeconds(pid) - cpuBefore) / elapsed;
      const double rate = static_cast<double>(done) / elapsed;
      const bool isList = std::string(label) == "report list";
      std::string target = "-";
      bool ok = true;
      if (isList && clients == 16) {
        target = Cat(">= ", std::to_string(250 * cores), " (250/core)");
        ok = rate >= 250.0 * cores;
      }
      std::printf("%-12s %8d %9.0f %10.2f %12.0f %-4s %s%s\n", label, clients, rate, busy,
                  busy > 0 ? rate / busy : 0, isList && clients == 16 ? Verdict(ok) : "",
                  target.c_str(),
                  failed > 0 ? Cat("  (", std::to_string(failed.load()), " failed)").c_str() : "");
    }
  }
}

void IdleMemory(TContext& c) {
  const int largest = *std::max_element(c.options.sizes.begin(), c.options.sizes.end());
  const int rows = std::min(largest, 100000);
  const std::string name = Cat("plain_", std::to_string(rows), ".xml");
  const pid_t pid = c.server.child.pid;
  // A fresh server, so its start is that of an idle server that has served
  // one small page.
  std::printf("\n5. Idle server after %d runs of %s\n", c.options.idleRuns, name.c_str());
  (void)Get(*c.client, "/", c.session);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long start = StatusKb(pid, "VmRSS:");
  size_t page = 0;
  for (int i = 0; i < c.options.idleRuns; ++i)
    page = Get(*c.client, RunPath(name), c.session).bytes;
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const long idle = StatusKb(pid, "VmRSS:");
  const double ratio = static_cast<double>(idle) / static_cast<double>(start);
  std::printf(
      "page %.1f MB: resident %.1f MB before, %.1f MB idle after: %.2fx %-4s target <= 2x\n",
      page / 1048576.0, start / 1024.0, idle / 1024.0, ratio, Verdict(ratio <= 2.0));
}

// The renderer's input exactly as the server writes it: the engine run and
// RenderPdf of this program, with a renderer that only keeps its input.
void PdfInput(const TContext& c, const std::string& folder, std::string& html, std::string& css) {
  const std::string home = folder + "home/";
  fs::create_directories(home);
  const std::string keeper = folder + "keep-input";
  {
    std::ofstream script(keeper);
    script << "#!/bin/sh\ncp \"$1\" '" << folder << "input.HTML'\ncp \"$3\" '" << folder
           << "input.CSS'\necho kept > \"$5\"\n";
  }
  fs::permissions(keeper, fs::perms::owner_all);
  std::ofstream(home + "settings.ini") << "[Settings]\r\nPrincePath=" << keeper
                                       << "\r\nImagesPath=" << c.server.home << "images/\r\n";
  TModuleSettings module;
  module.homeFolder = home;
  LoadSettings(module);
  TWebRequest request;
  TWebResponse response;
  TPageContext context(request, response);
  TTableStore& store = context.DatabaseStore();
  store.user = kUser;
  store.password = kPassword;
  store.host = kHost;
  store.port = c.db.port;
  if (!store.OpenDatabase(kDatabase) || !store.LoadDictionary(kDatabase))
    Die("PDF input: cannot open the database");
  TReportManager manager(context, folder);
  if (!manager.LoadWorkingCopy(c.server.home + "reports/pdf.xml")) Die("PDF input: no report");
  std::string sheet, pdf;
  TStatus error;
  if (!manager.RunReport(sheet, error)) Die(Cat("PDF input: run failed ", error.detail()));
  // This process may start the keeper as the server starts its renderer.
  SetAllowedRenderers({keeper});
  if (!manager.RenderPdf(folder + "TempReport", manager.PdfDocument("pdf"), sheet, pdf))
    Die("PDF input: not kept");
  html = folder + "input.HTML";
  css = folder + "input.CSS";
}

// render-pdf's own additions to the stylesheet, taken from its source, so
// WeasyPrint alone renders the same document.
std::string PagedMediaRules() {
  std::ifstream source(kSource + "/tools/render-pdf");
  std::string text((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
  const std::string open = "PAGED_MEDIA_RULES = b\"\"\"";
  const size_t begin = text.find(open);
  const size_t end = text.find("\"\"\"", begin + open.size());
  if (begin == std::string::npos || end == std::string::npos) Die("render-pdf: no paged rules");
  return "@charset \"utf-8\";\n" + text.substr(begin + open.size(), end - begin - open.size());
}

void PdfAgainstWeasyPrint(TContext& c, const std::string& work) {
  std::printf(
      "\n6. PDF over HTTP against WeasyPrint alone on the same HTML and stylesheet "
      "(%d rows); median of %d, interleaved\n",
      kPdfRows, c.options.repetitions);
  const std::string folder = work + "pdf/";
  fs::create_directories(folder);
  std::string html, css;
  PdfInput(c, folder, html, css);
  const std::string combined = folder + "combined.css";
  {
    std::ifstream sheet(css, std::ios::binary);
    std::ofstream out(combined, std::ios::binary);
    const std::string rules = PagedMediaRules();
    const size_t split = rules.find('\n') + 1;
    out << rules.substr(0, split) << sheet.rdbuf() << "\n" << rules.substr(split);
  }
  auto weasyprint = [&] {
    const Clock::time_point start = Clock::now();
    // Its messages go to a log, as render-pdf's do.
    const int rc = Run({"/usr/bin/weasyprint", "-e", "utf-8", "-s", combined, "-u",
                        c.server.home + "images/", html, folder + "alone.pdf"},
                       nullptr, nullptr, {}, folder + "weasyprint.log");
    if (rc != 0) Die("weasyprint failed");
    return Seconds(Clock::now() - start);
  };
  (void)weasyprint();
  (void)Get(*c.client, RunPath("pdf.xml"), c.session);
  std::vector<double> alone, http;
  size_t bytes = 0;
  for (int i = 0; i < c.options.repetitions; ++i) {
    alone.push_back(weasyprint());
    const TAnswer answer = Get(*c.client, RunPath("pdf.xml"), c.session);
    if (answer.contentType.rfind("application/pdf", 0) != 0) Die("the PDF report gave no PDF");
    http.push_back(answer.seconds);
    bytes = answer.bytes;
  }
  const double ratio = Median(http) / Median(alone);
  std::printf(
      "WeasyPrint alone %.3f s, PDF over HTTP %.3f s (%.0f KB): %.3fx %-4s target <= "
      "1.03x\n",
      Median(alone), Median(http), bytes / 1024.0, ratio, Verdict(ratio <= 1.03));
}

// The plain list's cells as the Excel export writes them, from memory.
double XlsxLibraryAlone(const std::string& path, int rows) {
  const char* const header[] = {"order_id", "order_date", "name", "status", "quantity", "amount"};
  const char* const states[] = {"new", "paid", "shipped", "cancelled"};
  char name[32];
  return bench::XlsxAlone(
      path, rows, header, 6, [&](lxw_worksheet* sheet, lxw_row_t n, const auto& formats) {
        worksheet_write_number(sheet, n, 0, n, formats.whole);
        worksheet_write_number(sheet, n, 1, 45292 + n % 730, formats.date);
        std::snprintf(name, sizeof name, "Customer %05u", (n * 7919u) % kCustomers + 1);
        worksheet_write_string(sheet, n, 2, name, nullptr);
        worksheet_write_string(sheet, n, 3, states[n % 4], nullptr);
        worksheet_write_number(sheet, n, 4, 1 + n % 9, formats.whole);
        worksheet_write_number(sheet, n, 5, 5 + (n * 37u % 99500) / 100.0, formats.cents);
      });
}

void ExportsOverHttp(TContext& c, const std::string& work) {
  const int rows = *std::max_element(c.options.sizes.begin(), c.options.sizes.end());
  const std::string name = Cat("plain_", std::to_string(rows), ".xml");
  const int repetitions =
      rows >= 1000000 ? std::max(3, c.options.repetitions - 2) : c.options.repetitions;
  std::printf(
      "\n7. CSV and Excel exports of the plain list (%d rows) downloaded over HTTP, against the "
      "MariaDB command-line client (--batch) on the same statement, with the server's peak "
      "memory above its resident size before the download; median of %d, interleaved\n",
      rows, repetitions);
  const std::string sql = StatementOf(*ListReport(rows, false));
  const pid_t pid = c.server.child.pid;
  struct TExport {
    const char* label;
    const char* format;
    const char* type;
    double target;
    std::vector<double> seconds, growth;
    size_t bytes = 0;
  } exports[] = {
      {"csv", "csv", "text/csv", 1.5, {}, {}},
      {"xlsx", "xlsx", "application/vnd.openxmlformats", 4.0, {}, {}},
  };
  size_t clientBytes = 0;
  (void)ClientSeconds(c, sql, clientBytes);  // warms the server's buffers
  std::vector<double> client, library;
  for (int i = 0; i < repetitions; ++i) {
    client.push_back(ClientSeconds(c, sql, clientBytes));
    for (TExport& e : exports) {
      ResetPeak(pid);
      const long before = StatusKb(pid, "VmRSS:");
      const TAnswer answer =
          Get(*c.client, Cat(RunPath(name), "&outputformat=", e.format), c.session);
      const long peak = StatusKb(pid, "VmHWM:");
      if (answer.status != 200 || answer.contentType.rfind(e.type, 0) != 0)
        Die(Cat(name, " as ", e.format, ": no download (status ", std::to_string(answer.status),
                ", ", answer.contentType, "): ", answer.head.substr(0, 300)));
      e.seconds.push_back(answer.seconds);
      e.growth.push_back(static_cast<double>(peak - before) / 1024.0);
      e.bytes = answer.bytes;
    }
    const double alone = XlsxLibraryAlone(work + "library.xlsx", rows);
    if (alone < 0) Die("libxlsxwriter alone failed");
    library.push_back(alone);
  }
  std::printf("%-8s %9s %9s %7s %-12s %9s %9s %-12s\n", "export", "client s", "HTTP s", "ratio",
              "target", "file MB", "growth MB", "target");
  for (const TExport& e : exports) {
    const double ratio = Median(e.seconds) / Median(client);
    const double grown = *std::max_element(e.growth.begin(), e.growth.end());
    std::printf("%-8s %9.3f %9.3f %6.2fx %-4s <= %.1fx %9.1f %9.1f %-4s <= 64\n", e.label,
                Median(client), Median(e.seconds), ratio, Verdict(ratio <= e.target), e.target,
                e.bytes / 1048576.0, grown, Verdict(grown <= 64));
  }
  const double alone = Median(library);
  std::printf(
      "libxlsxwriter alone on the same cells, from memory: %.3f s, %.2fx the client; the Excel "
      "download is %.2fx it\n",
      alone, alone / Median(client), Median(exports[1].seconds) / alone);
}

// What the program started, stopped at exit however it ends.
struct TLeftovers {
  pid_t server = -1;
  bool database = false;
  std::string folder;
};

TLeftovers& Leftovers() {
  static TLeftovers leftovers;
  return leftovers;
}

void StopEverything() {
  TLeftovers& l = Leftovers();
  if (l.server > 0) {
    kill(l.server, SIGTERM);
    while (waitpid(l.server, nullptr, 0) < 0 && errno == EINTR) {
    }
    l.server = -1;
  }
  if (l.database) {
    l.database = false;
    StopDatabase(TDatabase());
  }
  if (!l.folder.empty()) {
    std::error_code ec;
    fs::remove_all(l.folder, ec);
    l.folder.clear();
  }
}

// A profile of the server (perf, software clock) while it answers report
// five times, its top entries printed; the data stays in the build folder
// (e2e-perf.data) for perf report.
void Profile(TContext& c, const std::string& report) {
  const std::string data = (fs::path(kBenchDb).parent_path() / "e2e-perf.data").string();
  (void)Get(*c.client, RunPath(report), c.session);
  TChild perf = Spawn({"/usr/bin/perf", "record", "-q", "-e", "cpu-clock", "-F", "2000", "-g", "-p",
                       std::to_string(c.server.child.pid), "-o", data},
                      false);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (int i = 0; i < 5; ++i) (void)Get(*c.client, RunPath(report), c.session);
  kill(perf.pid, SIGINT);
  (void)Wait(perf);
  std::string byLibrary, bySymbol;
  (void)Run({"/usr/bin/perf", "report", "-i", data, "--stdio", "--no-children", "-g", "none",
             "--sort", "dso", "--percent-limit", "1"},
            nullptr, &byLibrary);
  (void)Run({"/usr/bin/perf", "report", "-i", data, "--stdio", "--no-children", "-g", "none",
             "--percent-limit", "1.5"},
            nullptr, &bySymbol);
  std::printf("\nProfile of the server answering %s five times:\n%s%s", report.c_str(),
              byLibrary.c_str(), bySymbol.c_str());
}

}  // namespace
}  // namespace orv

int main(int argc, char** argv) {
  using namespace orv;
  bench::ProgramName() = "e2e_bench";
  TContext c;
  std::string profile;  // only this report, profiled
  int repetitions = 0;  // 0: the mode's own
  bool exportsOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick") {
      c.options.quick = true;
    } else if (a == "--exports") {
      exportsOnly = true;
    } else if (a == "--profile" && i + 1 < argc) {
      profile = argv[++i];
    } else if (a == "--repetitions" && i + 1 < argc) {
      repetitions = std::atoi(argv[++i]);
    } else {
      std::fprintf(
          stderr,
          "usage: e2e_bench [--quick] [--exports] [--repetitions N] [--profile REPORT.xml]\n");
      return 2;
    }
  }
  if (c.options.quick) {
    c.options.sizes = {10000, 100000};
    c.options.repetitions = 3;
    c.options.loadSeconds = 1;
    c.options.idleRuns = 10;
  } else {
    c.options.sizes = {10000, 100000, 1000000};
  }
  if (repetitions > 0) c.options.repetitions = repetitions;
  signal(SIGPIPE, SIG_IGN);
  setvbuf(stdout, nullptr, _IOLBF, 0);

  c.db = StartDatabase();
  // A failure on the way (Die) leaves nothing running either.
  Leftovers().database = true;
  std::atexit(StopEverything);
  CreateTables(c.db.port, c.options);

  char pattern[] = "/tmp/orv-e2e-XXXXXX";
  if (!mkdtemp(pattern)) Die("mkdtemp");
  const std::string work = std::string(pattern) + "/";
  Leftovers().folder = work;
  const std::string home = work + "home/";
  fs::create_directories(home + "reports");
  // The 1M-row pages pass the default page limit; the renderer is the
  // shipped adapter.
  std::ofstream(home + "settings.ini") << "[Settings]\r\nPrincePath=" << kSource
                                       << "/tools/render-pdf\r\nMaxPageBytes=4294967296\r\n";
  // Reports are read with the settings of this program; the PDF output is
  // kept only where a renderer exists.
  {
    TModuleSettings module;
    module.homeFolder = home;
    LoadSettings(module);
  }
  auto write = [&](TWrenReport& report, const std::string& name) {
    if (!report.WriteFile(home + "reports/" + name)) Die(Cat("cannot write ", name));
  };
  for (const int rows : c.options.sizes) {
    for (const bool utf8 : {false, true}) {
      write(*ListReport(rows, false, utf8), ListName(rows, false, utf8));
      write(*ListReport(rows, true, utf8), ListName(rows, true, utf8));
    }
  }
  for (const int rows : kRunningRows)
    write(*RunningReport(rows), Cat("running_", std::to_string(rows), ".xml"));
  write(*PdfReport(), "pdf.xml");

  c.server = StartServer(c.db, home);
  Leftovers().server = c.server.child.pid;
  c.client = NewClient(c.server.port);
  c.session = SignIn(*c.client);
  std::printf("Orvandel end to end%s: server pid %d on port %d, MariaDB on port %d\n",
              c.options.quick ? " (quick)" : "", c.server.child.pid, c.server.port, c.db.port);

  if (!profile.empty()) {
    Profile(c, profile);
  } else if (exportsOnly) {
    ExportsOverHttp(c, work);
  } else {
    IdleMemory(c);
    ListsAgainstTheClient(c);
    RunningTotals(c);
    KeptAliveLatency(c);
    RequestsPerSecond(c);
    PdfAgainstWeasyPrint(c, work);
    ExportsOverHttp(c, work);
  }

  c.client.reset();
  return 0;  // the server, the database and the folder go at exit
}
