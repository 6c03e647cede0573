/*
 * Answers health, readiness and metrics requests, and decides who may ask. Answer first turns away
 * forwarded requests and addresses MayAsk refuses, then wrong methods, and only then looks at the
 * path. Addresses are compared as text, which works because both the allowed list and the client's
 * address go through NormalAddress. The mutex guards that list alone, so SetAllowed can replace it
 * while requests are being answered.
 */
#include "web/ServiceEndpoints.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/AtomicFile.h"
#include "base/FastStringFuncs.h"
#include "base/Metrics.h"
#include "base/Settings.h"
#include "db/ConnectionPool.h"
#include "db/ServerGreeting.h"

namespace fs = std::filesystem;

namespace orv {

namespace {

// A probe waits this long for MySQL: a load balancer asks again soon.
constexpr int kGreetingTimeoutMs = 2000;

bool IsLoopback(const std::string& normal) { return normal == "::1" || normal.starts_with("127."); }

}  // namespace

// Parsing to binary and printing again gives each address one spelling: "0:0:0:0:0:0:0:1" becomes
// "::1".
std::string NormalAddress(const std::string& address) {
  char text[INET6_ADDRSTRLEN] = "";
  in_addr v4{};
  if (::inet_pton(AF_INET, address.c_str(), &v4) == 1)
    return ::inet_ntop(AF_INET, &v4, text, sizeof text) ? text : "";
  in6_addr v6{};
  if (::inet_pton(AF_INET6, address.c_str(), &v6) != 1) return "";
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    std::copy_n(v6.s6_addr + 12, 4, reinterpret_cast<unsigned char*>(&v4));
    return ::inet_ntop(AF_INET, &v4, text, sizeof text) ? text : "";
  }
  return ::inet_ntop(AF_INET6, &v6, text, sizeof text) ? text : "";
}

int SessionFileCount(const std::string& homeFolder) {
  int count = 0;
  // The users file of an installation that keeps its sessions there: a
  // section each. It is replaced whole when written, so reading it unlocked
  // gives one version or the other.
  std::string users;
  if (ReadWholeFile(homeFolder + "users.ini", users)) {
    for (size_t at = 0; at < users.size(); at = users.find('\n', at) + 1) {
      if (users[at] == '[') ++count;
      // On a last line without a newline, npos + 1 would wrap to 0 and count from the start again,
      // without end.
      if (users.find('\n', at) == std::string::npos) break;
    }
  }
  // A missing folder sets ec and adds nothing; an error midway ends the walk with the count so
  // far.
  std::error_code ec;
  for (fs::directory_iterator it(homeFolder + "sessions", ec), end; !ec && it != end;
       it.increment(ec))
    if (EndsText(it->path().filename().string(), ".session")) ++count;
  return count;
}

TServiceEndpoints::TServiceEndpoints(std::string homeFolder, std::vector<std::string> allowed)
    : homeFolder_(std::move(homeFolder)) {
  SetAllowed(std::move(allowed));
}

void TServiceEndpoints::SetAllowed(std::vector<std::string> allowed) {
  std::vector<std::string> normal;
  for (const std::string& address : allowed)
    if (std::string n = NormalAddress(address); !n.empty()) normal.push_back(std::move(n));
  // The list is normalised before locking, so MayAsk waits only for the move and sees either the
  // old list or the new one.
  std::lock_guard<std::mutex> hold(mutex_);
  allowed_ = std::move(normal);
}

bool TServiceEndpoints::IsServicePath(const std::string& path) {
  return path == "/healthz" || path == "/readyz" || path == "/metrics";
}

bool TServiceEndpoints::MayAsk(const std::string& remoteAddr) const {
  const std::string normal = NormalAddress(remoteAddr);
  if (normal.empty()) return false;
  if (IsLoopback(normal)) return true;
  std::lock_guard<std::mutex> hold(mutex_);
  return std::find(allowed_.begin(), allowed_.end(), normal) != allowed_.end();
}

void TServiceEndpoints::Answer(const TServiceQuestion& question, TServiceAnswer& answer) const {
  // Checked before the method, so a stranger's POST gets 404 too, not a 405 that would reveal the
  // path.
  if (question.forwarded || !MayAsk(question.remoteAddr)) {
    answer.status = 404;
    answer.body = "Not found";
    return;
  }
  if (question.method != "GET" && question.method != "HEAD") {
    answer.status = 405;
    answer.body = "Only GET";
    return;
  }
  if (question.path == "/healthz") {
    answer.body = "alive\n";
    return;
  }
  if (question.path == "/readyz") {
    const TProgramSettings settings = CurrentSettings();
    std::string problem;
    // Only the first problem is reported: MySQL is not asked when the folder fails. A port of 0 or
    // less means 3306.
    if (::access(homeFolder_.c_str(), W_OK) != 0)
      problem = "the home folder is not writable";
    else if (const TStatus greeting = ServerGreets(
                 settings.host, settings.port > 0 ? settings.port : 3306, kGreetingTimeoutMs);
             !greeting.ok())
      problem = greeting.detail();
    answer.status = problem.empty() ? 200 : 503;
    answer.body = problem.empty() ? "ready\n" : "not ready: " + problem + "\n";
    return;
  }
  // Any path left over gets the metrics, so callers check IsServicePath first.
  answer.contentType = "text/plain; version=0.0.4; charset=utf-8";
  answer.body = MetricsText({
      {"orvandel_sessions", "Sessions of the installation (of every server sharing its home).",
       static_cast<double>(SessionFileCount(homeFolder_))},
      {"orvandel_pooled_connections", "Idle MySQL connections kept for their next request.",
       static_cast<double>(TConnectionPool::Instance().IdleCount())},
  });
}

}  // namespace orv
