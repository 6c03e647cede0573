// The system as a user meets it: the real server program over HTTP with what
// Chromium sends (keep-alive, cookies, "Accept-Encoding: gzip, deflate, br,
// zstd"), against the MariaDB command-line client in one connected process
// and WeasyPrint on the same work.
//
//   e2e_bench [--quick] [--exports] [--repetitions N] [--only 1,4,...]
//             [--server PROGRAM] [--profile REPORT.xml]
//
// It starts a private MariaDB (scripts/test-db, in the build folder's
// benchdb/, kept between runs so the generated tables are made once), makes
// the tables it needs in the database "e2e", writes the reports into a fresh
// home folder, starts the server program of this build (or PROGRAM, an
// older build to compare with) on a free port and signs in as root. Then,
// interleaved in one run:
//   1. the plain list and the grouped list (criteria, two formulas, count,
//      sum and mean per customer, a grand total) at 10k, 100k and 1M rows,
//      over latin1 tables and over their utf8mb4 twins with customers named
//      in several scripts,
//      on one kept-alive connection, against the client on the report's own
//      statement; the time to the answer's first byte against the time to
//      the statement's first row; the server's peak resident memory above
//      its size before the request; the 10k plain list once more without
//      Accept-Encoding;
//   2. a running total sum({t.amount}) in the body at 2k, 8k and 32k rows;
//   3. on one kept-alive connection, the second and later requests against
//      the first (a static file and the report list);
//   4. the report list and a static file at 1, 4 and 16 clients, each request
//      on a connection of its own, with the server's processor time; and the
//      10k-row plain list at 1, 4, 16 and 64 clients, each signed in from an
//      address of its own (127.0.0.x) on a kept-alive connection, against as
//      many connected clients running its statement on MariaDB alone;
//   5. the server's resident size after 40 runs of a large report, once
//      idle, against its size before them;
//   6. PDF reports of 11, 108 and 1,072 pages over HTTP against WeasyPrint
//      alone on the same HTML and stylesheet (the paged-media rules
//      render-pdf adds included);
//   7. the CSV and Excel exports of the largest plain list downloaded over
//      HTTP against the client on its statement, with the server's peak
//      memory, and libxlsxwriter alone writing the same cells beside them;
//   8. the designer's tabs over HTTP on a report of 20 tables and 300 items,
//      and their load times in Chromium (bench/designer-load.mjs, with the
//      browser tests' Playwright);
//   9. a sign-in with no other session and with 3,000 sessions (a fresh
//      server on a home of its own);
//  10. the codings a server could answer with, on the 10k-row pages: speed
//      and size of gzip, Brotli and zstd at several levels (the server's
//      choice is zstd level 1, then Brotli quality 1, then gzip level 1).
// Every figure is printed with its target. --quick leaves out the 1M rows
// and the 1,072 PDF pages, uses fewer repetitions and shorter load phases;
// --only runs the figures listed; --exports only 7. --profile measures
// nothing but records the server with perf while it answers one report
// (plain_100000.xml, grouped_1000000.xml, running_32000.xml, pdf_108.xml,
// ...) and prints where the time goes. Build it in a release build.
#include <arpa/inet.h>
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <fcntl.h>
#include <mysql.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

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
#include <map>
#include <memory>
#include <set>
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
#include "engine/ReportRun.h"
#include "model/WrenReport.h"
#include "pagekit/PageContext.h"
#include "pages/PageController.h"
#include "run/RunService.h"

extern char** environ;

namespace fs = std::filesystem;

namespace orv {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kSource = ORVANDEL_SOURCE_DIR;
const std::string kBenchDb = ORVANDEL_BENCH_DB_DIR;
constexpr const char* kDatabase = "e2e";
constexpr int kCustomers = 2000;
constexpr int kRunningRows[] = {2000, 8000, 32000};
constexpr int kPdfPages[] = {11, 108, 1072};
// What Chromium sends, over HTTP and HTTPS alike.
constexpr const char* kChromiumEncodings = "gzip, deflate, br, zstd";

struct TOptions {
  bool quick = false;
  std::vector<int> sizes;
  int repetitions = 5;
  double loadSeconds = 3;
  int idleRuns = 40;
  std::string server = ORVANDEL_SERVER;
  std::set<int> only;  // empty: every figure
  [[nodiscard]] bool Wants(int figure) const { return only.empty() || only.count(figure) > 0; }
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

// A started program: its pid and, when asked for, its standard output and
// input.
struct TChild {
  pid_t pid = -1;
  int out = -1;
  int in = -1;
};

TChild Spawn(const std::vector<std::string>& args, bool captureOutput,
             const std::vector<std::string>& extraEnvironment = {},
             const std::string& errorFile = {}, bool feedInput = false) {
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
  int inputFds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (feedInput) {
    if (pipe2(inputFds, O_CLOEXEC) != 0) Die("pipe");
    posix_spawn_file_actions_adddup2(&actions, inputFds[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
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
  if (feedInput) close(inputFds[0]);
  if (rc != 0) Die(Cat("cannot start ", args[0], ": ", std::strerror(rc)));
  child.out = pipeFds[0];
  child.in = inputFds[1];
  return child;
}

int Wait(const TChild& child) {
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (child.out >= 0) close(child.out);
  if (child.in >= 0) close(child.in);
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
  // The PDF reports' rows: enough for their largest page count.
  cutTable("e2e_pdf", 60000);
  bench::CreateDesignerTables(c, kDatabase);
}

// ---- An HTTP client as a browser is one -----------------------------------------

// A body decoded as it arrives, in the coding it came in; the decoded bytes
// are counted, the first ones kept, and all of them when asked for.
class TDecoder {
 public:
  TDecoder(std::string coding, size_t keep) : coding_(std::move(coding)), keep_(keep) {
    if (coding_ == "gzip") {
      ok_ = inflateInit2(&zlib_, 31) == Z_OK;
    } else if (coding_ == "br") {
      brotli_ = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
      ok_ = brotli_ != nullptr;
    } else if (coding_ == "zstd") {
      zstd_ = ZSTD_createDCtx();
      ok_ = zstd_ != nullptr;
    } else {
      ok_ = coding_.empty() || coding_ == "identity";
    }
  }
  ~TDecoder() {
    if (coding_ == "gzip") inflateEnd(&zlib_);
    if (brotli_) BrotliDecoderDestroyInstance(brotli_);
    if (zstd_) ZSTD_freeDCtx(zstd_);
  }
  TDecoder(const TDecoder&) = delete;
  TDecoder& operator=(const TDecoder&) = delete;

  bool Add(const char* data, size_t length) {
    if (!ok_) return false;
    char out[1 << 16];
    if (coding_ == "gzip") {
      zlib_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
      zlib_.avail_in = static_cast<uInt>(length);
      do {
        zlib_.next_out = reinterpret_cast<Bytef*>(out);
        zlib_.avail_out = sizeof out;
        const int rc = inflate(&zlib_, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return ok_ = false;
        Take(out, sizeof out - zlib_.avail_out);
      } while (zlib_.avail_out == 0);
    } else if (coding_ == "br") {
      size_t in = length;
      const auto* next = reinterpret_cast<const uint8_t*>(data);
      for (;;) {
        size_t room = sizeof out;
        auto* to = reinterpret_cast<uint8_t*>(out);
        const BrotliDecoderResult rc =
            BrotliDecoderDecompressStream(brotli_, &in, &next, &room, &to, nullptr);
        if (rc == BROTLI_DECODER_RESULT_ERROR) return ok_ = false;
        Take(out, sizeof out - room);
        if (rc != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT && !BrotliDecoderHasMoreOutput(brotli_))
          break;
      }
    } else if (coding_ == "zstd") {
      ZSTD_inBuffer in{data, length, 0};
      for (;;) {
        ZSTD_outBuffer buffer{out, sizeof out, 0};
        const size_t rc = ZSTD_decompressStream(zstd_, &buffer, &in);
        if (ZSTD_isError(rc)) return ok_ = false;
        Take(out, buffer.pos);
        if (in.pos == in.size && buffer.pos < sizeof out) break;
      }
    } else {
      Take(data, length);
    }
    return true;
  }
  [[nodiscard]] size_t Decoded() const { return decoded_; }
  [[nodiscard]] const std::string& Kept() const { return kept_; }

 private:
  void Take(const char* data, size_t length) {
    decoded_ += length;
    if (kept_.size() < keep_) kept_.append(data, std::min(length, keep_ - kept_.size()));
  }
  std::string coding_;
  size_t keep_;
  bool ok_ = false;
  size_t decoded_ = 0;
  std::string kept_;
  z_stream zlib_{};
  BrotliDecoderState* brotli_ = nullptr;
  ZSTD_DCtx* zstd_ = nullptr;
};

struct TAnswer {
  int status = 0;
  double firstByte = 0;  // seconds from sending to the first byte of the answer
  double seconds = 0;    // to the last byte
  size_t sent = 0;       // body bytes on the wire
  size_t bytes = 0;      // body bytes decoded
  std::map<std::string, std::string> headers;  // names in lower case; Set-Cookie joined by "\n"
  std::string body;  // the first bytes decoded, or all of them when asked for
  [[nodiscard]] std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// One client's connection to the server, kept alive, from a loopback
// address of its own when given one, sending what Chromium sends.
class TBrowserClient {
 public:
  TBrowserClient(int port, std::string from = {}) : port_(port), from_(std::move(from)) {}
  ~TBrowserClient() { Close(); }
  TBrowserClient(const TBrowserClient&) = delete;
  TBrowserClient& operator=(const TBrowserClient&) = delete;

  std::string session;  // the "session" cookie, once signed in
  std::string token;    // the change token of the last page that had one
  std::string extraCookies;
  std::string acceptEncoding = kChromiumEncodings;

  TAnswer Get(const std::string& target, size_t keep = 2000) {
    return Ask("GET", target, {}, keep);
  }
  TAnswer Post(const std::string& target, const std::string& form, size_t keep = 2000) {
    return Ask("POST", target, form, keep);
  }
  // Signs in through the sign-in page; dies when it fails.
  void SignIn() {
    session.clear();
    const TAnswer answer =
        Post("/", Cat("username=", kUser, "&userother=", kPassword, "&login=Login"), 1 << 20);
    std::istringstream cookies(answer.Header("set-cookie"));
    for (std::string line; std::getline(cookies, line);)
      if (line.rfind("session=", 0) == 0) session = line.substr(8, line.find(';') - 8);
    if (session.empty())
      Die(Cat("sign-in: no session cookie (status ", std::to_string(answer.status), ")"));
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  bool Connect() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (!from_.empty()) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, from_.c_str(), &local.sin_addr);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port_));
    ::inet_pton(AF_INET, kHost, &to.sin_addr);
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  bool SendAll(const std::string& data) {
    for (size_t done = 0; done < data.size();) {
      const ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // More of the answer into buffer_; false when the connection ended.
  bool Fill() {
    char chunk[1 << 16];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  TAnswer Ask(const std::string& method, const std::string& target, const std::string& form,
              size_t keep) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      TAnswer answer;
      if (fd_ < 0 && !Connect()) Die(Cat("cannot connect to the server from ", from_));
      std::string cookies;
      if (!session.empty()) cookies = "session=" + session;
      if (!extraCookies.empty()) cookies += (cookies.empty() ? "" : "; ") + extraCookies;
      std::string request =
          Cat(method, " ", target, " HTTP/1.1\r\nHost: ", kHost, ":", std::to_string(port_),
              "\r\nConnection: keep-alive\r\n", "Accept: text/html,*/*;q=0.8\r\n");
      if (!acceptEncoding.empty()) request += Cat("Accept-Encoding: ", acceptEncoding, "\r\n");
      if (!cookies.empty()) request += Cat("Cookie: ", cookies, "\r\n");
      if (method == "POST")
        request += Cat("Content-Type: application/x-www-form-urlencoded\r\nContent-Length: ",
                       std::to_string(form.size()), "\r\nOrigin: http://", kHost, ":",
                       std::to_string(port_), "\r\nSec-Fetch-Site: same-origin\r\n");
      request += "\r\n" + form;
      buffer_.clear();
      const Clock::time_point start = Clock::now();
      if (!SendAll(request) || !Fill()) {
        Close();  // a kept-alive connection the server had closed: once more
        continue;
      }
      answer.firstByte = Seconds(Clock::now() - start);
      if (!Read(answer, keep)) Die(Cat(method, " ", target, ": the answer broke off"));
      answer.seconds = Seconds(Clock::now() - start);
      if (answer.Header("connection") == "close") Close();
      const size_t at = answer.body.find("name=\"csrftoken\" value=\"");
      if (at != std::string::npos)
        token = answer.body.substr(at + 24, answer.body.find('"', at + 24) - at - 24);
      return answer;
    }
    Die(Cat(method, " ", target, ": no answer"));
  }

  bool Read(TAnswer& answer, size_t keep) {
    size_t end = std::string::npos;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
      if (!Fill()) return false;
    std::istringstream head(buffer_.substr(0, end));
    buffer_.erase(0, end + 4);
    std::string line;
    std::getline(head, line);
    answer.status = std::atoi(line.c_str() + 9);
    while (std::getline(head, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(), ::tolower);
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      std::string& slot = answer.headers[name];
      slot += (slot.empty() ? "" : "\n") + value;
    }
    TDecoder decoder(answer.Header("content-encoding"), keep);
    auto take = [&](size_t length) {
      answer.sent += length;
      const bool ok = decoder.Add(buffer_.data(), length);
      buffer_.erase(0, length);
      return ok;
    };
    if (answer.Header("transfer-encoding") == "chunked") {
      for (;;) {
        size_t lineEnd;
        while ((lineEnd = buffer_.find("\r\n")) == std::string::npos)
          if (!Fill()) return false;
        const size_t size = std::strtoul(buffer_.c_str(), nullptr, 16);
        buffer_.erase(0, lineEnd + 2);
        if (size == 0) {
          while (buffer_.find("\r\n") == std::string::npos)
            if (!Fill()) return false;
          buffer_.erase(0, buffer_.find("\r\n") + 2);
          break;
        }
        for (size_t left = size; left > 0;) {
          if (buffer_.empty() && !Fill()) return false;
          const size_t n = std::min(left, buffer_.size());
          if (!take(n)) return false;
          left -= n;
        }
        while (buffer_.size() < 2)
          if (!Fill()) return false;
        buffer_.erase(0, 2);
      }
    } else if (answer.headers.count("content-length")) {
      for (size_t left = std::strtoull(answer.Header("content-length").c_str(), nullptr, 10);
           left > 0;) {
        if (buffer_.empty() && !Fill()) return false;
        const size_t n = std::min(left, buffer_.size());
        if (!take(n)) return false;
        left -= n;
      }
    } else if (answer.status != 304 && answer.status != 204) {
      while (Fill()) {
      }
      if (!take(buffer_.size())) return false;
      Close();
    }
    answer.bytes = decoder.Decoded();
    answer.body = decoder.Kept();
    return true;
  }

  int port_;
  std::string from_;
  int fd_ = -1;
  std::string buffer_;
};

std::string RunPath(const std::string& report) {
  return Cat("/?reportname=", report, "&previewtype=print");
}

// ---- The MariaDB client in one connected process ---------------------------------

// mariadb --batch reading statements from its standard input, as one
// connected process: each statement is followed by one that prints a
// mark, so its output is known to be complete when the mark arrives.
// It encrypts its connection exactly when the server program's does, so
// both sides pay for TLS or neither; the cipher it got is checked.
class TMariaDbClient {
 public:
  TMariaDbClient(int port, bool tls) {
    child_ = Spawn(
        {"/usr/bin/mariadb", "--no-defaults", Cat("--host=", kHost),
         Cat("--port=", std::to_string(port)), Cat("--user=", kUser), Cat("--password=", kPassword),
         "--default-character-set=utf8mb4", Cat("--database=", kDatabase),
         tls ? "--ssl" : "--skip-ssl", "--batch", "--unbuffered"},
        true, {}, {}, true);
    std::string answer;
    (void)Query("SHOW SESSION STATUS LIKE 'Ssl_cipher'", nullptr, &answer);
    // "Variable_name\tValue\nSsl_cipher\t<cipher>\n"
    const size_t tab = answer.rfind('\t');
    cipher_ = tab == std::string::npos ? std::string() : answer.substr(tab + 1);
    while (!cipher_.empty() && (cipher_.back() == '\n' || cipher_.back() == '\r'))
      cipher_.pop_back();
    if (cipher_.empty() == tls)
      Die(Cat("mariadb: connection ", cipher_.empty() ? "not encrypted" : cipher_,
              tls ? ", the server program's is encrypted" : ", the server program's is not"));
  }
  // The TLS cipher of its connection; empty when not encrypted.
  [[nodiscard]] const std::string& Cipher() const { return cipher_; }
  ~TMariaDbClient() {
    if (child_.in >= 0) ::close(child_.in);
    child_.in = -1;
    (void)Wait(child_);
  }
  TMariaDbClient(const TMariaDbClient&) = delete;
  TMariaDbClient& operator=(const TMariaDbClient&) = delete;

  // The seconds from sending the statement to its last output; its output's size in bytes.
  double Query(const std::string& sql, size_t* bytes = nullptr, std::string* output = nullptr) {
    static constexpr std::string_view kMark = "e2e_end\ne2e_end\n";
    const std::string text = sql + ";\nSELECT 'e2e_end' AS e2e_end;\n";
    const Clock::time_point start = Clock::now();
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(child_.in, text.data() + done, text.size() - done);
      if (n <= 0) Die("mariadb: cannot send the statement");
      done += static_cast<size_t>(n);
    }
    size_t total = 0;
    std::string tail;
    char buffer[1 << 16];
    for (;;) {
      const ssize_t n = ::read(child_.out, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) Die(Cat("mariadb ended on ", sql.substr(0, 60)));
      total += static_cast<size_t>(n);
      if (output) output->append(buffer, static_cast<size_t>(n));
      tail.append(buffer, static_cast<size_t>(n));
      if (tail.size() > 64) tail.erase(0, tail.size() - 64);
      if (tail.size() >= kMark.size() &&
          tail.compare(tail.size() - kMark.size(), kMark.size(), kMark) == 0)
        break;
    }
    const double seconds = Seconds(Clock::now() - start);
    if (bytes) *bytes = total - kMark.size();
    if (output) output->resize(output->size() - kMark.size());
    return seconds;
  }

 private:
  TChild child_;
  std::string cipher_;
};

// The time to the first row of a statement, as a streaming client (the
// server's own share of a first byte).
double FirstRowSeconds(int port, bool tls, const std::string& sql) {
  MYSQL* mysql = mysql_init(nullptr);
  mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (tls) mysql_ssl_set(mysql, nullptr, nullptr, nullptr, nullptr, nullptr);
  unsigned tcp = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &tcp);
  if (!mysql_real_connect(mysql, kHost, kUser, kPassword, kDatabase, static_cast<unsigned>(port),
                          nullptr, 0))
    Die(Cat("first row: ", mysql_error(mysql)));
  const Clock::time_point start = Clock::now();
  if (mysql_real_query(mysql, sql.data(), sql.size()) != 0) Die(mysql_error(mysql));
  MYSQL_RES* result = mysql_use_result(mysql);
  if (!result || !mysql_fetch_row(result)) Die("first row: none");
  const double seconds = Seconds(Clock::now() - start);
  // The rest is not wanted: the connection ends without reading it.
  mariadb_cancel(mysql);
  mysql_free_result(result);
  mysql_close(mysql);
  return seconds;
}

// How the server program's database connection is protected, from its
// about page: "TLS (cipher), ..." or "not encrypted".
std::string ServerConnection(TBrowserClient& client) {
  const TAnswer about = client.Get("/?about", 1 << 20);
  static constexpr std::string_view kRow = "<td>MySQL Connection</td><td>";
  const size_t begin = about.body.find(kRow);
  const size_t end =
      begin == std::string::npos ? begin : about.body.find("</td>", begin + kRow.size());
  if (about.status != 200 || end == std::string::npos)
    Die(Cat("about page: no connection row (status ", std::to_string(about.status), ")"));
  return about.body.substr(begin + kRow.size(), end - begin - kRow.size());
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

std::string PdfTable(int pages) { return Cat("e2e_pdf_", std::to_string(pages)); }

// A PDF: report header, a page header with "Page N of M", a page footer and
// the rows of table.
std::unique_ptr<TWrenReport> PdfReport(const std::string& table) {
  auto report = Named(std::make_unique<TWrenReport>(), "PDF list");
  report->database = kDatabase;
  report->Loaded = true;
  report->output = TOutputFormat::kPdf;
  report->showpageheader = report->showpagefooter = true;
  report->tables.Add().tablename = table;
  report->SortField = table + ".id";
  bench::AddData(report->body, table, "id", 0);
  bench::AddData(report->body, table, "amount", 100);
  AddItem(report->header, report->header.labelfields, 0).usertext = "Amounts";
  AddItem(report->pageheader, report->pageheader.specialfields, 500).type = "pageof";
  AddItem(report->pagefooter, report->pagefooter.labelfields, 0).usertext = "e2e_bench";
  AddSummary(report->footer, table, "amount", "sum", 0);
  return report;
}

std::string StatementOf(TWrenReport& report) {
  TTableStore store;
  TReportRun run(store, "/tmp/", report);
  std::string sql = run.BuildQuery();
  if (sql.empty()) Die(Cat("no statement: ", std::to_string(run.ErrorCode())));
  return sql;
}

// The rows of e2e_pdf that make the PDF report exactly pages long (the
// fewest such), found by running the engine on the first n rows.
int RowsForPages(int port, int pages) {
  TTableStore store;
  if (!bench::OpenStore(store, port, kDatabase)) Die("cannot open the bench database");
  const std::string folder = Cat("/tmp/orv-e2e-pages-", std::to_string(getpid()), "/");
  fs::create_directories(folder);
  auto pagesOf = [&](int rows) {
    auto report = PdfReport("e2e_pdf");
    TReportRun run(store, folder, *report);
    run.SetRecordLimit(rows);
    std::string html, css;
    if (!run.Run(html, css)) Die(Cat("PDF pages: run failed ", run.ErrorDetail()));
    return run.PageCount();
  };
  int low = 1, high = 80000;
  if (pagesOf(high) < pages) Die("e2e_pdf has too few rows for the PDF pages");
  while (low < high) {
    const int middle = (low + high) / 2;
    if (pagesOf(middle) < pages)
      low = middle + 1;
    else
      high = middle;
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (pagesOf(low) != pages) Die(Cat("no row count gives ", std::to_string(pages), " pages"));
  return low;
}

void CreatePdfTables(int port, const TOptions& options) {
  TDBConnection c;
  Configure(c, port, "");
  if (!c.Connect()) Die(Cat("cannot connect: ", c.Status().detail()));
  for (const int pages : kPdfPages) {
    if (options.quick && pages > 200) continue;
    const std::string table = Cat("e2e.", PdfTable(pages));
    Execute(c, Cat("CREATE TABLE IF NOT EXISTS ", table,
                   " (id INT NOT NULL PRIMARY KEY, amount DECIMAL(10,2) NOT NULL) ENGINE=InnoDB "
                   "CHARACTER SET latin1"));
    const int rows = RowsForPages(port, pages);
    if (Count(c, table) == rows) continue;
    Execute(c, Cat("DELETE FROM ", table));
    Execute(c, Cat("INSERT INTO ", table,
                   " SELECT id, amount FROM e2e.e2e_pdf WHERE id <= ", std::to_string(rows)));
  }
}

// ---- The server ------------------------------------------------------------------

struct TServer {
  TChild child;
  int port = 0;
  std::string home;
};

TServer StartServer(const TDatabase& db, const std::string& home, const std::string& program) {
  TServer server;
  server.home = home;
  server.child = Spawn(
      {program, "--home", home, "--www", kSource + "/www", "--listen", kHost, "--port", "0",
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

void StopServer(TServer& server) {
  if (server.child.pid <= 0) return;
  kill(server.child.pid, SIGTERM);
  (void)Wait(server.child);
  server.child.pid = -1;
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

// What the program started, stopped at exit however it ends.
struct TLeftovers {
  pid_t server = -1;
  pid_t otherServer = -1;  // the sign-in figure's
  bool database = false;
  std::string folder;
};

TLeftovers& Leftovers() {
  static TLeftovers leftovers;
  return leftovers;
}

void StopEverything() {
  TLeftovers& l = Leftovers();
  for (pid_t* server : {&l.server, &l.otherServer}) {
    if (*server <= 0) continue;
    kill(*server, SIGTERM);
    while (waitpid(*server, nullptr, 0) < 0 && errno == EINTR) {
    }
    *server = -1;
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

// ---- The measurements ------------------------------------------------------------

struct TContext {
  TOptions options;
  TDatabase db;
  TServer server;
  std::unique_ptr<TBrowserClient> client;  // signed in, kept alive for the whole run
  std::unique_ptr<TMariaDbClient> mariadb;
  bool tls = false;  // whether the server program's database connection is encrypted
};

TAnswer Page(TBrowserClient& client, const std::string& path, const std::string& what) {
  TAnswer answer = client.Get(path);
  if (answer.status != 200 || answer.bytes < 1000)
    Die(Cat(what, ": no page (status ", std::to_string(answer.status), ", ",
            std::to_string(answer.bytes), " bytes): ", answer.body.substr(0, 300)));
  return answer;
}

void ListsAgainstTheClient(TContext& c) {
  std::printf(
      "\n1. Lists over HTTP (kept-alive, Accept-Encoding: %s) against the MariaDB client "
      "(--batch, one connected process) on the same statement; median of %d, interleaved. "
      "\"first byte\": the answer's first byte less the statement's first row at the server\n",
      kChromiumEncodings, c.options.repetitions);
  std::printf("%-8s %-8s %9s %9s %7s %-10s %8s %7s %-5s %9s %-12s %10s %-8s\n", "rows", "report",
              "client s", "HTTP s", "ratio", "target", "page MB", "sent MB", "code", "growth MB",
              "target", "first ms", "target");
  const pid_t pid = c.server.child.pid;
  struct TRow {
    int rows;
    bool grouped;
    bool encoded;
    bool utf8 = false;
  };
  std::vector<TRow> rows;
  for (const int n : c.options.sizes)
    for (const bool utf8 : {false, true})
      for (const bool grouped : {false, true}) rows.push_back({n, grouped, true, utf8});
  rows.push_back({c.options.sizes.front(), false, false});  // the one figure without
  for (const TRow& row : rows) {
    const std::string name = ListName(row.rows, row.grouped, row.utf8);
    auto report = ListReport(row.rows, row.grouped, row.utf8);
    const std::string sql = StatementOf(*report);
    size_t clientBytes = 0;
    c.client->acceptEncoding = row.encoded ? kChromiumEncodings : "";
    (void)c.mariadb->Query(sql, &clientBytes);   // warms the server's buffers
    (void)Page(*c.client, RunPath(name), name);  // and ours
    std::vector<double> client, http, growth, firstByte, firstRow;
    TAnswer last;
    const int repetitions =
        row.rows >= 1000000 ? std::max(3, c.options.repetitions - 2) : c.options.repetitions;
    for (int i = 0; i < repetitions; ++i) {
      client.push_back(c.mariadb->Query(sql, &clientBytes));
      firstRow.push_back(FirstRowSeconds(c.db.port, c.tls, sql));
      ResetPeak(pid);
      const long before = StatusKb(pid, "VmRSS:");
      last = Page(*c.client, RunPath(name), name);
      const long peak = StatusKb(pid, "VmHWM:");
      http.push_back(last.seconds);
      firstByte.push_back(last.firstByte);
      growth.push_back(static_cast<double>(peak - before) / 1024.0);
    }
    c.client->acceptEncoding = kChromiumEncodings;
    const double ratio = Median(http) / Median(client);
    const double target = row.grouped ? 1.6 : 1.3;
    const double grown = *std::max_element(growth.begin(), growth.end());
    const double firstMs = (Median(firstByte) - Median(firstRow)) * 1000;
    // The memory target is the large pages'; a small one is mostly the
    // run's fixed needs.
    const bool large = row.rows >= 1000000;
    const std::string code = last.Header("content-encoding");
    std::printf(
        "%-8d %-8s %9.3f %9.3f %6.2fx %-4s<= %.1fx %8.1f %7.2f %-5s %9.1f %-4s %-7s %10.1f %-4s "
        "<= 50\n",
        row.rows,
        row.utf8 ? (row.grouped ? "grp utf8" : "pl utf8") : (row.grouped ? "grouped" : "plain"),
        Median(client), Median(http), ratio, Verdict(ratio <= target), target,
        last.bytes / 1048576.0, last.sent / 1048576.0, code.empty() ? "-" : code.c_str(), grown,
        large ? Verdict(grown <= 64) : "", large ? "<= 64" : "-", firstMs, Verdict(firstMs <= 50));
    std::fflush(stdout);
  }
}

void RunningTotals(TContext& c) {
  std::printf("\n2. Running total sum({t.amount}) in the body, over HTTP; median of %d\n",
              c.options.repetitions);
  std::vector<std::vector<double>> times(std::size(kRunningRows));
  for (const int rows : kRunningRows)
    (void)Page(*c.client, RunPath(Cat("running_", std::to_string(rows), ".xml")), "running");
  for (int i = 0; i < c.options.repetitions; ++i) {
    for (size_t k = 0; k < std::size(kRunningRows); ++k) {
      const std::string name = Cat("running_", std::to_string(kRunningRows[k]), ".xml");
      times[k].push_back(Page(*c.client, RunPath(name), name).seconds);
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
      TBrowserClient client(c.server.port);
      if (signedIn) client.session = c.client->session;
      first.push_back(client.Get(path).seconds * 1000);
      std::vector<double> rest;
      for (int i = 0; i < 19; ++i) rest.push_back(client.Get(path).seconds * 1000);
      later.push_back(Median(rest));
      worst.push_back(*std::max_element(rest.begin(), rest.end()));
    }
    const double f = Median(first), l = Median(later);
    std::printf("%-12s %9.2f %9.2f %9.2f %-4s <= first + 2\n", label, f, l, Median(worst),
                Verdict(l <= f + 2.0));
  }
}

// Runs clients threads for seconds, each calling work until the time is up;
// the completed calls per second.
double Throughput(int clients, double seconds, const std::function<void(int)>& prepare,
                  const std::function<bool(int)>& work, long& failed) {
  for (int t = 0; t < clients; ++t) prepare(t);
  std::atomic<bool> stop{false};
  std::atomic<long> done{0}, bad{0};
  std::vector<std::thread> threads;
  const Clock::time_point start = Clock::now();
  for (int t = 0; t < clients; ++t)
    threads.emplace_back([&, t] {
      while (!stop) (work(t) ? done : bad)++;
    });
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (std::thread& t : threads) t.join();
  failed = bad;
  return static_cast<double>(done) / Seconds(Clock::now() - start);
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
      const double cpuBefore = CpuSeconds(pid);
      const Clock::time_point start = Clock::now();
      long failed = 0;
      const double rate = Throughput(
          clients, c.options.loadSeconds, [](int) {},
          [&, path = path, signedIn = signedIn](int) {
            TBrowserClient client(c.server.port);
            if (signedIn) client.session = c.client->session;
            const bool ok = client.Get(path).status == 200;
            return ok;
          },
          failed);
      const double busy = (CpuSeconds(pid) - cpuBefore) / Seconds(Clock::now() - start);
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
                  failed > 0 ? Cat("  (", std::to_string(failed), " failed)").c_str() : "");
    }
  }

  // The 10k-row plain list, as users from many browsers ask for it.
  const int rows = c.options.sizes.front();
  const std::string name = Cat("plain_", std::to_string(rows), ".xml");
  const std::string sql = StatementOf(*ListReport(rows, false));
  std::printf(
      "\n4b. The %d-row plain list by clients each signed in from an address of its own "
      "(127.0.0.x), kept-alive, with Chromium's Accept-Encoding, against as many connected "
      "MariaDB clients running its statement alone; %.0f s per case\n",
      rows, c.options.loadSeconds);
  std::printf("%-8s %10s %12s %7s %-12s %12s\n", "clients", "report/s", "MariaDB q/s", "ratio",
              "target", "peak MB");
  for (const int clients : {1, 4, 16, 64}) {
    std::vector<std::unique_ptr<TBrowserClient>> browsers;
    long failed = 0, dbFailed = 0;
    ResetPeak(pid);
    const double reports = Throughput(
        clients, c.options.loadSeconds,
        [&](int t) {
          browsers.push_back(std::make_unique<TBrowserClient>(
              c.server.port, Cat("127.0.0.", std::to_string(10 + t))));
          browsers.back()->SignIn();
        },
        [&](int t) {
          const TAnswer answer = browsers[static_cast<size_t>(t)]->Get(RunPath(name));
          return answer.status == 200 && answer.bytes > 100000;
        },
        failed);
    const double peakMb = StatusKb(pid, "VmHWM:") / 1024.0;
    browsers.clear();
    std::vector<std::unique_ptr<TMariaDbClient>> databases;
    const double queries = Throughput(
        clients, c.options.loadSeconds,
        [&](int) { databases.push_back(std::make_unique<TMariaDbClient>(c.db.port, c.tls)); },
        [&](int t) {
          size_t bytes = 0;
          (void)databases[static_cast<size_t>(t)]->Query(sql, &bytes);
          return bytes > 100000;
        },
        dbFailed);
    databases.clear();
    const double ratio = reports / queries;
    std::printf("%-8d %10.1f %12.1f %6.2fx %-4s %-7s %12.1f%s\n", clients, reports, queries, ratio,
                clients == 16 ? Verdict(ratio >= 0.9) : "", clients == 16 ? ">= 0.9x" : "", peakMb,
                failed + dbFailed > 0
                    ? Cat("  (", std::to_string(failed + dbFailed), " failed)").c_str()
                    : "");
    std::fflush(stdout);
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
  (void)c.client->Get("/");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long start = StatusKb(pid, "VmRSS:");
  size_t page = 0;
  for (int i = 0; i < c.options.idleRuns; ++i) page = Page(*c.client, RunPath(name), name).bytes;
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const long idle = StatusKb(pid, "VmRSS:");
  const double ratio = static_cast<double>(idle) / static_cast<double>(start);
  std::printf(
      "page %.1f MB: resident %.1f MB before, %.1f MB idle after: %.2fx %-4s target <= 2x\n",
      page / 1048576.0, start / 1024.0, idle / 1024.0, ratio, Verdict(ratio <= 2.0));
}

// The renderer's input exactly as the server writes it: the engine run and
// the PDF output of the run service, with a renderer that only keeps its input.
void PdfInput(const TContext& c, const std::string& report, const std::string& folder,
              std::string& html, std::string& css) {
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
  TTableStore store;
  store.user = kUser;
  store.password = kPassword;
  store.host = kHost;
  store.port = c.db.port;
  TWrenReport model;
  if (!model.ReadFile(c.server.home + "reports/" + report)) Die("PDF input: no report");
  // This process may start the keeper as the server starts its renderer.
  SetAllowedRenderers({keeper});
  TRunOrder order;
  order.output = TOutputFormat::kPdf;
  order.folder = folder;
  order.title = "pdf";
  const TRunResult result = RunReport(model, store, order);
  if (!result.status.ok()) Die(Cat("PDF input: run failed ", result.status.detail()));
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
      "\n6. PDF over HTTP (the external renderer, tools/render-pdf) against WeasyPrint alone on "
      "the same HTML and stylesheet; median of up to %d, interleaved\n",
      c.options.repetitions);
  std::printf("%-6s %9s %9s %9s %7s %-12s\n", "pages", "alone s", "HTTP s", "PDF KB", "ratio",
              "target");
  for (const int pages : kPdfPages) {
    if (c.options.quick && pages > 200) continue;
    const std::string report = Cat("pdf_", std::to_string(pages), ".xml");
    const std::string folder = Cat(work, "pdf", std::to_string(pages), "/");
    fs::create_directories(folder);
    std::string html, css;
    PdfInput(c, report, folder, html, css);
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
    // The longest is timed once each way; the others warm up first.
    const int repetitions = pages > 200 ? 1 : c.options.repetitions;
    if (pages <= 200) {
      (void)weasyprint();
      (void)c.client->Get(RunPath(report));
    }
    std::vector<double> alone, http;
    size_t bytes = 0;
    for (int i = 0; i < repetitions; ++i) {
      alone.push_back(weasyprint());
      const TAnswer answer = c.client->Get(RunPath(report));
      if (answer.Header("content-type").rfind("application/pdf", 0) != 0)
        Die(Cat(report, " gave no PDF: ", answer.body.substr(0, 300)));
      http.push_back(answer.seconds);
      bytes = answer.bytes;
    }
    const double ratio = Median(http) / Median(alone);
    std::printf("%-6d %9.3f %9.3f %9.0f %6.3fx %-4s <= 1.03x\n", pages, Median(alone), Median(http),
                bytes / 1024.0, ratio, Verdict(ratio <= 1.03));
    std::fflush(stdout);
  }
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
      "MariaDB client (--batch, one connected process) on the same statement, with the server's "
      "peak memory above its resident size before the download; median of %d, interleaved\n",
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
    std::string coding;
  } exports[] = {
      {"csv", "csv", "text/csv", 1.5, {}, {}, 0, {}},
      {"xlsx", "xlsx", "application/vnd.openxmlformats", 4.0, {}, {}, 0, {}},
  };
  size_t clientBytes = 0;
  (void)c.mariadb->Query(sql, &clientBytes);  // warms the server's buffers
  std::vector<double> client, library;
  for (int i = 0; i < repetitions; ++i) {
    client.push_back(c.mariadb->Query(sql, &clientBytes));
    for (TExport& e : exports) {
      ResetPeak(pid);
      const long before = StatusKb(pid, "VmRSS:");
      const TAnswer answer = c.client->Get(Cat(RunPath(name), "&outputformat=", e.format));
      const long peak = StatusKb(pid, "VmHWM:");
      if (answer.status != 200 || answer.Header("content-type").rfind(e.type, 0) != 0)
        Die(Cat(name, " as ", e.format, ": no download (status ", std::to_string(answer.status),
                ", ", answer.Header("content-type"), "): ", answer.body.substr(0, 300)));
      e.seconds.push_back(answer.seconds);
      e.growth.push_back(static_cast<double>(peak - before) / 1024.0);
      e.bytes = answer.bytes;
      e.coding = answer.Header("content-encoding");
    }
    const double alone = XlsxLibraryAlone(work + "library.xlsx", rows);
    if (alone < 0) Die("libxlsxwriter alone failed");
    library.push_back(alone);
  }
  std::printf("%-8s %9s %9s %7s %-12s %9s %-6s %9s %-12s\n", "export", "client s", "HTTP s",
              "ratio", "target", "file MB", "code", "growth MB", "target");
  for (const TExport& e : exports) {
    const double ratio = Median(e.seconds) / Median(client);
    const double grown = *std::max_element(e.growth.begin(), e.growth.end());
    std::printf("%-8s %9.3f %9.3f %6.2fx %-4s <= %.1fx %9.1f %-6s %9.1f %-4s <= 64\n", e.label,
                Median(client), Median(e.seconds), ratio, Verdict(ratio <= e.target), e.target,
                e.bytes / 1048576.0, e.coding.empty() ? "-" : e.coding.c_str(), grown,
                Verdict(grown <= 64));
  }
  const double alone = Median(library);
  std::printf(
      "libxlsxwriter alone on the same cells, from memory: %.3f s, %.2fx the client; the Excel "
      "download is %.2fx it\n",
      alone, alone / Median(client), Median(exports[1].seconds) / alone);
}

void DesignerPages(TContext& c, const std::string& work) {
  constexpr const char* kTabs[] = {"tables", "layout", "fields", "graphs"};
  std::printf(
      "\n8. The designer's tabs on a report of %d linked tables, %d items and 4 groups: over "
      "HTTP (the server's answer, median of 21, kept-alive, Accept-Encoding: %s), and loaded in "
      "Chromium (to the load event, median of 5)\n",
      bench::kDesignerTables, bench::kDesignerItems, kChromiumEncodings);
  TBrowserClient& client = *c.client;
  (void)client.Get("/", 1 << 20);  // the list: its change token
  const TAnswer open = client.Get(
      Cat("/?reportname=designer.xml&reportoption=edit&csrftoken=", client.token), 1 << 20);
  if (open.status != 200) Die("designer: cannot open the report for editing");
  client.extraCookies = "editing=true";
  std::map<std::string, double> server;
  std::map<std::string, size_t> sizes, sent;
  for (const char* tab : kTabs) {
    std::vector<double> times;
    const std::string target = Cat("/?mainpage=", tab, "&csrftoken=", client.token);
    (void)client.Get(target);
    for (int i = 0; i < 21; ++i) {
      const TAnswer answer = client.Get(target);
      if (answer.status != 200 || answer.body.find("<title>") == std::string::npos)
        Die(Cat("designer ", tab, ": no page"));
      times.push_back(answer.seconds * 1000);
      sizes[tab] = answer.bytes;
      sent[tab] = answer.sent;
    }
    server[tab] = Median(times);
  }
  // In Chromium, with the browser tests' Playwright.
  std::map<std::string, std::pair<double, double>> browser;  // domcontentloaded, load
  const std::string script = kSource + "/bench/designer-load.mjs";
  std::string out;
  std::string tabs;
  for (const char* tab : kTabs) tabs += (tabs.empty() ? "" : ",") + std::string(tab);
  const int rc = Run({"/usr/bin/env", "node", script,
                      Cat("http://", kHost, ":", std::to_string(c.server.port), "/"),
                      client.session, client.token, tabs},
                     nullptr, &out, {}, work + "designer-load.log");
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string tab;
    double ready = 0, load = 0;
    if (fields >> tab >> ready >> load) browser[tab] = {ready, load};
  }
  client.extraCookies.clear();
  std::printf("%-8s %10s %9s %9s %-10s %12s %10s\n", "tab", "page KB", "sent KB", "server ms",
              "target", "Chromium DOM", "load ms");
  for (const char* tab : kTabs) {
    const bool layout = std::string(tab) == "layout";
    char ready[16] = "-", load[16] = "-";
    if (const auto seen = browser.find(tab); seen != browser.end()) {
      std::snprintf(ready, sizeof ready, "%.1f", seen->second.first);
      std::snprintf(load, sizeof load, "%.1f", seen->second.second);
    }
    std::printf("%-8s %10.1f %9.1f %9.2f %-4s %-5s %12s %10s\n", tab, sizes[tab] / 1024.0,
                sent[tab] / 1024.0, server[tab], layout ? Verdict(server[tab] <= 20) : "",
                layout ? "<= 20" : "-", ready, load);
  }
  if (rc != 0) std::printf("(Chromium: not measured, see %sdesigner-load.log)\n", work.c_str());
}

void SignInCost(const TContext& c, const std::string& work) {
  constexpr int kSessions = 3000;
  std::printf(
      "\n9. A sign-in (the sign-in page's post: MySQL's check, the session stored, the report "
      "list) with no other session and with %d sessions; a fresh server on a home of its own; "
      "median of 41\n",
      kSessions);
  const std::string home = work + "signin-home/";
  fs::create_directories(home + "reports");
  TServer server = StartServer(c.db, home, c.options.server);
  Leftovers().otherServer = server.child.pid;
  auto signIns = [&] {
    std::vector<double> times;
    for (int i = 0; i < 41; ++i) {
      TBrowserClient client(server.port);
      const Clock::time_point start = Clock::now();
      client.SignIn();
      times.push_back(Seconds(Clock::now() - start) * 1000);
    }
    return Median(times);
  };
  TBrowserClient warm(server.port);
  warm.SignIn();
  const double few = signIns();
  for (int i = 0; i < kSessions; ++i) {
    TBrowserClient client(server.port);
    client.SignIn();
  }
  const double many = signIns();
  StopServer(server);
  Leftovers().otherServer = -1;
  const double ratio = many / few;
  std::printf("sign-in %.2f ms with no other session, %.2f ms with %d: %.2fx %-4s target <= 1.1x\n",
              few, many, kSessions, ratio, Verdict(ratio <= 1.1));
}

// ---- The codings a server could answer with ------------------------------------------

size_t Gzip(const std::string& in, int level) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::vector<unsigned char> out(1 << 17);
  size_t total = 0;
  for (size_t off = 0; off < in.size(); off += 65536) {
    const size_t n = std::min<size_t>(65536, in.size() - off);
    const bool last = off + n >= in.size();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + off));
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
      total += out.size() - z.avail_out;
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return total;
}

size_t Brotli(const std::string& in, int quality) {
  BrotliEncoderState* s = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
  BrotliEncoderSetParameter(s, BROTLI_PARAM_QUALITY, static_cast<uint32_t>(quality));
  BrotliEncoderSetParameter(s, BROTLI_PARAM_LGWIN, quality > 9 ? 22 : 18);
  BrotliEncoderSetParameter(s, BROTLI_PARAM_MODE, BROTLI_MODE_TEXT);
  size_t total = 0;
  std::vector<uint8_t> out(1 << 17);
  for (size_t off = 0; off < in.size(); off += 65536) {
    const size_t n = std::min<size_t>(65536, in.size() - off);
    const bool last = off + n >= in.size();
    const uint8_t* next = reinterpret_cast<const uint8_t*>(in.data() + off);
    size_t available = n;
    for (;;) {
      uint8_t* to = out.data();
      size_t room = out.size();
      BrotliEncoderCompressStream(s, last ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_FLUSH,
                                  &available, &next, &room, &to, nullptr);
      total += out.size() - room;
      if (available == 0 && !BrotliEncoderHasMoreOutput(s) && (!last || BrotliEncoderIsFinished(s)))
        break;
    }
  }
  BrotliEncoderDestroyInstance(s);
  return total;
}

size_t Zstd(const std::string& in, int level) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level);
  std::vector<char> out(ZSTD_CStreamOutSize() * 4);
  size_t total = 0;
  for (size_t off = 0; off < in.size(); off += 65536) {
    const size_t n = std::min<size_t>(65536, in.size() - off);
    const bool last = off + n >= in.size();
    ZSTD_inBuffer input{in.data() + off, n, 0};
    for (;;) {
      ZSTD_outBuffer buffer{out.data(), out.size(), 0};
      const size_t left =
          ZSTD_compressStream2(context, &buffer, &input, last ? ZSTD_e_end : ZSTD_e_flush);
      total += buffer.pos;
      if (left == 0) break;
    }
  }
  ZSTD_freeCCtx(context);
  return total;
}

void Codings(TContext& c) {
  std::printf(
      "\n10. The codings a server could answer the %d-row pages with, in pieces of 64 KiB "
      "flushed as a streamed page is (median of 5; the server answers zstd 1, else br 1, else "
      "gzip 1, as the client accepts)\n",
      c.options.sizes.front());
  std::printf("%-8s %-8s %10s %8s %9s\n", "page", "coding", "MB/s", "ratio", "ms");
  for (const bool grouped : {false, true}) {
    const std::string name =
        Cat(grouped ? "grouped_" : "plain_", std::to_string(c.options.sizes.front()), ".xml");
    c.client->acceptEncoding.clear();
    const TAnswer answer = c.client->Get(RunPath(name), size_t{1} << 30);
    c.client->acceptEncoding = kChromiumEncodings;
    const std::string& page = answer.body;
    const struct {
      const char* label;
      std::function<size_t(const std::string&)> code;
    } codings[] = {
        {"gzip 1", [](const std::string& s) { return Gzip(s, 1); }},
        {"gzip 6", [](const std::string& s) { return Gzip(s, 6); }},
        {"br 1", [](const std::string& s) { return Brotli(s, 1); }},
        {"br 4", [](const std::string& s) { return Brotli(s, 4); }},
        {"br 5", [](const std::string& s) { return Brotli(s, 5); }},
        {"br 11", [](const std::string& s) { return Brotli(s, 11); }},
        {"zstd 1", [](const std::string& s) { return Zstd(s, 1); }},
        {"zstd 3", [](const std::string& s) { return Zstd(s, 3); }},
    };
    for (const auto& coding : codings) {
      std::vector<double> times;
      size_t size = 0;
      for (int i = 0; i < 5; ++i) {
        const Clock::time_point start = Clock::now();
        size = coding.code(page);
        times.push_back(Seconds(Clock::now() - start));
      }
      std::printf("%-8s %-8s %10.1f %7.1f:1 %9.2f\n", grouped ? "grouped" : "plain", coding.label,
                  page.size() / Median(times) / 1e6,
                  static_cast<double>(page.size()) / static_cast<double>(size),
                  Median(times) * 1000);
    }
  }
}

// A profile of the server (perf, software clock) while it answers report
// five times, its top entries printed; the data stays in the build folder
// (e2e-perf.data) for perf report.
void Profile(TContext& c, const std::string& report) {
  const std::string data = (fs::path(kBenchDb).parent_path() / "e2e-perf.data").string();
  (void)c.client->Get(RunPath(report));
  TChild perf = Spawn({"/usr/bin/perf", "record", "-q", "-e", "cpu-clock", "-F", "2000", "-g", "-p",
                       std::to_string(c.server.child.pid), "-o", data},
                      false);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (int i = 0; i < 5; ++i) (void)c.client->Get(RunPath(report));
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
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick") {
      c.options.quick = true;
    } else if (a == "--exports") {
      c.options.only = {7};
    } else if (a == "--only" && i + 1 < argc) {
      std::istringstream list(argv[++i]);
      for (std::string item; std::getline(list, item, ',');)
        c.options.only.insert(std::atoi(item.c_str()));
    } else if (a == "--server" && i + 1 < argc) {
      c.options.server = fs::absolute(argv[++i]).string();
    } else if (a == "--profile" && i + 1 < argc) {
      profile = argv[++i];
    } else if (a == "--repetitions" && i + 1 < argc) {
      repetitions = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: e2e_bench [--quick] [--exports] [--repetitions N] [--only 1,4,...] "
                   "[--server PROGRAM] [--profile REPORT.xml]\n");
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
  CreatePdfTables(c.db.port, c.options);

  char pattern[] = "/tmp/orv-e2e-XXXXXX";
  if (!mkdtemp(pattern)) Die("mkdtemp");
  const std::string work = std::string(pattern) + "/";
  Leftovers().folder = work;
  const std::string home = work + "home/";
  fs::create_directories(home + "reports");
  // The default page limit: the 1M-row pages are sent as they are made. The
  // renderer is the shipped adapter.
  std::ofstream(home + "settings.ini")
      << "[Settings]\r\nPrincePath=" << kSource << "/tools/render-pdf\r\n";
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
  for (const int pages : kPdfPages)
    write(*PdfReport(PdfTable(pages)), Cat("pdf_", std::to_string(pages), ".xml"));
  write(*Named(bench::DesignerReport(kDatabase, "Designer", 4), "Designer"), "designer.xml");

  c.server = StartServer(c.db, home, c.options.server);
  Leftovers().server = c.server.child.pid;
  c.client = std::make_unique<TBrowserClient>(c.server.port);
  c.client->SignIn();
  // The about page says how the server program's database connection is
  // protected (its default TLS setting encrypts when MariaDB offers TLS).
  const std::string protection = ServerConnection(*c.client);
  c.tls = protection.rfind("TLS (", 0) == 0;
  c.mariadb = std::make_unique<TMariaDbClient>(c.db.port, c.tls);
  std::printf("Orvandel end to end%s: server %s, pid %d on port %d, MariaDB on port %d\n",
              c.options.quick ? " (quick)" : "", c.options.server.c_str(), c.server.child.pid,
              c.server.port, c.db.port);
  std::printf("Database connections: server program %s; MariaDB client %s\n", protection.c_str(),
              c.tls ? Cat("TLS (", c.mariadb->Cipher(), ")").c_str() : "not encrypted");

  if (!profile.empty()) {
    Profile(c, profile);
  } else {
    if (c.options.Wants(5)) IdleMemory(c);
    if (c.options.Wants(1)) ListsAgainstTheClient(c);
    if (c.options.Wants(2)) RunningTotals(c);
    if (c.options.Wants(3)) KeptAliveLatency(c);
    if (c.options.Wants(4)) RequestsPerSecond(c);
    if (c.options.Wants(6)) PdfAgainstWeasyPrint(c, work);
    if (c.options.Wants(7)) ExportsOverHttp(c, work);
    if (c.options.Wants(8)) DesignerPages(c, work);
    if (c.options.Wants(9)) SignInCost(c, work);
    if (c.options.Wants(10)) Codings(c);
  }

  c.client.reset();
  c.mariadb.reset();
  return 0;  // the server, the database and the folder go at exit
}
