// The counts of the process and their text: counters by their labels,
// histograms with cumulative buckets, runs that are cancelled, label values
// escaped as the text format asks. (Prometheus's own parser reads the text
// of the running server in tests/http/ServiceTest.)
#include <gtest/gtest.h>

#include <string>

#include "base/Metrics.h"

namespace orv {
namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The counts belong to the process and not to an object, so each test starts from nothing and
// leaves nothing behind. Without the resets the exact totals below would depend on which tests ran
// before.
class MetricsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetMetrics(); }
  void TearDown() override { ResetMetrics(); }
};

TEST_F(MetricsTest, RequestsAreCountedByKindAndStatusWithTheirDurations) {
  // The durations fall on either side of the bounds tested below: 0.003 is within 0.005, 0.02
  // within 0.025, 0.2 within 0.25, and 70 is beyond the last finite bound of 60.
  CountRequest("page", 200, 0.003);
  CountRequest("page", 200, 0.2);
  CountRequest("page", 403, 0.02);
  CountRequest("static", 200, 70);
  const std::string text = MetricsText({});
  EXPECT_TRUE(Has(text, "# TYPE orvandel_http_requests_total counter\n"));
  EXPECT_TRUE(Has(text, "orvandel_http_requests_total{kind=\"page\",status=\"200\"} 2\n"));
  EXPECT_TRUE(Has(text, "orvandel_http_requests_total{kind=\"page\",status=\"403\"} 1\n"));
  EXPECT_TRUE(Has(text, "orvandel_http_requests_total{kind=\"static\",status=\"200\"} 1\n"));
  // Buckets count every request at or below their bound.
  const struct {
    const char* bucket;
    int count;
  } buckets[] = {{"0.005", 1}, {"0.025", 2}, {"0.1", 2}, {"0.25", 3}, {"60", 3}, {"+Inf", 3}};
  for (const auto& b : buckets)
    EXPECT_TRUE(Has(text, std::string("orvandel_http_request_duration_seconds_bucket{kind=\"page\","
                                      "le=\"") +
                              b.bucket + "\"} " + std::to_string(b.count) + "\n"))
        << b.bucket << "\n"
        << text;
  EXPECT_TRUE(Has(text, "orvandel_http_request_duration_seconds_count{kind=\"page\"} 3\n"));
  // No line end is asked for here: 0.003 + 0.2 + 0.02 is added in binary, so more digits may
  // follow 0.223.
  EXPECT_TRUE(Has(text, "orvandel_http_request_duration_seconds_sum{kind=\"page\"} 0.223"));
  EXPECT_TRUE(
      Has(text, "orvandel_http_request_duration_seconds_bucket{kind=\"static\",le=\"60\"} 0\n"));
  EXPECT_TRUE(
      Has(text, "orvandel_http_request_duration_seconds_bucket{kind=\"static\",le=\"+Inf\"} 1\n"));
}

TEST_F(MetricsTest, RunsAreRunningWhileTheyGoAndCountedAsFinishedOrCancelled) {
  // Declared outside the block, the flags outlive the meters that refer to them.
  TCancelFlag finished, cancelled;
  {
    // A run lasts as long as its meter. Leaving the block ends both, and the flag's state by then
    // decides between finished and cancelled.
    TRunMeter one("pdf", finished);
    TRunMeter two("pdf", cancelled);
    EXPECT_TRUE(Has(MetricsText({}), "orvandel_runs_running 2\n"));
    cancelled.Cancel();
  }
  CountPdfPages(12);
  CountSignInFailure();
  // Gauges such as the number of sessions are not kept with the counts; the caller hands in their
  // name, help and value for this one text.
  const std::string text = MetricsText({{"orvandel_sessions", "Sessions.", 4}});
  EXPECT_TRUE(Has(text, "orvandel_runs_running 0\n"));
  EXPECT_TRUE(Has(text, "orvandel_runs_total{output=\"pdf\",result=\"finished\"} 1\n"));
  EXPECT_TRUE(Has(text, "orvandel_runs_total{output=\"pdf\",result=\"cancelled\"} 1\n"));
  // Only finished runs give a duration.
  EXPECT_TRUE(Has(text, "orvandel_run_duration_seconds_count{output=\"pdf\"} 1\n"));
  EXPECT_TRUE(Has(text, "orvandel_pdf_pages_total 12\n"));
  EXPECT_TRUE(Has(text, "orvandel_sign_in_failures_total 1\n"));
  EXPECT_TRUE(Has(text, "# TYPE orvandel_sessions gauge\norvandel_sessions 4\n"));
}

TEST_F(MetricsTest, LabelValuesAreEscaped) {
  const struct {
    const char* value;
    const char* escaped;
  } cases[] = {{"plain", "plain"}, {"a\"b", "a\\\"b"}, {"a\\b", "a\\\\b"}, {"a\nb", "a\\nb"}};
  for (const auto& c : cases) EXPECT_EQ(EscapeLabelValue(c.value), c.escaped) << c.value;
  // The same escaping has to reach the written line, and just once: a second pass would double the
  // backslashes.
  CountRequest("odd\"kind\n", 200, 0);
  EXPECT_TRUE(Has(MetricsText({}), "{kind=\"odd\\\"kind\\n\",status=\"200\"} 1\n"));
}

}  // namespace
}  // namespace orv
