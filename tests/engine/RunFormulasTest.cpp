// A run's formulas compiled to typed operations against the same run with
// every formula rewritten as the language describes: the reports must be
// the same to the byte, over fields of every kind read as cells (NULLs,
// negative numbers, dates, times, texts), formulas in the body, the group
// bands (which stand on kept records) and the report footer (the last
// accepted record), criteria, parameters, nested formulas and aggregates,
// and failing formulas shown as their errors.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/ReportRun.h"
#include "formula/FormulaCache.h"
#include "tests/engine/EngineTestSupport.h"

namespace orv {
namespace {

using namespace enginetest;

class RunFormulasTest : public TEngineTest {
 protected:
  void SetUp() override {
    TEngineTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    static bool created = false;
    if (created) return;
    TDBConnection connection;
    testdb::Configure(connection, "");
    ASSERT_TRUE(connection.Connect()) << connection.Status().detail();
    for (const char* sql :
         {"CREATE TABLE IF NOT EXISTS orv_engine_test.tf (id INT PRIMARY KEY, k VARCHAR(10) "
          "NOT NULL, amount DECIMAL(10,2) NULL, qty INT NULL, ratio DOUBLE NULL, code "
          "CHAR(3) NULL, note TEXT NULL, d DATE NULL, t TIME NULL, dt DATETIME NULL, dt3 "
          "DATETIME(3) NULL) CHARACTER SET latin1",
          "INSERT IGNORE INTO orv_engine_test.tf VALUES "
          "(1,'A',10.00,3,0.1,'c1','n1','2025-01-02','12:30:00','2025-01-02 12:30:00',"
          "'2025-01-02 12:30:00.250'),"
          "(2,'A',20.50,-7,-2.5,NULL,NULL,NULL,NULL,NULL,NULL),"
          "(3,'A',150.25,0,1E-7,'a-b','x - y','1899-12-30','00:00:00','1899-12-30 "
          "00:00:00','2024-02-29 00:00:00.000'),"
          "(4,'B',-5.00,12,3.75,'Var','Var0','0001-01-01','23:59:59','2025-12-31 "
          "23:59:59','2025-12-31 23:59:59.999'),"
          "(5,'B',999999999999.99,-1,99999999999999999,'t','true','2024-02-29','838:59:59',"
          "'2024-02-29 00:00:00',NULL),"
          "(6,'B',0.00,1,0.3,'\"q\"','say \"hi\"','9999-12-31','-01:00:00','1970-01-01 "
          "00:00:01','1970-01-01 00:00:00.001'),"
          "(7,'C',7.25,NULL,NULL,'and','  padded  ','2025-03-04',NULL,NULL,NULL),"
          "(8,'C',0.01,2,0.5,'(1)','null','2000-01-01','01:02:03','2000-01-01 01:02:03',"
          "'2000-01-01 01:02:03.500')"}) {
      TDBQuery query(connection);
      query.readOnly = false;
      query.sql = sql;
      ASSERT_TRUE(query.Open()) << sql << ": " << query.Status().detail();
    }
    created = true;
  }

  // The report: every formula in the body, the group bands and the report
  // footer, grouped on tf.k, with the criteria given.
  std::unique_ptr<TWrenReport> Report(const std::vector<std::string>& formulas,
                                      const std::string& criteria) {
    auto report = NewReport(kScratchDb);
    AddTable(*report, "tf");
    AddData(report->body, "tf", "id");
    report->SortField = "tf.id";
    report->showformulaerrors = true;
    report->RecordCriteria = criteria;
    TWRGroup& group = AddGroup(*report, "tf", "k");
    AddSummary(report->footer, "tf", "amount", "sum");
    AddSummary(group.footer, "tf", "amount", "sum");
    TParameterMasterItem& date = report->parameters.Add();
    date.parametername = "pdate";
    date.parametertype = "date";
    date.parametervalue = "01/01/2025";
    TParameterMasterItem& number = report->parameters.Add();
    number.parametername = "pnum";
    number.parametertype = "numeric";
    number.parametervalue = "3";
    AddFormula(*report, "twice", "{tf.amount} * 2");
    for (size_t i = 0; i < formulas.size(); ++i) {
      const std::string name = "f" + std::to_string(i);
      AddFormula(*report, name, formulas[i]);
      for (TWRReportSection* section :
           {&report->body, &group.header, &group.footer, &report->footer})
        AddFormulaItem(*section, name);
    }
    return report;
  }

  TRunResult RunIt(TWrenReport& report, bool typed, size_t& typedEvaluations) {
    TReportRun run(store_, SessionFolder(), report);
    run.Formulas().SetTypedPrograms(typed);
    TRunResult result;
    result.ok = run.Run(result.html, result.css);
    result.code = run.ErrorCode();
    result.detail = run.ErrorDetail();
    typedEvaluations = run.Formulas().TypedEvaluations();
    return result;
  }
};

TEST_F(RunFormulasTest, TypedFormulasGiveTheReportTheirTextsGive) {
  Open(kScratchDb);
  const std::vector<std::string> formulas = {
      "{tf.amount} * 1.2 + 5",
      "{tf.qty} - {tf.amount}",
      "{tf.amount} - {tf.qty} - 1",
      "({tf.amount} - 50) * 2 / ({tf.qty} + 1)",
      "{tf.qty} * -1",
      "{tf.ratio} * 3",
      "ROUND({tf.amount} * {tf.ratio}, 2)",
      "ROUND({tf.amount})",
      "{twice} + {tf.qty} * {pnum}",
      "if {tf.amount} > 10 then \"big\" else \"small\"",
      "if {tf.qty} < 0 then {tf.qty} else {tf.amount} / 2",
      "{tf.k} + \" \" + UPPER({tf.code})",
      "{tf.code} = \"c1\" or {tf.qty} >= 3",
      "{tf.code}",
      "{tf.note}",
      "{tf.note} + \"!\"",
      "LENGTH({tf.note}) + 1",
      "ISNULL({tf.code})",
      "({tf.code})",
      "{tf.d}",
      "{tf.d} < {pdate}",
      "FORMATDATE({tf.d}, \"mmmm yyyy\")",
      "ADDDAYS({tf.d}, 3)",
      "DAYSBETWEEN({tf.d}, {tf.dt})",
      "{tf.dt} > {tf.dt3}",
      "{tf.dt3}",
      "{tf.t}",
      "{tf.t} = {tf.t}",
      "{tf.t} < {tf.t}",
      "GETTIME({tf.dt})",
      "sum({tf.amount}, {tf.k})",
      "sum({tf.amount}) + 1",
      "{tf.amount} % 3",
      "{tf.qty} % 2",
      "{tf.ratio} / {tf.qty}",
      "{tf.amount} + \"x\"",
  };
  for (const std::string criteria : {"", "{tf.amount} > 1 or {tf.qty} < 0"}) {
    SCOPED_TRACE(criteria);
    auto typedReport = Report(formulas, criteria);
    auto textReport = Report(formulas, criteria);
    size_t typedEvaluations = 0, none = 0;
    const TRunResult typed = RunIt(*typedReport, true, typedEvaluations);
    const TRunResult text = RunIt(*textReport, false, none);
    ASSERT_TRUE(text.ok) << text.code << " " << text.detail;
    EXPECT_EQ(typed.ok, text.ok);
    EXPECT_EQ(typed.code, text.code);
    EXPECT_EQ(typed.html, text.html);
    EXPECT_EQ(none, 0u);
    // Most evaluations went by the programs (each formula is evaluated 15
    // times without criteria), the others declined.
    EXPECT_GT(typedEvaluations, formulas.size() * 7);
  }
}

}  // namespace
}  // namespace orv
