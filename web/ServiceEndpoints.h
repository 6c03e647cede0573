// The paths a load balancer and a monitoring system ask for, outside the
// application's own path:
//   GET /healthz  200 "alive": the process answers requests
//   GET /readyz   200 "ready", or 503 with the reason: the MySQL server of
//                 the settings answers its greeting (ServerGreets) and the
//                 home folder is writable
//   GET /metrics  the counts of base/Metrics in Prometheus's text format,
//                 with the live sessions and the pooled MySQL connections
// They are answered only to a client on the loopback or at an address the
// configuration names (--monitor-from), and only when it came straight to
// this server: a request that a proxy forwarded (it carries Forwarded or
// X-Forwarded-For) may come from anywhere, since the proxy itself is often
// on the loopback. Anyone else gets 404, as for a path that is not there.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace orv {

struct TServiceQuestion {
  std::string method;
  std::string path;
  std::string remoteAddr;
  bool forwarded = false;  // the request carries a proxy's forwarding header
};

struct TServiceAnswer {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
};

class TServiceEndpoints {
 public:
  // homeFolder ends in "/"; allowed are the addresses besides the loopback.
  TServiceEndpoints(std::string homeFolder, std::vector<std::string> allowed);

  // Whether path is one of the service paths (then it is this class's to answer).
  [[nodiscard]] static bool IsServicePath(const std::string& path);
  // Answers a question on a service path; the kind of request it counts as
  // ("health", "metrics") is its path's.
  void Answer(const TServiceQuestion& question, TServiceAnswer& answer) const;
  // Replaces the allowed addresses (a configuration reload).
  void SetAllowed(std::vector<std::string> allowed);

  // Whether a client at this address may ask (the loopback, or allowed).
  [[nodiscard]] bool MayAsk(const std::string& remoteAddr) const;

 private:
  std::string homeFolder_;
  mutable std::mutex mutex_;
  std::vector<std::string> allowed_;  // NormalAddress forms
};

// The address in its normal text form (IPv4-mapped IPv6 as IPv4); empty for
// text that is no address.
[[nodiscard]] std::string NormalAddress(const std::string& address);

// The sessions the home folder holds (timed-out ones until they are removed).
[[nodiscard]] int SessionFileCount(const std::string& homeFolder);

}  // namespace orv
