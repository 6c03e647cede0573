// "orvandel run": the command line read into a request, the password's
// sources and the password file's checks; and the real program run as a
// scheduler runs it, over the test database: a good run per format, the
// report errors with their exit status, a wrong command line, and a run
// stopped by a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "base/FileNames.h"
#include "base/Settings.h"
#include "db/DBAccess.h"
#include "db/TableStore.h"
#include "model/WrenReport.h"
#include "run/RunService.h"
#include "tests/db/TestDatabase.h"
#include "tests/engine/XlsxReader.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/WorldTexts.h"
#include "web/CommandLineRun.h"

// Calls the argument parser and the password reader directly for the first tests, and for the
// others mostly spawns the built program as a child process. The program tests share a fixture
// that lays out a home folder with settings, copied sample reports and an empty work folder.
// Starting a run redirects its streams into files of that home, and waiting for it turns the exit
// into a number and reads those files back. Checks then compare the status, the streams, the names
// left in the work folder and the log. Two tests also call the run service in this process, to
// compare its outputs with the program's.
extern char** environ;

namespace fs = std::filesystem;

namespace orv {
namespace {

// The build hands both folders in as macros: sample reports and the render tool are taken from the
// source tree, the program from the build tree.
const std::string kSourceDir = ORVANDEL_SOURCE_DIR;
const std::string kProgram = std::string(ORVANDEL_BINARY_DIR) + "/orvandel";

// A plain byte search that minds upper and lower case. An empty part is found in any text, so an
// expected text must not be empty if the check is to prove anything.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ---- The command line ----------------------------------------------------------

TEST(RunArgumentsTest, AFullCommandLine) {
  TRunRequest request;
  // Starts as true so that the check for false below shows the parser writes the flag itself and
  // does not leave what the caller passed in.
  bool help = true;
  std::string error;
  // The arguments hold the edge cases of the syntax. A parameter is split at its first equals
  // sign, so note=a=b gives the name note and the value a=b; "empty=" is a parameter with an empty
  // value, not a mistake; and the format's name is taken in upper case too.
  ASSERT_TRUE(ParseRunArguments({"--home",          "/h",
                                 "--report",        "Orders",
                                 "--user",          "clerk",
                                 "--password-file", "/p",
                                 "--param",         "since=01/02/2024",
                                 "--param",         "note=a=b",
                                 "--param",         "empty=",
                                 "--format",        "XLSX",
                                 "--out",           "o.xlsx",
                                 "--renderer",      "/r",
                                 "--www",           "/w"},
                                request, help, error))
      << error;
  EXPECT_FALSE(help);
  EXPECT_EQ(request.home, "/h");
  EXPECT_EQ(request.www, "/w");
  EXPECT_EQ(request.report, "Orders");
  EXPECT_EQ(request.user, "clerk");
  EXPECT_EQ(request.passwordFile, "/p");
  // Pairs in a vector, so the comparison covers the order of the parameters as well as their names
  // and values.
  const std::vector<std::pair<std::string, std::string>> parameters = {
      {"since", "01/02/2024"}, {"note", "a=b"}, {"empty", ""}};
  EXPECT_EQ(request.parameters, parameters);
  EXPECT_EQ(request.format, TOutputFormat::kXlsx);
  EXPECT_EQ(request.out, "o.xlsx");
  EXPECT_EQ(request.renderers, std::vector<std::string>{"/r"});

  // Parses into the same request again on purpose. What the first line set and this one does not
  // mention has to be cleared, or a reused request would carry an old format, output name or
  // password file into the next run.
  ASSERT_TRUE(ParseRunArguments({"--report", "x", "--user", "u"}, request, help, error));
  EXPECT_FALSE(request.format.has_value());
  EXPECT_TRUE(request.out.empty());
  EXPECT_TRUE(request.passwordFile.empty());
}

TEST(RunArgumentsTest, WrongCommandLinesAreRefusedWithTheReason) {
  // Each case is a command line and a part of the message it must give. The password is refused in
  // all three spellings: as a separate value, after an equals sign and joined to -p. Of the modes,
  // 644x has a stray letter, 8 is no octal digit, and 1777 is octal but goes beyond the nine
  // permission bits.
  const struct {
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {{"--user", "u"}, "--report NAME is missing"},
      {{"--report", "r"}, "--user USER is missing"},
      {{"--report", "r", "--user"}, "--user needs a value"},
      {{"--report", "r", "--user", "u", "--password", "secret"}, "never taken from the command"},
      {{"--report", "r", "--user", "u", "--password=secret"}, "never taken from the command"},
      {{"--report", "r", "--user", "u", "-psecret"}, "never taken from the command"},
      {{"--report", "r", "--user", "u", "--verbose"}, "unknown option --verbose"},
      {{"--report", "r", "--user", "u", "extra"}, "unexpected argument extra"},
      {{"--report", "r", "--user", "u", "--param", "novalue"}, "--param needs NAME=VALUE"},
      {{"--report", "r", "--user", "u", "--param", "=5"}, "--param needs NAME=VALUE"},
      {{"--report", "r", "--user", "u", "--param", "a=1", "--param", "a=2"}, "given twice"},
      {{"--report", "r", "--user", "u", "--format", "docx"}, "not docx"},
      {{"--report", "r", "--user", "u", "--format", "pdf", "--out", "-"}, "html and csv only"},
      {{"--report", "r", "--user", "u", "--format", "xlsx", "--out", "-"}, "html and csv only"},
      {{"--report", "r", "--user", "u", "--out-mode", "644x"}, "an octal mode"},
      {{"--report", "r", "--user", "u", "--out-mode", "1777"}, "an octal mode"},
      {{"--report", "r", "--user", "u", "--out-mode", "8"}, "an octal mode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    // The request, flag and error are new for each case, so a message left by the case before
    // cannot satisfy this one.
    TRunRequest request;
    bool help = false;
    std::string error;
    EXPECT_FALSE(ParseRunArguments(c.args, request, help, error));
    EXPECT_TRUE(Has(error, c.reason)) << error;
  }
  TRunRequest request;
  bool help = false;
  std::string error;
  // Help outranks the other checks: the unknown option stands before it, and the report and user
  // are both missing, yet the parse succeeds with the flag set.
  EXPECT_TRUE(ParseRunArguments({"--bogus", "--help"}, request, help, error));
  EXPECT_TRUE(help);
}

// ---- The password ----------------------------------------------------------------

class RunPasswordTest : public ::testing::Test {
 protected:
  // The environment belongs to the whole process. Clearing the variable before a test keeps out
  // one set in the shell that started the tests, and clearing it afterwards keeps this test's
  // value from the next.
  void SetUp() override { ::unsetenv("ORVANDEL_PASSWORD"); }
  void TearDown() override { ::unsetenv("ORVANDEL_PASSWORD"); }

  // The mode is set after the file is written, as the mode of a newly created file depends on the
  // umask while chmod sets exactly the bits given. The path is joined without a separator, so the
  // home path has to end with a slash.
  std::string File(const std::string& name, const std::string& text, mode_t mode) {
    home_.WriteFile(name, text);
    const std::string path = home_.Path() + name;
    ::chmod(path.c_str(), mode);
    return path;
  }

  test::TTestHome home_;
};

// The line ends at the line feed, and a carriage return before it goes too; nothing else is
// trimmed or converted. The third text gives the seven bytes before its carriage return, with \xE9
// kept though it is not valid UTF-8 there, and the fourth keeps the space on either side.
TEST_F(RunPasswordTest, TheFirstLineOfAPrivateFile) {
  const struct {
    const char* text;
    const char* password;
  } cases[] = {{"secret\n", "secret"},
               {"secret", "secret"},
               {"s3 cr\xE9t\r\nsecond line\n", "s3 cr\xE9t"},
               {" spaced \n", " spaced "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The variable is set again on each pass, because the call under test removes it.
    std::string password, error;
    ::setenv("ORVANDEL_PASSWORD", "from-the-environment", 1);
    EXPECT_TRUE(ReadRunPassword(File("pw", c.text, 0600), password, error)) << error;
    EXPECT_EQ(password, c.password);
    // The file wins, and the variable is gone all the same.
    EXPECT_EQ(std::getenv("ORVANDEL_PASSWORD"), nullptr);
  }
  std::string password, error;
  // Mode 0400 shows that the owner's read permission is enough: the check is about what the group
  // and others may do, not about the exact value 0600.
  EXPECT_TRUE(ReadRunPassword(File("ro", "secret\n", 0400), password, error)) << error;
}

TEST_F(RunPasswordTest, AFileOthersMayReadIsRefused) {
  // Any access for the group or others is enough to refuse the file: 0620 lets the group write but
  // not read, and it fails with the same advice as 0640. The text "\nsecond\n" has an empty first
  // line, which counts as no password; the reader does not go on to the second line.
  const struct {
    const char* name;
    const char* text;
    mode_t mode;
    const char* reason;
  } cases[] = {
      {"world", "secret\n", 0644, "chmod 600"}, {"group", "secret\n", 0640, "chmod 600"},
      {"gw", "secret\n", 0620, "chmod 600"},    {"empty", "\nsecond\n", 0600, "is empty"},
      {"nothing", "", 0600, "is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with an old value to show that a failure clears the password, so a caller that
    // overlooks the result cannot sign in with what was there before.
    std::string password = "stale", error;
    EXPECT_FALSE(ReadRunPassword(File(c.name, c.text, c.mode), password, error));
    EXPECT_TRUE(Has(error, c.reason)) << error;
    EXPECT_TRUE(password.empty());
  }
  std::string password, error;
  EXPECT_FALSE(ReadRunPassword(home_.Path() + "missing", password, error));
  EXPECT_TRUE(Has(error, "cannot read the password file")) << error;
  // A folder can be opened for reading like a file, so it needs a check and a message of its own.
  // Folders usually grant the group or others some access as well, and the message must still name
  // the kind of file, not the mode.
  fs::create_directories(home_.Path() + "folder");
  EXPECT_FALSE(ReadRunPassword(home_.Path() + "folder", password, error));
  EXPECT_TRUE(Has(error, "not a regular file")) << error;
}

// An empty path means no password file was given. The variable then has to hold something: unset
// and set to nothing both fail. After a successful read it is gone from the environment, so a
// process started later does not inherit it.
TEST_F(RunPasswordTest, TheEnvironmentWithoutAFile) {
  std::string password, error;
  EXPECT_FALSE(ReadRunPassword("", password, error));
  EXPECT_TRUE(Has(error, "ORVANDEL_PASSWORD")) << error;
  ::setenv("ORVANDEL_PASSWORD", "", 1);
  EXPECT_FALSE(ReadRunPassword("", password, error));
  ::setenv("ORVANDEL_PASSWORD", "env-secret", 1);
  EXPECT_TRUE(ReadRunPassword("", password, error)) << error;
  EXPECT_EQ(password, "env-secret");
  EXPECT_EQ(std::getenv("ORVANDEL_PASSWORD"), nullptr);
}

// ---- The program ---------------------------------------------------------------------

// One run of the program: its exit status (the negative signal when a signal
// ended it) and what it wrote.
struct TProgramRun {
  // A value that no finished run can give: exit statuses are 0 to 255 and signals are small
  // negative numbers. A run that could not be started or waited for therefore fails any check of
  // its status.
  int status = -1000;
  std::string out, err;
};

// The fields of one CSV line (quoted fields with their quotes doubled).
std::vector<std::string> CsvFields(const std::string& line) {
  // Begins with one empty field, so an empty line gives one field, and a line that ends in a comma
  // gives an empty last one. For example 1,"a ""b"", c" gives two fields: 1 and a "b", c.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Has to be tested before the single quote below: inside quotes two quotes in a row stand for
    // one character of the value. The extra step skips the second one, which would otherwise end
    // the quoted part.
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else if (c != '\r' || quoted) {
      // A carriage return outside quotes is the rest of the line's ending, since std::getline
      // takes away only the line feed. Inside quotes it belongs to the value and is kept.
      fields.back() += c;
    }
  }
  return fields;
}

class CommandLineRunTest : public ::testing::Test {
 protected:
  // Runs before each test of this fixture. A skip here keeps the test's body from running, so a
  // build without the program reports skipped tests instead of failed starts.
  void SetUp() override {
    ORV_REQUIRE_TESTDB();
    if (!fs::exists(kProgram)) GTEST_SKIP() << "the server program is not built";
    home_.WriteSettings(test::TestDbSettings() + "[Settings]\r\nPrincePath=" + kSourceDir +
                        "/tools/render-pdf\r\n");
    // The sample reports are copied, so tests can put variants beside them without touching the
    // source tree.
    fs::create_directories(home_.Path() + "reports");
    for (const auto& entry : fs::directory_iterator(kSourceDir + "/tests/fixtures/reports"))
      fs::copy_file(entry.path(), home_.Path() + "reports/" + entry.path().filename().string());
    // The work folder is kept apart from the settings, reports and captured streams. What is found
    // in it after a run was left there by the run or by the test itself.
    fs::create_directories(Work());
  }

  // Where the runs start and write.
  std::string Work() const { return home_.Path() + "work/"; }
  // Read afresh on each call, so a check sees what the runs before it have added. The log lies in
  // the reports folder, not in the work folder, and so does not show up among a run's output
  // files.
  std::string Log() const { return home_.ReadFile("reports/Orvandel.log"); }

  // Writes a variant of a sample report into the reports folder.
  void WriteReport(const std::string& sample, const std::string& name,
                   const std::function<void(TWrenReport&)>& change) {
    // Starts from the sample in the source tree, not from the copy in the home folder, so a
    // variant does not depend on what a test has done to the copies. The file's name is what a run
    // is later given as its report.
    TWrenReport report;
    ASSERT_TRUE(report.ReadFile(kSourceDir + "/tests/fixtures/reports/" + sample));
    change(report);
    ASSERT_TRUE(report.WriteFile(home_.Path() + "reports/" + name));
  }

  // Starts "orvandel run" with the arguments after the home folder, in the
  // work folder; password (when given) in ORVANDEL_PASSWORD, and the
  // variables given. Without homeGiven, the home and static folders are not
  // on the command line.
  pid_t Start(const std::vector<std::string>& args, const std::optional<std::string>& password,
              const std::vector<std::string>& variables = {}, bool homeGiven = true) {
    // Fills the strings first and takes pointers to them afterwards: adding to these vectors once
    // the pointers are taken could move the strings and leave the pointers dangling.
    std::vector<std::string> argv = {kProgram, "run"};
    if (homeGiven) argv.insert(argv.end(), {"--home", home_.Path(), "--www", test::SourceWww()});
    argv.insert(argv.end(), args.begin(), args.end());
    // The variables given come before the inherited ones, as a lookup normally finds the first of
    // two entries with the same name; a test's value so wins over the same variable in the shell.
    // An inherited password is left out, so a run started without one really has none.
    std::vector<std::string> env = variables;
    for (char** e = environ; *e != nullptr; ++e)
      if (!std::string(*e).starts_with("ORVANDEL_PASSWORD=")) env.emplace_back(*e);
    if (password) env.push_back("ORVANDEL_PASSWORD=" + *password);
    // The system call wants arrays of plain char pointers that end in a null pointer, for the
    // arguments and the environment alike.
    std::vector<char*> argp, envp;
    for (std::string& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // These actions are carried out in the child, in this order, before the program is loaded.
    // Both output files are emptied at each start, so a run's text has to be read before the next
    // run of the same test begins, and two runs of one test must not overlap.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (home_.Path() + "stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (home_.Path() + "stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Makes relative output names, and the default ones, land in the work folder. The program's
    // own path is looked up after this change, so it has to be an absolute one.
    posix_spawn_file_actions_addchdir_np(&actions, Work().c_str());
    pid_t pid = -1;
    // The path is used as it stands, without a search through PATH, so it is the built program
    // that runs and not an installed one.
    const int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    // On failure the caller gets -1, which Wait recognizes and does not wait for.
    return rc == 0 ? pid : -1;
  }

  TProgramRun Wait(pid_t pid) {
    TProgramRun run;
    int status = 0;
    // The test for a positive id matters: waitpid takes -1 as "any child", so a failed start must
    // not get that far. An exit with 2 gives 2, and an end by SIGTERM gives -15.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid)
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    // Read only after the child has ended, so the files hold all it wrote.
    run.out = home_.ReadFile("stdout");
    run.err = home_.ReadFile("stderr");
    return run;
  }

  TProgramRun Run(const std::vector<std::string>& args, const std::optional<std::string>& password,
                  const std::vector<std::string>& variables = {}, bool homeGiven = true) {
    return Wait(Start(args, password, variables, homeGiven));
  }

  // The names in the work folder.
  std::set<std::string> WorkFiles() const {
    // Takes files and folders alike, at the top level only. Tests compare the whole set, so a
    // forgotten scratch folder fails them just as a missing output does.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(Work()))
      names.insert(entry.path().filename().string());
    return names;
  }

  test::TTestHome home_;
};

// One report through every output of the run service, and through the
// command line: each holds the same rows in the same order (the customers
// whose names are plain ASCII, so no output's text encoding stands between).
TEST_F(CommandLineRunTest, EveryOutputHoldsTheSameRows) {
  // The run service is called in this process here, without the program's start, so the test loads
  // the settings and names the renderer that may be used by itself.
  TModuleSettings module;
  module.homeFolder = home_.Path();
  LoadSettings(module);
  SetAllowedRenderers({kSourceDir + "/tools/render-pdf"});
  std::vector<std::string> names;
  {
    // The inner block closes this connection before the reports open theirs.
    TDBConnection connection;
    connection.Configure("shop", testdb::kRootUser, testdb::kRootPassword, testdb::kHost,
                         testdb::Port(), "mysql-5", {});
    ASSERT_TRUE(connection.Connect());
    TDBQuery query(connection);
    query.sql = "SELECT name FROM customers";
    ASSERT_TRUE(query.Open());
    for (query.First(); !query.Eof(); query.Next()) {
      const std::string name = query.AsString(0);
      if (name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz ") ==
          std::string::npos)
        names.push_back(name);
    }
  }
  // With too few names, a comparison of their order would prove little.
  ASSERT_GE(names.size(), 5u);
  // The names in the order the text holds them; a missing one fails.
  auto rows = [&](const std::string& text) {
    // Each name is looked up at its first place in the text, and sorting by place gives the order
    // shown: with Ann found at 40 and Bob at 12 the result is Bob, Ann. A missing name is reported
    // by the expectation and sorts last, since npos is the largest position.
    std::vector<std::pair<size_t, std::string>> found;
    for (const std::string& name : names) {
      const size_t at = text.find(name);
      EXPECT_NE(at, std::string::npos) << name;
      found.emplace_back(at, name);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> ordered;
    for (const auto& [at, name] : found) ordered.push_back(name);
    return ordered;
  };

  // Ends with a slash because it is compared below with the path part of the result's file name,
  // which keeps its slash.
  const std::string folder = Work() + "run/";
  fs::create_directories(folder);
  std::vector<std::pair<std::string, std::string>> texts;  // output, its text
  for (TOutputFormat output : {TOutputFormat::kHtml, TOutputFormat::kHtmlDocument,
                               TOutputFormat::kPdf, TOutputFormat::kCsv, TOutputFormat::kXlsx}) {
    const std::string word(OutputKind(output).extension);
    SCOPED_TRACE(word);
    // The store and the report are made anew for each output, so no run can profit from rows or
    // changes an earlier one left in them.
    TTableStore store;
    store.user = testdb::kRootUser;
    store.password = testdb::kRootPassword;
    store.host = testdb::kHost;
    store.port = testdb::Port();
    store.protocol = "mysql-5";
    TWrenReport report;
    ASSERT_TRUE(report.ReadFile(home_.Path() + "reports/Customers.xml"));
    TRunOrder order;
    order.output = output;
    order.folder = folder;
    const TRunResult result = RunReport(report, store, order);
    ASSERT_TRUE(result.status.ok()) << result.status.code() << " " << result.status.detail();
    // The two HTML outputs are checked through this text. The PDF's pages are added to it, while
    // for Excel each cell goes on a line of its own, so that neighbouring values do not run
    // together into a false match.
    std::string text = result.html;
    if (output == TOutputFormat::kPdf) {
      for (const std::string& page : test::PdfPages(result.file)) text += page;
    } else if (output == TOutputFormat::kXlsx) {
      for (const auto& [row, cells] :
           xlsxtest::SheetRows(xlsxtest::ZipMember(result.file, "xl/worksheets/sheet1.xml")))
        for (const xlsxtest::TCell& cell : cells) text += cell.value + "\n";
    } else if (output == TOutputFormat::kCsv) {
      text = test::ReadFile(result.file);
    }
    if (!result.file.empty()) {
      EXPECT_EQ(ExtractFilePath(result.file), folder);
      fs::remove(result.file);
    }
    texts.emplace_back(word, text);
  }
  const TProgramRun run =
      Run({"--report", "Customers", "--user", "root", "--format", "csv", "--out", "customers.csv"},
          "orvandel-root");
  ASSERT_EQ(run.status, 0) << run.err;
  texts.emplace_back("command line", test::ReadFile(Work() + "customers.csv"));

  // The first text, the HTML one, sets the expected order, and the others are measured against it.
  // The command line's file is among them, though it comes from a separate process.
  const std::vector<std::string> expected = rows(texts.front().second);
  for (const auto& [output, text] : texts) EXPECT_EQ(rows(text), expected) << output;
}

TEST_F(CommandLineRunTest, HtmlIsOneSelfContainedPageWithTheData) {
  // Quantity at least 3: the clerk's own report, with its parameter.
  TProgramRun run = Run(
      {"--report", "orderlines", "--user", "clerk", "--param", "MinQuantity=3", "--format", "html"},
      "clerk-pass");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The report was asked for as "orderlines", yet the output has the name of the report file with
  // its own capitals. The set also shows that no scratch folder is left.
  EXPECT_EQ(WorkFiles(), std::set<std::string>{"OrderLines.html"});
  const std::string page = test::ReadFile(Work() + "OrderLines.html");
  EXPECT_TRUE(Has(page, "<title>OrderLines</title>"));
  // The style sheet has to be inside the page, and no link element may point to one, as the page
  // is opened on its own with no server behind it.
  EXPECT_TRUE(Has(page, "<style type=\"text/css\">"));
  EXPECT_TRUE(Has(page, ".bodyfield1 {"));
  EXPECT_TRUE(Has(page, "Knots for Sailors"));
  EXPECT_FALSE(Has(page, "<link"));
  EXPECT_TRUE(Has(page, "</html>"));
  // The output is the user's own unless asked for.
  struct stat st {};
  ASSERT_EQ(::stat((Work() + "OrderLines.html").c_str(), &st), 0);
  // The mask takes away the file type, which stat returns in the same number as the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The parameter's name is written in lower case here and in mixed case above; both reach the
  // same parameter. The 640 on the command line is read as octal, as the check against 0640 shows.
  run = Run({"--report", "OrderLines", "--user", "clerk", "--param", "minquantity=3", "--out",
             "shared.html", "--out-mode", "640"},
            "clerk-pass");
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(::stat((Work() + "shared.html").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  fs::remove(Work() + "shared.html");

  // A chart is drawn into the page itself; nothing refers to a session folder.
  run = Run({"--report", "StockChart", "--user", "root", "--out", "stock.html"}, "orvandel-root");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string chart = test::ReadFile(Work() + "stock.html");
  // The picture is carried in the page as a data address, so the file still shows it when it is
  // moved or mailed.
  EXPECT_TRUE(Has(chart, "<img src=\"data:image/jpeg;base64,/9j/"));
  EXPECT_FALSE(Has(chart, "sessions/"));
  EXPECT_TRUE(Has(chart, "Bread Every Day"));

  // Sign-ins are logged as the browser's are, and so is each run; never the password.
  const std::string log = Log();
  // The log keeps the report's name as it was typed and the output's full path with the real name,
  // so the two differ in their capitals.
  EXPECT_TRUE(Has(log, "Sign-in succeeded: user \"clerk\" from command line"));
  EXPECT_TRUE(Has(log, "Command-line run of report \"orderlines\" by user \"clerk\": written to " +
                           Work() + "OrderLines.html"));
  EXPECT_FALSE(Has(log, "clerk-pass"));
  EXPECT_FALSE(Has(log, "orvandel-root"));
}

TEST_F(CommandLineRunTest, APdfReportIsWrittenAsPdfByDefault) {
  // The name is given with its .xml ending this time, and no format: the report's own output
  // setting chooses PDF, and .pdf replaces the ending.
  const TProgramRun run =
      Run({"--report", "OrderRegisterPdf.xml", "--user", "root"}, "orvandel-root");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(WorkFiles(), std::set<std::string>{"OrderRegisterPdf.pdf"});
  const std::string pdf = Work() + "OrderRegisterPdf.pdf";
  // A function called on the spot, so that the text can be a constant. Checks inside it have to be
  // EXPECT, as ASSERT returns without a value and cannot stand in a function that returns a
  // string.
  const std::string info = [&] {
    const std::string out = home_.Path() + "pdfinfo.txt";
    EXPECT_EQ(std::system(("pdfinfo '" + pdf + "' > '" + out + "' 2>&1").c_str()), 0);
    return test::ReadFile(out);
  }();
  EXPECT_TRUE(Has(info, "Title:           OrderRegisterPdf")) << info;
  const std::vector<std::string> pages = test::PdfPages(pdf);
  ASSERT_GE(pages.size(), 2u);
  // Two independent tools have to agree here: the number of pages whose text was extracted and the
  // page count pdfinfo reads from the file.
  EXPECT_TRUE(Has(info, "Pages:           " + std::to_string(pages.size()))) << info;
  EXPECT_TRUE(Has(pages.front(), "Lars Andersson"));
}

TEST_F(CommandLineRunTest, CsvToStandardOutputAndExcelToAFile) {
  // The parameter decides the rows: every quantity at least the value given.
  for (const char* least : {"2", "4"}) {
    SCOPED_TRACE(least);
    const TProgramRun run =
        Run({"--report", "OrderLines", "--user", "clerk", "--param",
             std::string("minquantity=") + least, "--format", "csv", "--out", "-"},
            "clerk-pass");
    ASSERT_EQ(run.status, 0) << run.err;
    // The output starts with the UTF-8 byte order mark, the bytes EF BB BF, followed by the column
    // names. Standard output gets the same bytes a file would, with no message before them.
    ASSERT_TRUE(run.out.starts_with("\xEF\xBB\xBForder_id,name,quantity,unit_price,"))
        << run.out.substr(0, 80);
    int rows = 0;
    // Shows that the limit itself is included. Without it, a report that took quantities greater
    // than the parameter, and not equal to it, would pass the check of each line.
    bool leastSeen = false;
    // Skips the heading line: the text starts two characters after the first carriage return, past
    // the line feed as well.
    std::stringstream lines(run.out.substr(run.out.find("\r\n") + 2));
    for (std::string line; std::getline(lines, line);) {
      ASSERT_TRUE(line.ends_with("\r")) << line;
      const std::vector<std::string> cells = CsvFields(line);
      ASSERT_GE(cells.size(), 3u) << line;
      // The third column is the quantity, as the heading checked above says.
      EXPECT_GE(std::stoi(cells[2]), std::stoi(least)) << line;
      if (cells[2] == least) leastSeen = true;
      ++rows;
    }
    EXPECT_GT(rows, 0);
    EXPECT_TRUE(leastSeen);
  }
  // Output to standard output must leave no file behind, and no scratch folder either.
  EXPECT_TRUE(WorkFiles().empty());

  const TProgramRun run = Run(
      {"--report", "OrderRegister", "--user", "root", "--format", "xlsx", "--out", "register.xlsx"},
      "orvandel-root");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(WorkFiles(), std::set<std::string>{"register.xlsx"});
  const auto rows = xlsxtest::SheetRows(
      xlsxtest::ZipMember(Work() + "register.xlsx", "xl/worksheets/sheet1.xml"));
  // The rows are looked up by their number in the sheet, which counts from 1: row 1 holds the
  // column names and row 2 the first record.
  ASSERT_GE(rows.size(), 2u);
  const std::vector<xlsxtest::TCell>& header = rows.at(1);
  ASSERT_GE(header.size(), 3u);
  EXPECT_EQ(header[0].value, "order_id");
  const std::vector<xlsxtest::TCell>& first = rows.at(2);
  ASSERT_GE(first.size(), 3u);
  // In a worksheet a cell without a type is a number, and inlineStr is text held in the cell
  // itself. The types matter because a number stored as text would look the same but could not be
  // summed.
  EXPECT_EQ(first[0].type, "");  // a number
  EXPECT_EQ(first[0].value, "1001");
  EXPECT_EQ(first[2].type, "inlineStr");
  EXPECT_EQ(first[2].value, "Lars Andersson");
}

// Texts of every script, from utf8mb4 tables beside a latin1 one and
// through names beyond ASCII, come out exactly in HTML, CSV and Excel.
TEST_F(CommandLineRunTest, EveryScriptInEveryOutput) {
  TProgramRun run =
      Run({"--report", "World", "--user", "root", "--format", "html", "--out", "world.html"},
          "orvandel-root");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string page = test::ReadFile(Work() + "world.html");
  EXPECT_TRUE(Has(page, "charset=UTF-8")) << page.substr(0, 400);
  run = Run({"--report", "World", "--user", "root", "--format", "csv", "--out", "-"},
            "orvandel-root");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string csv = run.out;
  run = Run({"--report", "World", "--user", "root", "--format", "xlsx", "--out", "world.xlsx"},
            "orvandel-root");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows =
      xlsxtest::SheetRows(xlsxtest::ZipMember(Work() + "world.xlsx", "xl/worksheets/sheet1.xml"));
  run = Run({"--report", "World", "--user", "root", "--format", "pdf", "--out", "world.pdf"},
            "orvandel-root");
  ASSERT_EQ(run.status, 0) << run.err;
  std::string pdf;
  for (const std::string& text : test::PdfPages(Work() + "world.pdf")) pdf += text;
  // Holds whole cell values, so the look-up below demands that a cell is exactly the text, while
  // the page, CSV and PDF are only searched for it.
  std::set<std::string> cells;
  for (const auto& [row, values] : rows)
    for (const xlsxtest::TCell& cell : values) cells.insert(cell.value);

  for (const testworld::TWorldText& t : testworld::kTexts) {
    SCOPED_TRACE(t.kind);
    const std::string text(t.text);
    EXPECT_TRUE(Has(page, text));
    EXPECT_TRUE(Has(csv, text));
    EXPECT_TRUE(cells.count(text));
    // pdftotext gives right-to-left text in the order it is drawn and
    // combining marks composed, so those are looked for in the others only.
    const std::string_view kind = t.kind;
    if (kind != "arabic" && kind != "hebrew" && kind != "combining") {
      EXPECT_TRUE(Has(pdf, text)) << pdf;
    }
    // The formulas' results: the length in characters, in every output.
    EXPECT_TRUE(Has(csv, "," + std::to_string(t.characters) + ",")) << csv;
  }
  // Upper case by Unicode's rules, the latin1 table's text, the names.
  for (const std::string text :
       {"ZO\xC3\x8B \xC3\x85NGSTR\xC3\x96M", "\xCE\x95\xCE\x9B\xCE\x88\xCE\x9D\xCE\x97",
        "Caf\xC3\xA9 cr\xC3\xA8me \xE2\x82\xAC"
        "5",
        "\xE5\xB1\xB1\xE7\x94\xB0 \xE8\x8A\xB1\xE5\xAD\x90",
        "Hauptstra\xC3\x9F"
        "e 5"}) {
    // Two of the texts above are written as adjoining literals because a hex escape takes in all
    // the hex digits after it: \xAC followed directly by 5, or \x9F by e, would be read as one
    // longer escape.
    SCOPED_TRACE(text);
    EXPECT_TRUE(Has(page, text));
    EXPECT_TRUE(Has(csv, text));
    // Searches inside the cells, since these texts may be only a part of a cell's value.
    EXPECT_TRUE(std::any_of(cells.begin(), cells.end(),
                            [&](const std::string& cell) { return Has(cell, text); }));
  }
}

// A parameter's value of another script chooses the records it names.
TEST_F(CommandLineRunTest, AParameterValueOfAnyScript) {
  // Adds a text parameter to the sample and a record criterion that compares the label with it.
  // The value then goes the whole way from the command line's bytes to the comparison in the
  // database.
  WriteReport("World.xml", "Chosen.xml", [](TWrenReport& report) {
    TParameterMasterItem& parameter = report.parameters.Add();
    parameter.parametername = "who";
    parameter.parametertext = "Text";
    parameter.parametertype = "string";
    report.RecordCriteria = "{texts.label} = {who}";
  });
  for (const testworld::TWorldText& t : testworld::kTexts) {
    SCOPED_TRACE(t.kind);
    const TProgramRun run = Run({"--report", "Chosen", "--user", "root", "--param",
                                 "who=" + std::string(t.text), "--format", "csv", "--out", "-"},
                                "orvandel-root");
    ASSERT_EQ(run.status, 0) << run.err;
    const size_t header = run.out.find("\r\n");
    ASSERT_NE(header, std::string::npos);
    const std::string rows = run.out.substr(header + 2);
    // Exactly one line end after the heading means exactly one record. A value damaged on the way
    // would choose none, and a loose comparison could choose several; the kind checked next tells
    // that it is the right one.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 1) << rows;
    EXPECT_TRUE(Has(rows, std::string(t.kind) + ",")) << rows;
  }
}

// A report with a used parameter of each kind that asks for a form.
void AddParameterOfEachKind(TWrenReport& report) {
  // Counts the fields to place them at 0, 20, 40, 60 and 80. With a height of 18 they do not
  // overlap.
  int y = 0;
  for (const char* type : {"datetime", "time", "date", "numeric", "boolean"}) {
    TParameterMasterItem& parameter = report.parameters.Add();
    // The type's name doubles as the parameter's name and, after "Enter", as its label. The error
    // lines expected further down, such as "Enter date: 2024-01-05", are put together from it.
    parameter.parametername = type;
    parameter.parametertext = "Enter " + std::string(type);
    parameter.parametertype = type;
    // The field in the body puts the parameter to use in the report, beyond its mere declaration.
    TWRParameterField& item = report.body.parameterfields.Add();
    item.name = type;
    item.xpos = "600";
    item.ypos = std::to_string(y++ * 20);
    item.width = "60";
    item.height = "18";
  }
}

TEST_F(CommandLineRunTest, ReportErrorsExitWithOneAndTheirErrorLine) {
  WriteReport("Customers.xml", "Kinds.xml", AddParameterOfEachKind);
  // An unchanged copy under this name: the file is there and readable, so the refusals below come
  // from the name and not from a missing file.
  WriteReport("Customers.xml", "TempReport.xml", [](TWrenReport&) {});
  // Option and value alternate, so the loop further down walks through the list in steps of two.
  const std::vector<std::string> good = {"--param", "datetime=01/02/2024 10:00",
                                         "--param", "time=9:05",
                                         "--param", "date=05/06/2024",
                                         "--param", "numeric=12",
                                         "--param", "boolean=true"};
  // The right values run.
  std::vector<std::string> args = {"--report", "Kinds", "--user", "root", "--format", "csv"};
  args.insert(args.end(), good.begin(), good.end());
  TProgramRun run = Run(args, "orvandel-root");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(WorkFiles(), std::set<std::string>{"Kinds.csv"});
  fs::remove(Work() + "Kinds.csv");

  // Each error is the start of the expected line, which may go on with text from the database or
  // the system. Where the home path is part of the message, the expected text stops at its first
  // slash, as that path differs from run to run.
  const struct {
    std::vector<std::string> args;
    std::string password;
    const char* error;
  } cases[] = {
      {{"--report", "OrderLines", "--user", "clerk"},
       "wrong",
       "Error 916 : Unable to connect; Access denied for user 'clerk'"},
      // Published reports of other databases, and others' unpublished ones, are not the clerk's.
      {{"--report", "StockChart", "--user", "clerk"},
       "clerk-pass",
       "Error 912 : Could not open report file; StockChart\n"},
      {{"--report", "Missing", "--user", "clerk"},
       "clerk-pass",
       "Error 912 : Could not open report file; Missing\n"},
      {{"--report", "../reports/OrderLines", "--user", "clerk"},
       "clerk-pass",
       "Error 912 : Could not open report file; ../reports/OrderLines\n"},
      {{"--report", home_.Path() + "reports/OrderLines.xml", "--user", "clerk"},
       "clerk-pass",
       "Error 912 : Could not open report file; /"},
      {{"--report", "TempReport.xml", "--user", "root"},
       "orvandel-root",
       "Error 912 : Could not open report file; TempReport.xml\n"},
      // Not even when a report file of that name is in the folder.
      {{"--report", "TempReport", "--user", "root"},
       "orvandel-root",
       "Error 912 : Could not open report file; TempReport\n"},
      {{"--report", "tempreport", "--user", "root"},
       "orvandel-root",
       "Error 912 : Could not open report file; tempreport\n"},
      {{"--report", "OrderLines", "--user", "clerk", "--param", "minquantity=lots"},
       "clerk-pass",
       "Error 814 : Invalid Numeric format in parameter; Smallest quantity to show: lots; Enter "
       "a number\n"},
      // Left empty without a stored value, a number is asked for.
      {{"--report", "OrderLines", "--user", "clerk"},
       "clerk-pass",
       "Error 814 : Invalid Numeric format in parameter; Smallest quantity to show: Enter a "
       "number\n"},
      {{"--report", "Kinds", "--user", "root", "--param", "DateTime=32/01/2024 10:00"},
       "orvandel-root",
       "Error 811 : Invalid DateTime format in parameter; Enter datetime: 32/01/2024 10:00; "
       "Enter a date and time as dd/mm/yyyy hh:mm\n"},
      {{"--report", "Kinds", "--user", "root", "--param", "time=25:00"},
       "orvandel-root",
       "Error 812 : Invalid Time format in parameter; Enter time: 25:00; Enter a time as hh:mm\n"},
      {{"--report", "Kinds", "--user", "root", "--param", "date=2024-01-05"},
       "orvandel-root",
       "Error 813 : Invalid Date format in parameter; Enter date: 2024-01-05; Enter a date as "
       "dd/mm/yyyy\n"},
      {{"--report", "Kinds", "--user", "root", "--param", "boolean=maybe"},
       "orvandel-root",
       "Error 815 : Invalid Boolean format in parameter; Enter boolean: maybe; Choose true or "
       "false\n"},
      {{"--report", "OrderLines", "--user", "clerk", "--param", "minqty=3"},
       "clerk-pass",
       "Error 214 : Invalid Field, Parameter or Formula name; minqty (its parameters: "
       "minquantity)\n"},
      // Standard output takes text only; a PDF report says so once it is read.
      {{"--report", "OrderRegisterPdf", "--user", "root", "--out", "-"},
       "orvandel-root",
       "Error 900 : Unknown Application Error; the report's output is PDF"},
      {{"--report", "OrderLines", "--user", "clerk", "--param", "minquantity=3", "--out",
        home_.Path() + "no-such-folder/lines.html"},
       "clerk-pass",
       "Error 910 : OS Error during save; "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // A run of the kinds gets the good values of the kinds it does not get wrong.
    std::vector<std::string> caseArgs = c.args;
    // Each case begins with --report and the name, so the second argument tells which report it
    // is.
    if (c.args[1] == "Kinds") {
      // In these cases the wrong value is the last argument. For time=25:00 the good time=9:05 is
      // left out and the other four are added. Names are compared without regard to capitals, so
      // DateTime also displaces datetime; naming a parameter twice would be a command line error,
      // with status 2 instead of 1.
      const std::string& wrong = c.args.back();
      for (size_t i = 0; i < good.size(); i += 2) {
        const std::string& value = good[i + 1];
        if (!SameText(wrong.substr(0, wrong.find('=')), value.substr(0, value.find('='))))
          caseArgs.insert(caseArgs.end(), {good[i], value});
      }
    }
    run = Run(caseArgs, c.password);
    // A report's error is status 1, a wrong command line is status 2. The message goes to standard
    // error alone, so a script that reads standard output never takes it for data.
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with(c.error)) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(WorkFiles().empty());
  }
  EXPECT_TRUE(Has(Log(), "Sign-in failed: user \"clerk\" from command line"));
  EXPECT_TRUE(Has(Log(),
                  "Command-line run of report \"StockChart\" by user \"clerk\": failed, "
                  "Error 912 : Could not open report file; StockChart"));
  EXPECT_FALSE(Has(Log(), "clerk-pass"));
}

TEST_F(CommandLineRunTest, TheRunUsesTheInstallationsTlsOrTheOneItIsGiven) {
  ORV_REQUIRE_TESTDB_TLS();
  fs::create_directories(home_.Path() + "tls");
  // The second certificate is for the case where the server's identity must not be accepted.
  for (const char* file : {"ca.pem", "other-ca.pem"})
    fs::copy_file(testdb::TlsFolder() + file, home_.Path() + "tls/" + file);
  // Replaces the settings written at set-up. The CA file has a relative name and lies under the
  // home folder, while the run starts in the work folder, so the name has to be resolved from the
  // home folder.
  home_.WriteSettings(test::TestDbSettings() + "TLS=verify-identity\r\nTLSCAFile=tls/ca.pem\r\n");
  // The account is let in over TLS only: its sign-in and the report's queries show it.
  const std::vector<std::string> args = {"--report",       "OrderRegister", "--user",
                                         testdb::kTlsUser, "--format",      "csv"};
  TProgramRun run = Run(args, testdb::kTlsPassword);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(WorkFiles(), std::set<std::string>{"OrderRegister.csv"});
  fs::remove(Work() + "OrderRegister.csv");

  // The first case shows that the account needs TLS, the second that a certificate from another
  // authority is refused. In the third the settings do name a CA file, but a mode given on the
  // command line does not borrow it: the options replace the TLS settings as a whole.
  const struct {
    std::vector<std::string> options;
    const char* error;
  } cases[] = {
      {{"--mysql-tls", "off"}, "Error 916 : Unable to connect; Access denied for user 'orv_tls'"},
      {{"--mysql-tls", "verify-ca", "--mysql-tls-ca", "tls/other-ca.pem"},
       "Error 916 : Unable to connect; The MySQL server's certificate could not be verified"},
      {{"--mysql-tls", "verify-ca"},
       "Error 916 : Unable to connect; Settings not saved: "
       "verifying the MySQL server's certificate needs a CA File"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    std::vector<std::string> caseArgs = args;
    caseArgs.insert(caseArgs.end(), c.options.begin(), c.options.end());
    run = Run(caseArgs, testdb::kTlsPassword);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with(c.error)) << run.err;
    EXPECT_TRUE(WorkFiles().empty());
  }
  // The options are the run's own: the installation's settings stay.
  EXPECT_TRUE(Has(home_.ReadFile("settings.ini"), "TLS=verify-identity"));
  EXPECT_TRUE(Has(Log(),
                  "Sign-in failed: user \"orv_tls\" from command line: The MySQL "
                  "server's certificate could not be verified"));
  // The TLS options go with --mysql-tls.
  run = Run({"--report", "OrderRegister", "--user", "root", "--mysql-tls-ca", "tls/ca.pem"},
            "orvandel-root");
  // The CA option without a mode is a mistake in the command line, so it gives status 2 and not
  // the 1 of a failed connection.
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Has(run.err, "go with --mysql-tls MODE")) << run.err;
}

TEST_F(CommandLineRunTest, AnOutputThatCannotBeWrittenLeavesNothing) {
  // A folder stands where the file would go: the run is done, the rename fails.
  fs::create_directories(Work() + "taken.csv");
  // The report itself succeeds, and the failure comes at the last step, when the finished file
  // takes its final name: a file cannot be renamed over a folder.
  const TProgramRun run =
      Run({"--report", "OrderRegister", "--user", "root", "--format", "csv", "--out", "taken.csv"},
          "orvandel-root");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.err.starts_with("Error 910 : OS Error during save; " + Work() + "taken.csv" +
                                  ": Is a directory"))
      << run.err;
  // Only the folder made by the test remains, and the next check shows that the output was not
  // moved into it either.
  EXPECT_EQ(WorkFiles(), std::set<std::string>{"taken.csv"});
  EXPECT_TRUE(fs::is_empty(Work() + "taken.csv"));
}

TEST_F(CommandLineRunTest, AWrongCommandLineExitsWithTwoAndTheUsage) {
  const struct {
    std::vector<std::string> args;
    // Without a value the variable is absent from the run's environment, which differs from a
    // variable set to an empty text.
    std::optional<std::string> password;
    const char* reason;
  } cases[] = {
      {{"--report", "OrderLines"}, "clerk-pass", "--user USER is missing"},
      {{"--report", "OrderLines", "--user", "clerk", "--password", "clerk-pass"},
       std::nullopt,
       "a password is never taken from the command line"},
      {{"--report", "OrderLines", "--user", "clerk"}, std::nullopt, "no password"},
      {{"--report", "OrderLines", "--user", "clerk", "--password-file", "nothere"},
       std::nullopt,
       "cannot read the password file nothere"},
      {{"--report", "OrderLines", "--user", "clerk", "--format", "pdf", "--out", "-"},
       "clerk-pass",
       "standard output (--out -) takes html and csv only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const TProgramRun run = Run(c.args, c.password);
    EXPECT_EQ(run.status, 2);
    // The reason comes first on standard error, with the usage after it, so the first line is
    // enough to see what was wrong.
    EXPECT_TRUE(run.err.starts_with(std::string("orvandel run: ") + c.reason)) << run.err;
    EXPECT_TRUE(Has(run.err, "Usage: orvandel run --home DIR --report NAME --user USER"));
    EXPECT_TRUE(WorkFiles().empty());
  }
  // Nothing was tried.
  EXPECT_FALSE(Has(Log(), "Sign-in"));

  // A password file of its own: private, first line.
  home_.WriteFile("clerk.pw", "clerk-pass\nanything\n");
  ::chmod((home_.Path() + "clerk.pw").c_str(), 0644);
  // The file is readable by all at first and refused with status 2, then made private and
  // accepted. Its second line stays unused, and no password is set in the environment.
  TProgramRun run = Run({"--report", "OrderLines", "--user", "clerk", "--password-file",
                         home_.Path() + "clerk.pw", "--param", "minquantity=2"},
                        std::nullopt);
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Has(run.err, "chmod 600")) << run.err;
  ::chmod((home_.Path() + "clerk.pw").c_str(), 0600);
  run = Run({"--report", "OrderLines", "--user", "clerk", "--password-file",
             home_.Path() + "clerk.pw", "--param", "minquantity=2"},
            std::nullopt);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(WorkFiles(), std::set<std::string>{"OrderLines.html"});

  // Help needs no report, user or password. It is what was asked for, so it goes to standard
  // output with status 0, while the usage after a mistake goes to standard error.
  run = Run({"--help"}, std::nullopt);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out.starts_with("Usage: orvandel run")) << run.out;
  EXPECT_TRUE(Has(run.out, "ORVANDEL_PASSWORD"));
  const std::string help = home_.Path() + "help.txt";
  // Asks the program itself for help, not its run command, and expects the run command to be
  // listed there. The quotes let the paths contain spaces.
  EXPECT_EQ(std::system(("'" + kProgram + "' --help > '" + help + "'").c_str()), 0);
  EXPECT_TRUE(Has(test::ReadFile(help), "orvandel run --report NAME --user USER"));
}

// The run reads the server's configuration file and the environment for the
// options it shares, and its password file's name from the environment.
TEST_F(CommandLineRunTest, TheConfigurationFileAndTheEnvironmentGiveTheRunsOptions) {
  // The port is an option of the server alone: the run has to accept the line without using it.
  // The home folder stands on the third line, the number the configuration check below has to
  // report.
  home_.WriteFile("orvandel.conf", "# shared with the server\nport = 1\nhome = " + home_.Path() +
                                       "\nwww = " + test::SourceWww() + "\n");
  home_.WriteFile("clerk.pw", "clerk-pass\n");
  ASSERT_EQ(::chmod((home_.Path() + "clerk.pw").c_str(), 0600), 0);
  const std::vector<std::string> variables = {
      "ORVANDEL_CONFIG=" + home_.Path() + "orvandel.conf",
      "ORVANDEL_PASSWORD_FILE=" + home_.Path() + "clerk.pw"};
  const std::vector<std::string> args = {"--report", "OrderLines", "--user",
                                         "clerk",    "--param",    "minquantity=2"};
  // Neither the home nor the static folder is on the command line here, so the run works only if
  // it takes them from the file.
  TProgramRun run = Run(args, std::nullopt, variables, false);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(WorkFiles(), std::set<std::string>{"OrderLines.html"});

  // What it would use, without running: the password's source, never the password.
  std::vector<std::string> check = args;
  check.push_back("--check-config");
  // The variable now holds another password beside the password file. The file is the one reported
  // as the source, and neither password may appear in the output.
  run = Run(check, "other-pass", variables, false);
  ASSERT_EQ(run.status, 0) << run.err;
  // The parts pair each value with where it came from: a line of the file, a variable, or an
  // option. A value without its source would not help to find which of them has to be changed.
  for (const std::string& part : std::vector<std::string>{
           "home = " + home_.Path(), "# " + home_.Path() + "orvandel.conf:3\n",
           "password-file = " + home_.Path() + "clerk.pw", "# ORVANDEL_PASSWORD_FILE;",
           "report = OrderLines", "# --report\n", "param = minquantity=2",
           "# the password: the first line of " + home_.Path() + "clerk.pw, not shown\n"})
    EXPECT_TRUE(Has(run.out, part)) << part << " in\n" << run.out;
  EXPECT_FALSE(Has(run.out, "clerk-pass"));
  EXPECT_FALSE(Has(run.out, "other-pass"));
  // The line feed in front limits the search to lines that start with the option's name.
  EXPECT_FALSE(Has(run.out, "\nport = "));
  // From the variable alone.
  run = Run(check, "clerk-pass", {}, true);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "# the password: ORVANDEL_PASSWORD, not shown\n")) << run.out;
  EXPECT_FALSE(Has(run.out, "clerk-pass"));
  // A password file others may read fails the check, naming the file.
  ASSERT_EQ(::chmod((home_.Path() + "clerk.pw").c_str(), 0644), 0);
  run = Run(check, std::nullopt, variables, false);
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Has(run.err, "chmod 600 " + home_.Path() + "clerk.pw")) << run.err;
  // Still the one output of the first run: none of the configuration checks has run the report.
  EXPECT_EQ(WorkFiles(), std::set<std::string>{"OrderLines.html"});

  // A wrong line of the file is named, and nothing runs.
  home_.WriteFile("orvandel.conf", "home = " + home_.Path() + "\nmysql-tls = sometimes\n");
  // The bad TLS mode is on the second line of the file, and the message names the file and that
  // line, as there is no option on the command line to point to.
  run = Run(args, "clerk-pass", {"ORVANDEL_CONFIG=" + home_.Path() + "orvandel.conf"}, false);
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.err.starts_with("orvandel run: " + home_.Path() +
                                  "orvandel.conf:2: --mysql-tls is off, preferred"))
      << run.err;
}

// The folders allowed at start and the output's mode come from the file and
// the environment too: the settings' reports folder lies outside the home
// folder, so its report is found only where a folder allowed holds it (else
// the home folder's reports/ stands in, which has no such report).
TEST_F(CommandLineRunTest, TheFoldersAllowedAndTheOutputsModeComeFromEverySource) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // folder.
  const std::string outside =
      (fs::temp_directory_path() / ("orv-reports-" + std::to_string(::getpid()))).string() + "/";
  fs::create_directories(outside);
  fs::copy_file(kSourceDir + "/tests/fixtures/reports/OrderLines.xml", outside + "FarAway.xml");
  home_.WriteSettings(test::TestDbSettings() + "[Settings]\r\nReportsPath=" + outside + "\r\n");
  const std::string config = home_.Path() + "orvandel.conf";
  // Two lines of the same option add up to a list. The useful folder is the second, so it is found
  // only if the first line does not hide it and a folder that does not exist does no harm.
  const std::string file = "allow-folder = /nonexistent\nallow-folder = " + outside + "\n";
  // Sources replace one another and are not merged. In the fourth case the file and the
  // environment both allow the right folder, but the command line names only /nonexistent, so the
  // report is not found. The mode follows the same order: 604 on the command line wins over 640 in
  // the environment. The variable takes several folders separated by commas.
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string file;
    std::vector<std::string> variables;
    int status;
    mode_t mode;
    std::string error;
  } cases[] = {
      {"none", {}, "", {}, 1, 0, "Error 912 : Could not open report file; FarAway\n"},
      {"the file, and the mode from the environment",
       {},
       file,
       {"ORVANDEL_OUT_MODE=640"},
       0,
       0640,
       ""},
      {"the environment", {}, "", {"ORVANDEL_ALLOW_FOLDER=/nonexistent," + outside}, 0, 0600, ""},
      {"the command line over the file and the environment",
       {"--allow-folder", "/nonexistent", "--out-mode", "644"},
       file,
       {"ORVANDEL_ALLOW_FOLDER=" + outside},
       1,
       0,
       "Error 912 : Could not open report file; FarAway\n"},
      {"the command line's mode",
       {"--out-mode", "604"},
       file,
       {"ORVANDEL_OUT_MODE=640"},
       0,
       0604,
       ""},
      {"a mode that is no octal mode",
       {},
       file,
       {"ORVANDEL_OUT_MODE=9"},
       2,
       0,
       "orvandel run: ORVANDEL_OUT_MODE is an octal mode such as 600 or 640, not 9\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    home_.WriteFile("orvandel.conf", c.file);
    std::vector<std::string> args = {"--report", "FarAway",       "--user",   "clerk",
                                     "--param",  "minquantity=3", "--format", "html"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::vector<std::string> variables = c.variables;
    // The configuration file is named in each case, also where it is empty, so that a file named
    // in the shell's environment has no part in the result.
    variables.push_back("ORVANDEL_CONFIG=" + config);
    const TProgramRun run = Run(args, "clerk-pass", variables);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status != 0) {
      EXPECT_TRUE(run.err.starts_with(c.error)) << run.err;
      // A failed run leaves nothing. The check can demand an empty folder because the successful
      // cases remove their output below.
      EXPECT_EQ(WorkFiles(), std::set<std::string>{});
      continue;
    }
    struct stat st {};
    ASSERT_EQ(::stat((Work() + "FarAway.html").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode);
    EXPECT_TRUE(Has(test::ReadFile(Work() + "FarAway.html"), "Knots for Sailors"));
    fs::remove(Work() + "FarAway.html");
  }
  // Lies outside the home folder, so the test has to remove it itself.
  fs::remove_all(outside);
}

// ---- Stopped by a signal ---------------------------------------------------------------

// Rows that come one every two milliseconds: an unstopped run takes six
// seconds. Each test has a view of its own, as tests run side by side.
void CreateSlowView(const std::string& view = "slow") {
  // Wide enough that the server sends every few rows.
  const std::string create = "CREATE OR REPLACE ALGORITHM=MERGE VIEW orv_cli_test." + view +
                             " AS SELECT n, SLEEP(0.002) AS pause, REPEAT('x', 200) AS pad "
                             "FROM orv_cli_test.seq";
  // The statements can be run again, and by tests at the same time: the database and table are
  // made only if absent, and rows already there are ignored. The first one lifts the server's
  // limit on recursion, as the numbers are counted up to 3000 by a recursive query. At two
  // milliseconds a row this makes the six seconds.
  testdb::RunStatements({
      "SET SESSION max_recursive_iterations = 100000",
      "CREATE DATABASE IF NOT EXISTS orv_cli_test",
      "CREATE TABLE IF NOT EXISTS orv_cli_test.seq (n INT PRIMARY KEY)",
      "INSERT IGNORE INTO orv_cli_test.seq WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL "
      "SELECT n + 1 FROM s WHERE n < 3000) SELECT n FROM s",
      create.c_str(),
  });
}

// Waits until there() holds, at most ten seconds.
bool AppearsSoon(const std::function<bool()>& there) {
  // Measured on the steady clock, so a change of the system's time neither cuts the wait short nor
  // extends it. The condition is tried before the deadline is looked at, hence at least once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!there()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST_F(CommandLineRunTest, ASignalCancelsTheRunAndLeavesNothing) {
  // An ASSERT inside a helper leaves only the helper. This wrapper ends the test as well, so it
  // does not go on without its view.
  ASSERT_NO_FATAL_FAILURE(CreateSlowView());
  {
    TWrenReport slow;
    slow.name = "Slow";
    slow.author = "root";
    slow.database = "orv_cli_test";
    slow.published = true;
    slow.tables.Add().tablename = "slow";
    // The view sleeps for the rows only when its pause is read.
    int n = 0;
    for (const char* field : {"n", "pause", "pad"}) {
      TWRDataField& item = slow.body.datafields.Add();
      item.ItemName = "bodyfield" + std::to_string(++n);
      item.table = "slow";
      item.name = field;
      item.xpos = std::to_string(n * 70);
      item.ypos = "0";
      item.width = "60";
      item.height = "18";
    }
    slow.SortField = "slow.n";
    slow.Loaded = true;
    ASSERT_TRUE(slow.WriteFile(home_.Path() + "reports/Slow.xml"));
  }
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const pid_t pid =
        Start({"--report", "Slow", "--user", "root", "--format", "csv"}, "orvandel-root");
    // The scratch folder is made just before the run starts.
    ASSERT_TRUE(AppearsSoon([&] { return !WorkFiles().empty(); }));
    // Lets the run get from its scratch folder into the reading of rows, so that the signal
    // arrives in the middle of the query.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    ::kill(pid, signal);
    const TProgramRun run = Wait(pid);
    // Status 1 and not -2 or -15: the program handles the signal and ends by itself, with the
    // error line of a cancelled report. A process killed by the signal would have had no chance to
    // clear its scratch folder.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error 818 : Report run cancelled; \n");
    // Unstopped, the run would go on for about five seconds more.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // The scratch folder seen before the signal has to be gone, and no partial CSV file may stand
    // in its place.
    EXPECT_TRUE(WorkFiles().empty());
  }
}

TEST_F(CommandLineRunTest, ASignalStopsTheRendererToo) {
  // A renderer that tells its environment and process id, then takes its time.
  const std::string renderer = home_.Path() + "slow-renderer";
  const std::string pidFile = home_.Path() + "renderer.pid";
  const std::string envFile = home_.Path() + "renderer.env";
  // The script writes its environment first and its process id second, so once the id can be read
  // the environment file is complete. The exec puts sleep in the shell's place under the same id,
  // so that id is the process that has to be stopped.
  test::WriteExecutable(
      renderer, "#!/bin/sh\nenv > '" + envFile + "'\necho $$ > '" + pidFile + "'\nexec sleep 60\n");
  // The settings choose this renderer, and the option on the command line below names it as well.
  home_.WriteSettings(test::TestDbSettings() + "[Settings]\r\nPrincePath=" + renderer + "\r\n");
  const pid_t pid = Start(
      {"--report", "OrderRegister", "--user", "root", "--format", "pdf", "--renderer", renderer},
      "orvandel-root");
  ASSERT_TRUE(AppearsSoon([&] { return !test::ReadFile(pidFile).empty(); }));
  const pid_t rendererPid = std::atoi(test::ReadFile(pidFile).c_str());
  ASSERT_GT(rendererPid, 0);
  // Nor does the run's own process show it to anyone who looks.
  const std::string own = test::ReadFile("/proc/" + std::to_string(pid) + "/environ");
  EXPECT_TRUE(Has(own, "PATH="));
  EXPECT_FALSE(Has(own, "ORVANDEL_PASSWORD"));
  EXPECT_FALSE(Has(own, "orvandel-root"));
  const auto start = std::chrono::steady_clock::now();
  ::kill(pid, SIGINT);
  const TProgramRun run = Wait(pid);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error 818 : Report run cancelled; \n");
  // The renderer would sleep for a minute, so ending within five seconds shows that the run did
  // not wait for it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(WorkFiles().empty());
  // Signal 0 sends nothing and only asks whether the process exists. The failure expected here
  // means the renderer has ended and is not left running without its parent.
  EXPECT_NE(::kill(rendererPid, 0), 0);
  // The password stayed with the run.
  const std::string environment = test::ReadFile(envFile);
  // The same control as above: PATH must be there, or an empty file would pass the two checks that
  // follow.
  EXPECT_TRUE(Has(environment, "PATH="));
  EXPECT_FALSE(Has(environment, "ORVANDEL_PASSWORD"));
  EXPECT_FALSE(Has(environment, "orvandel-root"));
}

// ---- One failure, one code ----------------------------------------------------------

// A report of three fields of a view of orv_cli_test.
void WriteViewReport(const std::string& path, const std::string& name, const std::string& view,
                     std::initializer_list<const char*> fields) {
  // Builds the report in code, with one column for each field given. The view needs a column n, as
  // the report is sorted by it.
  TWrenReport report;
  report.name = name;
  report.author = "root";
  report.database = "orv_cli_test";
  report.published = true;
  report.tables.Add().tablename = view;
  int n = 0;
  for (const char* field : fields) {
    TWRDataField& item = report.body.datafields.Add();
    item.ItemName = "bodyfield" + std::to_string(++n);
    item.table = view;
    item.name = field;
    item.xpos = std::to_string(n * 70);
    item.ypos = "0";
    item.width = "60";
    item.height = "18";
  }
  report.SortField = view + ".n";
  report.Loaded = true;
  ASSERT_TRUE(report.WriteFile(path));
}

// A statement the server refuses after some rows, and a connection that
// ends in the middle of the rows: every output, the command line too, fails
// with the same code, the database's.
TEST_F(CommandLineRunTest, OneFailureGivesOneCodeOnEveryPath) {
  // A view under its own name, so that the search for the running query below does not hit the
  // slow view of another test.
  ASSERT_NO_FATAL_FAILURE(CreateSlowView("dropped"));
  // The function fails at the 1500th of 3000 rows. With 200 characters of padding in each, some
  // 300,000 bytes come before that point, enough for the server to have sent rows before it
  // reports the failure.
  ASSERT_NO_FATAL_FAILURE(testdb::RunStatements({
      "CREATE OR REPLACE FUNCTION orv_cli_test.refuse(n INT) RETURNS INT DETERMINISTIC BEGIN "
      "IF n = 1500 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused at 1500'; END IF; "
      "RETURN n; END",
      "CREATE OR REPLACE VIEW orv_cli_test.refused AS SELECT n, orv_cli_test.refuse(n) AS checked, "
      "REPEAT('x', 200) AS pad FROM orv_cli_test.seq",
  }));
  ASSERT_NO_FATAL_FAILURE(WriteViewReport(home_.Path() + "reports/Refused.xml", "Refused",
                                          "refused", {"n", "checked", "pad"}));
  ASSERT_NO_FATAL_FAILURE(WriteViewReport(home_.Path() + "reports/Dropped.xml", "Dropped",
                                          "dropped", {"n", "pause", "pad"}));
  TModuleSettings module;
  module.homeFolder = home_.Path();
  LoadSettings(module);
  SetAllowedRenderers({kSourceDir + "/tools/render-pdf"});

  // Ends the connection that reads the dropped view, once it reads.
  auto dropReader = [] {
    // Works on a connection and a thread of its own, because the report run blocks the test until
    // it ends. If it cannot connect it ends nothing; the run then succeeds and the check of the
    // codes fails.
    return std::thread([] {
      TDBConnection admin;
      testdb::Configure(admin, "");
      if (!admin.Connect()) return;
      std::string id;
      AppearsSoon([&] {
        TDBQuery query(admin);
        // Looks for the statement that names the view. The last condition leaves out this query
        // itself, whose own text contains both the view's name and PROCESSLIST.
        query.sql =
            "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = 'orv_cli_test' AND "
            "INFO LIKE '%dropped%' AND INFO NOT LIKE '%PROCESSLIST%'";
        if (!query.Open() || query.Eof()) return false;
        id = query.AsString(0);
        return true;
      });
      // Gives the reader time for about a hundred rows at two milliseconds each, so the connection
      // breaks among the rows and not before the first one.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (!id.empty()) testdb::KillConnection(id);
    });
  };

  const std::string folder = Work() + "run/";
  fs::create_directories(folder);
  for (const char* name : {"Refused", "Dropped"}) {
    SCOPED_TRACE(name);
    const bool drop = std::string(name) == "Dropped";
    std::vector<std::pair<std::string, int>> codes;
    for (TOutputFormat output : {TOutputFormat::kHtml, TOutputFormat::kHtmlDocument,
                                 TOutputFormat::kPdf, TOutputFormat::kCsv, TOutputFormat::kXlsx}) {
      TTableStore store;
      store.user = testdb::kRootUser;
      store.password = testdb::kRootPassword;
      store.host = testdb::kHost;
      store.port = testdb::Port();
      store.protocol = "mysql-5";
      TWrenReport report;
      ASSERT_TRUE(report.ReadFile(home_.Path() + "reports/" + name + ".xml"));
      TRunOrder order;
      order.output = output;
      order.folder = folder;
      std::optional<std::thread> dropper;
      // Started before the run, since the run returns only when it is over, and joined right after
      // it: destroying a thread that was not joined would end the whole test program.
      if (drop) dropper.emplace(dropReader());
      const TRunResult result = RunReport(report, store, order);
      if (dropper) dropper->join();
      codes.emplace_back(OutputFormatName(output), result.status.code());
    }
    // One helper thread ends one connection, so the command line's run needs its own.
    std::optional<std::thread> dropper;
    if (drop) dropper.emplace(dropReader());
    const TProgramRun run =
        Run({"--report", name, "--user", "root", "--format", "csv", "--out", "out.csv"},
            "orvandel-root");
    if (dropper) dropper->join();
    EXPECT_EQ(run.status, 1);
    int code = -1;
    // Takes the number out of the error line: "Error 818 : Report run cancelled" would give 818.
    // If the line has another form the code stays -1 and fails the comparison below as well.
    EXPECT_EQ(std::sscanf(run.err.c_str(), "Error %d :", &code), 1) << run.err;
    codes.emplace_back("command line", code);
    // Each output is compared with the database's code and not merely with the others, so a wrong
    // code shared by all of them would still be noticed.
    for (const auto& [output, code] : codes) EXPECT_EQ(code, kErrMySQL) << output;
    // The rows written before the failure must not be left behind under the output's name, where
    // they could pass for a complete result.
    EXPECT_FALSE(fs::exists(Work() + "out.csv"));
  }
}

}  // namespace
}  // namespace orv
