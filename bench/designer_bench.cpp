// One designer request on a large working copy, side by side with its floor:
// loading and writing the same working copy alone.
//
//   designer_bench [repetitions]      (default 21)
//
// Connects as root to 127.0.0.1 on ORVANDEL_TESTDB_PORT (the private test
// server, scripts/test-db) and creates the database "bench_designer" with 20
// tables once. The report links the 20 tables as a tree and holds 300 layout
// items. One designer request is what the server does for a box dragged on
// the Tables tab: the dictionary of the report's database loaded (as the
// dispatcher does for every designer request), the working copy loaded, the
// posted box move applied, the working copy saved, the usage marking and the
// field check, and the Tables tab's page built. The floor reads the working
// copy into a report and writes it back. Both figures are medians; the target
// is a request within 3 times the floor.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/Settings.h"
#include "db/DBAccess.h"
#include "designer/ReportManager.h"
#include "model/ReportReader.h"
#include "model/WrenReport.h"

namespace fs = std::filesystem;

namespace orv {
namespace {

constexpr const char* kHost = "127.0.0.1";
constexpr const char* kUser = "root";
constexpr const char* kPassword = "orvandel-root";
constexpr const char* kDatabase = "bench_designer";
constexpr int kTables = 20;
constexpr int kItems = 300;
constexpr double kTarget = 3.0;

int Port() {
  const char* port = std::getenv("ORVANDEL_TESTDB_PORT");
  return port && *port ? std::atoi(port) : 0;
}

[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "designer_bench: %s\n", message.c_str());
  std::exit(1);
}

std::string TableName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "t%02d", i);
  return name;
}

void Execute(TDBConnection& connection, const std::string& sql) {
  TDBQuery query(connection);
  query.readOnly = false;
  query.sql = sql;
  if (!query.Open()) Die(sql.substr(0, 60) + "...: " + query.LastError());
}

void CreateDatabase() {
  TDBConnection connection;
  connection.hostName = kHost;
  connection.port = Port();
  connection.user = kUser;
  connection.password = kPassword;
  if (!connection.Connect()) Die("cannot connect to the test server");
  Execute(connection, std::string("CREATE DATABASE IF NOT EXISTS ") + kDatabase);
  for (int i = 1; i <= kTables; ++i) {
    Execute(connection, std::string("CREATE TABLE IF NOT EXISTS ") + kDatabase + "." +
                            TableName(i) +
                            " (id INT NOT NULL PRIMARY KEY, parent_id INT, name VARCHAR(40), "
                            "amount DECIMAL(10,2), made DATE, note TEXT)");
  }
}

// The working copy: the 20 tables as a tree (table i links to 2i and 2i+1)
// and 300 data items over the bands.
void WriteReport(const std::string& folder) {
  TWrenReport report;
  report.ApplyNewReportDefaults();
  report.name = "Designer bench";
  report.author = kUser;
  report.database = kDatabase;
  for (int i = 1; i <= kTables; ++i) {
    TWRTable& table = report.tables.Add();
    table.tablename = TableName(i);
    table.width = "120";
    table.height = "120";
  }
  for (int i = 1; i <= kTables; ++i) {
    for (int child : {2 * i, 2 * i + 1}) {
      if (child > kTables) continue;
      report.tables.ItemAt(i - 1)->links.Add(TableName(child), "parent_id", "join", "id");
    }
  }
  TWRReportSection* sections[] = {&report.header, &report.body, &report.footer};
  for (int n = 0; n < kItems; ++n) {
    TWRDataField& item = sections[n % 3]->datafields.Add();
    item.table = TableName(n % kTables + 1);
    item.name = n % 2 ? "name" : "amount";
    item.xpos = std::to_string((n * 37) % 600);
    item.ypos = std::to_string((n * 11) % 40);
    item.width = "80";
    item.height = "16";
  }
  if (!report.WriteWorkingCopy(folder)) Die("cannot write the working copy");
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Milliseconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// One designer request: a box of the Tables tab dragged to (x, y).
size_t DesignerRequest(const std::string& home, const std::string& folder, int x, int y) {
  TWebRequest request;
  request.method = "POST";
  request.contentFields.Add("mainpage", "tables");
  request.contentFields.Add("t05_xpos", std::to_string(x));
  request.contentFields.Add("t05_ypos", std::to_string(y));
  TWebResponse response;
  TPageContext context(request, response);
  context.formUrl = "/";
  context.homeFolder = home;
  context.sessionFolder = folder;
  TTableStore& store = context.DatabaseStore();
  store.host = kHost;
  store.port = Port();
  store.user = kUser;
  store.password = kPassword;
  store.protocol = "mysql-5";
  store.databases = {kDatabase};
  if (!store.LoadDictionary(kDatabase)) Die("cannot load the dictionary");
  TReportManager manager(context, folder);
  if (!manager.OpenDesigner(true)) Die("cannot open the designer");
  manager.ShowDesignerPage();
  if (context.ErrorCode() != 0)
    Die("the request failed: " + std::to_string(context.ErrorCode()) + " " + context.ErrorDetail());
  return response.content.size();
}

int Run(int repetitions) {
  if (Port() == 0) Die("ORVANDEL_TESTDB_PORT is not set (eval \"$(scripts/test-db start)\")");
  CreateDatabase();
  const fs::path home =
      fs::temp_directory_path() / ("designer_bench." + std::to_string(::getpid()));
  fs::create_directories(home);
  TModuleSettings module;
  module.homeFolder = home.string() + "/";
  LoadSettings(module);
  const std::string folder = home.string() + "/session/";
  WriteReport(folder);
  const std::string workingCopy = folder + std::string(kWorkingCopyName);

  std::vector<double> request, floor;
  size_t page = 0;
  for (int i = 0; i < repetitions; ++i) {
    auto start = std::chrono::steady_clock::now();
    page = DesignerRequest(module.homeFolder, folder, 200 + i % 2, 300);
    request.push_back(Milliseconds(start));

    start = std::chrono::steady_clock::now();
    TWrenReport report;
    if (!report.ReadFile(workingCopy) || !report.WriteWorkingCopy(folder))
      Die("cannot load and write the working copy");
    floor.push_back(Milliseconds(start));
  }
  std::error_code ec;
  fs::remove_all(home, ec);

  const double r = Median(request), f = Median(floor);
  std::printf("designer request (%d tables, %d items, %zu byte page): %.2f ms median of %d\n",
              kTables, kItems, page, r, repetitions);
  std::printf("load + write of the same working copy:              %.2f ms median\n", f);
  std::printf("ratio %.2f (target <= %.1f): %s\n", r / f, kTarget,
              r / f <= kTarget ? "met" : "NOT MET");
  return 0;
}

}  // namespace
}  // namespace orv

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  return orv::Run(repetitions);
}
