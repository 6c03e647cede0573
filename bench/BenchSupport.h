// What the benchmarks share: text and failure helpers, the account of the
// private test server and connections with it, statements on a connection, a
// process's memory figures, measurements in a child process and their
// medians, and the reports they time — the plain list of orders and their
// customers, the same grouped with criteria, formulas and summaries
// (optionally with a chart), and a running total.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include "db/DBAccess.h"
#include "db/TableStore.h"
#include "model/WrenReport.h"

namespace orv::bench {

// The program's name in its messages.
inline const char*& ProgramName() {
  static const char* name = "bench";
  return name;
}

// Pieces joined by appending (g++ 12 warns falsely on literal + temporary).
template <class... T>
std::string Cat(const T&... pieces) {
  std::string text;
  (text += ... += pieces);
  return text;
}

[[noreturn]] inline void Die(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", ProgramName(), message.c_str());
  std::exit(1);
}

// ---- The test server -----------------------------------------------------------

// The administrator account of the private test server (scripts/test-db).
inline constexpr const char* kHost = "127.0.0.1";
inline constexpr const char* kUser = "root";
inline constexpr const char* kPassword = "orvandel-root";

// The test server's port (ORVANDEL_TESTDB_PORT); dies when it is not set.
inline int TestDbPort() {
  const char* port = std::getenv("ORVANDEL_TESTDB_PORT");
  const int value = port && *port ? std::atoi(port) : 0;
  if (value == 0)
    Die("ORVANDEL_TESTDB_PORT is not set; start the test server (eval \"$(scripts/test-db "
        "start)\")");
  return value;
}

// The administrator account on the server at port, on database (may be empty).
inline void Configure(TDBConnection& connection, int port, const std::string& database = {}) {
  connection.hostName = kHost;
  connection.port = port;
  connection.user = kUser;
  connection.password = kPassword;
  connection.database = database;
  connection.catalog = database;
}

// Configure, then connect; dies when it cannot.
inline void Connect(TDBConnection& connection, int port, const std::string& database = {}) {
  Configure(connection, port, database);
  if (!connection.Connect()) Die(Cat("cannot connect: ", connection.Status().detail()));
}

// A request's table store with the administrator account, its connection
// open on database and its dictionary loaded.
inline bool OpenStore(TTableStore& store, int port, const std::string& database) {
  store.user = kUser;
  store.password = kPassword;
  store.host = kHost;
  store.port = port;
  store.sessionId = "BenchSessionAbc";
  return store.OpenDatabase(database) && store.LoadDictionary(database);
}

inline void Execute(TDBConnection& connection, const std::string& sql) {
  TDBQuery query(connection);
  query.readOnly = false;
  query.sql = sql;
  if (!query.Open()) Die(Cat(sql.substr(0, 60), "...: ", query.Status().detail()));
}

inline long long Count(TDBConnection& connection, const std::string& table) {
  TDBQuery query(connection);
  query.sql = Cat("SELECT COUNT(*) FROM ", table);
  if (!query.Open() || query.Eof()) return -1;
  return std::atoll(query.AsString(0).c_str());
}

// A line of /proc/<process>/status in kB ("VmRSS:", "VmHWM:"); -1 without it.
inline long StatusKb(const std::string& process, const char* key) {
  std::ifstream status("/proc/" + process + "/status");
  std::string line;
  const size_t length = std::strlen(key);
  while (std::getline(status, line))
    if (line.compare(0, length, key) == 0) return std::atol(line.c_str() + length);
  return -1;
}

// Starts the process's peak resident size (VmHWM) afresh.
inline void ResetPeak(const std::string& process) {
  std::ofstream clear("/proc/" + process + "/clear_refs");
  clear << "5";
}

inline long long FileBytes(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<long long>(size);
}

// ---- Measurements ------------------------------------------------------------------

// The middle value (the mean of the two middle ones for an even count); 0 for none.
inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One measurement in a child process (fork), so that its peak memory is its
// own; M is a plain struct with at least seconds, ok, peakKb and runKb (the
// peak less the resident size before the measured work). ok is false when
// the child gave no result.
template <class M, class F>
M InChild(F measure) {
  static_assert(std::is_trivially_copyable_v<M>, "a measurement travels through a pipe");
  int pipeFds[2];
  if (pipe(pipeFds) != 0) Die("pipe");
  const pid_t pid = fork();
  if (pid < 0) Die("fork");
  if (pid == 0) {
    close(pipeFds[0]);
    M m = measure();
    const ssize_t written = write(pipeFds[1], &m, sizeof m);
    _exit(written == static_cast<ssize_t>(sizeof m) ? 0 : 1);
  }
  close(pipeFds[1]);
  M m{};
  const ssize_t got = read(pipeFds[0], &m, sizeof m);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got != static_cast<ssize_t>(sizeof m)) m.ok = false;
  return m;
}

// The measurement of median wall time of repetitions children; ok only when
// every one was, with the largest memory figures of any.
template <class M, class F>
M MedianRun(int repetitions, F measure) {
  std::vector<M> runs;
  for (int i = 0; i < repetitions; ++i) runs.push_back(InChild<M>(measure));
  std::sort(runs.begin(), runs.end(), [](const M& a, const M& b) { return a.seconds < b.seconds; });
  M m = runs[runs.size() / 2];
  for (const M& run : runs) {
    m.ok = m.ok && run.ok;
    m.peakKb = std::max(m.peakKb, run.peakKb);
    m.runKb = std::max(m.runKb, run.runKb);
  }
  return m;
}

// ---- The reports -----------------------------------------------------------------

template <class T>
T& AddItem(TWRReportSection& section, TOwnedList<T>& list, int x) {
  T& item = list.Add();
  item.ItemName = section.SectionName + std::string(T::kKindWord) + std::to_string(list.Count());
  item.xpos = std::to_string(x);
  item.ypos = "0";
  return item;
}

inline void AddData(TWRReportSection& section, const std::string& table, const char* field, int x) {
  TWRDataField& item = AddItem(section, section.datafields, x);
  item.table = table;
  item.name = field;
}

inline void AddSummary(TWRReportSection& section, const std::string& table, const char* field,
                       const char* type, int x) {
  TWRSummaryField& item = AddItem(section, section.summaryfields, x);
  item.table = table;
  item.name = field;
  item.SetTypeByName(type);
}

enum class TListKind { Plain, Grouped, GroupedWithChart };

// orders (order_id, customer_id, order_date, status, quantity, amount) joined
// to customers (customer_id, name) in order_id order: six data items; grouped,
// also the record criteria amount > 20, two formula items, one group level on
// the customer's name with a count, a sum and a mean in its footer and a
// grand total in the report footer; with a chart, a bar chart of the sum per
// customer in the report footer.
inline std::unique_ptr<TWrenReport> ListReport(const std::string& database,
                                               const std::string& orders,
                                               const std::string& customers, TListKind kind) {
  auto report = std::make_unique<TWrenReport>();
  report->database = database;
  report->Loaded = true;
  TWRTable& table = report->tables.Add();
  table.tablename = orders;
  table.links.Add(customers, "customer_id", "join", "customer_id");
  report->tables.Add().tablename = customers;
  report->SortField = orders + ".order_id";

  TWRReportSection& body = report->body;
  AddData(body, orders, "order_id", 0);
  AddData(body, orders, "order_date", 80);
  AddData(body, customers, "name", 180);
  AddData(body, orders, "status", 340);
  AddData(body, orders, "quantity", 420);
  AddData(body, orders, "amount", 480);
  if (kind == TListKind::Plain) return report;

  report->RecordCriteria = Cat("{", orders, ".amount} > 20");
  TFormulaMasterItem& value = report->formulas.Add();
  value.formulaname = "linevalue";
  value.formulatext = Cat("{", orders, ".quantity} * {", orders, ".amount}");
  TFormulaMasterItem& size = report->formulas.Add();
  size.formulaname = "size";
  size.formulatext = Cat("if {", orders, ".amount} > 500 then \"large\" else \"small\"");
  AddItem(body, body.formulafields, 560).name = "linevalue";
  AddItem(body, body.formulafields, 640).name = "size";

  TWRGroup& group = report->groups.Add();
  group.table = customers;
  group.field = "name";
  AddData(group.header, customers, "name", 0);
  AddSummary(group.footer, orders, "order_id", "count", 0);
  AddSummary(group.footer, orders, "amount", "sum", 100);
  AddSummary(group.footer, orders, "amount", "mean", 200);
  AddSummary(report->footer, orders, "amount", "sum", 0);
  if (kind == TListKind::Grouped) return report;

  TGraphMasterItem& graph = report->graphs.Add();
  graph.graphname = "bycustomer";
  graph.SetTypeByName("bar");
  graph.graphgroup = customers + ".name";
  graph.graphdata = orders + ".amount";
  graph.graphlabel = customers + ".name";
  graph.SetSummaryByName("sum");
  TWRGraphField& item = AddItem(report->footer, report->footer.graphfields, 0);
  item.name = "bycustomer";
  item.width = "800";
  item.height = "400";
  return report;
}

// The formula sum({table.amount}) in the body of a list of table (id,
// amount), with the matching sum in the report footer.
inline std::unique_ptr<TWrenReport> RunningReport(const std::string& database,
                                                  const std::string& table) {
  auto report = std::make_unique<TWrenReport>();
  report->database = database;
  report->Loaded = true;
  report->tables.Add().tablename = table;
  report->SortField = Cat(table, ".id");
  TWRReportSection& body = report->body;
  AddData(body, table, "id", 0);
  AddData(body, table, "amount", 80);
  TFormulaMasterItem& running = report->formulas.Add();
  running.formulaname = "running";
  running.formulatext = Cat("sum({", table, ".amount})");
  AddItem(body, body.formulafields, 160).name = "running";
  AddSummary(report->footer, table, "amount", "sum", 0);
  return report;
}

// ---- The designer's working copy ---------------------------------------------------

inline constexpr int kDesignerTables = 20;
inline constexpr int kDesignerItems = 300;

inline std::string DesignerTableName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "t%02d", i);
  return name;
}

// The 20 tables of the designer's report in database, made once.
inline void CreateDesignerTables(TDBConnection& connection, const std::string& database) {
  Execute(connection, Cat("CREATE DATABASE IF NOT EXISTS ", database));
  for (int i = 1; i <= kDesignerTables; ++i)
    Execute(connection, Cat("CREATE TABLE IF NOT EXISTS ", database, ".", DesignerTableName(i),
                            " (id INT NOT NULL PRIMARY KEY, parent_id INT, name VARCHAR(40), "
                            "amount DECIMAL(10,2), made DATE, note TEXT)"));
}

// A large report to design: the 20 tables as a tree (table i links to 2i
// and 2i+1), the given number of groups, and 300 data items spread over the
// report header, body and footer and the groups' headers and footers.
inline std::unique_ptr<TWrenReport> DesignerReport(const std::string& database,
                                                   const std::string& name, int groups) {
  auto report = std::make_unique<TWrenReport>();
  report->ApplyNewReportDefaults();
  report->name = name;
  report->author = kUser;
  report->database = database;
  for (int i = 1; i <= kDesignerTables; ++i) {
    TWRTable& table = report->tables.Add();
    table.tablename = DesignerTableName(i);
    table.width = "120";
    table.height = "120";
  }
  for (int i = 1; i <= kDesignerTables; ++i) {
    for (int child : {2 * i, 2 * i + 1}) {
      if (child > kDesignerTables) continue;
      report->tables.ItemAt(i - 1)->links.Add(DesignerTableName(child), "parent_id", "join", "id");
    }
  }
  for (int g = 0; g < groups; ++g) {
    TWRGroup& group = report->groups.Add();
    group.table = DesignerTableName(g + 1);
    group.field = "name";
    group.header.height = "10";
    group.footer.height = "10";
  }
  std::vector<TWRReportSection*> sections = {&report->header, &report->body, &report->footer};
  for (const auto& group : report->groups) {
    sections.push_back(&group->header);
    sections.push_back(&group->footer);
  }
  for (int n = 0; n < kDesignerItems; ++n) {
    TWRDataField& item = sections[n % sections.size()]->datafields.Add();
    item.table = DesignerTableName(n % kDesignerTables + 1);
    item.name = n % 2 ? "name" : "amount";
    item.xpos = std::to_string((n * 37) % 600);
    item.ypos = std::to_string((n * 11) % 30);
    item.width = "80";
    item.height = "16";
  }
  return report;
}

}  // namespace orv::bench
