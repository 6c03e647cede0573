// What the process counts for monitoring, and its text as Prometheus reads
// it (the text exposition format, version 0.0.4). Counters only grow while
// the process lives; each server of several counts its own. Safe from any
// thread. Label values are the callers' fixed words; they are escaped here
// all the same, where the text is written.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/CancelFlag.h"

namespace orv {

// One request answered: kind is what was asked for ("page", "static",
// "health", "metrics", "other"), seconds how long its answer took.
void CountRequest(std::string_view kind, int status, double seconds);
// A report run (or export) of the given output ("html", "pdf", "csv", "xlsx")
// has begun or ended; an ended one counts as cancelled or as finished.
void RunBegun();
void RunEnded(std::string_view output, double seconds, bool cancelled);
void CountPdfPages(int pages);
void CountSignInFailure();

// Measures one run from its construction to its end: the running runs meanwhile,
// then its duration by output and whether its flag was cancelled.
class TRunMeter {
 public:
  TRunMeter(std::string output, const TCancelFlag& cancel);
  ~TRunMeter();
  TRunMeter(const TRunMeter&) = delete;
  TRunMeter& operator=(const TRunMeter&) = delete;

 private:
  std::string output_;
  const TCancelFlag& cancel_;
  std::chrono::steady_clock::time_point start_;
};

// A value asked for when the text is written (sessions, pooled connections).
struct TGauge {
  std::string name;  // orvandel_...
  std::string help;
  double value = 0;
};

// Every metric in the text format, the gauges given last.
[[nodiscard]] std::string MetricsText(const std::vector<TGauge>& gauges);

// A label value as the format writes it between quotes.
[[nodiscard]] std::string EscapeLabelValue(std::string_view value);

// Forgets every count (tests).
void ResetMetrics();

}  // namespace orv
