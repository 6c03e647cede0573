// The program's option table keeps its own rules, so that a row added on
// its own reads, prints and documents like the others.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/FastStringFuncs.h"
#include "base/Settings.h"
#include "base/WebFuncs.h"
#include "web/HomeFolder.h"
#include "web/ProgramOptions.h"

namespace orv {
namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ORVANDEL_ and the name in capitals, "-" as "_".
std::string VariableOf(std::string_view name) {
  // For example, "max-connections" gives ORVANDEL_MAX_CONNECTIONS.
  std::string variable = "ORVANDEL_" + UpperCase(name);
  for (char& c : variable)
    if (c == '-') c = '_';
  return variable;
}

TEST(ProgramOptionsTest, EveryRowKeepsTheNamingRules) {
  std::set<std::string_view> names, variables, keys;
  // The sets span all rows, whichever command they belong to, so a server row and a run row may
  // not share a name either; insert reports false in second for a repeated entry.
  for (const TOptionRow& row : ProgramOptions()) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_TRUE(names.insert(row.name).second) << "two rows of one name";
    // The commands are bits, and a row may serve both; one with neither bit would belong to no
    // command.
    EXPECT_NE(row.commands & (kServerCommand | kRunCommand), 0u);
    EXPECT_FALSE(row.help.empty());
    for (const std::string& line : SplitList(row.help, '\n')) EXPECT_LE(line.size(), 56u) << line;
    if (!row.variable.empty()) {
      EXPECT_EQ(row.variable, VariableOf(row.name));
      EXPECT_TRUE(variables.insert(row.variable).second);
    }
    if (!row.key.empty()) {
      EXPECT_EQ(row.key, row.name);
      EXPECT_TRUE(keys.insert(row.key).second);
      // What the file may set, the environment may override.
      EXPECT_FALSE(row.variable.empty());
    }
    if (row.flags & kOptionSecretFile) {
      EXPECT_TRUE(row.name.ends_with("-file"));
      EXPECT_TRUE(row.variable.empty() || row.variable.ends_with("_FILE"));
      EXPECT_FALSE(row.valueName.empty());
    }
  }
  // The run's password comes from a file that the environment may name.
  const TOptionValues run = ProgramOptionValues(kRunCommand, "/opt/orvandel/");
  // ASSERT, because the next lines go through this pointer. Row gives null for a name the command
  // does not have, as for "password" below.
  ASSERT_NE(run.Row("password-file"), nullptr);
  EXPECT_EQ(run.Row("password-file")->variable, "ORVANDEL_PASSWORD_FILE");
  EXPECT_TRUE(run.Row("password-file")->flags & kOptionSecretFile);
  EXPECT_EQ(run.Row("password"), nullptr);
}

TEST(ProgramOptionsTest, TheDefaultsFollowTheProgramsFolder) {
  const TOptionValues server = ProgramOptionValues(kServerCommand, "/opt/orvandel/");
  // This build has no home folder of its own built in.
  EXPECT_EQ(server.Value("home"), "/opt/orvandel/");
  // No www/ beside that program: the built-in folder.
  EXPECT_EQ(server.Value("www"), std::string(ORVANDEL_SOURCE_DIR) + "/www/");
  EXPECT_EQ(server.Value("listen"), "127.0.0.1");
  EXPECT_EQ(server.Value("port"), "8080");
  EXPECT_EQ(server.Value("path"), "/");
  // Value returns a default as readily as a set value; Given is what tells them apart.
  EXPECT_FALSE(server.Given("home"));
}

TEST(ProgramOptionsTest, PortsAreWholeNumbersOfAPort) {
  const struct {
    const char* text;
    bool ok;
    int port;
  } cases[] = {{"8081", true, 8081}, {"0", true, 0},    {"65535", true, 65535},
               {"65536", false, 0},  {"-1", false, 0},  {"80x", false, 0},
               {"0x50", false, 0},   {" 80", false, 0}, {"", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TOptionValues values = ProgramOptionValues(kServerCommand, "/opt/orvandel/");
    std::string error;
    // Reading the command line checks no number, so even "80x" and the empty text must pass here;
    // the refusal comes from PortOption.
    ASSERT_TRUE(values.ReadCommandLine({"--port", c.text}, error)) << error;
    // A mark outside the port range: if it is still there after a refusal, PortOption has left the
    // caller's variable alone.
    int port = -7;
    EXPECT_EQ(PortOption(values, "port", port, error), c.ok);
    EXPECT_EQ(port, c.ok ? c.port : -7);
    if (!c.ok) {
      EXPECT_EQ(error, "--port needs a number from 0 to 65535, not " + std::string(c.text));
    }
  }
  // A file's value is named by its line.
  TOptionValues values = ProgramOptionValues(kServerCommand, "/opt/orvandel/");
  std::string error;
  ASSERT_TRUE(values.ReadFileText("/etc/o.conf", "\n\nport = http\n", error)) << error;
  int port = 0;
  EXPECT_FALSE(PortOption(values, "port", port, error));
  EXPECT_EQ(error, "/etc/o.conf:3: port needs a number from 0 to 65535, not http");
}

TEST(ProgramOptionsTest, ConnectionCapsAreWholeNumbersOfAtLeastOne) {
  const struct {
    const char* text;
    bool ok;
    // Unlike a port, a count may not be 0. 99999999999 is beyond a 32-bit int and must be refused,
    // not cut down to some other number.
    int count;
  } cases[] = {{"1", true, 1},    {"4096", true, 4096},      {"0", false, 0},
               {"-5", false, 0},  {"+5", false, 0},          {"0x40", false, 0},
               {"12k", false, 0}, {"99999999999", false, 0}, {"", false, 0}};
  for (const char* name : {"max-connections-per-address", "max-connections"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name) + " " + c.text);
      TOptionValues values = ProgramOptionValues(kServerCommand, "/opt/orvandel/");
      std::string error;
      ASSERT_TRUE(values.ReadCommandLine({std::string("--") + name, c.text}, error)) << error;
      int count = -7;
      EXPECT_EQ(CountOption(values, name, count, error), c.ok);
      EXPECT_EQ(count, c.ok ? c.count : -7);
      if (!c.ok) {
        EXPECT_EQ(error,
                  std::string("--") + name + " needs a whole number of at least 1, not " + c.text);
      }
    }
  }
  // Not given: the count stays as the server's default has it.
  TOptionValues values = ProgramOptionValues(kServerCommand, "/opt/orvandel/");
  std::string error;
  ASSERT_TRUE(values.ReadFileText("/etc/o.conf", "\nmax-connections = 300\n", error)) << error;
  // An option that was not given counts as success and leaves the variable untouched, so the
  // caller puts its default there first: 256 stays, while 0 becomes the file's 300.
  int perAddress = 256, total = 0;
  EXPECT_TRUE(CountOption(values, "max-connections-per-address", perAddress, error));
  EXPECT_EQ(perAddress, 256);
  EXPECT_TRUE(CountOption(values, "max-connections", total, error)) << error;
  EXPECT_EQ(total, 300);
}

TEST(ProgramOptionsTest, ThePackagesFileDocumentsEveryKeyAndSetsNothing) {
  const TOptionValues server = ProgramOptionValues(kServerCommand, "/opt/orvandel/");
  const std::string text = ConfigurationFileText(server);
  for (const TOptionRow& row : ProgramOptions()) {
    if (row.key.empty() || !(row.commands & kServerCommand)) continue;
    // The line break and "#" in front pin the key to the start of a commented-out line, so a
    // mention within the help text does not count.
    EXPECT_TRUE(Has(text, "\n#" + std::string(row.key) + " = ")) << row.key;
    EXPECT_TRUE(Has(text, std::string(row.variable))) << row.variable;
  }
  TOptionValues read = ProgramOptionValues(kServerCommand, "/opt/orvandel/");
  std::string error;
  ASSERT_TRUE(read.ReadFileText("/etc/orvandel/orvandel.conf", text, error)) << error;
  // Reading the generated text back proves both that it parses and that each setting in it is
  // commented out, as one live line would make its row count as given.
  for (const TOptionRow& row : ProgramOptions()) EXPECT_FALSE(read.Given(row.name)) << row.name;
  // Its defaults are the program's own.
  EXPECT_TRUE(Has(text, "\n#listen = 127.0.0.1\n"));
  EXPECT_TRUE(Has(text, "\n#home = /opt/orvandel/\n"));
}

TEST(ProgramOptionsTest, TheManualPageListsEveryOptionOfBothCommands) {
  const std::string page = ManualPageText(
      ".TH X 1 \"@DATE@\" \"Orvandel @VERSION@\"\n.SH OPTIONS\n@SERVER_OPTIONS@\n.SH RUN\n"
      "@RUN_OPTIONS@\n.SH ENVIRONMENT\n@ENVIRONMENT@\n.SH FILES\n@CONFIG_FILE@ @HOME@ @WWW@ "
      "@RENDERER@\n",
      "2027-01-03", "/opt/orvandel/");
  // No "@" may remain, so each placeholder has been replaced and no inserted text brings one
  // along.
  EXPECT_EQ(page.find('@'), std::string::npos) << page;
  EXPECT_TRUE(Has(page, ".TH X 1 \"2027\\-01\\-03\" \"Orvandel " + ProductVersion() + "\"\n"));
  const size_t run = page.find(".SH RUN\n"), environment = page.find(".SH ENVIRONMENT\n");
  ASSERT_NE(run, std::string::npos);
  ASSERT_NE(environment, std::string::npos);
  for (const TOptionRow& row : ProgramOptions()) {
    // The closing \fR belongs to the search: without it, "--max-connections" would also be found
    // in "--max-connections-per-address".
    const std::string option = ".TP\n\\fB" + RoffText("--" + std::string(row.name)) + "\\fR";
    // The first search starts at the top, the second at the RUN heading. An option of the run
    // alone is first found after that heading, so server < run is false. One of the server alone
    // is not found before ENVIRONMENT, and npos, the largest size_t, makes the second comparison
    // false as well.
    const size_t server = page.find(option), inRun = page.find(option, run);
    EXPECT_EQ(server < run, (row.commands & kServerCommand) != 0) << row.name;
    EXPECT_EQ(inRun < environment, (row.commands & kRunCommand) != 0) << row.name;
    if (!row.variable.empty()) {
      EXPECT_NE(page.find(".B " + RoffText(row.variable) + "\n", environment), std::string::npos);
    }
  }
  // The lists end without an empty line, which roff would print.
  EXPECT_FALSE(Has(page, "\n\n")) << page;
  EXPECT_TRUE(Has(page, "/opt/orvandel/ "));
  // The page holds paths in escaped form, so the expected one must pass through RoffText too; a
  // "-" in the source folder would otherwise not match.
  EXPECT_TRUE(Has(page, RoffText(ShippedRenderer(std::string(ORVANDEL_SOURCE_DIR) + "/www/"))));
}

}  // namespace
}  // namespace orv
