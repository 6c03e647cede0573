// Helpers of the report engine tests: reports built in code, a scratch
// database with small fixed tables on the private test server, and a table
// store signed in as the administrator.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/DBAccess.h"
#include "db/TableStore.h"
#include "engine/PrintEngine.h"
#include "model/WrenReport.h"
#include "tests/db/TestDatabase.h"

namespace orv::enginetest {

// The statements in CreateScratchDatabase spell this name out as text, so a change here has to be
// made in each of them too.
inline constexpr const char* kScratchDb = "orv_engine_test";
// CreateScratchDatabase does not make this database, so a test that opens it relies on the server
// having it already.
inline constexpr const char* kShopDb = "shop";

// ---- Reports in code ---------------------------------------------------------

inline std::unique_ptr<TWrenReport> NewReport(const std::string& database) {
  auto report = std::make_unique<TWrenReport>();
  report->database = database;
  // Set by hand, because this report is put together in code and no file is read.
  report->Loaded = true;
  return report;
}

inline TWRTable& AddTable(TWrenReport& report, const std::string& name) {
  // The reference is to the entry in the report's own list: edits through it change the report,
  // and it must not be used once the report is gone. The other Add helpers work the same way.
  TWRTable& table = report.tables.Add();
  table.tablename = name;
  return table;
}

inline void AddLink(TWRTable& table, const std::string& linktable, const std::string& linkfield,
                    const std::string& joinType, const std::string& thisfield) {
  table.links.Add(linktable, linkfield, joinType, thisfield);
}

// Appends an item named as a file would name it (section + kind + number),
// without style values, so its stylesheet rule holds only what a test sets.
template <class T>
T& AddItem(TWRReportSection& section, TOwnedList<T>& list) {
  T& item = list.Add();
  // The count is taken after Add, so numbering starts at 1, and separately for each kind of item.
  // Tests search the HTML for class names of this form, such as bodyspecial1 for the first special
  // field of the body.
  item.ItemName = section.SectionName + std::string(T::kKindWord) + std::to_string(list.Count());
  // Positions are strings. A test that needs another place sets it through the returned reference,
  // as in AddData(...).xpos = "40".
  item.xpos = "0";
  item.ypos = "0";
  item.fontsize.clear();
  return item;
}

inline TWRDataField& AddData(TWRReportSection& section, const std::string& table,
                             const std::string& field) {
  TWRDataField& item = AddItem(section, section.datafields);
  item.table = table;
  item.name = field;
  return item;
}

inline TWRLabelField& AddLabel(TWRReportSection& section, const std::string& text) {
  TWRLabelField& item = AddItem(section, section.labelfields);
  item.usertext = text;
  return item;
}

inline TWRSpecialField& AddSpecial(TWRReportSection& section, const std::string& type) {
  TWRSpecialField& item = AddItem(section, section.specialfields);
  item.type = type;
  return item;
}

// Adds only the definition to the report. To show it, AddFormulaItem puts an item with the same
// name into a section.
inline TFormulaMasterItem& AddFormula(TWrenReport& report, const std::string& name,
                                      const std::string& text) {
  TFormulaMasterItem& formula = report.formulas.Add();
  formula.formulaname = name;
  formula.formulatext = text;
  return formula;
}

inline TWRFormulaField& AddFormulaItem(TWRReportSection& section, const std::string& name) {
  TWRFormulaField& item = AddItem(section, section.formulafields);
  item.name = name;
  return item;
}

inline TWRSummaryField& AddSummary(TWRReportSection& section, const std::string& table,
                                   const std::string& field, const std::string& type) {
  TWRSummaryField& item = AddItem(section, section.summaryfields);
  item.table = table;
  item.name = field;
  // The type is given as a word, such as "sum", and turned into the field's own type here.
  item.SetTypeByName(type);
  return item;
}

inline TWRGroup& AddGroup(TWrenReport& report, const std::string& table, const std::string& field) {
  // The first group added is ItemAt(0), and its bands appear in the HTML as group0header and
  // group0footer.
  TWRGroup& group = report.groups.Add();
  group.table = table;
  group.field = field;
  return group;
}

// Group, data and label are each written as one "table.field" string, such as "seq40g.n", unlike
// AddData and AddSummary, which take table and field apart. AddGraph places the graph in a section
// by the same graphname.
inline TGraphMasterItem& AddGraphDefinition(TWrenReport& report, const std::string& name,
                                            const std::string& type, const std::string& group,
                                            const std::string& data, const std::string& label,
                                            const std::string& summary) {
  TGraphMasterItem& graph = report.graphs.Add();
  graph.graphname = name;
  graph.SetTypeByName(type);
  graph.graphgroup = group;
  graph.graphdata = data;
  graph.graphlabel = label;
  graph.SetSummaryByName(summary);
  return graph;
}

inline TWRGraphField& AddGraph(TWRReportSection& section, const std::string& name) {
  TWRGraphField& item = AddItem(section, section.graphfields);
  item.name = name;
  item.width = "300";
  item.height = "200";
  return item;
}

// Occurrences of needle in text.
inline int CountOf(const std::string& text, const std::string& needle) {
  int count = 0;
  // The search moves on by one character, so overlapping matches count: "aa" is found twice in
  // "aaa". An empty needle matches at each position and at the end, giving the length plus one.
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++count;
  return count;
}

// ---- Runs against the test server ----------------------------------------------

struct TRunResult {
  // Holds what Run returned. RunReport fills the other members whether or not the run succeeded,
  // so a failing test can print code and detail.
  bool ok = false;
  std::string html, css;
  int pages = 0, records = 0, code = 0;
  std::string detail;
};

// Creates the scratch database once per program; its rows never change, so
// several test processes may do this at the same time.
inline void CreateScratchDatabase() {
  // Order matters: the database comes first, and seq40 must be filled before seq40g and seq1600
  // select from it. Because of IF NOT EXISTS and INSERT IGNORE, a changed column or row here does
  // not reach a server that already has the table or key. In seq40g, n = 10 gives 9 DIV 10 = 0, so
  // A, and n = 11 gives B. In seq1600, the pair 40 and 40 gives n = 40 + 40 * 39 = 1600, g = G15
  // and h = 159 MOD 10 = 9.
  static const char* const kStatements[] = {
      "CREATE DATABASE IF NOT EXISTS orv_engine_test CHARACTER SET latin1",
      "CREATE TABLE IF NOT EXISTS orv_engine_test.grp (id INT PRIMARY KEY, k VARCHAR(10) NOT "
      "NULL, amount DECIMAL(10,2) NOT NULL, code CHAR(3) NULL, note TEXT NULL, d DATE NULL, "
      "tag ENUM('x','y') NULL) CHARACTER SET latin1",
      "INSERT IGNORE INTO orv_engine_test.grp VALUES (1,'A',10.00,'c1','n1','2025-01-02','x'),"
      "(2,'A',20.50,NULL,NULL,NULL,NULL),(3,'B',5.00,'c3','n<3>','2025-03-04','y'),"
      "(4,'B',7.25,'c4',NULL,'2025-12-31','x')",
      "CREATE TABLE IF NOT EXISTS orv_engine_test.grp3 (id INT PRIMARY KEY, k VARCHAR(10), "
      "amount INT)",
      "INSERT IGNORE INTO orv_engine_test.grp3 VALUES (1,'A',1),(2,'A',2),(3,'B',3)",
      "CREATE TABLE IF NOT EXISTS orv_engine_test.a (id INT PRIMARY KEY, name VARCHAR(10))",
      "INSERT IGNORE INTO orv_engine_test.a VALUES (1,'one'),(2,'two')",
      "CREATE TABLE IF NOT EXISTS orv_engine_test.b (id INT PRIMARY KEY, a_id INT, name "
      "VARCHAR(10))",
      "INSERT IGNORE INTO orv_engine_test.b VALUES (10,1,'x'),(20,2,'y')",
      "CREATE TABLE IF NOT EXISTS orv_engine_test.seq40 (n INT PRIMARY KEY)",
      "INSERT IGNORE INTO orv_engine_test.seq40 WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL "
      "SELECT n + 1 FROM s WHERE n < 40) SELECT n FROM s",
      // The same forty numbers in four runs of ten: A, B, C, D.
      "CREATE TABLE IF NOT EXISTS orv_engine_test.seq40g (n INT PRIMARY KEY, g CHAR(1) NOT NULL)",
      "INSERT IGNORE INTO orv_engine_test.seq40g SELECT n, CHAR(65 + (n - 1) DIV 10) FROM "
      "orv_engine_test.seq40",
      // 1,600 numbers in 16 runs of 100 (G00 to G15), each in ten of ten (h).
      "CREATE TABLE IF NOT EXISTS orv_engine_test.seq1600 (n INT PRIMARY KEY, g CHAR(3) NOT "
      "NULL, h INT NOT NULL)",
      "INSERT IGNORE INTO orv_engine_test.seq1600 SELECT a.n + 40 * (b.n - 1), CONCAT('G', "
      "LPAD((a.n + 40 * (b.n - 1) - 1) DIV 100, 2, '0')), (a.n + 40 * (b.n - 1) - 1) DIV 10 MOD "
      "10 FROM orv_engine_test.seq40 a, orv_engine_test.seq40 b",
      // A thousand equal amounts, whose sum in double precision is 94142.0899999987.
      "CREATE TABLE IF NOT EXISTS orv_engine_test.dec1000 (n INT PRIMARY KEY, amount "
      "DECIMAL(10,5) NOT NULL)",
      "INSERT IGNORE INTO orv_engine_test.dec1000 WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL "
      "SELECT n + 1 FROM s WHERE n < 1000) SELECT n, 94.14209 FROM s",
  };
  TDBConnection connection;
  testdb::Configure(connection, "");
  // A failed ASSERT leaves only this function, so the caller has to check HasFatalFailure itself.
  ASSERT_TRUE(connection.Connect()) << connection.Status().detail();
  for (const char* sql : kStatements) {
    TDBQuery query(connection);
    // Every statement creates or inserts something, so the query is not opened as read-only.
    query.readOnly = false;
    query.sql = sql;
    ASSERT_TRUE(query.Open()) << sql << ": " << query.Status().detail();
  }
}

// SetUp prepares the folders and the sign-in values but opens no database on store_. A test calls
// Open first, then builds a report and passes it to RunReport.
class TEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TESTDB();
    static bool created = false;
    if (!created) {
      CreateScratchDatabase();
      if (HasFatalFailure()) return;
      // Set only after success, so after a failed attempt the next test tries again.
      created = true;
    }
    // The process id keeps parallel test programs apart, and the counter keeps tests within one
    // program apart.
    static std::atomic<int> counter{0};
    // The pictures' URL names the session folder's own name: here the id.
    scratchFolder_ = std::filesystem::temp_directory_path() /
                     ("orv-engine-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    sessionFolder_ = scratchFolder_ / "AbCdEfGhIjKlMnP";
    std::filesystem::create_directories(sessionFolder_);
    store_.user = testdb::kRootUser;
    store_.password = testdb::kRootPassword;
    store_.host = testdb::kHost;
    store_.port = testdb::Port();
    // Must stay the same text as the last part of sessionFolder_.
    store_.sessionId = "AbCdEfGhIjKlMnP";
  }
  void TearDown() override {
    std::error_code ec;
    // The path is still empty if SetUp stopped before choosing it, and then there is nothing to
    // remove. With the error code, a failed removal neither throws nor fails the test.
    if (!scratchFolder_.empty()) std::filesystem::remove_all(scratchFolder_, ec);
  }

  // Opens database on the store's connection with its dictionary.
  void Open(const std::string& database) {
    // The dictionary is loaded only if the database opened. A failure here ends Open but not the
    // test that called it.
    ASSERT_TRUE(store_.OpenDatabase(database));
    ASSERT_TRUE(store_.LoadDictionary(database));
  }

  // Asserts nothing, so a test can also examine a run that fails. Each call makes a new engine on
  // the same store, which lets one test run several reports in turn.
  TRunResult RunReport(TWrenReport& report) {
    TPrintEngine engine(store_, SessionFolder(), report);
    TRunResult result;
    result.ok = engine.Run(result.html, result.css);
    result.pages = engine.PageCount();
    result.records = engine.RecordCount();
    result.code = engine.ErrorCode();
    result.detail = engine.ErrorDetail();
    return result;
  }

  // Adds the trailing slash that sessionFolder_ itself lacks.
  std::string SessionFolder() const { return sessionFolder_.string() + "/"; }

  TTableStore store_;
  std::filesystem::path scratchFolder_;
  std::filesystem::path sessionFolder_;
};

}  // namespace orv::enginetest
