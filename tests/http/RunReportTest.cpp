// Running reports over HTTP against the test database: the parameters page
// and the checking of entered values, the preview page with its toolbar and
// split mode, the Server Error page of a failed run, and PDF output through
// the renderer (tools/render-pdf).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "base/SessionKeys.h"
#include "base/Settings.h"
#include "pages/PageController.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestServer.h"
#include "web/HomeFolder.h"

namespace fs = std::filesystem;
using namespace orv;
using namespace orv::test;

namespace {

const std::string kSourceDir = ORVANDEL_SOURCE_DIR;
// Built from kSourceDir, so it has to stay below it: objects at namespace scope in one source file
// are initialised in the order of their declarations.
const std::string kAdapter = kSourceDir + "/tools/render-pdf";

bool Has(const std::string& body, const std::string& text) {
  return body.find(text) != std::string::npos;
}

// The text between the first from and the next to after it; empty when either is missing.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  // The search for to starts behind the whole of from, so the two cannot overlap.
  // Between("<b>x</b>", "<b>", "</b>") finds from at 0 and to at 4 and takes 4 - 0 - 3 = 1
  // character from position 3: "x". An empty result can also mean that nothing stands between the
  // two.
  const size_t start = text.find(from);
  if (start == std::string::npos) return {};
  const size_t end = text.find(to, start + from.size());
  if (end == std::string::npos) return {};
  return text.substr(start + from.size(), end - start - from.size());
}

// Occurrences may overlap, because the search goes on one character after the last hit: "aa" is
// counted twice in "aaa". The markup searched for in these tests cannot overlap itself, so there
// the result is the plain number of occurrences.
int Count(const std::string& body, const std::string& text) {
  int n = 0;
  for (size_t at = body.find(text); at != std::string::npos; at = body.find(text, at + 1)) ++n;
  return n;
}

// Adds a parameter definition.
TParameterMasterItem& AddParameter(TWrenReport& report, const std::string& name,
                                   const std::string& type, const std::string& lookup = "",
                                   const std::string& value = "") {
  // The order of the calls decides the form field's name: the tests address a parameter as "Param"
  // and its zero-based place among the report's parameters, and unused ones take a number too.
  TParameterMasterItem& p = report.parameters.Add();
  p.parametername = name;
  p.parametertext = "Enter " + name;
  p.parametertype = type;
  p.parameterlookup = lookup;
  p.parametervalue = value;
  return p;
}

// Places the parameter in the body, which makes the report use it.
void UseParameter(TWrenReport& report, const std::string& name) {
  // The name has to be the one given to AddParameter. Each field gets the same position, so
  // several of them lie on top of each other in the body; the tests search the page's text and do
  // not look at the layout.
  TWRParameterField& item = report.body.parameterfields.Add();
  item.name = name;
  item.xpos = "600";
  item.ypos = "0";
  item.width = "60";
  item.height = "18";
}

class RunReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test's body from running, so the tests need no check of their own
    // for the database.
    if (TestDbPort() == 0) GTEST_SKIP() << "ORVANDEL_TESTDB_PORT not set (run scripts/test)";
  }

  // Starts the server with extra [Settings] lines and signs in.
  void Start(const std::string& settings = "", const std::string& user = kRootUser,
             const std::string& password = kRootPassword) {
    // The extra text lands directly under the [Settings] header, so each line in it brings its own
    // CR LF. The file has to be complete before the server below is created on this home.
    home_.WriteSettings(TestDbSettings() + "[Settings]\r\n" + settings);
    fs::create_directories(home_.Path() + "reports");
    // A file that is already there is kept, so a variant a test wrote before Start under a
    // sample's name would win over the sample. Any other copy error throws and fails the test.
    for (const auto& entry : fs::directory_iterator(kSourceDir + "/tests/fixtures/reports"))
      fs::copy_file(entry.path(), home_.Path() + "reports/" + entry.path().filename().string(),
                    fs::copy_options::skip_existing);
    server_ = std::make_unique<TTestServer>(home_.Path(), "/", renderers_);
    client_ = server_->Client();
    session_ = SignIn(*client_, user, password);
    // A fatal assertion can stand only in a function that returns void, so Start hands its results
    // over in the members and returns nothing.
    ASSERT_FALSE(session_.empty());
  }

  // Writes a variant of a sample report into the reports folder.
  void WriteReport(const std::string& sample, const std::string& name,
                   const std::function<void(TWrenReport&)>& change) {
    // The sample is read from the source tree and not from the home, so this works before Start
    // has copied anything, and the change never touches the sample itself.
    TWrenReport report;
    ASSERT_TRUE(report.ReadFile(kSourceDir + "/tests/fixtures/reports/" + sample));
    change(report);
    // Creating a folder that exists is no error, so this call and the one in Start can come in
    // either order.
    fs::create_directories(home_.Path() + "reports");
    ASSERT_TRUE(report.WriteFile(home_.Path() + "reports/" + name));
  }

  // The extra text goes into the address as it is: it begins with "&" and must already be
  // URL-encoded. The result is false when no answer came, so callers assert it before they read
  // the status or the body.
  httplib::Result Run(const std::string& name, const std::string& extra = "") {
    return client_->Get(("/?reportname=" + name + "&previewtype=print" + extra).c_str());
  }

  std::string SessionFolder() const { return SessionFolderOf(home_.Path(), session_); }
  // The session folder's file names, a run's own name written as "TempReport-RUN".
  std::set<std::string> SessionFiles() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(SessionFolder()))
      names.insert(std::regex_replace(entry.path().filename().string(),
                                      std::regex("^TempReport-[a-zA-Z1-9]{8}\\."),
                                      "TempReport-RUN."));
    // The side file of the session's lock stays; it holds nothing.
    names.erase("TempReport.xml.lock");
    return names;
  }

  // Handed to the server when Start creates it, so a test has to fill it before that call.
  std::vector<std::string> renderers_;  // allowed besides the shipped one
  // Declared before the server and the client, so it is destroyed after both of them.
  TTestHome home_;
  std::unique_ptr<TTestServer> server_;
  std::unique_ptr<httplib::Client> client_;
  // The value of the session cookie. It names the session's folder, and tests that send their own
  // Cookie header put it there.
  std::string session_;
};

// ---- Parameters page ----------------------------------------------------------

TEST_F(RunReportTest, OnlyTheUsedParametersAreAskedFor) {
  WriteReport("Customers.xml", "TwoParams.xml", [](TWrenReport& r) {
    AddParameter(r, "unused", "string");
    AddParameter(r, "since", "date");
    UseParameter(r, "since");
  });
  Start();
  // Opened in the designer, its parameters page names the report, not the
  // working copy's file.
  ASSERT_TRUE(FollowLink(*client_, "/?reportname=TwoParams.xml&reportoption=edit"));
  auto asked = PostForm(*client_, "/", {{"programbutton", "preview"}},
                        {{"Cookie", "session=" + session_ + "; editing=true"}});
  ASSERT_TRUE(asked);
  EXPECT_TRUE(Has(asked->body, "<p>Parameters for TwoParams</p>")) << asked->body.substr(0, 3000);
  // Report files keep no values; a value in the request is the field's default.
  auto res = Run("TwoParams.xml", "&Param1=01/01/2024");
  ASSERT_TRUE(res);
  const std::string& body = res->body;
  EXPECT_TRUE(Has(body, "<title>Set Parameters</title>"));
  EXPECT_TRUE(Has(body, "src=\"scw.js\""));
  EXPECT_TRUE(Has(body, "<p>Parameters for TwoParams.xml</p>"));
  EXPECT_EQ(Count(body, "<tr><td>"), 1);
  EXPECT_TRUE(Has(body,
                  "<tr><td>Enter since</td><td><input type=\"text\" name=\"Param1\" "
                  "value=\"01/01/2024\"/><a class=\"calbutton\" href=\"javascript:scwShow("
                  "document.forms[0].Param1, document.forms[0].Param1);\">&nbsp;Calendar</a>\n"
                  "<span class=\"parameterform\">dd/mm/yyyy</span></td></tr>\n"));
  EXPECT_FALSE(Has(body, "name=\"Param0\""));
  EXPECT_TRUE(Has(body,
                  "<input type=\"hidden\" name=\"previewtype\" value=\"print\"/>\n"
                  "<input type=\"hidden\" name=\"parametersloaded\" value=\"true\"/>\n"
                  "<input type=\"hidden\" name=\"reportname\" value=\"TwoParams.xml\"/>"));
  EXPECT_TRUE(Has(body, "<span> </span>"));
}

// A report with a used parameter of each kind that asks for a form, Param0 to Param4.
void AddParameterOfEachKind(TWrenReport& r) {
  // The type also serves as the parameter's name, so the prompts read "Enter date", "Enter time"
  // and so on; the error lines expected further down depend on that. The order of the list gives
  // date the number 0 and boolean the number 4.
  for (const char* type : {"date", "datetime", "time", "numeric", "boolean"}) {
    AddParameter(r, type, type);
    UseParameter(r, type);
  }
}

// A posted parameters page of Kinds.xml: values of the right form, then the changes.
std::vector<std::pair<std::string, std::string>> KindsPage(
    const std::vector<std::pair<std::string, std::string>>& changes) {
  // The defaults are all acceptable, so a test that changes one of them knows which field an error
  // comes from.
  std::vector<std::pair<std::string, std::string>> fields = {{"previewtype", "print"},
                                                             {"reportname", "Kinds.xml"},
                                                             {"parametersloaded", "true"},
                                                             {"Param0", "05/06/2024"},
                                                             {"Param1", "01/02/2024 10:00"},
                                                             {"Param2", "9:05"},
                                                             {"Param3", "12"},
                                                             {"Param4", "true"}};
  for (const auto& [name, value] : changes) {
    // Looked up anew for each change, since appending to the vector can invalidate an earlier
    // iterator. A known name gets the new value in its place and an unknown one is appended:
    // {{"Param0", " "}, {"Param5", "kept text"}} replaces the date and makes nine fields of the
    // eight.
    auto field =
        std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == name; });
    if (field == fields.end())
      fields.emplace_back(name, value);
    else
      field->second = value;
  }
  return fields;
}

TEST_F(RunReportTest, AValueOfTheWrongFormShowsThePageAgainWithTheText) {
  WriteReport("Customers.xml", "Kinds.xml", AddParameterOfEachKind);
  Start();
  struct Case {
    int index;
    const char* text;
    int error;
    const char* form;  // the form the error names
  } cases[] = {
      {0, "31/02/2024", 813, "Enter a date as dd/mm/yyyy"},
      {0, "2024-01-05", 813, "Enter a date as dd/mm/yyyy"},
      {1, "32/01/2024 10:00", 811, "Enter a date and time as dd/mm/yyyy hh:mm"},
      {2, "25:00", 812, "Enter a time as hh:mm"},
      {3, "1,5", 814, "Enter a number"},
      {4, "maybe", 815, "Choose true or false"},
  };
  const char* kTypes[] = {"date", "datetime", "time", "numeric", "boolean"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string field = "Param" + std::to_string(c.index);
    auto res = PostForm(*client_, "/", KindsPage({{field, c.text}}));
    ASSERT_TRUE(res);
    EXPECT_TRUE(Has(res->body, "<title>Set Parameters</title>"));
    EXPECT_TRUE(Has(res->body, "<span id=\"reporterror\"> Error " + std::to_string(c.error)));
    // The error names the parameter, what was typed and the form it asks for.
    EXPECT_TRUE(Has(res->body, std::string("; Enter ") + kTypes[c.index] + ": " + c.text + "; " +
                                   c.form + "</span>"))
        << res->body.substr(0, 3000);
    // The form of each typed kind stands beside its field.
    for (const char* shown : {"dd/mm/yyyy", "dd/mm/yyyy hh:mm", "hh:mm", "a number, e.g. -1234.5"})
      EXPECT_TRUE(Has(res->body, std::string("<span class=\"parameterform\">") + shown + "</span>"))
          << shown;
    if (c.index == 4) continue;  // a select keeps no typed text
    EXPECT_TRUE(Has(res->body, "name=\"" + field + "\" value=\"" + std::string(c.text) + "\"/>"));
  }
  // Values of the right form run the report.
  const std::vector<std::pair<std::string, std::string>> accepted = {
      {"Param0", "5/6/24"}, {"Param1", "01/02/2024 10:00"},
      {"Param2", "9:05"},   {"Param3", "-1.5E3"},
      {"Param4", "FALSE"},  {"Param4", "0"}};
  for (const auto& [field, text] : accepted) {
    SCOPED_TRACE(field + "=" + text);
    auto res = PostForm(*client_, "/", KindsPage({{field, text}}));
    ASSERT_TRUE(res);
    EXPECT_TRUE(Has(res->body, "<title>Orvandel</title>"));
    EXPECT_TRUE(Has(res->body, "name=\"" + field + "\" value=\"" + text + "\"/>"));
  }
}

TEST_F(RunReportTest, AnEmptyParameterWithoutAStoredValueIsAskedForAgain) {
  // The note is the sixth parameter and so Param5. As a string it has no form to fail, which lets
  // it show that a value entered elsewhere on the page survives the error.
  WriteReport("Customers.xml", "Kinds.xml", [](TWrenReport& r) {
    AddParameterOfEachKind(r);
    AddParameter(r, "note", "string");
    UseParameter(r, "note");
  });
  Start();
  struct Case {
    int index;
    // Made up of the error number, its message, the parameter's prompt and a hint at the right
    // form. The prompt is the "Enter ..." text that AddParameter set.
    const char* error;  // the error line's end
  } cases[] = {
      {0, "813 : Invalid Date format in parameter; Enter date: Enter a date as dd/mm/yyyy"},
      {1,
       "811 : Invalid DateTime format in parameter; Enter datetime: Enter a date and time as "
       "dd/mm/yyyy hh:mm"},
      {2, "812 : Invalid Time format in parameter; Enter time: Enter a time as hh:mm"},
      {3, "814 : Invalid Numeric format in parameter; Enter numeric: Enter a number"},
      {4, "815 : Invalid Boolean format in parameter; Enter boolean: Choose true or false"},
  };
  for (const Case& c : cases) {
    const std::string field = "Param" + std::to_string(c.index);
    SCOPED_TRACE(field);
    // The field holds one blank rather than nothing, so a value of blanks has to count as empty.
    // The same request brings Param5, which KindsPage appends.
    auto res = PostForm(*client_, "/", KindsPage({{field, " "}, {"Param5", "kept text"}}));
    ASSERT_TRUE(res);
    EXPECT_TRUE(Has(res->body, "<title>Set Parameters</title>")) << res->body.substr(0, 3000);
    EXPECT_TRUE(
        Has(res->body, std::string("<span id=\"reporterror\"> Error ") + c.error + "</span>"));
    // Every other entered value is still there.
    EXPECT_TRUE(Has(res->body, "name=\"Param5\" value=\"kept text\"/>"));
    // The date is checked in the rounds that did not empty it themselves, and the number below
    // likewise.
    if (c.index != 0) {
      EXPECT_TRUE(Has(res->body, "name=\"Param0\" value=\"05/06/2024\"/>"));
    }
    if (c.index != 3) {
      EXPECT_TRUE(Has(res->body, "name=\"Param3\" value=\"12\"/>"));
    }
  }
  // A text may be empty.
  auto res = PostForm(*client_, "/", KindsPage({}));
  ASSERT_TRUE(res);
  EXPECT_TRUE(Has(res->body, "<title>Orvandel</title>"));
}

// Here the value is really empty and not a blank, the report is a sample as it stands, and the
// user is not the administrator. The answer has to be the parameters page with the field's error,
// with status 200 and no error page.
TEST_F(RunReportTest, TheShippedSampleLeftEmptyAsksAgain) {
  Start("", "clerk", "clerk-pass");
  auto res = PostForm(*client_, "/",
                      {{"previewtype", "print"},
                       {"reportname", "OrderLines.xml"},
                       {"parametersloaded", "true"},
                       {"Param0", ""}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_TRUE(Has(res->body, "<title>Set Parameters</title>")) << res->body.substr(0, 3000);
  EXPECT_TRUE(Has(res->body,
                  "<span id=\"reporterror\"> Error 814 : Invalid Numeric format in parameter; "
                  "Smallest quantity to show: Enter a number</span>"));
  EXPECT_FALSE(Has(res->body, "Server Error"));
}

TEST_F(RunReportTest, BooleanAndPickListInputs) {
  WriteReport("Customers.xml", "Lists.xml", [](TWrenReport& r) {
    AddParameter(r, "active", "boolean");
    UseParameter(r, "active");
    // The lookup names a table and a column; the values of that column become the entries of the
    // field's select list.
    AddParameter(r, "country", "string", "customers.country");
    UseParameter(r, "country");
  });
  Start();
  auto res = Run("Lists.xml", "&Param0=true");
  ASSERT_TRUE(res);
  EXPECT_TRUE(Has(res->body,
                  "<select name=\"Param0\">\n<option value=\"\" >"
                  "</option>\n<option value=\"true\" selected=\"selected\">true"
                  "</option>\n<option value=\"false\" >false</option>\n</select>\n"));
  // The countries of the customers, each once.
  const std::string select = Between(res->body, "<select name=\"Param1\">", "</select>");
  // Counts the entries and collects them in a set at the same time: insert reports false for a
  // value that is already there, so a repeated country is named in the failure. A preselected
  // entry would start with "<option selected" and be missed by this search, which is why the test
  // also checks that there is none.
  std::set<std::string> seen;
  int count = 0;
  for (size_t at = select.find("<option>"); at != std::string::npos;
       at = select.find("<option>", at + 1)) {
    const std::string entry = Between(select.substr(at), "<option>", "</option>\n");
    ++count;
    EXPECT_TRUE(seen.insert(entry).second) << "twice: " << entry;
  }
  EXPECT_EQ(count, 18);
  EXPECT_TRUE(seen.count("United Kingdom"));
  EXPECT_EQ(Count(select, "<option selected"), 0);

  // After an error in another field the chosen entry is still the chosen one.
  auto again = PostForm(*client_, "/",
                        {{"previewtype", "print"},
                         {"reportname", "Lists.xml"},
                         {"parametersloaded", "true"},
                         {"Param0", "maybe"},
                         {"Param1", "Germany"}});
  ASSERT_TRUE(again);
  EXPECT_TRUE(Has(again->body, "Error 815"));
  const std::string chosen = Between(again->body, "<select name=\"Param1\">", "</select>");
  EXPECT_TRUE(Has(chosen, "\n<option selected=\"selected\">Germany</option>\n"));
  EXPECT_EQ(Count(chosen, "<option selected"), 1);
}

// ---- Failures before the run --------------------------------------------------

// A report that fails before anything is previewed: the Server Error page with
// the code, its message and the detail, and a Back button that leads to the list.
struct TFailedRunCase {
  const char* name;
  // Applied to the Customers sample before the server starts; what it changes is the cause of the
  // failure, together with the settings of the case if it has any.
  std::function<void(TWrenReport&)> change;
  const char* user;
  const char* password;
  const char* message;
  const char* detail;
  // Compared with the whole answer. The cases that use it look for "Customer List", the title of
  // the sample report.
  const char* absent;         // text of the report that must not have been read; empty for none
  const char* settings = "";  // more [Settings] lines
};

const TFailedRunCase kFailedRuns[] = {
    // orv_dict.reversed has no rows.
    {"EmptyPickList",
     [](TWrenReport& r) {
       r.database = "orv_dict";
       r.tables.Clear();
       r.tables.Add().tablename = "items";
       r.SortField = "items.code";
       // The report now works on another database, so its table, its sort field and the data
       // fields in each section go first; a leftover customers field would fail for a different
       // reason. The new field must be added after this loop, or it would be cleared too.
       for (TWRReportSection* s : r.AllSections()) s->datafields.Clear();
       TWRDataField& f = r.body.datafields.Add();
       f.table = "items";
       f.name = "code";
       AddParameter(r, "pick", "string", "reversed.id");
       UseParameter(r, "pick");
     },
     kRootUser, kRootPassword, "803 - Parameter list empty", "reversed.id", ""},
    // A report the user may not run: nothing of it is read on the way.
    {"NotRunnable",
     [](TWrenReport& r) {
       // The clerk is not the author and the report is not published, which together deny the run.
       // The answer may name the file but not show the report's title.
       r.published = false;
       r.author = "root";
     },
     "clerk", "clerk-pass", "912 - Could not open report file", "Failing.xml", "Customer List"},
    {"UnknownField",
     [](TWrenReport& r) {
       // The rest of the sample stays intact, so the error can come only from this one field,
       // which the detail names as table and field.
       TWRDataField& f = r.body.datafields.Add();
       f.table = "customers";
       f.name = "nosuchfield";
     },
     kRootUser, kRootPassword, "601 - Fields/tables not found", "customers.nosuchfield", ""},
    // A crafted file: a chain of 50,000 linked tables is refused as it is read.
    {"FiftyThousandTables",
     [](TWrenReport& r) {
       // The loop adds 49,999 tables to the sample's one, which makes the 50,000 of the message.
       // Each round writes the link through previous before the list grows and then points
       // previous at the new table, so no pointer from before an Add is used after it.
       TWRTable* previous = r.tables.ItemAt(0);
       for (int i = 1; i < 50000; ++i) {
         previous->links.Add("t" + std::to_string(i), "id", "join", "id");
         previous = &r.tables.Add();
         previous->tablename = "t" + std::to_string(i);
       }
     },
     kRootUser, kRootPassword, "820 - Too many tables or links in report",
     "50000 tables, at most 1000", "Customer List"},
    // Each record's formula gives a text of 1 MB, which a value may hold; the
    // page stops at the limit set for it. Shown page by page, it is held to
    // the run's end (its head names its page count), so the limit is its.
    {"PageBeyondTheLimit",
     [](TWrenReport& r) {
       r.split = true;
       // With 36 customers the full page would hold some 36 million characters, so the limit of
       // 3,000,000 bytes that this case sets is passed within the first few records.
       TFormulaMasterItem& wide = r.formulas.Add();
       wide.formulaname = "wide";
       wide.formulatext = "space(1000000)";
       TWRFormulaField& item = r.body.formulafields.Add();
       item.name = "wide";
       item.xpos = "0";
       item.ypos = "0";
     },
     kRootUser, kRootPassword, "821 - Report page too large",
     "the page passed 3000000 bytes (setting MaxPageBytes)", "", "MaxPageBytes=3000000\r\n"},
};

// GoogleTest finds this function through the type's namespace and prints the case's name when a
// test fails; without it the struct would be shown as raw bytes.
void PrintTo(const TFailedRunCase& c, std::ostream* os) { *os << c.name; }

// RunReportTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface, which adds no second Test base as TestWithParam would.
class FailedRunTest : public RunReportTest, public ::testing::WithParamInterface<TFailedRunCase> {};

TEST_P(FailedRunTest, ShowsTheServerErrorPageWithBack) {
  const TFailedRunCase& c = GetParam();
  // Each case is written under this one name, which is why the refused report's detail is
  // "Failing.xml".
  WriteReport("Customers.xml", "Failing.xml", c.change);
  Start(c.settings, c.user, c.password);
  auto res = Run("Failing.xml");
  ASSERT_TRUE(res);
  EXPECT_TRUE(Has(res->body, "<title>Server Error</title>"));
  EXPECT_TRUE(Has(res->body, std::string("<b>Server Error</b><br/>\n") + c.message))
      << res->body.substr(0, 2000);
  EXPECT_TRUE(Has(res->body, c.detail));
  EXPECT_TRUE(Has(res->body, "<input type=\"submit\" name=\"cancelpreview\" value=\"Back\"/>"));
  // An empty text is found in any page, so without this condition the check would fail for the
  // cases that have nothing to exclude.
  if (*c.absent != '\0') {
    EXPECT_FALSE(Has(res->body, c.absent));
  }
  auto back = PostForm(*client_, "/", {{"cancelpreview", "Back"}});
  ASSERT_TRUE(back);
  EXPECT_TRUE(Has(back->body, "<title>Report Master List</title>"));
}

// The case's name becomes part of the test's name, where GoogleTest accepts only letters, digits
// and underscores and wants each name once. A new entry in kFailedRuns has to keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, FailedRunTest, ::testing::ValuesIn(kFailedRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The preview page ----------------------------------------------------------

TEST_F(RunReportTest, AReportRunFromTheList) {
  Start();
  auto res = Run("Customers.xml");
  ASSERT_TRUE(res);
  const std::string& body = res->body;
  ASSERT_TRUE(Has(body, "<title>Orvandel</title>")) << body.substr(0, 2000);
  EXPECT_TRUE(Has(body, "Alice Thornton"));
  // The text before the number is matched in full, so this also checks the toolbar's markup and
  // the count of 36 records. A difference anywhere in it leaves seconds empty, and the assertion
  // below stops the test.
  const std::string seconds =
      Between(body,
              "<div id=\"reportbuttons\">\n<b>Customers.xml</b>&nbsp;( <div "
              "id=\"reportstatus\">36 records in ",
              " seconds</div> )&nbsp;\n");
  // Three decimals at most, in the shortest form.
  ASSERT_FALSE(seconds.empty());
  EXPECT_EQ(seconds.find_first_not_of("0123456789."), std::string::npos) << seconds;
  const size_t point = seconds.find('.');
  // The point and at most three digits make up to four characters: "0.125" has 5 - 1 = 4 and
  // passes, "0.1254" has 5 and fails. "0.50" fails for its closing zero, and a whole number such
  // as "1" needs no point.
  EXPECT_TRUE(point == std::string::npos || (seconds.size() - point <= 4 && seconds.back() != '0'))
      << seconds;
  EXPECT_TRUE(
      Has(body, "<input type=\"submit\" name=\"cancelpreview\" value=\"Close\"/>\n</div>\n"));
  EXPECT_TRUE(Has(body, "<input type=\"hidden\" name=\"reportname\" value=\"Customers.xml\"/>\n"));
  EXPECT_TRUE(Has(body, "<style type=\"text/css\">\n"));
  // Not split: every page at once, with the button that splits them.
  EXPECT_FALSE(Has(body, "preview.js"));
  EXPECT_TRUE(Has(body, "<input type=\"submit\" name=\"pagereport\" value=\"Show Pages\"/>\n"));
}

TEST_F(RunReportTest, ParameterValuesReachTheReportAndTravelWithThePreview) {
  WriteReport("Customers.xml", "Entered.xml", [](TWrenReport& r) {
    AddParameter(r, "unused", "string");
    AddParameter(r, "since", "date");
    UseParameter(r, "since");
  });
  Start();
  auto res = PostForm(*client_, "/",
                      {{"previewtype", "print"},
                       {"reportname", "Entered.xml"},
                       {"parametersloaded", "true"},
                       {"Param1", "05/06/2024"}});
  ASSERT_TRUE(res);
  ASSERT_TRUE(Has(res->body, "<title>Orvandel</title>")) << res->body.substr(0, 2000);
  // The end tag makes this match the value as text of the report; the hidden field holds the same
  // date inside an attribute and would not count.
  EXPECT_TRUE(Has(res->body, ">05/06/2024</span>"));
  // Every parameter travels, the unused one with the value it has: none.
  EXPECT_TRUE(Has(res->body,
                  "<input type=\"hidden\" name=\"parametersloaded\" value=\"true\"/>\n"
                  "<input type=\"hidden\" name=\"Param0\" value=\"\"/>\n"
                  "<input type=\"hidden\" name=\"Param1\" value=\"05/06/2024\"/>\n"));
  // Show Pages runs again with the same values instead of asking for them.
  auto again = PostForm(*client_, "/",
                        {{"pagereport", "Show Pages"},
                         {"reportname", "Entered.xml"},
                         {"parametersloaded", "true"},
                         {"Param0", ""},
                         {"Param1", "05/06/2024"}});
  ASSERT_TRUE(again);
  EXPECT_TRUE(Has(again->body, "<title>Orvandel</title>"));
  EXPECT_TRUE(Has(again->body, ">05/06/2024</span>"));
}

TEST_F(RunReportTest, TheWorkingCopyIsPreviewedFromTheDesigner) {
  WriteReport("Customers.xml", "SplitCopy.xml", [](TWrenReport& r) { r.split = true; });
  Start();
  auto edit = FollowLink(*client_, "/?reportname=SplitCopy.xml&reportoption=edit");
  ASSERT_TRUE(edit);
  ASSERT_TRUE(fs::is_regular_file(SessionFolder() + "TempReport.xml"));
  httplib::Headers editing{{"Cookie", "session=" + session_ + "; editing=true"}};

  auto preview = PostForm(*client_, "/", {{"programbutton", "preview"}}, editing);
  ASSERT_TRUE(preview);
  ASSERT_TRUE(Has(preview->body, "<title>Orvandel</title>")) << preview->body.substr(0, 2000);
  // Named as the report it was opened from, not as the working copy's file.
  EXPECT_TRUE(Has(preview->body, "<b>SplitCopy</b>"));
  EXPECT_FALSE(Has(preview->body, "<b>TempReport.xml</b>"));
  EXPECT_TRUE(
      Has(preview->body, "<input type=\"submit\" name=\"canceltemppreview\" value=\"Close\"/>"));
  EXPECT_TRUE(
      Has(preview->body, "<input type=\"hidden\" name=\"reportname\" value=\"TempReport.xml\"/>"));
  EXPECT_TRUE(Has(preview->body, "name=\"singlepage\" value=\"Show All\""));

  // Show All from that page runs the working copy again.
  auto all = PostForm(*client_, "/", {{"singlepage", "Show All"}, {"reportname", "TempReport.xml"}},
                      editing);
  ASSERT_TRUE(all);
  EXPECT_TRUE(Has(all->body, "<b>SplitCopy</b>"));
  EXPECT_TRUE(Has(all->body, "name=\"pagereport\" value=\"Show Pages\""));

  // A working copy that cannot run goes on to the designer with the error.
  TWrenReport broken;
  ASSERT_TRUE(broken.ReadFile(SessionFolder() + "TempReport.xml"));
  TWRDataField& f = broken.body.datafields.Add();
  f.table = "customers";
  f.name = "nosuchfield";
  ASSERT_TRUE(broken.WriteFile(SessionFolder() + "TempReport.xml"));
  auto failed = PostForm(*client_, "/", {{"programbutton", "preview"}}, editing);
  ASSERT_TRUE(failed);
  EXPECT_FALSE(Has(failed->body, "<title>Orvandel</title>"));
  EXPECT_FALSE(Has(failed->body, "<title>Server Error</title>"));
}

TEST_F(RunReportTest, HideButtonsLeavesTheToolbarOutButKeepsTheFields) {
  Start();
  auto res = Run("Customers.xml", "&hidebuttons=1");
  ASSERT_TRUE(res);
  ASSERT_TRUE(Has(res->body, "<title>Orvandel</title>"));
  // The closing quote and bracket belong to the searched text, so the name alone, for instance in
  // a style rule, does not count as a toolbar.
  EXPECT_FALSE(Has(res->body, "reportbuttons\">"));
  EXPECT_FALSE(Has(res->body, "value=\"Close\""));
  EXPECT_TRUE(
      Has(res->body, "<input type=\"hidden\" name=\"reportname\" value=\"Customers.xml\"/>"));
}

TEST_F(RunReportTest, AOnePageReportHasNeitherCounterNorModeButton) {
  WriteReport("Customers.xml", "OnePage.xml", [](TWrenReport& r) {
    // Split is on, so the missing counter and buttons follow from the number of pages and not from
    // the mode. The small body height lets all 36 records fit on one page.
    r.split = true;
    r.body.height = "2";
  });
  Start();
  auto res = Run("OnePage.xml");
  ASSERT_TRUE(res);
  ASSERT_TRUE(Has(res->body, "<title>Orvandel</title>"));
  EXPECT_TRUE(Has(res->body, "id=\"reportstatus\">36 records in "));
  EXPECT_FALSE(Has(res->body, "pagenumberedit"));
  EXPECT_FALSE(Has(res->body, "name=\"singlepage\""));
  EXPECT_FALSE(Has(res->body, "name=\"pagereport\""));
  EXPECT_FALSE(Has(res->body, "initPageCounter"));
}

TEST_F(RunReportTest, SplitModeSwitchesBetweenShowAllAndShowPages) {
  WriteReport("Customers.xml", "Split.xml", [](TWrenReport& r) { r.split = true; });
  Start();
  auto first = Run("Split.xml");
  ASSERT_TRUE(first);
  ASSERT_TRUE(Has(first->body, "<title>Orvandel</title>"));
  // The number of pages is read from the script call once and then expected in the counter's text
  // and in the link to the last page, so the three have to agree whatever the number is.
  const std::string pages = Between(first->body, "initPageCounter('", "');");
  ASSERT_FALSE(pages.empty());
  EXPECT_GE(std::atoi(pages.c_str()), 2);
  EXPECT_TRUE(Has(first->body, "<body onload=\"initPageCounter('" + pages + "');\">"));
  EXPECT_TRUE(Has(first->body, "src=\"preview.js\""));
  EXPECT_TRUE(Has(first->body,
                  "Page <input type=\"text\" name=\"pagenumber\" id=\"pagenumberedit\" "
                  "value=\"1\" size=\"3\" maxlength=\"3\" onkeypress=\"return "
                  "onReturn(event)\" /> of " +
                      pages));
  EXPECT_TRUE(Has(first->body, "href=\"javascript:setpage(" + pages + ")\" title=\"Last Page\""));
  EXPECT_TRUE(Has(first->body, "<input type=\"submit\" name=\"singlepage\" value=\"Show All\"/>"));
  EXPECT_TRUE(Has(first->body, "id=\"page2\""));

  struct Step {
    const char* button;
    const char* value;
    bool counter;
  } steps[] = {{"singlepage", "Show All", false}, {"pagereport", "Show Pages", true}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.button);
    auto res = PostForm(*client_, "/", {{s.button, s.value}, {"reportname", "Split.xml"}});
    ASSERT_TRUE(res);
    ASSERT_TRUE(Has(res->body, "<title>Orvandel</title>"));
    // The counter and Show All belong to the paged view and Show Pages to the unpaged one, so a
    // single flag decides all three checks. The second step starts from the unpaged view and shows
    // that the way back works.
    EXPECT_EQ(Has(res->body, "pagenumberedit"), s.counter);
    EXPECT_EQ(Has(res->body, "name=\"singlepage\" value=\"Show All\""), s.counter);
    EXPECT_EQ(Has(res->body, "name=\"pagereport\" value=\"Show Pages\""), !s.counter);
  }
}

// ---- The page as the run makes it ---------------------------------------------

// A formula item of text wide characters in every record.
void AddWideFormula(TWrenReport& r, int wide) {
  TFormulaMasterItem& formula = r.formulas.Add();
  formula.formulaname = "wide";
  formula.formulatext = "space(" + std::to_string(wide) + ")";
  TWRFormulaField& item = r.body.formulafields.Add();
  item.name = "wide";
  item.xpos = "0";
  item.ypos = "0";
}

TEST_F(RunReportTest, ThePageGoesOutAsItIsMadeAndOnlyWhatIsHeldCountsAgainstTheLimit) {
  // 36 records of 1 MB each: far beyond the limit, which binds only what
  // must wait for the run's end.
  WriteReport("Customers.xml", "Wide.xml", [](TWrenReport& r) { AddWideFormula(r, 1000000); });
  Start("MaxPageBytes=3000000\r\n");
  auto res = Run("Wide.xml");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Transfer-Encoding"), "chunked");
  const std::string& body = res->body;
  EXPECT_GT(body.size(), size_t{36000000});
  EXPECT_TRUE(Has(body, "Alice Thornton"));
  EXPECT_TRUE(Has(body, "id=\"reportstatus\">36 records in "));
  // The toolbar, whose counts come last, stands after the report's pages.
  const size_t toolbar = body.find("<div id=\"reportbuttons\">");
  ASSERT_NE(toolbar, std::string::npos);
  EXPECT_GT(toolbar, body.rfind("<span class=\"bodyformula"));
  EXPECT_TRUE(body.ends_with("</form></body>\n</html>") || body.ends_with("</html>"))
      << body.substr(body.size() - 100);
  EXPECT_FALSE(Has(body, "Server Error"));
}

TEST_F(RunReportTest, APageStillComingHoldsUpNoOtherRequestOfItsSession) {
  // Rows that come a few at a time, for minutes (orv_runs.widerows).
  WriteReport("Customers.xml", "Wide.xml", [](TWrenReport& r) {
    r.database = "orv_runs";
    r.tables.Clear();
    r.tables.Add().tablename = "widerows";
    r.SortField.clear();
    r.body.datafields.Clear();
    for (const char* field : {"n", "wide", "pause"}) {
      TWRDataField& item = r.body.datafields.Add();
      item.table = "widerows";
      item.name = field;
      item.xpos = "0";
      item.ypos = "0";
    }
  });
  Start();
  // The session's turn is taken in its folder.
  fs::create_directories(SessionFolder());
  std::atomic<bool> firstRows{false}, leave{false};
  std::thread run([&] {
    auto reader = server_->Client();
    reader->set_default_headers({{"Cookie", "session=" + session_}});
    (void)reader->Get("/?reportname=Wide.xml&previewtype=print", [&](const char*, size_t) {
      firstRows = true;
      // Held open, as a browser showing the page is.
      while (!leave) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return false;
    });
  });
  for (int i = 0; i < 500 && !firstRows; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(firstRows);
  // The report list of the same session, while the page is still coming.
  auto other = server_->Client();
  other->set_read_timeout(5, 0);
  other->set_default_headers({{"Cookie", "session=" + session_}});
  auto list = other->Get("/");
  leave = true;
  run.join();
  ASSERT_TRUE(list);
  EXPECT_TRUE(Has(list->body, "<title>Report Master List</title>"));
}

TEST_F(RunReportTest, ARunThatFailsAfterPartOfThePageWentOutEndsThePageWithTheError) {
  // The 30th of February does not exist: customer 30's record fails the run
  // after the records before it were sent.
  WriteReport("Customers.xml", "Late.xml", [](TWrenReport& r) {
    TFormulaMasterItem& formula = r.formulas.Add();
    formula.formulaname = "day";
    formula.formulatext = "todate(2024, 2, {customers.customer_id})";
    TWRFormulaField& item = r.body.formulafields.Add();
    item.name = "day";
    item.xpos = "500";
    item.ypos = "0";
  });
  Start();
  auto res = Run("Late.xml");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  const std::string& body = res->body;
  ASSERT_TRUE(Has(body, "<title>Orvandel</title>")) << body.substr(0, 500);
  EXPECT_TRUE(Has(body, "Alice Thornton"));  // the first record went out
  // Visible, after the records that came, and the page is whole.
  const size_t error = body.find("<div class=\"runfailed\"><span id=\"reporterror\"> Error 226 ");
  ASSERT_NE(error, std::string::npos) << body.substr(body.size() - 600);
  EXPECT_GT(error, body.rfind("<div class=\"groupbody\">"));
  EXPECT_TRUE(Has(body.substr(error), "{day}"));
  EXPECT_TRUE(
      Has(body.substr(error), "<input type=\"submit\" name=\"cancelpreview\" value=\"Close\"/>"));
  EXPECT_FALSE(Has(body, "id=\"reportstatus\""));
  EXPECT_EQ(Count(body, "<div"), Count(body, "</div>"));
  EXPECT_TRUE(Has(body.substr(error), "</form>"));
  EXPECT_TRUE(body.ends_with("</html>")) << body.substr(body.size() - 100);
}

// ---- PDF ----------------------------------------------------------------------

// A Customers report as PDF: a page header with a label and "Page N of M".
void MakePdfReport(TWrenReport& r) {
  r.output = TOutputFormat::kPdf;
  r.showpageheader = true;
  r.pageheader.height = "10";
  TWRLabelField& label = r.pageheader.labelfields.Add();
  label.usertext = "Shop customers";
  label.xpos = "0";
  label.ypos = "0";
  label.width = "200";
  label.height = "18";
  TWRSpecialField& pages = r.pageheader.specialfields.Add();
  pages.type = "pageof";
  pages.xpos = "450";
  pages.ypos = "0";
  pages.width = "150";
  pages.height = "18";
}

TEST_F(RunReportTest, APdfReportIsAnsweredAsADownload) {
  if (!WeasyPrintInstalled()) GTEST_SKIP() << "WeasyPrint is not installed";
  WriteReport("Customers.xml", "CustomersPdf.xml", MakePdfReport);
  Start("PrincePath=" + kAdapter + "\r\n");
  auto res = Run("CustomersPdf.xml");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->get_header_value("Content-Type"), "application/pdf") << res->body.substr(0, 2000);
  // Shown in the browser under the report's name, titled with the report's title.
  EXPECT_EQ(res->get_header_value("Content-Disposition"), "inline; filename=\"CustomersPdf.pdf\"");
  EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(res->get_header_value("Pragma"), "no-cache");
  ASSERT_EQ(res->body.compare(0, 5, "%PDF-"), 0);

  const std::string pdf = home_.Path() + "downloaded.pdf";
  std::ofstream(pdf, std::ios::binary) << res->body;
  EXPECT_EQ(PdfInfo(pdf, "Title"), "Customers");
  const std::vector<std::string> pages = PdfPages(pdf);
  ASSERT_GE(pages.size(), 2u);
  const std::string total = std::to_string(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    EXPECT_TRUE(Has(pages[i], "Shop customers"));
    EXPECT_TRUE(Has(pages[i], "Page " + std::to_string(i + 1) + " of " + total));
  }
  EXPECT_TRUE(Has(pages[0], "Alice Thornton"));
  EXPECT_TRUE(Has(pages[1], "Page 2 of " + total));

  // The session folder keeps the log; the run's input and its PDF, once
  // sent, are gone.
  EXPECT_EQ(SessionFiles(), (std::set<std::string>{"owner", "tempreport.log"}));
  EXPECT_EQ(fs::status(SessionFolder()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(RunReportTest, TwoSimultaneousPdfRunsOfOneSessionEachGetTheirOwnPdf) {
  // A renderer that takes its time and "renders" the report's HTML as it is.
  const std::string renderer = home_.Path() + "slow-renderer";
  // The script copies its first argument, the HTML, to its fifth, the place of the PDF, so the
  // tests can search the result as text. The pause makes the two runs overlap, and files shared
  // between them would then get mixed up.
  WriteExecutable(renderer, "#!/bin/sh\nsleep 0.3\ncp \"$1\" \"$5\"\n");
  renderers_ = {renderer};
  WriteReport("Customers.xml", "First.xml", [](TWrenReport& r) {
    MakePdfReport(r);
    r.pageheader.labelfields.ItemAt(0)->usertext = "This is the first report";
  });
  WriteReport("Customers.xml", "Second.xml", [](TWrenReport& r) {
    MakePdfReport(r);
    r.pageheader.labelfields.ItemAt(0)->usertext = "This is the second report";
  });
  Start("PrincePath=" + renderer + "\r\n");
  // Whether two runs get in each other's way depends on timing, so the pair is started three
  // times.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string bodies[2], types[2], caches[2];
    std::thread runs[2];
    for (int i = 0; i < 2; ++i)
      runs[i] = std::thread([&, i] {
        // Each thread has a client of its own but sends the same session cookie, so both runs work
        // in one session folder. The index i is captured by value because the loop goes on
        // changing it, and each thread writes only its own array elements, which are read after
        // join and need no lock.
        auto res = server_->Client()->Get(i == 0 ? "/?reportname=First.xml&previewtype=print"
                                                 : "/?reportname=Second.xml&previewtype=print",
                                          {{"Cookie", "session=" + session_}});
        // Without an answer the strings stay empty and the content type check after the join
        // reports it.
        if (!res) return;
        bodies[i] = res->body;
        types[i] = res->get_header_value("Content-Type");
        caches[i] = res->get_header_value("Cache-Control") + "; " + res->get_header_value("Pragma");
      });
    for (std::thread& t : runs) t.join();
    const std::string& first = bodies[0];
    const std::string& second = bodies[1];
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(types[i], "application/pdf");
      EXPECT_EQ(caches[i], "no-store; no-cache");  // a download is not kept either
    }
    EXPECT_TRUE(Has(first, "This is the first report"));
    EXPECT_FALSE(Has(first, "This is the second report"));
    EXPECT_TRUE(Has(second, "This is the second report"));
    EXPECT_FALSE(Has(second, "This is the first report"));
  }
  // Six runs leave the same two files as a single one. SessionFiles gives each run's files a
  // common name, so a leftover of any of them would appear here.
  EXPECT_EQ(SessionFiles(), (std::set<std::string>{"owner", "tempreport.log"}));
}

// The number of pictures in a PDF (pdfimages -list); -1 when it cannot be read.
int PdfPictureCount(const std::string& pdf) {
  const std::string out = pdf + ".images";
  const std::string command = "pdfimages -list '" + pdf + "' > '" + out + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return -1;
  std::stringstream all(ReadFile(out));
  fs::remove(out);
  int lines = 0;
  for (std::string line; std::getline(all, line);) ++lines;
  return lines - 2;  // below the two heading lines, a line a picture
}

// A PDF asked for at run time (the list's and the preview's PDF) is the
// document the report makes when PDF is its own output: every page of a
// report previewed a page at a time, and its charts as pictures.
TEST_F(RunReportTest, APdfAskedForAtRunTimeIsTheReportsOwnPdf) {
  if (!WeasyPrintInstalled()) GTEST_SKIP() << "WeasyPrint is not installed";
  for (const char* sample : {"OrderRegister", "StockChart"}) {
    for (const int output : {0, 1}) {
      WriteReport(std::string(sample) + ".xml",
                  std::string(sample) + (output ? "Own" : "Asked") + ".xml", [&](TWrenReport& r) {
                    r.split = true;
                    r.output = output ? TOutputFormat::kPdf : TOutputFormat::kHtml;
                  });
    }
  }
  Start("PrincePath=" + kAdapter + "\r\n");
  auto pdfOf = [&](const std::string& name, const std::string& extra) {
    auto res = Run(name, extra);
    EXPECT_TRUE(res);
    if (!res) return std::string();
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/pdf") << res->body.substr(0, 500);
    const std::string pdf = home_.Path() + name + ".pdf";
    std::ofstream(pdf, std::ios::binary) << res->body;
    return pdf;
  };
  for (const char* sample : {"OrderRegister", "StockChart"}) {
    SCOPED_TRACE(sample);
    const std::string asked = pdfOf(std::string(sample) + "Asked.xml", "&outputformat=pdf");
    const std::string own = pdfOf(std::string(sample) + "Own.xml", "");
    EXPECT_EQ(PdfPages(asked), PdfPages(own));
    EXPECT_EQ(PdfPictureCount(asked), PdfPictureCount(own));
    const bool paged = std::string(sample) == "OrderRegister";
    EXPECT_GE(paged ? PdfPages(asked).size() : PdfPictureCount(asked), paged ? 3 : 1);
  }
}

// The order register's pages: the body starts right under the page header on
// every page, the first too, so every page holds as many records.
TEST_F(RunReportTest, EveryPdfPageStartsRightUnderTheHeader) {
  if (!WeasyPrintInstalled()) GTEST_SKIP() << "WeasyPrint is not installed";
  Start("PrincePath=" + kAdapter + "\r\n");
  auto res = Run("OrderRegisterPdf.xml");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->get_header_value("Content-Type"), "application/pdf") << res->body.substr(0, 2000);
  const std::string pdf = home_.Path() + "register.pdf";
  std::ofstream(pdf, std::ios::binary) << res->body;
  EXPECT_EQ(PdfInfo(pdf, "Title"), "OrderRegisterPdf");

  const std::vector<std::vector<TPdfWord>> pages = PdfWords(pdf);
  ASSERT_GE(pages.size(), 3u);
  const std::regex orderId("1[0-9]{3}");
  std::vector<int> records;
  std::vector<double> gaps;
  for (const std::vector<TPdfWord>& words : pages) {
    double headerBottom = -1, firstRecordTop = -1;
    int count = 0;
    for (const TPdfWord& word : words) {
      if (word.text == "Total") headerBottom = word.yMax;  // the header's column heading
      if (std::regex_match(word.text, orderId) && word.xMin < 60) {
        if (count++ == 0) firstRecordTop = word.yMin;
      }
    }
    ASSERT_GE(headerBottom, 0);
    ASSERT_GE(firstRecordTop, 0);
    records.push_back(count);
    gaps.push_back(firstRecordTop - headerBottom);
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    EXPECT_GT(gaps[i], 0) << "the first record is under the heading, not over it";
    EXPECT_LT(gaps[i], 12) << "and right under it";
    EXPECT_NEAR(gaps[i], gaps[1], 0.5);
    if (i + 1 < pages.size()) {
      EXPECT_EQ(records[i], records[0]);
    }
  }
  // 360 orders, 27 on every page (the printable 243 mm less the page header
  // and footer), the rest on the last.
  EXPECT_EQ(records[0], 27);
  EXPECT_EQ(records.back(), 360 - 27 * static_cast<int>(pages.size() - 1));
}

TEST_F(RunReportTest, WithoutARendererAPdfReportIsPreviewedAsHtml) {
  WriteReport("Customers.xml", "CustomersPdf.xml", MakePdfReport);
  // A renderer path that leads nowhere is no error: the report falls back to the HTML preview. The
  // next test has a file at the path and must fail instead.
  Start("PrincePath=" + home_.Path() + "no-such-renderer\r\n");
  auto res = Run("CustomersPdf.xml");
  ASSERT_TRUE(res);
  EXPECT_TRUE(Has(res->get_header_value("Content-Type"), "text/html"));
  EXPECT_TRUE(Has(res->body, "<title>Orvandel</title>"));
  EXPECT_TRUE(Has(res->body, "Alice Thornton"));
}

TEST_F(RunReportTest, ARendererThatCannotStartLeavesItsInputAndFails) {
  WriteReport("Customers.xml", "CustomersPdf.xml", MakePdfReport);
  // There, but not a program.
  home_.WriteFile("renderer.txt", "not a program\n");
  // The file is put on the list of allowed renderers, so the run gets as far as trying to start it
  // and fails there.
  renderers_ = {home_.Path() + "renderer.txt"};
  Start("PrincePath=" + home_.Path() + "renderer.txt\r\n");
  auto res = Run("CustomersPdf.xml");
  ASSERT_TRUE(res);
  EXPECT_TRUE(Has(res->body, "<title>Server Error</title>")) << res->body.substr(0, 2000);
  EXPECT_TRUE(Has(res->body, "900 - Unknown Application Error"));
  EXPECT_TRUE(Has(res->body, "Cannot start the PDF renderer renderer.txt"));
  // The error page names files, never where the server keeps them.
  EXPECT_FALSE(Has(res->body, home_.Path()));
  // The HTML and CSS made for the renderer stay behind after this failure, and there is no
  // tempreport.log, as the renderer never ran.
  EXPECT_EQ(SessionFiles(),
            (std::set<std::string>{"owner", "TempReport-RUN.HTML", "TempReport-RUN.CSS"}));
}

// A plain TEST without the fixture: preparing a home folder needs neither the test database nor a
// server.
TEST(RendererSetUpTest, ANewHomeUsesTheAdapterWhenWeasyPrintIsInstalled) {
  if (!WeasyPrintInstalled()) GTEST_SKIP() << "WeasyPrint is not installed";
  std::string error;
  TTestHome fresh;
  ASSERT_TRUE(PrepareHomeFolder(fresh.Path(), SourceWww(), error)) << error;
  // The path is normalised before the comparison, because a source folder given with parts such as
  // ".." would otherwise differ in spelling from the one written to the file.
  EXPECT_TRUE(Has(fresh.ReadFile("settings.ini"),
                  "[Settings]\r\nPrincePath=" + fs::path(kAdapter).lexically_normal().string()));

  // A path the administrator chose, even none, stays.
  TTestHome chosen;
  chosen.WriteSettings("[Settings]\r\nPrincePath=\r\n");
  ASSERT_TRUE(PrepareHomeFolder(chosen.Path(), SourceWww(), error)) << error;
  // The whole file is compared, so an empty PrincePath counts as a choice and nothing else may be
  // added to the settings either.
  EXPECT_EQ(chosen.ReadFile("settings.ini"), "[Settings]\r\nPrincePath=\r\n");
}

}  // namespace
