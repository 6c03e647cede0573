// Summary values as a run shows them: the running value of a report-level
// aggregate in a body formula after every record, the group footer's summary
// and group aggregate per group run, and the report footer's summary, for
// every summary kind over ties, NULLs, text, dates, a single value and no
// values.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/FastStringFuncs.h"
#include "tests/engine/EngineTestSupport.h"

namespace orv {
namespace {

using namespace enginetest;

constexpr const char* kKinds[] = {"none", "count",    "sum",           "max",   "min",
                                  "mean", "variance", "countdistinct", "stddev"};

class RunningSummariesTest : public TEngineTest {
 protected:
  void SetUp() override {
    TEngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Rows of one data set share grp; half splits each set into two group runs.
    static const char* const kStatements[] = {
        "CREATE TABLE IF NOT EXISTS orv_engine_test.tally (id INT PRIMARY KEY, grp VARCHAR(10) "
        "NOT NULL, half VARCHAR(10) NOT NULL, num DECIMAL(10,2) NULL, txt VARCHAR(10) NULL, d "
        "DATE NULL, f DOUBLE NULL) CHARACTER SET latin1",
        "INSERT IGNORE INTO orv_engine_test.tally (id, grp, half, num) VALUES "
        "(1,'ties','first',2),(2,'ties','first',4),(3,'ties','first',4),(4,'ties','first',4),"
        "(5,'ties','second',5),(6,'ties','second',5),(7,'ties','second',7),"
        "(8,'ties','second',9),"
        "(11,'nulls','first',3),(12,'nulls','first',NULL),(13,'nulls','first',5),"
        "(14,'nulls','second',NULL),(15,'nulls','second',1),(16,'nulls','second',-2.5),"
        "(41,'single','first',42.5)",
        "INSERT IGNORE INTO orv_engine_test.tally (id, grp, half, txt) VALUES "
        "(21,'text','first','a'),(22,'text','first','A'),(23,'text','first','b'),"
        "(24,'text','first',NULL),(25,'text','second','10'),(26,'text','second','B'),"
        "(27,'text','second','')",
        "INSERT IGNORE INTO orv_engine_test.tally (id, grp, half, d) VALUES "
        "(31,'dates','first','2024-01-05'),(32,'dates','first','2023-12-31'),"
        "(33,'dates','first',NULL),(34,'dates','second','2024-01-05'),"
        "(35,'dates','second','2024-02-29')",
        "INSERT IGNORE INTO orv_engine_test.tally (id, grp, half, f) VALUES "
        "(51,'tenths','first',0.1),(52,'tenths','first',0.1),(53,'tenths','first',0.1),"
        "(54,'tenths','second',0.2),(55,'tenths','second',0.3)",
    };
    TDBConnection connection;
    testdb::Configure(connection, "");
    ASSERT_TRUE(connection.Connect()) << connection.Status().detail();
    for (const char* sql : kStatements) {
      TDBQuery query(connection);
      query.readOnly = false;
      query.sql = sql;
      ASSERT_TRUE(query.Open()) << sql << ": " << query.Status().detail();
    }
  }

  // What one run shows for each kind: the body's running values, the group
  // footer's summaries and group aggregates, the report footer's summary;
  // each a list of texts joined by "|".
  struct TShown {
    std::string running, groups, groupFormulas, footer;
  };

  // The data set's rows in id order, grouped on half; for every kind a body
  // formula kind({tally.field}), a group footer summary and formula
  // kind({tally.field}, {tally.half}), and a report footer summary.
  std::map<std::string, TShown> Run(const std::string& set, const std::string& field) {
    auto report = NewReport(kScratchDb);
    AddTable(*report, "tally");
    report->SortField = "tally.id";
    report->RecordCriteria = "{tally.grp} = \"" + set + "\"";
    AddData(report->body, "tally", "id");
    TWRGroup& group = AddGroup(*report, "tally", "half");
    const std::string source = "{tally." + field + "}";
    for (const char* kind : kKinds) {
      AddSummary(group.footer, "tally", field, kind);
      AddSummary(report->footer, "tally", field, kind);
      // "none" has no aggregate call.
      if (std::string(kind) == "none") continue;
      AddFormula(*report, std::string("r") + kind, kind + ("(" + source + ")"));
      AddFormulaItem(report->body, std::string("r") + kind);
      AddFormula(*report, std::string("g") + kind, kind + ("(" + source + ", {tally.half})"));
      AddFormulaItem(group.footer, std::string("g") + kind);
    }
    TRunResult result = RunReport(*report);
    EXPECT_TRUE(result.ok) << result.code << " " << result.detail;
    std::map<std::string, TShown> shown;
    int summary = 0, formula = 0;
    for (const char* kind : kKinds) {
      TShown& s = shown[kind];
      const std::string summaryNo = std::to_string(++summary);
      s.groups = Spans(result.html, "group0footersummary" + summaryNo);
      s.footer = Spans(result.html, "footersummary" + summaryNo);
      if (std::string(kind) == "none") continue;
      const std::string formulaNo = std::to_string(++formula);
      s.running = Spans(result.html, "bodyformula" + formulaNo);
      s.groupFormulas = Spans(result.html, "group0footerformula" + formulaNo);
    }
    return shown;
  }

  // The texts of every span of this class, in order, joined by "|".
  static std::string Spans(const std::string& html, const std::string& itemClass) {
    const std::string start = "<span class=\"" + itemClass + "\">";
    std::string texts;
    bool first = true;
    for (size_t at = html.find(start); at != std::string::npos; at = html.find(start, at + 1)) {
      const size_t from = at + start.size();
      if (!first) texts += '|';
      texts += html.substr(from, html.find('<', from) - from);
      first = false;
    }
    return texts;
  }
};

// The texts are those the run gave while every result was a pass over all the
// values so far; keeping the summaries up to date value by value changed none
// but the variance of equal values, see "tenths".
TEST_F(RunningSummariesTest, EveryKindOverTiesNullsTextsDatesAndEdgeSets) {
  Open(kScratchDb);
  struct Case {
    const char* set;
    const char* field;
    const char* kind;
    const char* running;  // "" for "none", which has no aggregate call
    const char* groups;   // group footer summaries, also what the group aggregates show
    const char* footer;
  };
  // clang-format off
  const Case cases[] = {
      {"ties", "num", "none", "", "4|4", "8"},
      {"ties", "num", "count", "1|2|3|4|5|6|7|8", "4|4", "8"},
      {"ties", "num", "sum", "2|6|10|14|19|24|31|40", "14|26", "40"},
      {"ties", "num", "max", "2|4|4|4|5|5|7|9", "4|9", "9"},
      {"ties", "num", "min", "2|2|2|2|2|2|2|2", "2|5", "2"},
      {"ties", "num", "mean", "2|3|3.33333333333333|3.5|3.8|4|4.42857142857143|5", "3.5|6.5", "5"},
      {"ties", "num", "variance", "0|2|1.33333333333333|1|1.2|1.2|2.28571428571429|4.57142857142857", "1|3.66666666666667", "4.57142857142857"},
      {"ties", "num", "countdistinct", "1|2|2|2|3|3|4|5", "2|3", "5"},
      {"ties", "num", "stddev", "0|1.4142135623731|1.15470053837925|1|1.09544511501033|1.09544511501033|1.51185789203691|2.1380899352994", "1|1.91485421551268", "2.1380899352994"},
      {"nulls", "num", "none", "", "2|2", "4"},
      {"nulls", "num", "count", "1|1|2|2|3|4", "2|2", "4"},
      {"nulls", "num", "sum", "3|3|8|8|9|6.5", "8|-1.5", "6.5"},
      {"nulls", "num", "max", "3|3|5|5|5|5", "5|1", "5"},
      {"nulls", "num", "min", "3|3|3|3|1|-2.5", "3|-2.5", "-2.5"},
      {"nulls", "num", "mean", "3|3|4|4|3|1.625", "4|-0.75", "1.625"},
      {"nulls", "num", "variance", "0|0|2|2|4|10.2291666666667", "2|6.125", "10.2291666666667"},
      {"nulls", "num", "countdistinct", "1|1|2|2|3|4", "2|2", "4"},
      {"nulls", "num", "stddev", "0|0|1.4142135623731|1.4142135623731|2|3.19830684373258", "1.4142135623731|2.47487373415292", "3.19830684373258"},
      {"text", "txt", "none", "", "3|2", "5"},
      {"text", "txt", "count", "1|2|3|3|4|5|5", "3|2", "5"},
      {"text", "txt", "sum", "0|0|0|0|10|10|10", "0|10", "10"},
      {"text", "txt", "max", "0|0|0|0|10|10|10", "0|10", "10"},
      {"text", "txt", "min", "0|0|0|0|0|0|0", "0|0", "0"},
      {"text", "txt", "mean", "0|0|0|0|2.5|2|2", "0|5", "2"},
      {"text", "txt", "variance", "0|0|0|0|25|20|20", "0|50", "20"},
      {"text", "txt", "countdistinct", "1|1|2|2|3|3|3", "2|2", "3"},
      {"text", "txt", "stddev", "0|0|0|0|5|4.47213595499958|4.47213595499958", "0|7.07106781186548", "4.47213595499958"},
      {"dates", "d", "none", "", "2|2", "4"},
      {"dates", "d", "count", "1|2|2|3|4", "2|2", "4"},
      {"dates", "d", "sum", "0|0|0|0|0", "0|0", "0"},
      {"dates", "d", "max", "0|0|0|0|0", "0|0", "0"},
      {"dates", "d", "min", "0|0|0|0|0", "0|0", "0"},
      {"dates", "d", "mean", "0|0|0|0|0", "0|0", "0"},
      {"dates", "d", "variance", "0|0|0|0|0", "0|0", "0"},
      {"dates", "d", "countdistinct", "1|2|2|2|3", "2|2", "3"},
      {"dates", "d", "stddev", "0|0|0|0|0", "0|0", "0"},
      {"single", "num", "none", "", "1", "1"},
      {"single", "num", "count", "1", "1", "1"},
      {"single", "num", "sum", "42.5", "42.5", "42.5"},
      {"single", "num", "max", "42.5", "42.5", "42.5"},
      {"single", "num", "min", "42.5", "42.5", "42.5"},
      {"single", "num", "mean", "42.5", "42.5", "42.5"},
      {"single", "num", "variance", "0", "0", "0"},
      {"single", "num", "countdistinct", "1", "1", "1"},
      {"single", "num", "stddev", "0", "0", "0"},
      {"none", "num", "none", "", "", ""},
      {"none", "num", "count", "", "", "0"},
      {"none", "num", "sum", "", "", ""},
      {"none", "num", "max", "", "", ""},
      {"none", "num", "min", "", "", ""},
      {"none", "num", "mean", "", "", ""},
      {"none", "num", "variance", "", "", ""},
      {"none", "num", "countdistinct", "", "", "0"},
      {"none", "num", "stddev", "", "", ""},
      {"tenths", "f", "none", "", "3|2", "5"},
      {"tenths", "f", "count", "1|2|3|4|5", "3|2", "5"},
      {"tenths", "f", "sum", "0.1|0.2|0.3|0.5|0.8", "0.3|0.5", "0.8"},
      {"tenths", "f", "max", "0.1|0.1|0.1|0.2|0.3", "0.1|0.3", "0.3"},
      {"tenths", "f", "min", "0.1|0.1|0.1|0.1|0.1", "0.1|0.2", "0.1"},
      {"tenths", "f", "mean", "0.1|0.1|0.1|0.125|0.16", "0.1|0.25", "0.16"},
      // Three equal values vary by nothing. A second pass over the list gave
      // 2.88889491658085E-34 and 1.69967494438815E-17 here: the mean of three
      // 0.1 is not 0.1 in binary.
      {"tenths", "f", "variance", "0|0|0|0.0025|0.008", "0|0.005", "0.008"},
      {"tenths", "f", "countdistinct", "1|1|1|2|3", "1|2", "3"},
      {"tenths", "f", "stddev", "0|0|0|0.05|0.0894427190999916", "0|0.0707106781186547", "0.0894427190999916"},
  };
  // clang-format on
  std::map<std::string, std::map<std::string, TShown>> runs;
  for (const Case& c : cases) {
    const std::string key = std::string(c.set) + "." + c.field;
    if (!runs.count(key)) runs[key] = Run(c.set, c.field);
    SCOPED_TRACE(key + " " + c.kind);
    const TShown& shown = runs[key][c.kind];
    EXPECT_EQ(shown.running, c.running);
    EXPECT_EQ(shown.groups, c.groups);
    if (std::string(c.kind) != "none") {
      EXPECT_EQ(shown.groupFormulas, c.groups);
    }
    EXPECT_EQ(shown.footer, c.footer);
  }
}

}  // namespace
}  // namespace orv
