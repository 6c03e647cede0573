// The server program as a service, started as its own process: its health,
// readiness and metrics paths (the metrics read by Prometheus's own parser,
// from the Python client), its log lines on standard error for the journal,
// a SIGTERM that lets a request finish within the grace and cancels a run
// that outlasts it (freeing its database connection), and a SIGHUP that
// reloads the configuration file or, when the file is wrong, keeps the old.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "db/DBAccess.h"
#include "model/WrenReport.h"
#include "tests/db/TestDatabase.h"
#include "tests/support/RawClient.h"
#include "tests/support/TestProgram.h"
#include "tests/support/TestServer.h"

namespace fs = std::filesystem;
using namespace orv;
using namespace orv::test;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kSourceDir = ORVANDEL_SOURCE_DIR;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const Clock::time_point end = Clock::now() + timeout;
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// The samples of a metrics text as Prometheus's Python parser reads them:
// "name{label="value",...}" (labels sorted) to the value. Empty when the
// parser refused the text.
std::map<std::string, double> ParsedMetrics(const std::string& text, std::string& problem) {
  char name[] = "/tmp/orv-metrics-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) return {};
  std::ofstream(name) << text;
  ::close(fd);
  const std::string command =
      std::string("/usr/bin/python3 -c '") +
      "import sys\n"
      "from prometheus_client.parser import text_string_to_metric_families\n"
      "for f in text_string_to_metric_families(open(sys.argv[1]).read()):\n"
      "  for s in f.samples:\n"
      "    print(s.name + \"{\" + \",\".join(k + \"=\" + v for k, v in sorted(s.labels.items()))"
      " + \"} \" + repr(s.value))\n' " +
      name + " 2>&1";
  std::map<std::string, double> samples;
  FILE* out = ::popen(command.c_str(), "r");
  std::string said;
  char line[4096];
  while (out && std::fgets(line, sizeof line, out)) said += line;
  const int status = out ? ::pclose(out) : -1;
  ::unlink(name);
  if (status != 0) {
    problem = said;
    return {};
  }
  size_t start = 0;
  while (start < said.size()) {
    size_t end = said.find('\n', start);
    if (end == std::string::npos) end = said.size();
    const std::string row = said.substr(start, end - start);
    const size_t space = row.rfind(' ');
    if (space != std::string::npos)
      samples[row.substr(0, space)] = std::stod(row.substr(space + 1));
    start = end + 1;
  }
  return samples;
}

// Whether a new connection to the port is taken.
bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// The id of the connection running the test's query on the view; "" for none.
std::string RunningQuery(const std::string& view) {
  TDBConnection connection;
  testdb::Configure(connection, "");
  if (!connection.Connect()) return {};
  TDBQuery query(connection);
  query.sql =
      "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = 'orv_runs' AND INFO LIKE "
      "'SELECT `" +
      view + "`.`n`%FROM `" + view + "`%' AND ID <> CONNECTION_ID()";
  if (!query.Open() || query.Eof()) return {};
  return query.AsString(0);
}

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (TestDbPort() == 0) GTEST_SKIP() << "ORVANDEL_TESTDB_PORT not set (run scripts/test)";
    home_.WriteSettings(TestDbSettings());
    fs::create_directories(Reports());
    fs::copy_file(kSourceDir + "/tests/fixtures/reports/Customers.xml",
                  Reports() + "Customers.xml");
  }

  std::string Reports() const { return home_.Path() + "reports/"; }

  // A report of the rows of orv_runs.<view>, a view of the slow rows with n
  // up to rows (ten milliseconds a row).
  void WriteSlowReport(const std::string& view, int rows) {
    const std::string create =
        "CREATE OR REPLACE ALGORITHM=MERGE VIEW orv_runs." + view +
        " AS SELECT n, pause FROM orv_runs.slow WHERE n <= " + std::to_string(rows);
    testdb::RunStatements({create.c_str()});
    TWrenReport r;
    r.database = "orv_runs";
    r.author = "root";
    r.name = "Slow rows";
    r.tables.Add().tablename = view;
    int x = 0;
    for (const char* field : {"n", "pause"}) {
      TWRDataField& item = r.body.datafields.Add();
      item.table = view;
      item.name = field;
      item.xpos = std::to_string(x);
      x += 100;
      item.ypos = "0";
      item.width = "80";
      item.height = "18";
    }
    ASSERT_TRUE(r.WriteFile(Reports() + view + ".xml")) << r.Status().detail();
  }

  std::unique_ptr<TTestProgram> Start(std::vector<std::string> extra = {},
                                      const std::vector<std::string>& environment = {},
                                      bool journal = false) {
    std::vector<std::string> args{
        "--home", home_.Path(), "--www",    SourceWww(),
        "--port", "0",          "--config", home_.Path() + "orvandel.conf"};
    args.insert(args.end(), extra.begin(), extra.end());
    if (!fs::exists(home_.Path() + "orvandel.conf")) WriteConfig("");
    auto program = std::make_unique<TTestProgram>(args, environment, journal);
    EXPECT_GT(program->Port(), 0) << program->ErrorText();
    return program;
  }

  void WriteConfig(const std::string& text) const { home_.WriteFile("orvandel.conf", text); }

  TTestHome home_;
};

TEST_F(ServiceTest, HealthReadinessAndMetricsAnswerTheLoopbackAndCountRequests) {
  auto program = Start();
  ASSERT_GT(program->Port(), 0);
  httplib::Client client("127.0.0.1", program->Port());

  auto health = client.Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(health->body, "alive\n");
  auto ready = client.Get("/readyz");
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->status, 200) << ready->body;
  EXPECT_EQ(ready->body, "ready\n");

  // What a proxy forwarded may come from anywhere.
  for (const char* header : {"X-Forwarded-For", "Forwarded"}) {
    auto forwarded = client.Get("/metrics", {{header, "203.0.113.9"}});
    ASSERT_TRUE(forwarded);
    EXPECT_EQ(forwarded->status, 404) << header;
    EXPECT_FALSE(Has(forwarded->body, "orvandel_")) << header;
  }

  auto metrics = [&] {
    auto res = client.Get("/metrics");
    EXPECT_TRUE(res);
    if (!res) return std::map<std::string, double>{};
    EXPECT_EQ(res->status, 200);
    EXPECT_TRUE(Has(res->get_header_value("Content-Type"), "text/plain; version=0.0.4"));
    std::string problem;
    auto samples = ParsedMetrics(res->body, problem);
    EXPECT_FALSE(samples.empty()) << problem << res->body;
    return samples;
  };
  const std::string pages = "orvandel_http_requests_total{kind=page,status=200}";
  const std::string runs = "orvandel_runs_total{output=html,result=finished}";
  const std::string runSeconds = "orvandel_run_duration_seconds_count{output=html}";
  const std::string failures = "orvandel_sign_in_failures_total{}";
  auto before = metrics();
  ASSERT_TRUE(before.count("orvandel_pooled_connections{}")) << "the gauges are there";
  EXPECT_EQ(before[failures], 0);

  // Three pages, a wrong password, a sign-in and a run.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.Get("/"));
  ASSERT_TRUE(SignIn(client, kRootUser, "wrong").empty());
  ASSERT_FALSE(SignIn(client, kRootUser, kRootPassword).empty());
  auto run = client.Get("/?reportname=Customers.xml&previewtype=print");
  ASSERT_TRUE(run);
  ASSERT_EQ(run->status, 200);

  auto after = metrics();
  EXPECT_GE(after[pages] - before[pages], 5) << "three pages, the sign-ins' and the run's";
  EXPECT_EQ(after[failures], 1);
  EXPECT_EQ(before["orvandel_sessions{}"], 0);
  EXPECT_EQ(after["orvandel_sessions{}"], 1) << "the one sign-in";
  EXPECT_EQ(after[runs] - before[runs], 1);
  EXPECT_EQ(after[runSeconds] - before[runSeconds], 1);
  EXPECT_EQ(after["orvandel_runs_running{}"], 0);
  EXPECT_GE(after["orvandel_http_requests_total{kind=metrics,status=404}"], 2);
  EXPECT_GE(after["orvandel_http_request_duration_seconds_count{kind=page}"], 5);
  // The bucket of everything holds every request of its kind.
  EXPECT_EQ(after["orvandel_http_request_duration_seconds_bucket{kind=page,le=+Inf}"],
            after["orvandel_http_request_duration_seconds_count{kind=page}"]);

  // Its events on standard error, one line each, with the date and time.
  program->Signal(SIGTERM);
  EXPECT_EQ(program->Wait(30), 0);
  const std::string errors = program->ErrorText();
  EXPECT_TRUE(Has(errors, " Server started, version ")) << errors;
  EXPECT_TRUE(Has(errors, " Sign-in failed: user \"root\" from 127.0.0.1")) << errors;
  EXPECT_TRUE(Has(errors, " Server stopped")) << errors;
  EXPECT_FALSE(Has(errors, "<6>")) << errors;
}

TEST_F(ServiceTest, OnTheJournalsStreamLinesCarryTheirPriorityAndNoTime) {
  auto program = Start({}, {}, true);
  ASSERT_GT(program->Port(), 0);
  httplib::Client client("127.0.0.1", program->Port());
  ASSERT_TRUE(SignIn(client, kRootUser, "wrong").empty());
  program->Signal(SIGTERM);
  ASSERT_EQ(program->Wait(30), 0);
  const std::string errors = program->ErrorText();
  for (const char* line :
       {"\n<6>Server started, version ", "\n<5>Sign-in failed: user \"root\" from 127.0.0.1",
        "\n<6>Server stopped\n"})
    EXPECT_TRUE(Has("\n" + errors, line)) << line << "\n" << errors;
}

TEST_F(ServiceTest, ReadinessSaysWhyTheDatabaseIsNotThere) {
  // A port nothing listens on: bound and closed again.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t length = sizeof addr;
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &length), 0);
  const int closedPort = ntohs(addr.sin_port);
  ::close(probe);
  // A port that takes the connection but says nothing, as a wrong service might.
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  addr.sin_port = 0;
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(silent, 4), 0);
  length = sizeof addr;
  ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &length), 0);
  const int silentPort = ntohs(addr.sin_port);

  const struct {
    int port;
    const char* why;
  } cases[] = {
      {closedPort, "cannot connect to 127.0.0.1:"},
      {silentPort, "sent no greeting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    home_.WriteSettings(
        "[MySQL]\r\nDriver=mysql-5\r\nHost=127.0.0.1\r\nPort=" + std::to_string(c.port) + "\r\n");
    auto program = Start();
    ASSERT_GT(program->Port(), 0);
    httplib::Client client("127.0.0.1", program->Port());
    client.set_read_timeout(10, 0);
    auto ready = client.Get("/readyz");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->status, 503);
    EXPECT_TRUE(Has(ready->body, "not ready: ")) << ready->body;
    EXPECT_TRUE(Has(ready->body, c.why)) << ready->body;
    auto health = client.Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200) << "alive all the same";
  }
  ::close(silent);
}

// SIGTERM: no new connection is taken, a request that ends within the
// grace gets its whole answer, one that outlasts it is cancelled and its
// statement ended on the server; the program exits 0 either way.
TEST_F(ServiceTest, SigtermLetsRequestsFinishWithinTheGraceAndCancelsTheRest) {
  WriteSlowReport("svc_short", 80);    // about a second
  WriteSlowReport("svc_long", 12000);  // two minutes
  if (HasFatalFailure()) return;
  const struct {
    const char* view;
    const char* grace;
    bool finishes;
  } cases[] = {
      {"svc_short", "30", true},
      {"svc_long", "1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view);
    auto program = Start({"--stop-grace", c.grace});
    ASSERT_GT(program->Port(), 0);
    httplib::Client client("127.0.0.1", program->Port());
    const std::string session = SignIn(client, kRootUser, kRootPassword);
    ASSERT_FALSE(session.empty());
    TRawClient raw(program->Port(),
                   "/?reportname=" + std::string(c.view) + ".xml&previewtype=print",
                   "session=" + session);
    std::string id;
    ASSERT_TRUE(
        WaitUntil([&] { return !(id = RunningQuery(c.view)).empty(); }, std::chrono::seconds(20)));
    const Clock::time_point signalled = Clock::now();
    program->Signal(SIGTERM);
    EXPECT_TRUE(WaitUntil([&] { return !Accepts(program->Port()); }, std::chrono::seconds(5)))
        << "no new connections";
    const std::string answer = raw.ReadAll(30);
    EXPECT_EQ(program->Wait(30), 0) << program->ErrorText();
    const double took = std::chrono::duration<double>(Clock::now() - signalled).count();
    if (c.finishes) {
      EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 ")) << answer.substr(0, 200);
      EXPECT_TRUE(Has(answer, ">80<")) << "every row";
    } else {
      EXPECT_FALSE(Has(answer, "HTTP/1.1 200 ")) << answer.substr(0, 200);
      EXPECT_LT(took, 20) << "cancelled after the grace, not run to its end";
      EXPECT_TRUE(Has(program->ErrorText(), "requests still running after 1 s are cancelled"))
          << program->ErrorText();
    }
    // Its connection's statement is not left running on the server.
    EXPECT_TRUE(WaitUntil([&] { return RunningQuery(c.view).empty(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(Has(program->ErrorText(), "Stopping: no new connections; running requests have " +
                                              std::string(c.grace) + " s"))
        << program->ErrorText();
  }
}

// SIGHUP reads the configuration file again: a good one is applied (the
// stop's grace here), the options only a start applies are named, and a
// wrong one changes nothing while the server goes on.
TEST_F(ServiceTest, SighupReloadsTheConfigurationAndKeepsItWhenTheFileIsWrong) {
  WriteConfig("stop-grace = 5\n");
  auto program = Start();
  ASSERT_GT(program->Port(), 0);
  // A kept-alive connection stays through the reloads: one request before
  // them, one after, on the same socket.
  TRawClient kept(program->Port(), "/healthz", "");
  EXPECT_TRUE(Has(kept.ReadSome(10), "alive\n"));

  WriteConfig("stop-grace = 7\nlisten = 127.0.0.2\n");
  program->Signal(SIGHUP);
  ASSERT_TRUE(WaitUntil([&] { return Has(program->ErrorText(), "Configuration reloaded"); },
                        std::chrono::seconds(10)))
      << program->ErrorText();
  EXPECT_TRUE(Has(program->ErrorText(), "a restart applies the changed listen"))
      << program->ErrorText();

  WriteConfig("stop-grace = 3\nstop-grace = soon\n");
  program->Signal(SIGHUP);
  ASSERT_TRUE(WaitUntil([&] { return Has(program->ErrorText(), "Configuration not reloaded"); },
                        std::chrono::seconds(10)))
      << program->ErrorText();
  EXPECT_TRUE(Has(program->ErrorText(), "orvandel.conf:2")) << program->ErrorText();

  kept.Send("/healthz", "");
  EXPECT_TRUE(Has(kept.ReadSome(10), "HTTP/1.1 200 ")) << "the connection of before";
  program->Signal(SIGTERM);
  EXPECT_EQ(program->Wait(30), 0);
  EXPECT_TRUE(Has(program->ErrorText(), "running requests have 7 s")) << program->ErrorText();
}

}  // namespace
