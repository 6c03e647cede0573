// PDF output as a user meets it: the real server program over HTTP, the
// OrderRegisterPdf sample pointed at larger copies of the demo orders, the
// built-in PDF writer against the external renderer (WeasyPrint through
// tools/render-pdf) and against the same report as an HTML page.
//
//   pdf_bench [--quick] [--repetitions N] [--rows N]...
//
// It starts a private MariaDB (scripts/test-db, in the build folder's
// pdfbenchdb/, kept between runs so the copies are made once), makes the
// databases pdf_N (orders of N rows, the demo customers), writes the sample
// pointed at each into a fresh home folder, and starts two servers of this
// build on free ports: one with the built-in writer (no renderer program
// set), one with the shipped adapter. Then, interleaved on kept-alive
// connections sending what a browser sends (Accept-Encoding, the session
// cookie), at 10k, 100k and 1M rows (--quick: 10k and 100k; --rows: the
// sizes given): the PDF by the
// built-in writer, the same report as an HTML page, and at 10k rows the PDF
// by WeasyPrint; with each request the server's peak resident memory above
// its resident size before it. Every figure is printed with its target.
// Build it in a release build.
#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Settings.h"
#include "bench/BenchSupport.h"
#include "model/WrenReport.h"

extern char** environ;

namespace fs = std::filesystem;

namespace orv {
namespace {

using Clock = std::chrono::steady_clock;
using bench::Cat;
using bench::Die;
using bench::kHost;
using bench::kPassword;
using bench::kUser;
using bench::Median;

const std::string kSource = ORVANDEL_SOURCE_DIR;
const std::string kServer = ORVANDEL_SERVER;
const std::string kBenchDb = ORVANDEL_BENCH_DB_DIR;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
const char* Verdict(bool ok) { return ok ? "ok" : "MISS"; }

// ---- Programs ------------------------------------------------------------------

struct TChild {
  pid_t pid = -1;
  int out = -1;
};

TChild Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra = {}) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment(extra);
  for (char** e = environ; *e; ++e) environment.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  int fds[2] = {-1, -1};
  if (pipe2(fds, O_CLOEXEC) != 0) Die("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  // The stop signals, blocked here for the thread that waits for them, reach
  // the programs started.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  TChild child;
  const int rc = posix_spawn(&child.pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) Die(Cat("cannot start ", args[0], ": ", std::strerror(rc)));
  child.out = fds[0];
  return child;
}

// Runs a program to its end and gives its standard output.
int RunProgram(const std::vector<std::string>& args, std::string& out,
               const std::vector<std::string>& extra = {}) {
  TChild child = Spawn(args, extra);
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(child.out, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  close(child.out);
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// ---- The database ----------------------------------------------------------------

std::vector<std::string> DbEnvironment() { return {"ORVANDEL_TESTDB_DIR=" + kBenchDb}; }

int StartDatabase() {
  std::string out;
  if (RunProgram({kSource + "/scripts/test-db", "start"}, out, DbEnvironment()) != 0)
    Die("scripts/test-db start failed");
  const std::smatch m = [&] {
    std::smatch match;
    std::regex_search(out, match, std::regex("ORVANDEL_TESTDB_PORT=([0-9]+)"));
    return match;
  }();
  if (m.empty()) Die("scripts/test-db gave no port");
  return std::atoi(m[1].str().c_str());
}

std::string Database(int rows) { return Cat("pdf_", std::to_string(rows)); }

constexpr int kHeavyRows = 10000;
constexpr const char* kHeavyDatabase = "pdf_heavy";

// The 10k lines of the heavy reports, id and amount, as a PDF.
std::unique_ptr<TWrenReport> HeavyReport(const char* name) {
  auto report = std::make_unique<TWrenReport>();
  report->name = name;
  report->database = kHeavyDatabase;
  report->Loaded = true;
  report->output = TOutputFormat::kPdf;
  report->tables.Add().tablename = "lines";
  report->SortField = "lines.id";
  bench::AddData(report->body, "lines", "id", 0);
  bench::AddData(report->body, "lines", "amount", 100);
  return report;
}

// A list of 10k orders in 200 groups of four states each, a bar chart of
// the states' sums in each group's header.
std::unique_ptr<TWrenReport> ChartHeavyReport() {
  auto report = HeavyReport("Chart per group");
  TWRGroup& outer = report->groups.Add();
  outer.table = "lines";
  outer.field = "grp";
  outer.header.height = "70";
  bench::AddData(outer.header, "lines", "grp", 0);
  TWRGroup& inner = report->groups.Add();
  inner.table = "lines";
  inner.field = "status";
  bench::AddSummary(inner.footer, "lines", "amount", "sum", 100);
  TGraphMasterItem& graph = report->graphs.Add();
  graph.graphname = "bystatus";
  graph.SetTypeByName("bar");
  graph.graphgroup = "lines.status";
  graph.graphdata = "lines.amount";
  graph.graphlabel = "lines.status";
  graph.SetSummaryByName("sum");
  TWRGraphField& chart = bench::AddItem(outer.header, outer.header.graphfields, 80);
  chart.name = "bystatus";
  chart.width = "300";
  chart.height = "240";
  return report;
}

// The same 10k lines with a picture on every line.
std::unique_ptr<TWrenReport> PictureHeavyReport() {
  auto report = HeavyReport("Picture per line");
  TWRImageField& picture = bench::AddItem(report->body, report->body.imagefields, 200);
  picture.image = "red_close.png";
  picture.stretchfit = true;
  picture.width = "16";
  picture.height = "16";
  return report;
}

// pdf_N: the demo customers, and N orders repeating the demo orders' values.
void CreateDatabases(int port, const std::vector<int>& sizes) {
  TDBConnection c;
  bench::Connect(c, port);
  bench::Execute(c, "SET SESSION max_recursive_iterations = 10000000");
  bench::Execute(c, Cat("CREATE DATABASE IF NOT EXISTS ", kHeavyDatabase));
  bench::Execute(c, Cat("CREATE TABLE IF NOT EXISTS ", kHeavyDatabase,
                        ".lines (id INT NOT NULL PRIMARY KEY, grp INT NOT NULL, status "
                        "VARCHAR(12) NOT NULL, amount DECIMAL(10,2) NOT NULL)"));
  if (bench::Count(c, Cat(kHeavyDatabase, ".lines")) != kHeavyRows) {
    bench::Execute(c, Cat("DELETE FROM ", kHeavyDatabase, ".lines"));
    bench::Execute(c, Cat("INSERT INTO ", kHeavyDatabase,
                          ".lines WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s "
                          "WHERE n < ",
                          std::to_string(kHeavyRows),
                          ") SELECT n, 1 + n % 200, ELT(1 + n % 4, 'new', 'paid', 'shipped', "
                          "'cancelled'), 5 + n % 97 FROM s"));
  }
  for (const int rows : sizes) {
    const std::string db = Database(rows);
    bench::Execute(c, Cat("CREATE DATABASE IF NOT EXISTS ", db));
    bench::Execute(c, Cat("CREATE TABLE IF NOT EXISTS ", db, ".customers LIKE shop.customers"));
    bench::Execute(c, Cat("CREATE TABLE IF NOT EXISTS ", db, ".orders LIKE shop.orders"));
    if (bench::Count(c, db + ".customers") == 0)
      bench::Execute(c, Cat("INSERT INTO ", db, ".customers SELECT * FROM shop.customers"));
    if (bench::Count(c, db + ".orders") == rows) continue;
    std::fprintf(stderr, "pdf_bench: generating %s.orders (%d rows)\n", db.c_str(), rows);
    bench::Execute(c, Cat("DELETE FROM ", db, ".orders"));
    bench::Execute(
        c, Cat("INSERT INTO ", db, ".orders WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT ",
               "n + 1 FROM s WHERE n < ", std::to_string(rows), "), o AS (SELECT ROW_NUMBER() ",
               "OVER (ORDER BY order_id) - 1 AS k, customer_id, order_date, order_time, status, ",
               "shipped_at, total FROM shop.orders) SELECT n, o.customer_id, o.order_date, ",
               "o.order_time, o.status, o.shipped_at, o.total FROM s JOIN o ON o.k = n % (SELECT ",
               "COUNT(*) FROM shop.orders)"));
  }
}

// What the benchmark started, stopped once: at its end or on a stop signal,
// whichever comes first.
struct TLeftovers {
  std::mutex mutex;
  bool stopped = false;
  std::vector<pid_t> servers;
  std::string folder;
};
TLeftovers& Leftovers() {
  // Never destroyed: the exit handler that stops what it holds runs after
  // the statics made later than its registration are gone.
  static TLeftovers* leftovers = new TLeftovers;
  return *leftovers;
}
void KeepServer(pid_t pid) {
  std::lock_guard<std::mutex> hold(Leftovers().mutex);
  Leftovers().servers.push_back(pid);
}
void StopEverything() {
  std::lock_guard<std::mutex> hold(Leftovers().mutex);
  if (Leftovers().stopped) return;
  Leftovers().stopped = true;
  for (const pid_t pid : Leftovers().servers) {
    kill(pid, SIGTERM);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  std::string out;
  (void)RunProgram({kSource + "/scripts/test-db", "stop"}, out, DbEnvironment());
  std::error_code ec;
  if (!Leftovers().folder.empty()) fs::remove_all(Leftovers().folder, ec);
}

// ---- The servers -----------------------------------------------------------------

struct TServer {
  TChild child;
  int port = 0;
  std::string home;
  std::unique_ptr<httplib::Client> client;
  std::string session;
};

void StartServer(TServer& server, int dbPort) {
  server.child = Spawn({kServer, "--home", server.home, "--www", kSource + "/www", "--listen",
                        kHost, "--port", "0", "--mysql-host", kHost, "--mysql-port",
                        std::to_string(dbPort), "--mysql-driver", "mysql-5"});
  KeepServer(server.child.pid);
  std::string out;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
  std::smatch m;
  while (Clock::now() < deadline) {
    pollfd p{server.child.out, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buffer[512];
    const ssize_t n = read(server.child.out, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
    if (std::regex_search(out, m, std::regex("listening on http://[^:]+:([0-9]+)/"))) {
      server.port = std::atoi(m[1].str().c_str());
      break;
    }
  }
  if (server.port == 0) Die(Cat("the server did not start: ", out));
  std::thread([fd = server.child.out] {
    char buffer[4096];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
  }).detach();
  server.client = std::make_unique<httplib::Client>(kHost, server.port);
  server.client->set_read_timeout(3600, 0);
  server.client->set_keep_alive(true);
  httplib::Params params{{"username", kUser}, {"userother", kPassword}, {"login", "Login"}};
  auto res = server.client->Post("/", params);
  if (!res) Die("sign-in: no answer");
  for (size_t i = 0; i < res->get_header_value_count("Set-Cookie"); ++i) {
    const std::string cookie = res->get_header_value("Set-Cookie", i);
    if (cookie.rfind("session=", 0) == 0) server.session = cookie.substr(8, cookie.find(';') - 8);
  }
  if (server.session.empty()) Die("sign-in: no session cookie");
}

struct TAnswer {
  double seconds = 0;
  double growthMb = 0;
  size_t bytes = 0;
  std::string contentType;
  std::string body;  // kept for PDFs, to count their pages
};

// One report run as a browser asks for it, with the server's peak memory
// above its size before the request.
TAnswer Fetch(TServer& server, const std::string& report, bool keep) {
  const std::string pid = std::to_string(server.child.pid);
  bench::ResetPeak(pid);
  const long before = bench::StatusKb(pid, "VmRSS:");
  httplib::Headers headers{{"Cookie", "session=" + server.session},
                           {"Accept-Encoding", "gzip, deflate, br, zstd"}};
  TAnswer answer;
  const Clock::time_point start = Clock::now();
  auto res = server.client->Get(Cat("/?reportname=", report, "&previewtype=print").c_str(), headers,
                                [&](const char* data, size_t length) {
                                  answer.bytes += length;
                                  if (keep) answer.body.append(data, length);
                                  return true;
                                });
  answer.seconds = Seconds(Clock::now() - start);
  if (!res) Die(Cat(report, ": ", httplib::to_string(res.error())));
  answer.contentType = res->get_header_value("Content-Type");
  answer.growthMb = static_cast<double>(bench::StatusKb(pid, "VmHWM:") - before) / 1024.0;
  return answer;
}

int PdfPages(const std::string& pdf, const std::string& folder) {
  const std::string path = folder + "answer.pdf";
  std::ofstream(path, std::ios::binary) << pdf;
  std::string out;
  if (RunProgram({"/usr/bin/pdfinfo", path}, out) != 0) return -1;
  std::smatch m;
  return std::regex_search(out, m, std::regex("Pages:\\s+([0-9]+)")) ? std::atoi(m[1].str().c_str())
                                                                     : -1;
}

}  // namespace
}  // namespace orv

int main(int argc, char** argv) {
  using namespace orv;
  bench::ProgramName() = "pdf_bench";
  bool quick = false;
  int repetitions = 3;
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick") {
      quick = true;
    } else if (a == "--repetitions" && i + 1 < argc) {
      repetitions = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--rows" && i + 1 < argc) {
      sizes.push_back(std::max(1, std::atoi(argv[++i])));
    } else {
      std::fprintf(stderr, "usage: pdf_bench [--quick] [--repetitions N] [--rows N]...\n");
      return 2;
    }
  }
  if (sizes.empty())
    sizes = quick ? std::vector<int>{10000, 100000} : std::vector<int>{10000, 100000, 1000000};
  signal(SIGPIPE, SIG_IGN);
  // Stopped from outside, it still stops what it started: the stop signals
  // go to a thread of their own (blocked in every other, which inherit the
  // mask), which stops the servers and the database outside any handler.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  std::thread([stops] {
    int signal = 0;
    if (sigwait(&stops, &signal) != 0) return;
    StopEverything();
    _exit(128 + signal);
  }).detach();
  setvbuf(stdout, nullptr, _IOLBF, 0);

  const int dbPort = StartDatabase();
  std::atexit(StopEverything);
  CreateDatabases(dbPort, sizes);

  char pattern[] = "/tmp/orv-pdf-XXXXXX";
  if (!mkdtemp(pattern)) Die("mkdtemp");
  const std::string work = std::string(pattern) + "/";
  Leftovers().folder = work;

  // Two homes with the same reports: the built-in writer and WeasyPrint.
  TServer builtIn, external;
  builtIn.home = work + "builtin/";
  external.home = work + "weasyprint/";
  for (TServer* server : {&builtIn, &external}) {
    fs::create_directories(server->home + "reports");
    std::ofstream(server->home + "settings.ini")
        << "[Settings]\r\nPrincePath="
        << (server == &external ? kSource + "/tools/render-pdf" : std::string())
        << "\r\nMaxPageBytes=4294967296\r\nRendererTimeout=3600\r\n";
    TModuleSettings module;
    module.homeFolder = server->home;
    LoadSettings(module);
    for (const int rows : sizes) {
      for (const bool pdf : {true, false}) {
        TWrenReport report;
        if (!report.ReadFile(kSource + "/tests/fixtures/reports/OrderRegisterPdf.xml"))
          Die("cannot read the OrderRegisterPdf sample");
        report.database = Database(rows);
        report.output = pdf ? TOutputFormat::kPdf : TOutputFormat::kHtml;
        const std::string name = Cat("register_", std::to_string(rows), pdf ? "" : "_html", ".xml");
        if (!report.WriteFile(server->home + "reports/" + name)) Die(Cat("cannot write ", name));
      }
    }
  }
  for (TServer* server : {&builtIn, &external}) {
    for (const auto& [report, name] : {std::pair{ChartHeavyReport(), "charts.xml"},
                                       std::pair{PictureHeavyReport(), "pictures.xml"}})
      if (!report->WriteFile(server->home + "reports/" + name)) Die(Cat("cannot write ", name));
  }
  StartServer(builtIn, dbPort);
  StartServer(external, dbPort);

  std::printf(
      "OrderRegisterPdf over HTTP (kept-alive, Accept-Encoding and cookie as a browser sends), "
      "median of %d, interleaved; growth: the server's peak resident memory above its size "
      "before the request\n",
      repetitions);
  std::printf("%-8s %6s %9s %8s %9s %9s %7s %-10s %9s %7s %-10s %9s %-8s\n", "rows", "pages",
              "built-in", "pages/s", "growth MB", "HTML s", "ratio", "<= 3x", "WeasyPr.", "speedup",
              ">= 30x", "WP MB", "<= 64MB");
  for (const int rows : sizes) {
    const std::string pdfName = Cat("register_", std::to_string(rows), ".xml");
    const std::string htmlName = Cat("register_", std::to_string(rows), "_html.xml");
    // WeasyPrint only where it ends in reasonable time.
    const bool weasy = rows <= 10000;
    (void)Fetch(builtIn, pdfName, false);  // warms the database's buffers
    std::vector<double> pdfSeconds, htmlSeconds, weasySeconds, growth, weasyGrowth;
    int pages = 0;
    for (int i = 0; i < repetitions; ++i) {
      const TAnswer pdf = Fetch(builtIn, pdfName, i == 0);
      if (pdf.contentType.rfind("application/pdf", 0) != 0)
        Die(Cat(pdfName, ": no PDF (", pdf.contentType, ")"));
      if (i == 0) pages = PdfPages(pdf.body, work);
      pdfSeconds.push_back(pdf.seconds);
      growth.push_back(pdf.growthMb);
      htmlSeconds.push_back(Fetch(builtIn, htmlName, false).seconds);
      if (weasy && i < 2) {
        const TAnswer w = Fetch(external, pdfName, false);
        if (w.contentType.rfind("application/pdf", 0) != 0)
          Die(Cat(pdfName, " by WeasyPrint: no PDF (", w.contentType, ")"));
        weasySeconds.push_back(w.seconds);
        weasyGrowth.push_back(w.growthMb);
      }
    }
    const double pdfTime = Median(pdfSeconds), htmlTime = Median(htmlSeconds);
    const double grown = *std::max_element(growth.begin(), growth.end());
    const double ratio = pdfTime / htmlTime;
    std::printf("%-8d %6d %9.3f %8.0f %9.1f %9.3f %6.2fx %-10s", rows, pages, pdfTime,
                pages / pdfTime, grown, htmlTime, ratio, Verdict(ratio <= 3));
    if (weasy) {
      const double speedup = Median(weasySeconds) / pdfTime;
      std::printf(" %9.2f %6.1fx %-10s %9.1f", Median(weasySeconds), speedup,
                  Verdict(speedup >= 30),
                  *std::max_element(weasyGrowth.begin(), weasyGrowth.end()));
    } else {
      std::printf(" %9s %7s %-10s %9s", "-", "-", "", "-");
    }
    std::printf(" %s\n", rows >= 100000 ? Verdict(grown <= 64) : "");
  }
  std::printf(
      "\nA chart in each of 200 group headers, and a picture on each of %d lines: the built-in "
      "writer against WeasyPrint, median of %d (WeasyPrint: of up to 2), interleaved\n",
      kHeavyRows, repetitions);
  std::printf("%-10s %6s %9s %8s %9s %9s %7s %-8s\n", "report", "pages", "built-in", "pages/s",
              "growth MB", "WeasyPr.", "speedup", ">= 30x");
  for (const char* name : {"charts.xml", "pictures.xml"}) {
    std::vector<double> mine, theirs;
    double grown = 0;
    int pages = 0;
    for (int i = 0; i < repetitions; ++i) {
      const TAnswer pdf = Fetch(builtIn, name, i == 0);
      if (pdf.contentType.rfind("application/pdf", 0) != 0)
        Die(Cat(name, ": no PDF (", pdf.contentType, ")"));
      if (i == 0) pages = PdfPages(pdf.body, work);
      mine.push_back(pdf.seconds);
      grown = std::max(grown, pdf.growthMb);
      if (i < 2) {
        const TAnswer w = Fetch(external, name, false);
        if (w.contentType.rfind("application/pdf", 0) != 0)
          Die(Cat(name, " by WeasyPrint: no PDF (", w.contentType, ")"));
        theirs.push_back(w.seconds);
      }
    }
    const double speedup = Median(theirs) / Median(mine);
    std::printf("%-10s %6d %9.3f %8.0f %9.1f %9.2f %6.1fx %-8s\n", name, pages, Median(mine),
                pages / Median(mine), grown, Median(theirs), speedup, Verdict(speedup >= 30));
  }
  builtIn.client.reset();
  external.client.reset();
  return 0;
}
