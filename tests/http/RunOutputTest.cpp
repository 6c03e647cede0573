// Choosing a run's output over HTTP (CSV and Excel downloads, PDF of a
// report that is HTML), and stopping a run: a client that goes away and a
// cancel request of the page both end it, free its thread and its database
// connection (seen in the server's process list) and leave no output.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <thread>

#include "base/SessionKeys.h"
#include "db/DBAccess.h"
#include "model/WrenReport.h"
#include "tests/db/TestDatabase.h"
#include "tests/engine/XlsxReader.h"
#include "tests/support/RawClient.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestServer.h"

namespace fs = std::filesystem;
using namespace orv;
using namespace orv::test;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kSourceDir = ORVANDEL_SOURCE_DIR;
constexpr const char* kBom = "\xEF\xBB\xBF";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Waits until done() holds, at most timeout; whether it did.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const Clock::time_point end = Clock::now() + timeout;
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// The server's process list, as the administrator sees it.
struct TProcessList {
  TDBConnection connection;
  TProcessList() {
    testdb::Configure(connection, "");
    EXPECT_TRUE(connection.Connect()) << connection.Status().detail();
  }
  // The id of the connection running the query of a slow report on view
  // whose first column is first ("n" or "pause"); "" for none. Tests that run
  // at the same time, in other processes, each run their own query: the
  // wrong one's connection would be taken for theirs.
  std::string RunningQuery(const std::string& first, const std::string& view = "slow") {
    TDBQuery query(connection);
    query.sql =
        "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = 'orv_runs' AND "
        "INFO LIKE 'SELECT `" +
        view + "`.`" + first + "`%FROM `" + view + "`%' AND ID <> CONNECTION_ID()";
    if (!query.Open() || query.Eof()) return {};
    return query.AsString(0);
  }
  bool Listed(const std::string& id) {
    TDBQuery query(connection);
    query.sql = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id;
    return query.Open() && !query.Eof() && query.AsString(0) != "0";
  }
};

class RunOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (TestDbPort() == 0) GTEST_SKIP() << "ORVANDEL_TESTDB_PORT not set (run scripts/test)";
  }

  void Start(const std::string& settings = "") {
    home_.WriteSettings(TestDbSettings() + "[Settings]\r\n" + settings);
    fs::create_directories(Reports());
    for (const auto& entry : fs::directory_iterator(kSourceDir + "/tests/fixtures/reports"))
      fs::copy_file(entry.path(), Reports() + entry.path().filename().string(),
                    fs::copy_options::skip_existing);
    WriteSlowReports();
    server_ = std::make_unique<TTestServer>(home_.Path(), "/", renderers_);
    client_ = server_->Client();
    session_ = SignIn(*client_, kRootUser, kRootPassword);
    ASSERT_FALSE(session_.empty());
  }

  std::string Reports() const { return home_.Path() + "reports/"; }
  std::string SessionFolder() const { return SessionFolderOf(home_.Path(), session_); }
  std::string Cookie() const { return "session=" + session_; }

  // The session folder's file names, a run's own name written as "TempReport-RUN".
  std::set<std::string> SessionFiles() const {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(SessionFolder(), ec))
      names.insert(std::regex_replace(entry.path().filename().string(),
                                      std::regex("^TempReport-[a-zA-Z1-9]{8}\\."),
                                      "TempReport-RUN."));
    // The side file of the session's lock stays; it holds nothing.
    names.erase("TempReport.xml.lock");
    return names;
  }

  // Every row of the slow view, a row every ten milliseconds: Slow.xml with
  // the columns n and pause, SlowToo.xml with pause and n.
  void WriteSlowReports() {
    for (const bool nFirst : {true, false}) {
      TWrenReport r;
      r.database = "orv_runs";
      r.author = "root";
      r.name = "Slow rows";
      TWRTable& table = r.tables.Add();
      table.tablename = "slow";
      int x = 0;
      for (const char* field : {nFirst ? "n" : "pause", nFirst ? "pause" : "n"}) {
        TWRDataField& item = r.body.datafields.Add();
        item.table = "slow";
        item.name = field;
        item.xpos = std::to_string(x);
        x += 100;
        item.ypos = "0";
        item.width = "80";
        item.height = "18";
      }
      ASSERT_TRUE(r.WriteFile(Reports() + (nFirst ? "Slow.xml" : "SlowToo.xml")))
          << r.Status().detail();
    }
  }

  // A Customers report with a used date parameter ("Param0"), shown in the body.
  void WriteParameterReport() {
    TWrenReport r;
    ASSERT_TRUE(r.ReadFile(kSourceDir + "/tests/fixtures/reports/Customers.xml"));
    TParameterMasterItem& p = r.parameters.Add();
    p.parametername = "since";
    p.parametertext = "Since";
    p.parametertype = "date";
    TWRParameterField& item = r.body.parameterfields.Add();
    item.name = "since";
    item.xpos = "600";
    item.ypos = "0";
    item.width = "60";
    item.height = "18";
    fs::create_directories(Reports());
    ASSERT_TRUE(r.WriteFile(Reports() + "Since.xml"));
  }

  std::vector<std::string> renderers_;
  TTestHome home_;
  std::unique_ptr<TTestServer> server_;
  std::unique_ptr<httplib::Client> client_;
  std::string session_;
};

// ---- Output chosen at run time ------------------------------------------------

TEST_F(RunOutputTest, ExportsAreDownloadsUnderTheReportsName) {
  Start();
  if (HasFatalFailure()) return;
  auto csv =
      client_->Get("/?reportname=Customers.xml&previewtype=print&outputformat=csv&runid=r-1");
  ASSERT_TRUE(csv);
  ASSERT_EQ(csv->status, 200);
  EXPECT_EQ(csv->get_header_value("Content-Type"), "text/csv; charset=utf-8")
      << csv->body.substr(0, 500);
  EXPECT_EQ(csv->get_header_value("Content-Disposition"), "attachment; filename=\"Customers.csv\"");
  EXPECT_EQ(csv->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(SetCookieOf(*csv, "rundone").rfind("rundone=r-1; ", 0), 0u);
  ASSERT_EQ(csv->body.rfind(kBom, 0), 0u);
  EXPECT_TRUE(Has(csv->body, "Alice Thornton"));
  // A header row and one row per customer, each ended by CR LF.
  int lines = 0;
  for (size_t at = csv->body.find("\r\n"); at != std::string::npos;
       at = csv->body.find("\r\n", at + 2))
    ++lines;
  EXPECT_EQ(lines, 37);

  auto xlsx = client_->Get("/?reportname=customers.xml&previewtype=print&outputformat=XLSX");
  ASSERT_TRUE(xlsx);
  EXPECT_EQ(xlsx->get_header_value("Content-Type"),
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  EXPECT_EQ(xlsx->get_header_value("Content-Disposition"),
            "attachment; filename=\"Customers.xlsx\"");
  EXPECT_EQ(SetCookieOf(*xlsx, "rundone"), "");  // no run id, nobody to tell
  ASSERT_EQ(xlsx->body.rfind("PK\x03\x04", 0), 0u);
  const std::string book = home_.Path() + "customers.xlsx";
  std::ofstream(book, std::ios::binary) << xlsx->body;
  const auto rows = xlsxtest::SheetRows(xlsxtest::ZipMember(book, "xl/worksheets/sheet1.xml"));
  EXPECT_EQ(rows.size(), 37u);
  bool found = false;
  for (const auto& [row, cells] : rows)
    for (const auto& cell : cells) found = found || cell.value == "Alice Thornton";
  EXPECT_TRUE(found);

  // The run's files are gone once sent.
  EXPECT_EQ(SessionFiles(), (std::set<std::string>{"owner"}));
}

TEST_F(RunOutputTest, TheParametersPageAndThePreviewKeepTheOutputAndTheValues) {
  WriteParameterReport();
  Start("PrincePath=/nonexistent/renderer\r\n");
  if (HasFatalFailure()) return;
  // Asked for before the values are in: the parameters page carries it.
  auto asked = client_->Get("/?reportname=Since.xml&previewtype=print&outputformat=csv");
  ASSERT_TRUE(asked);
  ASSERT_TRUE(Has(asked->body, "<title>Set Parameters</title>")) << asked->body.substr(0, 2000);
  EXPECT_TRUE(Has(asked->body, "<input type=\"hidden\" name=\"outputformat\" value=\"csv\"/>"));
  EXPECT_TRUE(Has(asked->body, "src=\"reportrun.js\""));
  auto posted = PostForm(*client_, "/",
                         {{"previewtype", "print"},
                          {"reportname", "Since.xml"},
                          {"parametersloaded", "true"},
                          {"outputformat", "csv"},
                          {"Param0", "05/06/2024"}});
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->get_header_value("Content-Disposition"), "attachment; filename=\"Since.csv\"");
  EXPECT_TRUE(Has(posted->body, "05/06/2024")) << posted->body.substr(0, 500);

  // The preview offers the outputs, PDF only with a renderer.
  auto preview = PostForm(*client_, "/",
                          {{"previewtype", "print"},
                           {"reportname", "Since.xml"},
                           {"parametersloaded", "true"},
                           {"Param0", "05/06/2024"}});
  ASSERT_TRUE(preview);
  ASSERT_TRUE(Has(preview->body, "<title>Orvandel</title>"));
  EXPECT_TRUE(Has(preview->body,
                  "<button type=\"submit\" name=\"outputformat\" value=\"csv\" "
                  "class=\"outputbutton\" title=\"Download as CSV\">CSV</button>\n"));
  EXPECT_TRUE(Has(preview->body, "value=\"xlsx\" class=\"outputbutton\""));
  EXPECT_FALSE(Has(preview->body, "value=\"pdf\""));
  EXPECT_TRUE(Has(preview->body, "src=\"reportrun.js\""));
  // Its button posts the page's fields: the same values, as a workbook.
  auto book = PostForm(*client_, "/",
                       {{"outputformat", "xlsx"},
                        {"reportname", "Since.xml"},
                        {"parametersloaded", "true"},
                        {"Param0", "05/06/2024"}});
  ASSERT_TRUE(book);
  EXPECT_EQ(book->get_header_value("Content-Disposition"), "attachment; filename=\"Since.xlsx\"");
  const std::string path = home_.Path() + "since.xlsx";
  std::ofstream(path, std::ios::binary) << book->body;
  // The parameter's column holds 5 June 2024 as a date: day 45448 of the workbook's calendar.
  const auto rows = xlsxtest::SheetRows(xlsxtest::ZipMember(path, "xl/worksheets/sheet1.xml"));
  ASSERT_EQ(rows.size(), 37u);
  EXPECT_EQ(rows.at(1).back().value, "since");
  EXPECT_EQ(rows.at(2).back().value, "45448");
}

TEST_F(RunOutputTest, AnHtmlReportAsPdfAndTheRightsOfARun) {
  const std::string renderer = home_.Path() + "copy-renderer";
  WriteExecutable(renderer, "#!/bin/sh\ncp \"$1\" \"$5\"\n");
  renderers_ = {renderer};
  Start("PrincePath=" + renderer + "\r\n");
  if (HasFatalFailure()) return;
  auto preview = client_->Get("/?reportname=Customers.xml&previewtype=print");
  ASSERT_TRUE(preview);
  EXPECT_TRUE(Has(preview->body, "name=\"outputformat\" value=\"pdf\" class=\"outputbutton\""));
  auto pdf = client_->Get("/?reportname=Customers.xml&previewtype=print&outputformat=pdf");
  ASSERT_TRUE(pdf);
  EXPECT_EQ(pdf->get_header_value("Content-Type"), "application/pdf");
  EXPECT_EQ(pdf->get_header_value("Content-Disposition"), "inline; filename=\"Customers.pdf\"");
  EXPECT_TRUE(Has(pdf->body, "Alice Thornton"));  // the copy renderer's "PDF" is the HTML
  // And an HTML preview of it when asked for.
  auto html = client_->Get("/?reportname=OrderRegisterPdf.xml&previewtype=print&outputformat=html");
  ASSERT_TRUE(html);
  EXPECT_TRUE(Has(html->body, "<title>Orvandel</title>"));

  // A report the user may not run is not exported either.
  auto clerk = server_->Client();
  ASSERT_FALSE(SignIn(*clerk, "clerk", "clerk-pass").empty());
  auto refused = clerk->Get("/?reportname=Slow.xml&previewtype=print&outputformat=csv");
  ASSERT_TRUE(refused);
  EXPECT_TRUE(Has(refused->body, "<title>Server Error</title>")) << refused->body.substr(0, 1000);
  EXPECT_TRUE(Has(refused->body, "912"));
  EXPECT_EQ(refused->get_header_value("Content-Disposition"), "");
}

// ---- A run that fails at the server -------------------------------------------

// A preview and a PDF whose statement the server refuses, and a run whose
// connection is killed while its rows come: each says MySQL's own message
// under the code of a MySQL error, not a generic engine error.
TEST_F(RunOutputTest, AFailingQueryShowsMySqlsMessageAndItsCode) {
  const std::string renderer = home_.Path() + "copy-renderer";
  WriteExecutable(renderer, "#!/bin/sh\ncp \"$1\" \"$5\"\n");
  renderers_ = {renderer};
  Start("PrincePath=" + renderer + "\r\n");
  if (HasFatalFailure()) return;
  // Two tables linked on columns of collations that cannot be compared: every
  // field is in the dictionary, and the server refuses the statement.
  {
    TProcessList admin;
    for (const char* sql :
         {"CREATE TABLE IF NOT EXISTS orv_runs.coll_a (k VARCHAR(10) COLLATE latin1_swedish_ci)",
          "CREATE TABLE IF NOT EXISTS orv_runs.coll_b (k VARCHAR(10) COLLATE latin1_german1_ci)"}) {
      TDBQuery query(admin.connection);
      query.readOnly = false;
      query.sql = sql;
      ASSERT_TRUE(query.Open()) << query.Status().detail();
    }
  }
  TWrenReport broken;
  broken.database = "orv_runs";
  broken.author = "root";
  broken.tables.Add().tablename = "coll_a";
  broken.tables.Add().tablename = "coll_b";
  broken.tables.ItemAt(0)->links.Add("coll_b", "k", "join", "k");
  for (const char* table : {"coll_a", "coll_b"}) {
    TWRDataField& item = broken.body.datafields.Add();
    item.table = table;
    item.name = "k";
    item.xpos = "0";
    item.ypos = "0";
  }
  ASSERT_TRUE(broken.WriteFile(Reports() + "Broken.xml"));
  for (const char* output : {"", "&outputformat=pdf"}) {
    SCOPED_TRACE(*output ? "PDF" : "preview");
    auto res =
        client_->Get((std::string("/?reportname=Broken.xml&previewtype=print") + output).c_str());
    ASSERT_TRUE(res);
    EXPECT_TRUE(Has(res->body, "<title>Server Error</title>")) << res->body.substr(0, 1500);
    EXPECT_TRUE(Has(res->body, "919 - MySQL Error")) << res->body.substr(0, 1500);
    EXPECT_TRUE(Has(res->body, "Illegal mix of collations")) << res->body.substr(0, 1500);
    EXPECT_FALSE(Has(res->body, "800 -"));
  }

  // Killed from another connection while its rows come. The slow rows
  // through a view of its own: the stop cases run Slow.xml at the same time,
  // and killing theirs would leave this run reading for two minutes.
  testdb::RunStatements(
      {"CREATE OR REPLACE ALGORITHM=MERGE VIEW orv_runs.slow_killed AS SELECT n, "
       "pause FROM orv_runs.slow"});
  if (HasFatalFailure()) return;
  TWrenReport killed;
  ASSERT_TRUE(killed.ReadFile(Reports() + "Slow.xml"));
  killed.tables.ItemAt(0)->tablename = "slow_killed";
  for (auto& item : killed.body.datafields) item->table = "slow_killed";
  ASSERT_TRUE(killed.WriteFile(Reports() + "Killed.xml"));
  TProcessList list;
  for (const char* output : {"", "&outputformat=pdf"}) {
    SCOPED_TRACE(*output ? "PDF, killed" : "preview, killed");
    std::string body;
    std::thread run([&] {
      auto client = server_->Client();
      auto answer =
          client->Get((std::string("/?reportname=Killed.xml&previewtype=print") + output).c_str(),
                      {{"Cookie", Cookie()}});
      if (answer) body = answer->body;
    });
    std::string id;
    EXPECT_TRUE(WaitUntil([&] { return !(id = list.RunningQuery("n", "slow_killed")).empty(); },
                          std::chrono::seconds(10)));
    if (!id.empty()) {
      TDBQuery kill(list.connection);
      kill.readOnly = false;
      kill.sql = "KILL CONNECTION " + id;
      EXPECT_TRUE(kill.Open()) << kill.Status().detail();
    }
    run.join();
    EXPECT_TRUE(Has(body, "<title>Server Error</title>")) << body.substr(0, 1500);
    EXPECT_TRUE(Has(body, "919 - MySQL Error")) << body.substr(0, 1500);
    // The line under the code is the server's (or its client's) own message.
    const size_t code = body.find("919 - MySQL Error");
    const size_t next = body.find("<br/>", code);
    ASSERT_NE(next, std::string::npos);
    const std::string message = body.substr(next + 5, body.find('<', next + 5) - next - 5);
    EXPECT_TRUE(Has(message, "onnection") || Has(message, "server") || Has(message, "killed"))
        << message;
  }
}

// ---- Stopping a run -----------------------------------------------------------

struct TStopCase {
  const char* what;
  const char* query;  // after "/?reportname=" and the report
};
const TStopCase kStopCases[] = {
    {"the preview", "&previewtype=print"},
    {"a CSV export", "&previewtype=print&outputformat=csv"},
    {"an Excel export", "&previewtype=print&outputformat=xlsx"},
};

TEST_F(RunOutputTest, AClientThatGoesAwayStopsItsRunAndFreesItsConnection) {
  Start();
  if (HasFatalFailure()) return;
  TProcessList list;
  for (const TStopCase& c : kStopCases) {
    SCOPED_TRACE(c.what);
    TRawClient raw(server_->Port(), std::string("/?reportname=Slow.xml") + c.query, Cookie());
    std::string id;
    ASSERT_TRUE(WaitUntil([&] { return !(id = list.RunningQuery("n")).empty(); },
                          std::chrono::seconds(10)));
    raw.Close();
    const Clock::time_point closed = Clock::now();
    EXPECT_TRUE(WaitUntil([&] { return !list.Listed(id); }, std::chrono::seconds(3)));
    EXPECT_LT(Clock::now() - closed, std::chrono::milliseconds(1500));
    // No output is left, and the server answers at once.
    EXPECT_TRUE(WaitUntil(
        [&] {
          const auto files = SessionFiles();
          return files == std::set<std::string>{"owner"} || files.empty();
        },
        std::chrono::seconds(2)));
    auto page = client_->Get("/");
    ASSERT_TRUE(page);
    EXPECT_TRUE(Has(page->body, "<title>Report Master List</title>"));
  }
}

// A client that shuts down only its sending side after the request still
// waits for the answer, and gets it: the run is not taken for abandoned.
TEST_F(RunOutputTest, AClientThatOnlyEndsItsSendingStillGetsItsAnswer) {
  Start();
  if (HasFatalFailure()) return;
  // Eighty slow rows: a run of about a second.
  testdb::RunStatements(
      {"CREATE OR REPLACE ALGORITHM=MERGE VIEW orv_runs.slow80 AS SELECT n, "
       "pause FROM orv_runs.slow WHERE n <= 80"});
  if (HasFatalFailure()) return;
  TWrenReport r;
  ASSERT_TRUE(r.ReadFile(Reports() + "Slow.xml"));
  r.tables.ItemAt(0)->tablename = "slow80";
  for (auto& item : r.body.datafields) item->table = "slow80";
  ASSERT_TRUE(r.WriteFile(Reports() + "Slow80.xml"));
  TRawClient raw(server_->Port(), "/?reportname=Slow80.xml&previewtype=print", Cookie());
  raw.ShutDownSending();
  const std::string answer = raw.ReadAll(30);
  // Any interim answers first, then the page.
  const size_t final = answer.find("HTTP/1.1 200 ");
  ASSERT_NE(final, std::string::npos) << answer.substr(0, 300);
  EXPECT_EQ(answer.substr(0, final).find_first_not_of("HTTP/1.1 102 Processing\r\n"),
            std::string::npos)
      << answer.substr(0, final);
  EXPECT_TRUE(Has(answer, ">80<")) << "every row";
  EXPECT_TRUE(Has(answer, "</html>"));
}

TEST_F(RunOutputTest, TheCancelOfItsSessionStopsARun) {
  Start();
  if (HasFatalFailure()) return;
  TProcessList list;
  auto other = server_->Client();
  ASSERT_FALSE(SignIn(*other, kRootUser, kRootPassword).empty());
  int n = 0;
  for (const TStopCase& c : kStopCases) {
    SCOPED_TRACE(c.what);
    const std::string runId = "run-" + std::to_string(++n);
    int status = 0;
    std::string body;
    Clock::time_point answered;
    std::thread run([&] {
      auto runner = server_->Client();
      auto res = runner->Get(
          (std::string("/?reportname=SlowToo.xml") + c.query + "&runid=" + runId).c_str(),
          {{"Cookie", Cookie()}});
      answered = Clock::now();
      if (!res) return;
      status = res->status;
      body = res->body;
    });
    std::string id;
    EXPECT_TRUE(WaitUntil([&] { return !(id = list.RunningQuery("pause")).empty(); },
                          std::chrono::seconds(10)));
    // Another session naming the same id stops nothing.
    auto foreign = PostForm(*other, "/", {{"cancelrun", runId}});
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 204);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_TRUE(!id.empty() && list.Listed(id));

    auto cancel = PostForm(*client_, "/", {{"cancelrun", runId}});
    const Clock::time_point cancelled = Clock::now();
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->status, 204);
    EXPECT_TRUE(WaitUntil([&] { return id.empty() || !list.Listed(id); }, std::chrono::seconds(3)));
    EXPECT_LT(Clock::now() - cancelled, std::chrono::milliseconds(1500));
    run.join();
    // The run answers nothing: its page asked to stop.
    EXPECT_EQ(status, 204);
    EXPECT_EQ(body, "");
    EXPECT_LT(answered - cancelled, std::chrono::milliseconds(1500));
    EXPECT_EQ(SessionFiles(), (std::set<std::string>{"owner"}));
  }

  // A cancel that comes before its run stops the run as it starts.
  ASSERT_TRUE(PostForm(*client_, "/", {{"cancelrun", "early"}}));
  const Clock::time_point start = Clock::now();
  auto early = client_->Get("/?reportname=SlowToo.xml&previewtype=print&runid=early");
  ASSERT_TRUE(early);
  EXPECT_EQ(early->status, 204);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  // Without the page's token the cancel is refused.
  auto forged = client_->Post("/", "cancelrun=x", "application/x-www-form-urlencoded");
  ASSERT_TRUE(forged);
  EXPECT_EQ(forged->status, 403);
}

TEST_F(RunOutputTest, ACancelStopsThePdfRenderer) {
  // A renderer that writes its process id and takes its time.
  const std::string renderer = home_.Path() + "slow-renderer";
  const std::string pidFile = home_.Path() + "renderer.pid";
  WriteExecutable(renderer, "#!/bin/sh\necho $$ > '" + pidFile + "'\nsleep 60\ncp \"$1\" \"$5\"\n");
  renderers_ = {renderer};
  Start("PrincePath=" + renderer + "\r\n");
  if (HasFatalFailure()) return;
  for (bool closeConnection : {true, false}) {
    SCOPED_TRACE(closeConnection ? "connection closed" : "cancel request");
    std::error_code ec;
    fs::remove(pidFile, ec);
    const std::string query = "/?reportname=Customers.xml&previewtype=print&outputformat=pdf";
    std::unique_ptr<TRawClient> raw;
    std::thread run;
    if (closeConnection) {
      raw = std::make_unique<TRawClient>(server_->Port(), query, Cookie());
    } else {
      run = std::thread([&] {
        auto runner = server_->Client();
        auto res = runner->Get((query + "&runid=pdfrun").c_str(), {{"Cookie", Cookie()}});
        EXPECT_TRUE(res && res->status == 204);
      });
    }
    pid_t pid = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
          std::ifstream in(pidFile);
          return static_cast<bool>(in >> pid) && pid > 0;
        },
        std::chrono::seconds(10)));
    if (closeConnection)
      raw->Close();
    else
      ASSERT_TRUE(PostForm(*client_, "/", {{"cancelrun", "pdfrun"}}));
    EXPECT_TRUE(WaitUntil([&] { return ::kill(pid, 0) != 0; }, std::chrono::milliseconds(1500)));
    if (run.joinable()) run.join();
    // Neither its input nor a PDF is left; the log of the run stays.
    EXPECT_TRUE(WaitUntil(
        [&] {
          return SessionFiles() == std::set<std::string>{"owner", "tempreport.log"};
        },
        std::chrono::seconds(2)));
  }
}

}  // namespace
