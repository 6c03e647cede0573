/*
 * Runs whole reports against the shop database and checks what their graph fields collect and what
 * they leave behind: values and labels, picture files in the session folder and image markup in
 * the HTML. Each test starts from OrdersReport, adds its groups, graph definitions and graph
 * fields, and only then calls RunReport. The graph fields are read from the same report object
 * after the run, so the report has to outlive the checks.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/RegionalFormats.h"
#include "base/WebFuncs.h"
#include "tests/engine/EngineTestSupport.h"

namespace orv {
namespace {

using namespace enginetest;

class ChartDataTest : public TEngineTest {
 protected:
  // Orders joined to their customers, one body line per order.
  std::unique_ptr<TWrenReport> OrdersReport() {
    auto report = NewReport(kShopDb);
    AddLink(AddTable(*report, "orders"), "customers", "customer_id", "join", "customer_id");
    AddTable(*report, "customers");
    AddData(report->body, "orders", "order_id");
    // Sorting by the order number gives the records a fixed order, whatever order the database
    // would return them in.
    report->SortField = "orders.order_id";
    return report;
  }

  // Takes the name without its extension. A missing file gives false rather than an exception, and
  // the session folder's path must end with a separator because the name is appended directly.
  bool PictureExists(const std::string& name) const {
    return std::filesystem::is_regular_file(SessionFolder() + name + ".jpg");
  }
};

TEST_F(ChartDataTest, ReportFooterPieHasOneSlicePerCustomer) {
  Open(kShopDb);
  auto report = OrdersReport();
  AddGroup(*report, "customers", "name");
  AddGraphDefinition(*report, "pie1", "pie", "customers.name", "orders.total", "customers.name",
                     "sum");
  TWRGraphField& pie = AddGraph(report->footer, "pie1");
  TRunResult result = RunReport(*report);
  ASSERT_TRUE(result.ok) << result.code << " " << result.detail;

  TDBQuery query(store_.Connection());
  // The expected totals come from a separate aggregate query, not from the report. Its ORDER BY
  // matches the report's grouping by customer name, so row i can be compared with slice i.
  query.sql =
      "SELECT c.name, SUM(o.total) FROM orders o JOIN customers c ON c.customer_id = "
      "o.customer_id GROUP BY c.name ORDER BY c.name";
  ASSERT_TRUE(query.Open());
  // These size checks must stop the test on failure, since the loop below indexes both vectors by
  // the query's row number.
  ASSERT_EQ(pie.AllValues.size(), static_cast<size_t>(query.RecordCount()));
  ASSERT_EQ(pie.AllLabels.size(), pie.AllValues.size());
  for (size_t i = 0; !query.Eof(); query.Next(), ++i) {
    SCOPED_TRACE(query.AsString(0));
    EXPECT_EQ(pie.AllLabels[i], HtmlEscape(query.AsString(0)));
    double expected = 0, plotted = 0;
    ASSERT_TRUE(TextToFloat(query.AsString(1), expected));
    ASSERT_TRUE(TextToFloat(pie.AllValues[i], plotted));
    // Half a unit of the second decimal, enough to absorb a total rounded to two places.
    EXPECT_NEAR(plotted, expected, 0.005);
  }
  EXPECT_TRUE(PictureExists("footergraph1_0"));
  EXPECT_NE(result.html.find("<div id=\"reportfooter\"><span class=\"footergraph1\"><img "
                             "src=\"sessions/AbCdEfGhIjKlMnP/footergraph1_0.jpg\" alt=\"pie1\" "
                             "height=\"200\" width=\"300\"/></span>\n</div>"),
            std::string::npos);
  // The hidden summaries that fed it: one in the group footer, one beside the graph.
  const TWRSummaryFields& groupSummaries = report->groups.ItemAt(0)->footer.summaryfields;
  ASSERT_EQ(groupSummaries.Count(), 1);
  EXPECT_EQ(groupSummaries.ItemAt(0)->OwnerName, "pie1");
  EXPECT_TRUE(groupSummaries.ItemAt(0)->suppress);
  EXPECT_EQ(report->footer.summaryfields.Count(), 1);
}

TEST_F(ChartDataTest, GroupFooterGraphsPlotTheRunsRecords) {
  Open(kShopDb);
  auto report = OrdersReport();
  AddGroup(*report, "customers", "country");
  TWRReportSection& footer = report->groups.ItemAt(0)->footer;
  AddGraphDefinition(*report, "totals", "bar", "", "orders.total", "orders.order_id", "sum");
  // A text column as the value field: the run still has to succeed, with this second graph left
  // out.
  AddGraphDefinition(*report, "names", "bar", "", "customers.name", "", "count");
  AddGraph(footer, "totals");
  AddGraph(footer, "names");
  TRunResult result = RunReport(*report);
  ASSERT_TRUE(result.ok) << result.code << " " << result.detail;

  // The number of group footers in the page is the expected number of pictures. More than one is
  // required, or the numbering across groups would go untested.
  const int countries = CountOf(result.html, "class=\"group0footer\"");
  ASSERT_GT(countries, 1);
  // One picture per run, numbered in drawing order, with the group ending.
  EXPECT_EQ(CountOf(result.html,
                    "<span class=\"group0footergraph1\"><img src=\"sessions/"
                    "AbCdEfGhIjKlMnP/group0footergraph1_"),
            countries);
  EXPECT_NE(result.html.find("group0footergraph1_0.jpg\" alt=\"totals\" height=\"200\" "
                             "width=\"300\" /></span>\n"),
            std::string::npos);
  EXPECT_TRUE(PictureExists("group0footergraph1_0"));
  // Numbering starts at 0, so with three countries the last picture ends in _2.
  EXPECT_TRUE(PictureExists("group0footergraph1_" + std::to_string(countries - 1)));
  // Names do not plot: neither a picture nor markup.
  EXPECT_EQ(result.html.find("group0footergraph2"), std::string::npos);
  for (const auto& entry : std::filesystem::directory_iterator(sessionFolder_))
    EXPECT_EQ(entry.path().filename().string().find("graph2"), std::string::npos);
  // Every accepted record gave one value and one label; the run lists are empty again.
  const TWRGraphField& totals = *footer.graphfields.ItemAt(0);
  EXPECT_EQ(totals.AllValues.size(), static_cast<size_t>(result.records));
  EXPECT_EQ(totals.AllLabels.size(), static_cast<size_t>(result.records));
  EXPECT_TRUE(totals.GroupValues.empty());
}

TEST_F(ChartDataTest, ReportHeaderGraphWithoutGroupDrawsNothing) {
  Open(kShopDb);
  auto report = OrdersReport();
  AddGraphDefinition(*report, "flat", "pie", "", "orders.total", "", "sum");
  AddGraph(report->header, "flat");
  TRunResult result = RunReport(*report);
  ASSERT_TRUE(result.ok) << result.code << " " << result.detail;
  EXPECT_EQ(result.html.find("headergraph1\">"), std::string::npos);
  EXPECT_TRUE(report->header.graphfields.ItemAt(0)->AllValues.empty());
  // Not even an empty or partial picture may be left in the folder.
  EXPECT_TRUE(std::filesystem::is_empty(sessionFolder_));
}

}  // namespace
}  // namespace orv
