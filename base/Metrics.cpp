/*
 * Keeps the process's counts in one structure behind one mutex and writes them as Prometheus text.
 * The counting functions take the lock, change a few numbers and return; TRunMeter calls the pair
 * for runs from its constructor and destructor, so begin and end stay matched. MetricsText holds
 * the same lock while it writes, so one answer shows a single moment. The mutex is not recursive:
 * no counting function may be called while it is held.
 */
#include "base/Metrics.h"

#include <array>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

namespace orv {

namespace {

// Seconds: from a static file's answer to a long PDF.
constexpr std::array<double, 12> kBounds = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                            0.5,   1,    2.5,   5,    10,  60};

// Each duration goes into the first bucket whose bound is not below it: 0.03 raises only the
// bucket for 0.05. Histograms adds up the running totals when the text is written.
struct THistogram {
  std::array<unsigned long long, kBounds.size()> buckets{};  // not cumulative
  unsigned long long count = 0;
  double sum = 0;

  void Observe(double seconds) {
    for (size_t i = 0; i < kBounds.size(); ++i)
      if (seconds <= kBounds[i]) {
        ++buckets[i];
        break;
      }
    // A duration above 60 seconds fits no bucket and is counted only here, so count may exceed the
    // sum of the buckets.
    ++count;
    sum += seconds;
  }
};

struct TState {
  std::mutex mutex;
  std::map<std::pair<std::string, int>, unsigned long long> requests;  // kind, status
  std::map<std::string, THistogram> requestSeconds;                    // by kind
  std::map<std::string, THistogram> runSeconds;                        // by output
  std::map<std::pair<std::string, bool>, unsigned long long> runs;     // output, cancelled
  // Signed, because a run that ends after ResetMetrics takes it below zero.
  long long running = 0;
  unsigned long long pdfPages = 0;
  unsigned long long signInFailures = 0;
};

// Built at the first call, which the language makes safe between threads.
TState& State() {
  static TState state;
  return state;
}

// Fifteen significant digits write 0.1 as "0.1", where seventeen would show the binary rounding.
std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

void Head(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
  out.append("# HELP ").append(name).append(" ").append(help).append("\n");
  out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

void Histograms(std::string& out, std::string_view name, std::string_view label,
                const std::map<std::string, THistogram>& histograms) {
  for (const auto& [value, h] : histograms) {
    const std::string labels = std::string(label) + "=\"" + EscapeLabelValue(value) + "\"";
    unsigned long long cumulative = 0;
    for (size_t i = 0; i < kBounds.size(); ++i) {
      // The format wants each bucket to include the smaller ones: stored 2, 1, 0 is written as 2,
      // 3, 3.
      cumulative += h.buckets[i];
      out.append(name).append("_bucket{").append(labels).append(",le=\"");
      out.append(Number(kBounds[i])).append("\"} ").append(std::to_string(cumulative)).append("\n");
    }
    // Taken from count and not from cumulative, so that durations above the last bound are
    // included and the line equals _count.
    out.append(name).append("_bucket{").append(labels).append(",le=\"+Inf\"} ");
    out.append(std::to_string(h.count)).append("\n");
    out.append(name).append("_sum{").append(labels).append("} ").append(Number(h.sum));
    out.append("\n");
    out.append(name).append("_count{").append(labels).append("} ");
    out.append(std::to_string(h.count)).append("\n");
  }
}

}  // namespace

std::string EscapeLabelValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    // One pass over the input, so the backslashes added here are not escaped again. A bare line
    // feed would end the metric's line early.
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

void CountRequest(std::string_view kind, int status, double seconds) {
  TState& s = State();
  std::lock_guard<std::mutex> hold(s.mutex);
  ++s.requests[{std::string(kind), status}];
  s.requestSeconds[std::string(kind)].Observe(seconds);
}

void RunBegun() {
  TState& s = State();
  std::lock_guard<std::mutex> hold(s.mutex);
  ++s.running;
}

void RunEnded(std::string_view output, double seconds, bool cancelled) {
  TState& s = State();
  std::lock_guard<std::mutex> hold(s.mutex);
  --s.running;
  ++s.runs[{std::string(output), cancelled}];
  // A cancelled run is counted above, but its time says when it was stopped, not how long the
  // output takes.
  if (!cancelled) s.runSeconds[std::string(output)].Observe(seconds);
}

void CountPdfPages(int pages) {
  // A negative number converted to unsigned would wrap and make the counter go down.
  if (pages <= 0) return;
  TState& s = State();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.pdfPages += static_cast<unsigned long long>(pages);
}

void CountSignInFailure() {
  TState& s = State();
  std::lock_guard<std::mutex> hold(s.mutex);
  ++s.signInFailures;
}

// The flag is kept by reference and read in the destructor, so it must outlive the meter.
TRunMeter::TRunMeter(std::string output, const TCancelFlag& cancel)
    : output_(std::move(output)), cancel_(cancel), start_(std::chrono::steady_clock::now()) {
  RunBegun();
}

// The flag is read only now: a run whose flag is set just before the end counts as cancelled, and
// one left by an exception without it counts as finished.
TRunMeter::~TRunMeter() {
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start_;
  RunEnded(output_, took.count(), cancel_.Cancelled());
}

std::string MetricsText(const std::vector<TGauge>& gauges) {
  TState& s = State();
  std::string out;
  std::lock_guard<std::mutex> hold(s.mutex);
  Head(out, "orvandel_http_requests_total", "counter", "Requests answered, by kind and status.");
  for (const auto& [key, count] : s.requests)
    out += "orvandel_http_requests_total{kind=\"" + EscapeLabelValue(key.first) + "\",status=\"" +
           std::to_string(key.second) + "\"} " + std::to_string(count) + "\n";
  Head(out, "orvandel_http_request_duration_seconds", "histogram",
       "How long requests took to answer, by kind.");
  Histograms(out, "orvandel_http_request_duration_seconds", "kind", s.requestSeconds);
  Head(out, "orvandel_run_duration_seconds", "histogram",
       "How long finished report runs took, by output.");
  Histograms(out, "orvandel_run_duration_seconds", "output", s.runSeconds);
  Head(out, "orvandel_runs_total", "counter", "Report runs ended, by output and result.");
  for (const auto& [key, count] : s.runs)
    out += "orvandel_runs_total{output=\"" + EscapeLabelValue(key.first) + "\",result=\"" +
           (key.second ? "cancelled" : "finished") + "\"} " + std::to_string(count) + "\n";
  Head(out, "orvandel_runs_running", "gauge", "Report runs going on now.");
  out += "orvandel_runs_running " + std::to_string(s.running) + "\n";
  Head(out, "orvandel_pdf_pages_total", "counter", "PDF pages written.");
  out += "orvandel_pdf_pages_total " + std::to_string(s.pdfPages) + "\n";
  Head(out, "orvandel_sign_in_failures_total", "counter", "Sign-ins that failed or were refused.");
  out += "orvandel_sign_in_failures_total " + std::to_string(s.signInFailures) + "\n";
  // The caller worked out these values before the call, so getting them does not happen under the
  // lock.
  for (const TGauge& gauge : gauges) {
    Head(out, gauge.name, "gauge", gauge.help);
    out += gauge.name + " " + Number(gauge.value) + "\n";
  }
  return out;
}

void ResetMetrics() {
  TState& s = State();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.requests.clear();
  s.requestSeconds.clear();
  s.runSeconds.clear();
  s.runs.clear();
  s.running = 0;
  s.pdfPages = 0;
  s.signInFailures = 0;
}

}  // namespace orv
