/*
 * Checks the export of reports to CSV and Excel, from the rules for single fields, sheet names and
 * dates, through the choice of columns, to whole exports from a test database. The database tests
 * open the scratch database, build a report in memory, export it into the session folder, and
 * compare the CSV byte for byte or the cells read back from the workbook. They also look at what
 * is left in that folder after a failure. The store's connection is shared state: a cancelled
 * export closes it, so a test that goes on must open the database again.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/AtomicFile.h"
#include "base/CancelFlag.h"
#include "base/ErrorCodes.h"
#include "engine/ExportWriters.h"
#include "engine/ReportExport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/XlsxReader.h"

namespace orv {
namespace {

using namespace enginetest;
using namespace xlsxtest;
namespace fs = std::filesystem;

// The UTF-8 byte order mark expected at the head of the CSV files. It is wrapped in std::string
// where it is used so that literals can be appended to it.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// ---- The formats' rules ----------------------------------------------------------

TEST(ExportRulesTest, CsvFieldsQuoteWhatWouldEndThemAndSpeakUtf8) {
  // A comma, a quote, CR or LF puts the field in quotes, and quotes inside are doubled, so a lone
  // quote becomes four. Spaces, semicolons and tabs do not. Each invalid byte is replaced by the
  // three bytes of U+FFFD before the field is written, and quoting still applies to the result.
  const struct {
    const char* text;
    const char* field;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"line1\nline2", "\"line1\nline2\""},
      {"cr\rhere", "\"cr\rhere\""},
      {"crlf\r\n", "\"crlf\r\n\""},
      {" spaced ", " spaced "},
      {"semi;colon\ttab", "semi;colon\ttab"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},                                    // é
      {"\xE6\x9D\xB1\xF0\x9F\x98\x80", "\xE6\x9D\xB1\xF0\x9F\x98\x80"},  // 東 😀
      // Bytes that are no UTF-8 (a binary column) as U+FFFD, nothing lost.
      {"caf\xE9 \xFF", "caf\xEF\xBF\xBD \xEF\xBF\xBD"},
      {"\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x93 \xE2\x80\xB0",
       "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x93 \xE2\x80\xB0"},
      {"\"\xC3\xA9,\"", "\"\"\"\xC3\xA9,\"\"\""},
      {"\"\xE9,\"", "\"\"\"\xEF\xBF\xBD,\"\"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting with "x" proves that the field is appended and that earlier text in the row
    // survives.
    std::string out = "x";
    AppendCsvField(out, c.text);
    EXPECT_EQ(out, std::string("x") + c.field);
  }
}

TEST(ExportRulesTest, SheetNamesKeepExcelsRules) {
  const struct {
    const char* report;
    const char* sheet;
  } cases[] = {
      {"Orders", "Orders"},
      {"", "Report"},
      {"Sales: Q1/Q2 [draft]?", "Sales_ Q1_Q2 _draft__"},
      {"a*b\\c", "a_b_c"},
      {"'quoted'", "_quoted_"},
      {"it's", "it's"},
      {"A report name much longer than thirty-one", "A report name much longer than "},
      {"Caf\xC3\xA9 \xE2\x82\xAC", "Caf\xC3\xA9 \xE2\x82\xAC"},
      {"Caf\xE9", "Caf\xEF\xBF\xBD"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       // 31 characters, 62 bytes
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
      {"tab\there", "tab_here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    EXPECT_EQ(ExcelSheetName(c.report), c.sheet);
  }
}

TEST(ExportRulesTest, WidthsSerialsAndNumberFormats) {
  // From 12 pixels up the expected widths fit (pixels - 5) / 7: 75 gives 10, and 64 gives 59 / 7,
  // rounded to 8.43. Below that they fit pixels / 12, so 6 gives 0.5. The top is capped at 255,
  // Excel's widest column.
  EXPECT_EQ(ExcelColumnWidth(0), 0);
  EXPECT_EQ(ExcelColumnWidth(64), 8.43);  // Excel's default column
  EXPECT_EQ(ExcelColumnWidth(12), 1);
  EXPECT_EQ(ExcelColumnWidth(6), 0.5);
  EXPECT_EQ(ExcelColumnWidth(75), 10);
  EXPECT_EQ(ExcelColumnWidth(100000), 255);

  // Excel counts a 29 February 1900 that did not exist as day 60. That is why 28 February is 59
  // and 1 March is 61, and why dates from March 1900 on are one higher than a plain count of days.
  const struct {
    int year, month, day;
    double serial;
  } dates[] = {{1900, 1, 1, 1}, {1900, 2, 28, 59}, {1900, 3, 1, 61}, {2025, 1, 2, 45659}};
  for (const auto& d : dates) {
    TDateTime value = 0;
    ASSERT_TRUE(EncodeDate(d.year, d.month, d.day, value));
    double serial = 0;
    EXPECT_TRUE(ExcelSerial(value, serial));
    EXPECT_EQ(serial, d.serial) << d.year << "-" << d.month << "-" << d.day;
  }
  // The day before serial 1 has no Excel date, so the conversion must report false instead of
  // giving zero or a negative serial.
  TDateTime before = 0;
  ASSERT_TRUE(EncodeDate(1899, 12, 31, before));
  double serial = 0;
  EXPECT_FALSE(ExcelSerial(before, serial));

  // Apart from kGeneral the argument is the number of decimals, so 2 gives two zeros after the
  // point.
  EXPECT_EQ(ExcelNumberFormat(TExportCell::kGeneral), "General");
  EXPECT_EQ(ExcelNumberFormat(0), "0");
  EXPECT_EQ(ExcelNumberFormat(2), "0.00");
}

// ---- Columns ---------------------------------------------------------------------

TEST(ExportColumnsTest, GroupFieldsFirstThenBodyItemsLeftToRightTopToBottom) {
  // The items are added out of order on purpose, so the expected list can only come from sorting
  // by xpos and then ypos. The group's field leads, and its second appearance in the body is
  // dropped.
  auto report = NewReport(kScratchDb);
  TWRReportSection& body = report->body;
  AddData(body, "grp", "amount").xpos = "200";
  AddData(body, "grp", "k").xpos = "10";  // the group field: not repeated
  AddData(body, "grp", "id").xpos = "10";
  AddData(body, "grp", "note").xpos = "50";
  // Index 3 is "note", the fourth data field added. Suppressed items give no column, so its
  // caption is missing from the expected list although its x lies between id and double.
  body.datafields.ItemAt(3)->suppress = true;
  TWRDataField& code = AddData(body, "grp", "code");
  code.xpos = "120";
  code.ypos = "20";
  code.width = "75";
  // This item shares x = 120 with "code", whose ypos is 20, so only the vertical position decides
  // that "double" comes first.
  AddFormulaItem(body, "double").xpos = "120";  // above code at the same x
  AddSpecial(body, "runningtotal").xpos = "300";
  TWRParameterField& parameter = AddItem(body, body.parameterfields);
  parameter.name = "limit";
  parameter.xpos = "250";
  AddLabel(body, "labels are no column").xpos = "5";
  TWRGroup& group = AddGroup(*report, "grp", "k");
  // The width of the group's column is taken from this header field, which is why 90 is expected
  // for column 0 below.
  AddData(group.header, "grp", "k").width = "90";

  const std::vector<TExportColumn> columns = ExportColumns(*report);
  std::vector<std::string> captions;
  for (const TExportColumn& column : columns) captions.push_back(column.caption);
  EXPECT_EQ(captions, (std::vector<std::string>{"k", "id", "double", "code", "amount", "limit",
                                                "runningtotal"}));
  ASSERT_EQ(columns.size(), 7u);
  EXPECT_EQ(columns[0].kind, TExportColumn::kGroupField);
  EXPECT_EQ(columns[0].widthPixels, 90);
  EXPECT_EQ(columns[1].kind, TExportColumn::kData);
  EXPECT_EQ(columns[2].kind, TExportColumn::kFormula);
  EXPECT_EQ(columns[3].widthPixels, 75);
  EXPECT_EQ(columns[5].kind, TExportColumn::kParameter);
  EXPECT_EQ(columns[6].kind, TExportColumn::kSpecial);
}

// ---- Exports from the test database -------------------------------------------------

class ReportExportTest : public TEngineTest {
 protected:
  // A fatal assertion in a called function returns from that function only, so the failure state
  // is tested after each step. The static flag makes the tables once per process and is set only
  // on success, so after a failure the next test tries again.
  void SetUp() override {
    TEngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    static bool created = false;
    if (!created) {
      CreateExportTables();
      if (HasFatalFailure()) return;
      created = true;
    }
  }

  // The statements can be run again on a database that already has the tables: IF NOT EXISTS keeps
  // a table and INSERT IGNORE skips rows whose key is taken. For the same reason an edited row
  // here does not reach an existing table until that table is dropped.
  static void CreateExportTables() {
    static const char* const kStatements[] = {
        "CREATE TABLE IF NOT EXISTS orv_engine_test.export_text (id INT PRIMARY KEY, t "
        "VARCHAR(40) NULL) CHARACTER SET latin1",
        "INSERT IGNORE INTO orv_engine_test.export_text VALUES (1,'plain'),(2,'a,b'),"
        "(3,'say \"hi\"'),(4,'line1\\nline2'),(5,'cr\\rx'),(6,'caf\xC3\xA9'),"
        "(7,'\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x93 \xE2\x80\xB0'),(8,''),"
        "(9,NULL)",
        "CREATE TABLE IF NOT EXISTS orv_engine_test.export_formula (id INT PRIMARY KEY, t "
        "VARCHAR(40) NULL, n DECIMAL(6,2) NULL) CHARACTER SET latin1",
        "INSERT IGNORE INTO orv_engine_test.export_formula VALUES (1,'=1+1',-5),"
        "(2,'+SUM(A1)',2),(3,'-2+3',0),(4,'@cmd',1),(5,'\\tx',1),(6,'\\rx',1),(7,'plain',1),"
        "(8,'a=b',-1)",
        "CREATE TABLE IF NOT EXISTS orv_engine_test.seq3000 (n INT PRIMARY KEY)",
        "INSERT IGNORE INTO orv_engine_test.seq3000 WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL "
        "SELECT n + 1 FROM s WHERE n < 3000) SELECT n FROM s",
        // Rows that come one every two milliseconds, so a reader is always
        // ahead of the server; wide enough that the server sends every few.
        "CREATE ALGORITHM=MERGE VIEW IF NOT EXISTS orv_engine_test.slow AS SELECT n, "
        "SLEEP(0.002) AS pause, REPEAT('x', 200) AS pad FROM orv_engine_test.seq3000",
    };
    TDBConnection connection;
    testdb::Configure(connection, "");
    ASSERT_TRUE(connection.Connect()) << connection.Status().detail();
    TDBQuery set(connection);
    set.readOnly = false;
    // Making seq3000 takes a recursion of 3000 steps, so the session's limit is raised first. A
    // session setting lasts only as long as its connection, so the loop below has to run on this
    // same connection.
    set.sql = "SET SESSION max_recursive_iterations = 100000";
    ASSERT_TRUE(set.Open()) << set.Status().detail();
    for (const char* sql : kStatements) {
      TDBQuery query(connection);
      query.readOnly = false;
      query.sql = sql;
      ASSERT_TRUE(query.Open()) << sql << ": " << query.Status().detail();
    }
  }

  // The name is joined without a separator, so an empty name gives the session folder itself,
  // which the test of unwritable targets relies on.
  std::string Out(const std::string& name) const { return SessionFolder() + name; }

  // The export runs on the fixture's store and so on its open connection. A test that exports
  // again after a failed or cancelled run must first see that the database is open.
  TStatus Export(TWrenReport& report, TOutputFormat format, const std::string& path,
                 const TExportOptions& options = {}, TExportStats* stats = nullptr) {
    return ExportReport(report, store_, format, path, options, stats);
  }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The comparison
  // in the calling test then fails as well.
  static std::string ReadFile(const std::string& path) {
    std::string text;
    EXPECT_TRUE(ReadWholeFile(path, text)) << path;
    return text;
  }

  // The names in the session folder.
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(sessionFolder_))
      names.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted before they are compared.
    // Subfolders are listed too.
    std::sort(names.begin(), names.end());
    return names;
  }

  // The server's id of the store's connection.
  std::string ConnectionId() {
    // The id belongs to one connection, so it must be asked for again whenever the store has
    // reconnected.
    TDBQuery query(store_.Connection());
    query.sql = "SELECT CONNECTION_ID()";
    EXPECT_TRUE(query.Open() && !query.Eof()) << query.Status().detail();
    return query.AsString(0);
  }

  // The rows of the slow view, one every two milliseconds.
  std::unique_ptr<TWrenReport> SlowReport() {
    // Reading all 3000 rows would take at least 6 seconds, which leaves time to cancel or kill the
    // export in the middle. The pause field asks for the view's SLEEP, and pad makes the rows
    // wide.
    auto report = NewReport(kScratchDb);
    AddTable(*report, "slow");
    AddData(report->body, "slow", "n");
    AddData(report->body, "slow", "pause");
    AddData(report->body, "slow", "pad");
    report->SortField = "slow.n";
    return report;
  }

  // The grp table (ids 1 A 10.00 c1 n1 2025-01-02, 2 A 20.50, 3 B 5.00 c3 n<3>
  // 2025-03-04, 4 B 7.25 c4 2025-12-31) in id order, with these body fields
  // left to right.
  std::unique_ptr<TWrenReport> GrpReport(const std::vector<std::string>& fields) {
    auto report = NewReport(kScratchDb);
    AddTable(*report, "grp");
    int x = 0;
    for (const std::string& field : fields) {
      TWRDataField& item = AddData(report->body, "grp", field);
      // Fields stand at 80, 160, 240 and so on. Tests that add items of their own pick a larger
      // xpos to come after them, or the same xpos to put a summary under a column.
      item.xpos = std::to_string(x += 80);
      item.width = "75";
    }
    report->SortField = "grp.id";
    return report;
  }
};

TEST_F(ReportExportTest, CsvIsRfc4180InUtf8WithAByteOrderMark) {
  Open(kScratchDb);
  auto report = NewReport(kScratchDb);
  AddTable(*report, "export_text");
  AddData(report->body, "export_text", "id").xpos = "0";
  AddData(report->body, "export_text", "t").xpos = "50";
  report->SortField = "export_text.id";
  const std::string path = Out("text.csv");
  TExportStats stats;
  const TStatus status = Export(*report, TOutputFormat::kCsv, path, {}, &stats);
  ASSERT_TRUE(status.ok()) << status.code() << " " << status.detail();
  // The header line is not counted: nine rows in the table, nine records.
  EXPECT_EQ(stats.records, 9);
  // An empty text (row 8) and NULL (row 9) both become an empty field, so CSV cannot tell them
  // apart. The line break inside row 4 stays a bare LF, while records end in CR LF, the last one
  // included.
  EXPECT_EQ(ReadFile(path),
            std::string(kBom) +
                "id,t\r\n"
                "1,plain\r\n"
                "2,\"a,b\"\r\n"
                "3,\"say \"\"hi\"\"\"\r\n"
                "4,\"line1\nline2\"\r\n"
                "5,\"cr\rx\"\r\n"
                "6,caf\xC3\xA9\r\n"
                "7,\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x93 \xE2\x80\xB0\r\n"
                "8,\r\n"
                "9,\r\n");
  // Only the finished file is left.
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"text.csv"});
}

// A text that a spreadsheet would run as a formula is written with a
// leading "'" in CSV; numbers keep their signs; Excel writes such texts as
// plain strings, which it never runs.
TEST_F(ReportExportTest, CsvTextsThatASpreadsheetWouldRunAreNoFormulas) {
  Open(kScratchDb);
  auto report = NewReport(kScratchDb);
  AddTable(*report, "export_formula");
  AddData(report->body, "export_formula", "id").xpos = "0";
  AddData(report->body, "export_formula", "t").xpos = "50";
  AddData(report->body, "export_formula", "n").xpos = "100";
  report->SortField = "export_formula.id";
  const std::string path = Out("formula.csv");
  ASSERT_TRUE(Export(*report, TOutputFormat::kCsv, path).ok());
  // The apostrophe is added before the field is quoted, so row 6 has it inside the quotes that its
  // CR calls for. Row 3 is a text and gets the prefix, while the -5.00 in row 1 is a number and
  // does not.
  EXPECT_EQ(ReadFile(path), std::string(kBom) +
                                "id,t,n\r\n"
                                "1,'=1+1,-5.00\r\n"
                                "2,'+SUM(A1),2.00\r\n"
                                "3,'-2+3,0.00\r\n"
                                "4,'@cmd,1.00\r\n"
                                "5,'\tx,1.00\r\n"
                                "6,\"'\rx\",1.00\r\n"
                                "7,plain,1.00\r\n"
                                "8,a=b,-1.00\r\n");

  const std::string xlsx = Out("formula.xlsx");
  ASSERT_TRUE(Export(*report, TOutputFormat::kXlsx, xlsx).ok());
  const std::string sheet = ZipMember(xlsx, "xl/worksheets/sheet1.xml");
  EXPECT_EQ(sheet.find("<f>"), std::string::npos) << "no formula cells";
  // The rows are keyed by their number in the sheet. The header is row 1, so the record with id 1
  // is found at 2, and eight records make nine rows.
  const auto rows = SheetRows(sheet);
  ASSERT_EQ(rows.size(), 9u);
  for (const auto& [row, text] :
       {std::pair{2, "=1+1"}, std::pair{3, "+SUM(A1)"}, std::pair{5, "@cmd"}}) {
    SCOPED_TRACE(text);
    ASSERT_EQ(rows.at(row).size(), 3u);
    EXPECT_EQ(rows.at(row)[1].type, "inlineStr");
    EXPECT_EQ(rows.at(row)[1].value, text);
  }
}

TEST(ExportRulesTest, TheFormulaPrefixIsOnlyForTextsThatWouldRunAndCanBeTurnedOff) {
  // Only the first character counts: = + - @, tab and CR bring the apostrophe. "a=b" and " =x"
  // pass unchanged, and a text that already starts with an apostrophe gets no second one.
  for (const auto& [text, written] :
       {std::pair{"=A1", "'=A1"}, std::pair{"+1", "'+1"}, std::pair{"-1", "'-1"},
        std::pair{"@x", "'@x"}, std::pair{"\tx", "'\tx"}, std::pair{"\rx", "'\rx"},
        std::pair{"", ""}, std::pair{"a=b", "a=b"}, std::pair{" =x", " =x"},
        std::pair{"'=x", "'=x"}}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(CsvSafeText(text), written);
  }
  const std::string path = fs::temp_directory_path() / "orv-export-noprefix.csv";
  // The false turns the prefix off, for captions as well as for cells. The writer is driven here
  // without a report, in the order Open, Begin, Row, Finish, and the file is read only after
  // Finish.
  auto writer = NewCsvWriter(path, false);
  ASSERT_TRUE(writer->Open().ok());
  TExportColumnFormat caption;
  caption.caption = "=caption";
  ASSERT_TRUE(writer->Begin({caption}).ok());
  // The span passed to Row points at this variable, so the cell has to be a named object that
  // lives through the call.
  const TExportCell cell{TExportCell::kText, "=1+1"};
  ASSERT_TRUE(writer->Row(std::span(&cell, 1)).ok());
  ASSERT_TRUE(writer->Finish().ok());
  std::string text;
  ASSERT_TRUE(ReadWholeFile(path, text));
  EXPECT_EQ(text, std::string(kBom) + "=caption\r\n=1+1\r\n");
  fs::remove(path);
}

TEST_F(ReportExportTest, CsvShowsValuesAsTheReportDoes) {
  Open(kScratchDb);
  auto report = GrpReport({"id", "amount", "d", "code"});
  // With the parameter at 6, the records of 10.00, 20.50 and 7.25 pass and 5.00 does not. The
  // criteria column shows this text as written, with {limit} not replaced by its value.
  report->RecordCriteria = "{grp.amount} > {limit}";
  TParameterMasterItem& limit = report->parameters.Add();
  limit.parametername = "limit";
  limit.parametertype = "numeric";
  limit.parametervalue = "6";
  // A formula's result has no fixed decimals: 10.00 * 2 is written as 20 and 7.25 * 2 as 14.5,
  // while the amount column keeps its two.
  AddFormula(*report, "double", "{grp.amount} * 2");
  AddFormula(*report, "label", "\"<\" + {grp.k} + \">\"");
  TWRReportSection& body = report->body;
  AddFormulaItem(body, "double").xpos = "400";
  AddFormulaItem(body, "label").xpos = "410";
  TWRParameterField& parameter = AddItem(body, body.parameterfields);
  parameter.name = "limit";
  parameter.xpos = "420";
  AddSpecial(body, "runningtotal").xpos = "430";
  AddSpecial(body, "criteria").xpos = "440";
  const std::string path = Out("values.csv");
  const TStatus status = Export(*report, TOutputFormat::kCsv, path);
  ASSERT_TRUE(status.ok()) << status.code() << " " << status.detail();
  // Record 3 (5.00) fails the criteria; the running total counts it as read.
  EXPECT_EQ(ReadFile(path), std::string(kBom) +
                                "id,amount,d,code,double,label,limit,runningtotal,criteria\r\n"
                                "1,10.00,02/01/2025,c1,20,<A>,6,1,{grp.amount} > {limit}\r\n"
                                "2,20.50,,,41,<A>,6,2,{grp.amount} > {limit}\r\n"
                                "4,7.25,31/12/2025,c4,14.5,<B>,6,4,{grp.amount} > {limit}\r\n");
}

TEST_F(ReportExportTest, ExcelCellsAreTyped) {
  Open(kScratchDb);
  auto report = GrpReport({"id", "k", "amount", "d", "note"});
  // The colon and the slash are not allowed in sheet names, so the workbook check below expects an
  // underscore for each.
  report->name = "Orders: 2025/Q1";
  const std::string path = Out("typed.xlsx");
  const TStatus status = Export(*report, TOutputFormat::kXlsx, path);
  ASSERT_TRUE(status.ok()) << status.code() << " " << status.detail();
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"typed.xlsx"});

  const std::vector<std::string> members = ZipMembers(path);
  ASSERT_FALSE(members.empty());
  // Texts are inline strings: no shared-string table.
  EXPECT_EQ(std::count(members.begin(), members.end(), "xl/sharedStrings.xml"), 0);
  const std::string sheet = ZipMember(path, "xl/worksheets/sheet1.xml");
  const std::vector<TStyle> styles = CellStyles(ZipMember(path, "xl/styles.xml"));
  EXPECT_NE(ZipMember(path, "xl/workbook.xml").find("<sheet name=\"Orders_ 2025_Q1\""),
            std::string::npos);
  // The header row is frozen and filtered.
  EXPECT_NE(sheet.find("<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" "
                       "state=\"frozen\"/>"),
            std::string::npos);
  // Five columns, A to E, and the header plus four records give the range A1:E5.
  EXPECT_NE(sheet.find("<autoFilter ref=\"A1:E5\"/>"), std::string::npos);
  // 75 pixels are 10 characters (which Excel stores with its padding).
  EXPECT_NE(sheet.find("<col min=\"1\" max=\"1\" width=\"10.7109375\" customWidth=\"1\"/>"),
            std::string::npos);
  // The stored width is 75 / 7 cut down to a whole 256th: 2742 / 256 = 10.7109375. It occurs five
  // times because GrpReport gives each of the five fields 75 pixels.
  EXPECT_EQ(CountOf(sheet, "width=\"10.7109375\""), 5);

  const auto rows = SheetRows(sheet);
  ASSERT_EQ(rows.size(), 5u);
  // A style index outside the table gives the format "?", so a wrong index shows up as a failed
  // comparison and not as a read past the end of the vector.
  auto style = [&](const TCell& cell) -> TStyle {
    return cell.style >= 0 && static_cast<size_t>(cell.style) < styles.size() ? styles[cell.style]
                                                                              : TStyle{"?", false};
  };
  const std::vector<TCell>& header = rows.at(1);
  ASSERT_EQ(header.size(), 5u);
  const char* captions[] = {"id", "k", "amount", "d", "note"};
  for (size_t i = 0; i < header.size(); ++i) {
    EXPECT_EQ(header[i].type, "inlineStr");
    EXPECT_EQ(header[i].value, captions[i]);
    EXPECT_TRUE(style(header[i]).bold) << captions[i];
  }

  const std::vector<TCell>& first = rows.at(2);
  ASSERT_EQ(first.size(), 5u);
  // Numbers and dates are stored as bare values, and the look comes from the style: the 10.00 of
  // the database is "10" with the format 0.00, and the date is its serial with a date format.
  const struct {
    const char* ref;
    const char* type;  // "" or "n": a number
    const char* value;
    const char* format;
  } cells[] = {
      {"A2", "", "1", "0"},
      {"B2", "inlineStr", "A", "General"},
      {"C2", "", "10", "0.00"},
      {"D2", "", "45659", "dd/mm/yyyy"},  // 2 January 2025
      {"E2", "inlineStr", "n1", "General"},
  };
  for (size_t i = 0; i < first.size(); ++i) {
    SCOPED_TRACE(cells[i].ref);
    EXPECT_EQ(first[i].ref, cells[i].ref);
    // A cell without a type attribute is a number by default, so both a missing type and "n" are
    // accepted.
    if (*cells[i].type) {
      EXPECT_EQ(first[i].type, cells[i].type);
    } else {
      EXPECT_TRUE(first[i].type.empty() || first[i].type == "n") << first[i].type;
    }
    EXPECT_EQ(first[i].value, cells[i].value);
    EXPECT_EQ(style(first[i]).numberFormat, cells[i].format);
    EXPECT_FALSE(style(first[i]).bold);
  }
  // NULL values leave their cells out.
  const std::vector<TCell>& second = rows.at(3);
  // Record 2 has neither a date nor a note, so only the cells for id, k and amount remain. Because
  // cells can be absent, a position in this vector need not match the column, and the ref is
  // checked too.
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[2].ref, "C3");
  EXPECT_EQ(second[2].value, "20.5");
  // Text with markup characters must come back from the sheet's XML unchanged.
  EXPECT_EQ(rows.at(4)[4].value, "n<3>");
}

// A display format shows in CSV as the report shows it, and in Excel as the
// cell's own number or date format on a cell that stays typed.
TEST_F(ReportExportTest, FormatsShowInCsvAndTravelToExcelAsNumberFormats) {
  Open(kScratchDb);
  auto report = GrpReport({"id", "amount", "d", "k"});
  // A reference to the item's own format, so the settings below change the report itself. Index 1
  // is the amount, in the order given to GrpReport.
  TDisplayFormat& money = report->body.datafields.ItemAt(1)->displayformat;
  money.currency = "$";
  money.thousands = true;
  money.decimals = 2;
  report->body.datafields.ItemAt(2)->displayformat.dateTime = "d mmm yyyy";
  report->body.datafields.ItemAt(3)->displayformat.textCase = TDisplayFormat::kCaseLower;
  // The amounts less 15 are -5, 5.5, -10 and -7.75, which covers both signs. With one decimal the
  // last is shown as (7.8). CSV can carry the brackets but not the red.
  AddFormula(*report, "over", "{grp.amount} - 15");
  TWRFormulaField& over = AddFormulaItem(report->body, "over");
  over.xpos = "400";
  over.displayformat.decimals = 1;
  over.displayformat.negativeBrackets = true;
  over.displayformat.negativeRed = true;

  const std::string csv = Out("formats.csv");
  TStatus status = Export(*report, TOutputFormat::kCsv, csv);
  ASSERT_TRUE(status.ok()) << status.code() << " " << status.detail();
  EXPECT_EQ(ReadFile(csv), std::string(kBom) +
                               "id,amount,d,k,over\r\n"
                               "1,$10.00,2 Jan 2025,a,(5.0)\r\n"
                               "2,$20.50,,a,5.5\r\n"
                               "3,$5.00,4 Mar 2025,b,(10.0)\r\n"
                               "4,$7.25,31 Dec 2025,b,(7.8)\r\n");

  const std::string xlsx = Out("formats.xlsx");
  status = Export(*report, TOutputFormat::kXlsx, xlsx);
  ASSERT_TRUE(status.ok()) << status.code() << " " << status.detail();
  const auto rows = SheetRows(ZipMember(xlsx, "xl/worksheets/sheet1.xml"));
  const std::vector<TStyle> styles = CellStyles(ZipMember(xlsx, "xl/styles.xml"));
  ASSERT_EQ(rows.size(), 5u);
  const std::vector<TCell>& first = rows.at(2);
  ASSERT_EQ(first.size(), 5u);
  // The values stay raw, -5 and 45659, and currency, thousands, brackets and colour move into the
  // number format. Lower case has no number format, so the text itself is changed to "a".
  const struct {
    const char* value;
    const char* format;
  } cells[] = {
      {"1", "0"},       {"10", "\"$\"#,##0.00"},  {"45659", "d mmm yyyy"},
      {"a", "General"}, {"-5", "0.0;[Red](0.0)"},
  };
  for (size_t i = 0; i < first.size(); ++i) {
    SCOPED_TRACE(cells[i].value);
    EXPECT_EQ(first[i].value, cells[i].value);
    // Both bounds are asserted before the index is used, since the subscript of a vector does not
    // check it.
    ASSERT_GE(first[i].style, 0);
    ASSERT_LT(static_cast<size_t>(first[i].style), styles.size());
    EXPECT_EQ(styles[first[i].style].numberFormat, cells[i].format);
  }
  EXPECT_EQ(first[3].type, "inlineStr");
}

TEST_F(ReportExportTest, GroupedExportsLeadWithTheGroupAndExcelAddsFooters) {
  Open(kScratchDb);
  auto report = GrpReport({"id", "amount"});
  TWRGroup& group = AddGroup(*report, "grp", "k");
  // The xpos of 160 and 80 match the places GrpReport gave to amount and id, so each summary
  // stands under the column of its field.
  TWRSummaryField& sum = AddSummary(group.footer, "grp", "amount", "sum");
  sum.xpos = "160";
  TWRSummaryField& count = AddSummary(group.footer, "grp", "id", "count");
  count.xpos = "80";
  // A summary of a field no column shows goes to the nearest free column.
  AddSummary(group.footer, "grp", "code", "countdistinct").xpos = "0";

  const std::string csvPath = Out("grouped.csv");
  TStatus status = Export(*report, TOutputFormat::kCsv, csvPath);
  ASSERT_TRUE(status.ok()) << status.code() << " " << status.detail();
  // CSV carries the records only. The group's value is repeated on each line, and no footer lines
  // appear, so every line has the same meaning for a program that reads it.
  EXPECT_EQ(ReadFile(csvPath), std::string(kBom) +
                                   "k,id,amount\r\n"
                                   "A,1,10.00\r\n"
                                   "A,2,20.50\r\n"
                                   "B,3,5.00\r\n"
                                   "B,4,7.25\r\n");

  const std::string path = Out("grouped.xlsx");
  status = Export(*report, TOutputFormat::kXlsx, path);
  ASSERT_TRUE(status.ok()) << status.code() << " " << status.detail();
  const auto rows = SheetRows(ZipMember(path, "xl/worksheets/sheet1.xml"));
  const std::vector<TStyle> styles = CellStyles(ZipMember(path, "xl/styles.xml"));
  // Row -> the values of its cells (ref=value), and whether every cell is bold.
  auto line = [&](int row) {
    std::string text;
    for (const TCell& cell : rows.at(row)) text += cell.ref + "=" + cell.value + " ";
    return text;
  };
  auto bold = [&](int row) {
    // A row without cells counts as not bold. A negative style index turns into a huge size_t in
    // the comparison, so it also counts as not bold and is not used as an index.
    bool all = !rows.at(row).empty();
    for (const TCell& cell : rows.at(row))
      all = all && static_cast<size_t>(cell.style) < styles.size() && styles[cell.style].bold;
    return all;
  };
  // One header, four records and a footer for each of the two groups make seven rows.
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(line(1), "A1=k B1=id C1=amount ");
  EXPECT_EQ(line(2), "A2=A B2=1 C2=10 ");
  EXPECT_EQ(line(3), "A3=A B3=2 C3=20.5 ");
  // The footer: the group's value, the count under id, the sum under amount;
  // the distinct count of code found only the group's column, taken.
  EXPECT_EQ(line(4), "A4=A B4=2 C4=30.5 ");
  EXPECT_EQ(line(5), "A5=B B5=3 C5=5 ");
  EXPECT_EQ(line(6), "A6=B B6=4 C6=7.25 ");
  EXPECT_EQ(line(7), "A7=B B7=2 C7=12.25 ");
  for (int row : {1, 4, 7}) EXPECT_TRUE(bold(row)) << row;
  for (int row : {2, 3, 5, 6}) EXPECT_FALSE(bold(row)) << row;
  // Counts are whole numbers; sums keep the column's decimals.
  EXPECT_EQ(styles[rows.at(4)[1].style].numberFormat, "0");
  EXPECT_EQ(styles[rows.at(4)[2].style].numberFormat, "0.00");
}

TEST_F(ReportExportTest, NestedGroupsCloseInnerRunsFirst) {
  Open(kScratchDb);
  // The report sorts by id, but the groups come first in the order. That is why record 2, whose
  // tag is NULL, is expected before record 1.
  auto report = GrpReport({"id"});
  TWRGroup& outer = AddGroup(*report, "grp", "k");
  TWRGroup& inner = AddGroup(*report, "grp", "tag");
  // Both footers count the same field, so the number alone does not tell them apart: an inner
  // footer has its value in column B, an outer one in column A.
  AddSummary(outer.footer, "grp", "id", "count").xpos = "80";
  AddSummary(inner.footer, "grp", "id", "count").xpos = "80";
  const std::string path = Out("nested.xlsx");
  const TStatus status = Export(*report, TOutputFormat::kXlsx, path);
  ASSERT_TRUE(status.ok()) << status.code() << " " << status.detail();
  const auto rows = SheetRows(ZipMember(path, "xl/worksheets/sheet1.xml"));
  std::vector<std::string> lines;
  for (const auto& [row, cells] : rows) {
    std::string text;
    // Only the column letter is kept, as the place in the list already gives the row. Cutting one
    // character is enough while the columns stay within A to Z.
    for (const TCell& cell : cells) text += cell.ref.substr(0, 1) + "=" + cell.value + " ";
    lines.push_back(text);
  }
  // Ordered by k, then tag (NULL first): A/NULL 2, A/x 1, B/x 4, B/y 3.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "A=k B=tag C=id ",
                       "A=A C=2 ",
                       "C=1 ",  // the footer of tag NULL: no value, one record
                       "A=A B=x C=1 ",
                       "B=x C=1 ",
                       "A=A C=2 ",  // the footer of A
                       "A=B B=x C=4 ",
                       "B=x C=1 ",
                       "A=B B=y C=3 ",
                       "B=y C=1 ",
                       "A=B C=2 ",
                   }));
}

TEST_F(ReportExportTest, AnUnwritableTargetGivesAnErrorAndLeavesNothing) {
  Open(kScratchDb);
  auto report = GrpReport({"id"});
  // A folder that already has the target's name. A file cannot take its place, and the folder must
  // still be there and empty afterwards.
  fs::create_directories(sessionFolder_ / "taken");
  const struct {
    std::string path;
    const char* why;
  } cases[] = {
      {Out("missing/out.csv"), "a folder that does not exist"},
      {Out("taken"), "a folder of that name"},
      {Out(""), "no file name"},
  };
  for (const auto& c : cases) {
    for (TOutputFormat format : {TOutputFormat::kCsv, TOutputFormat::kXlsx}) {
      SCOPED_TRACE(std::string(c.why) + (format == TOutputFormat::kCsv ? " csv" : " xlsx"));
      // A failed export may leave the connection open or closed. The database is reopened only if
      // needed, so that each case fails because of its path and not for lack of a connection.
      ASSERT_TRUE(store_.Connection().Connected() || store_.OpenDatabase(kScratchDb));
      const TStatus status = Export(*report, format, c.path);
      EXPECT_EQ(status.code(), kErrSave);
      // The message has to name the path that could not be written. For the empty file name that
      // is the path of the session folder.
      EXPECT_NE(status.detail().find(c.path), std::string::npos) << status.detail();
      // This shows that no temporary file stays behind and that the export did not create the
      // "missing" folder.
      EXPECT_EQ(FolderNames(), std::vector<std::string>{"taken"});
      EXPECT_TRUE(fs::is_empty(sessionFolder_ / "taken"));
    }
  }
}

TEST_F(ReportExportTest, ACancelledExportLeavesNoFileAndFreesItsConnection) {
  Open(kScratchDb);
  auto report = SlowReport();
  // The export's connection, as the server lists it.
  std::string id = ConnectionId();
  // Asks over a separate connection, so the answer does not depend on the state of the store's
  // own. The id is captured by reference, so the new id set at the end of the loop is used in the
  // next round.
  auto listed = [&] {
    TDBConnection watcher;
    testdb::Configure(watcher, "");
    EXPECT_TRUE(watcher.Connect());
    TDBQuery query(watcher);
    query.sql = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id;
    return query.Open() && !query.Eof() && query.AsString(0) != "0";
  };
  // Without this check a query that finds nothing would make the later wait for the connection's
  // end pass for the wrong reason.
  ASSERT_TRUE(listed());

  for (TOutputFormat format : {TOutputFormat::kXlsx, TOutputFormat::kCsv}) {
    SCOPED_TRACE(format == TOutputFormat::kCsv ? "csv" : "xlsx");
    // An earlier export under the same name stays as it was.
    const std::string path = Out(format == TOutputFormat::kCsv ? "slow.csv" : "slow.xlsx");
    // The earlier content serves as a marker: if the export wrote straight to its target, the
    // cancelled run would have damaged it.
    ASSERT_EQ(WriteFileAtomically(path, "earlier"), 0);
    TCancelFlag cancel;
    TExportOptions options;
    options.cancel = &cancel;
    long long seen = 0;
    // Cancels at the first progress report. That comes after kCancelCheckInterval records, and the
    // export has to stop there without reading more, so seen and recordsRead both equal that
    // interval.
    options.progress = [&](long long read) {
      seen = read;
      cancel.Cancel();
    };
    TExportStats stats;
    const TStatus status = Export(*report, format, path, options, &stats);
    EXPECT_EQ(status.code(), kErrRunCancelled);
    EXPECT_EQ(seen, kCancelCheckInterval);
    EXPECT_EQ(stats.recordsRead, kCancelCheckInterval);
    EXPECT_EQ(ReadFile(path), "earlier");
    fs::remove(path);
    EXPECT_TRUE(FolderNames().empty());
    // Its connection is gone from the server.
    bool gone = false;
    // The server may list a closed connection a little longer, so this asks up to 100 times, 50 ms
    // apart, for about 5 seconds at most.
    for (int i = 0; i < 100 && !gone; ++i) {
      gone = !listed();
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(gone);
    EXPECT_FALSE(store_.Connection().Connected());
    // The cancelled run closed the connection. The next format, and the last part of this test,
    // need a new one, which has a new id.
    ASSERT_TRUE(store_.OpenDatabase(kScratchDb));
    id = ConnectionId();
  }

  // A flag set before the start stops the export before its first record.
  TCancelFlag cancelled;
  cancelled.Cancel();
  TExportOptions options;
  options.cancel = &cancelled;
  TExportStats stats;
  EXPECT_EQ(Export(*report, TOutputFormat::kCsv, Out("never.csv"), options, &stats).code(),
            kErrRunCancelled);
  // With the flag already set the export must stop before the first record, so the progress
  // interval plays no part here.
  EXPECT_EQ(stats.recordsRead, 0);
  EXPECT_TRUE(FolderNames().empty());
}

TEST_F(ReportExportTest, AConnectionLostMidWayIsAnError) {
  Open(kScratchDb);
  auto report = SlowReport();
  const std::string id = ConnectionId();
  TExportOptions options;
  // The equality makes this fire only at the first report. The slow view still has rows to send
  // then, so the loss hits in the middle of the read.
  options.progress = [&](long long read) {
    if (read == kCancelCheckInterval) testdb::KillConnection(id);
  };
  const std::string path = Out("lost.csv");
  const TStatus status = Export(*report, TOutputFormat::kCsv, path, options);
  // A lost connection must not pass for the end of the data, which would leave a shorter file that
  // looks complete. The error is returned and no file remains.
  EXPECT_EQ(status.code(), kErrMySQL);
  EXPECT_FALSE(status.detail().empty());
  EXPECT_TRUE(FolderNames().empty());
}

TEST_F(ReportExportTest, FailuresOfTheRunAreTheRunsErrors) {
  Open(kScratchDb);
  auto report = GrpReport({"id"});
  // Adds a text to a number, which the formula cannot work out. The error text must name the
  // formula in braces so that the user can find it.
  AddFormula(*report, "broken", "{grp.id} + \"ab\"");
  AddFormulaItem(report->body, "broken").xpos = "200";
  TStatus status = Export(*report, TOutputFormat::kCsv, Out("broken.csv"));
  EXPECT_NE(status.code(), 0);
  EXPECT_NE(status.detail().find("{broken}"), std::string::npos) << status.detail();
  EXPECT_TRUE(FolderNames().empty());

  // With showformulaerrors the error text is the value.
  ASSERT_TRUE(store_.Connection().Connected() || store_.OpenDatabase(kScratchDb));
  report->showformulaerrors = true;
  status = Export(*report, TOutputFormat::kCsv, Out("shown.csv"));
  ASSERT_TRUE(status.ok()) << status.code() << " " << status.detail();
  // The match begins at the end of the header line, then comes id 1 and an opening quote, as the
  // error text holds a character that CSV has to quote. The export itself succeeds.
  EXPECT_NE(ReadFile(Out("shown.csv")).find("\r\n1,\"Error #221 {broken}"), std::string::npos)
      << ReadFile(Out("shown.csv"));

  // Beyond the bounds of tables, as the run refuses it.
  auto wide = GrpReport({"id"});
  // GrpReport has already added one table, so the loop brings the count to one more than the
  // maximum. The message below spells out the numbers and has to follow if the constant changes.
  for (int i = 1; i <= kMaxReportTables; ++i) AddTable(*wide, "t" + std::to_string(i));
  const TStatus bounds = Export(*wide, TOutputFormat::kCsv, Out("wide.csv"));
  EXPECT_EQ(bounds.code(), kErrReportTooLarge);
  EXPECT_EQ(bounds.detail(), "1001 tables, at most 1000");

  auto empty = NewReport(kScratchDb);
  EXPECT_EQ(Export(*empty, TOutputFormat::kCsv, Out("none.csv")).code(), kErrNoTables);
  // The report still has no tables, so this also fixes the order of the checks: not being loaded
  // is reported before having no tables.
  empty->Loaded = false;
  EXPECT_EQ(Export(*empty, TOutputFormat::kXlsx, Out("none.xlsx")).code(), kErrReportNotLoaded);
}

// The report run looks at the same flag.
TEST_F(ReportExportTest, TheHtmlRunStopsOnTheCancelFlag) {
  Open(kScratchDb);
  // Runs with and without a group, since both have to obey the flag. The four runs share one
  // store, so a cancelled run must leave it fit for the next.
  for (bool grouped : {false, true}) {
    SCOPED_TRACE(grouped ? "grouped" : "ungrouped");
    for (bool cancelled : {true, false}) {
      auto report = NewReport(kScratchDb);
      AddTable(*report, "seq3000");
      AddData(report->body, "seq3000", "n");
      if (grouped) AddGroup(*report, "seq3000", "n");
      TCancelFlag cancel;
      // The flag is set before the run starts, so the outcome does not depend on timing.
      if (cancelled) cancel.Cancel();
      TPrintEngine engine(store_, SessionFolder(), *report);
      engine.SetCancelFlag(&cancel);
      std::string html, css;
      EXPECT_EQ(engine.Run(html, css), !cancelled);
      EXPECT_EQ(engine.ErrorCode(), cancelled ? kErrRunCancelled : 0);
      EXPECT_EQ(html.empty(), cancelled);
      if (!cancelled) {
        // The control run: a flag that is attached but not set must not cut the report short, so
        // all rows of seq3000 are counted.
        EXPECT_EQ(engine.RecordCount(), 3000);
      }
    }
  }
}

}  // namespace
}  // namespace orv
