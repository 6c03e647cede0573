// Designer requests on a large working copy, side by side with their floor:
// loading and writing the same working copy alone.
//
//   designer_bench [repetitions]      (default 21)
//
// Connects as root to 127.0.0.1 on ORVANDEL_TESTDB_PORT (the private test
// server, scripts/test-db) and creates the database "bench_designer" with 20
// tables once. Two requests are timed, each as the server does it: the
// dictionary of the report's database loaded (as the dispatcher does for
// every designer request), the working copy loaded, the posted fields
// applied, the working copy saved, the usage marking and the field check,
// and the page of the tab built.
//   - Tables tab: the report links the 20 tables as a tree and holds 300
//     layout items; a box dragged on the diagram.
//   - Layout tab: a report with 4 groups and 300 items over its bands; the
//     layout page's Save posting every field of the page (as the browser
//     does) with 50 of the items moved.
// The floor reads the working copy into a report and writes it back. The
// figures are medians; the target is a request within 3 times its floor.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "base/Settings.h"
#include "bench/BenchSupport.h"
#include "db/DBAccess.h"
#include "designer/DesignerController.h"
#include "model/ReportFileFormat.h"
#include "model/WrenReport.h"

namespace fs = std::filesystem;

namespace orv {
namespace {

constexpr const char* kDatabase = "bench_designer";
constexpr int kTables = bench::kDesignerTables;
constexpr int kItems = bench::kDesignerItems;
constexpr int kGroups = 4;
constexpr int kMoved = 50;
constexpr double kTarget = 3.0;

using bench::Die;
using bench::Execute;
using bench::kHost;
using bench::kPassword;
using bench::kUser;
using bench::Median;
using bench::TestDbPort;

void CreateDatabase() {
  TDBConnection connection;
  bench::Connect(connection, TestDbPort());
  bench::CreateDesignerTables(connection, kDatabase);
}

// The working copy of the large report (BenchSupport) in folder.
void WriteReport(const std::string& folder, const std::string& name, int groups) {
  if (!bench::DesignerReport(kDatabase, name, groups)->WriteWorkingCopy(folder))
    Die("cannot write the working copy");
}

// The hidden fields of a page, as the browser posts its form.
TFieldList HiddenFields(const std::string& page) {
  TFieldList fields;
  static const std::regex input(
      "<input type=\"hidden\"[^>]*?name=\"([^\"]*)\"[^>]*?value=\"([^\"]*)\"|"
      "<input type=\"hidden\"[^>]*?value=\"([^\"]*)\"[^>]*?name=\"([^\"]*)\"");
  for (std::sregex_iterator it(page.begin(), page.end(), input), end; it != end; ++it) {
    const std::smatch& m = *it;
    if (m[1].matched)
      fields.Add(m[1], m[2]);
    else
      fields.Add(m[4], m[3]);
  }
  return fields;
}

double Milliseconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// One designer request with these posted fields; the page it answers.
std::string DesignerRequest(const std::string& home, const std::string& folder,
                            const TFieldList& fields) {
  TWebRequest request;
  request.method = "POST";
  request.contentFields = fields;
  TWebResponse response;
  TPageContext context(request, response);
  context.formUrl = "/";
  context.homeFolder = home;
  context.sessionFolder = folder;
  TTableStore& store = context.DatabaseStore();
  store.host = kHost;
  store.port = TestDbPort();
  store.user = kUser;
  store.password = kPassword;
  store.protocol = "mysql-5";
  store.databases = {kDatabase};
  if (!store.LoadDictionary(kDatabase)) Die("cannot load the dictionary");
  TDesignerController manager(context, folder);
  if (!manager.OpenDesigner(true)) Die("cannot open the designer");
  manager.ShowDesignerPage();
  if (context.ErrorCode() != 0)
    Die("the request failed: " + std::to_string(context.ErrorCode()) + " " + context.ErrorDetail());
  return response.content;
}

// A box of the Tables tab dragged to (x, y).
TFieldList BoxMove(int x, int y) {
  TFieldList fields;
  fields.Add("mainpage", "tables");
  fields.Add("t05_xpos", std::to_string(x));
  fields.Add("t05_ypos", std::to_string(y));
  return fields;
}

// The layout page's Save: every hidden field of the page, with the x of
// every sixth item (50 of 300) moved by step.
TFieldList LayoutSave(const TFieldList& page, int step) {
  TFieldList fields;
  int item = 0;
  for (const auto& [name, value] : page.Items()) {
    if (name == "savechanges" || name == "mainpage") continue;
    std::string posted = value;
    if (name.size() > 1 && name.back() == 'x' && name.find("field") != std::string::npos) {
      if (item++ % (kItems / kMoved) == 0) posted = std::to_string(std::stoi(value) + step);
    }
    fields.Add(name, posted);
  }
  fields.Add("savechanges", "true");
  fields.Add("mainpage", "layout");
  return fields;
}

struct TFigures {
  double request = 0, floor = 0;
  size_t page = 0;
};

// Times request(i) against the floor of its working copy.
template <class Request>
TFigures Measure(int repetitions, const std::string& folder, Request request) {
  const std::string workingCopy = folder + std::string(kWorkingCopyName);
  std::vector<double> requests, floors;
  TFigures figures;
  for (int i = 0; i < repetitions; ++i) {
    auto start = std::chrono::steady_clock::now();
    figures.page = request(i).size();
    requests.push_back(Milliseconds(start));

    start = std::chrono::steady_clock::now();
    TWrenReport report;
    if (!report.ReadFile(workingCopy) || !report.WriteWorkingCopy(folder))
      Die("cannot load and write the working copy");
    floors.push_back(Milliseconds(start));
  }
  figures.request = Median(requests);
  figures.floor = Median(floors);
  return figures;
}

void Print(const char* what, const TFigures& f, int repetitions) {
  std::printf("%s (%zu byte page): %.2f ms median of %d\n", what, f.page, f.request, repetitions);
  std::printf("  load + write of the same working copy: %.2f ms median\n", f.floor);
  std::printf("  ratio %.2f (target <= %.1f): %s\n", f.request / f.floor, kTarget,
              f.request / f.floor <= kTarget ? "met" : "NOT MET");
}

int Run(int repetitions) {
  CreateDatabase();
  const fs::path home =
      fs::temp_directory_path() / ("designer_bench." + std::to_string(::getpid()));
  fs::create_directories(home);
  TModuleSettings module;
  module.homeFolder = home.string() + "/";
  LoadSettings(module);

  const std::string tables = home.string() + "/tables/";
  WriteReport(tables, "Designer bench", 0);
  const TFigures box = Measure(repetitions, tables, [&](int i) {
    return DesignerRequest(module.homeFolder, tables, BoxMove(200 + i % 2, 300));
  });

  const std::string layout = home.string() + "/layout/";
  WriteReport(layout, "Layout bench", kGroups);
  TFieldList open;
  open.Add("mainpage", "layout");
  const TFieldList page = HiddenFields(DesignerRequest(module.homeFolder, layout, open));
  // The posts are made beforehand: the server has them from its form decoder.
  const TFieldList saves[] = {LayoutSave(page, 7), LayoutSave(page, -7)};
  const TFigures save = Measure(repetitions, layout, [&](int i) {
    return DesignerRequest(module.homeFolder, layout, saves[i % 2]);
  });
  std::error_code ec;
  fs::remove_all(home, ec);

  char what[160];
  std::snprintf(what, sizeof what, "Tables tab: a box moved (%d tables, %d items)", kTables,
                kItems);
  Print(what, box, repetitions);
  std::snprintf(what, sizeof what,
                "Layout tab: Save with %d of %d items moved (%d groups, %zu fields posted)", kMoved,
                kItems, kGroups, saves[0].Items().size());
  Print(what, save, repetitions);
  return 0;
}

}  // namespace
}  // namespace orv

int main(int argc, char** argv) {
  orv::bench::ProgramName() = "designer_bench";
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  return orv::Run(repetitions);
}
