// The option table's readers and writers on a small table of their own:
// which source wins, where a wrong text is named, and that the texts made
// from the rows (usage, effective configuration, file template, manual)
// say what the rows say.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/OptionTable.h"

namespace orv {
namespace {

// One bit for each command, so that a row can belong to several: home carries both bits, port only
// the first.
constexpr unsigned kThis = 1, kOther = 2;

// Each row stands for a kind of option: with a default, without one, repeatable, a switch (no
// valueName), the file of a secret, or another command's. A row without variable and key, such as
// only-line, can be given on the command line alone. The expected texts below are made from these
// rows, so a change here changes them too.
constexpr TOptionRow kRows[] = {
    {.name = "home",
     .valueName = "DIR",
     .variable = "T_HOME",
     .key = "home",
     .commands = kThis | kOther,
     .defaultValue = "/default",
     .help = "the folder"},
    {.name = "port",
     .valueName = "N",
     .variable = "T_PORT",
     .key = "port",
     .commands = kThis,
     .help = "the port"},
    {.name = "renderer",
     .valueName = "PATH",
     .variable = "T_RENDERER",
     .key = "renderer",
     .flags = kOptionRepeatable,
     .commands = kThis,
     .help = "a renderer"},
    {.name = "verbose",
     .variable = "T_VERBOSE",
     .key = "verbose",
     .commands = kThis,
     .help = "say more"},
    {.name = "only-line", .valueName = "X", .commands = kThis, .help = "the command line's alone"},
    {.name = "key-file",
     .valueName = "FILE",
     .variable = "T_KEY_FILE",
     .key = "key-file",
     .flags = kOptionSecretFile,
     .commands = kThis,
     .help = "the file of the key"},
    {.name = "a-rather-long-option-name",
     .valueName = "VALUE",
     .commands = kThis,
     .help = "first line\nsecond line"},
    {.name = "other",
     .valueName = "X",
     .variable = "T_OTHER",
     .key = "other",
     .commands = kOther,
     .help = "another command's"},
    {.name = "help", .commands = kThis, .help = "show this text"},
};

// Only a name for the messages: the tests hand the text of the file to ReadFileText along with it.
const std::string kFile = "/etc/t.conf";

// What one case feeds to the three readers. Members left out are empty, so {"home = /file\n"} sets
// the file alone and {"", {}, {"--port"}} the command line alone.
struct TSources {
  std::string file{};
  std::vector<std::string> environment{};
  std::vector<std::string> args{};
};

// Reads the sources in the program's order: the command line first (it may
// name the file), then the environment and the file.
bool Read(TOptionValues& values, const TSources& sources, std::string& error) {
  // The reader takes an array in the shape of the process environment: pointers to NAME=value,
  // ended by a null pointer. They point into the strings of sources, which outlive the call.
  std::vector<const char*> environment;
  for (const std::string& entry : sources.environment) environment.push_back(entry.c_str());
  environment.push_back(nullptr);
  // The first source that fails ends the reading, so error holds the message of that source and
  // later ones are not looked at.
  return values.ReadCommandLine(sources.args, error) &&
         values.ReadEnvironment(environment.data(), error) &&
         values.ReadFileText(kFile, sources.file, error);
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(OptionTableTest, TheCommandLineWinsOverTheEnvironmentOverTheFileOverTheDefault) {
  const struct {
    const char* name;
    TSources sources;
    const char* option;
    // All the texts expected for the option, in order; an empty list means that the option has no
    // value at all.
    std::vector<std::string> expected;
    // The source that every one of those values must name, since a winning source replaces the
    // others instead of adding to them.
    TOptionSource source;
  } cases[] = {
      {"the default alone", {}, "home", {"/default"}, TOptionSource::kDefault},
      {"the file over the default", {"home = /file\n"}, "home", {"/file"}, TOptionSource::kFile},
      {"the environment over the file",
       {"home = /file\n", {"T_HOME=/env"}},
       "home",
       {"/env"},
       TOptionSource::kEnvironment},
      {"the command line over the environment",
       {"home = /file\n", {"T_HOME=/env"}, {"--home", "/line"}},
       "home",
       {"/line"},
       TOptionSource::kCommandLine},
      {"the command line over the file",
       {"home = /file\n", {}, {"--home", "/line"}},
       "home",
       {"/line"},
       TOptionSource::kCommandLine},
      {"an empty variable is not set",
       {"home = /file\n", {"T_HOME="}},
       "home",
       {"/file"},
       TOptionSource::kFile},
      {"the later of two on the command line",
       {"", {}, {"--port", "1", "--port", "2"}},
       "port",
       {"2"},
       TOptionSource::kCommandLine},
      {"spaces around keys and values, comments, CR LF",
       {"# a comment\r\n; another\r\n\r\n   port   =   8081  \r\n"},
       "port",
       {"8081"},
       TOptionSource::kFile},
      {"a value with spaces and an equals sign inside",
       {"home = /a folder/with = sign\n"},
       "home",
       {"/a folder/with = sign"},
       TOptionSource::kFile},
      {"a repeatable option on several lines",
       {"renderer = /a\nrenderer = /b\n"},
       "renderer",
       {"/a", "/b"},
       TOptionSource::kFile},
      {"a repeatable variable replaces the file's lines",
       {"renderer = /a\nrenderer = /b\n", {"T_RENDERER=/c, /d,"}},
       "renderer",
       {"/c", "/d"},
       TOptionSource::kEnvironment},
      {"a repeatable command line replaces the variable",
       {"renderer = /a\n", {"T_RENDERER=/c"}, {"--renderer", "/e", "--renderer", "/f"}},
       "renderer",
       {"/e", "/f"},
       TOptionSource::kCommandLine},
      {"a switch in the file", {"verbose = yes\n"}, "verbose", {"on"}, TOptionSource::kFile},
      {"a switch turned off by the environment",
       {"verbose = on\n", {"T_VERBOSE=off"}},
       "verbose",
       {"off"},
       TOptionSource::kEnvironment},
      {"a switch on the command line",
       {"verbose = 0\n", {}, {"--verbose"}},
       "verbose",
       {"on"},
       TOptionSource::kCommandLine},
      {"a secret's file is a file name like any other",
       {"key-file = /k\n", {"T_KEY_FILE=/k2"}},
       "key-file",
       {"/k2"},
       TOptionSource::kEnvironment},
      {"another command's key and variable are passed over",
       {"other = x\n", {"T_OTHER=y"}},
       "other",
       {},
       TOptionSource::kDefault},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case, so that nothing read in one case can win in the next.
    TOptionValues values(kRows, kThis);
    std::string error;
    ASSERT_TRUE(Read(values, c.sources, error)) << error;
    const std::vector<TOptionValue>& got = values.Values(c.option);
    // The whole list is compared, which shows a merge of sources: with /a and /b in the file and
    // "/c, /d," in the variable just /c and /d may remain, without blanks and without an empty
    // last entry.
    EXPECT_EQ(values.Texts(c.option), c.expected);
    for (const TOptionValue& value : got) EXPECT_EQ(value.source, c.source);
    // A default does not count as given, and neither does an option without values. For the row
    // "other" the list is empty, so Given must be false there although the file and the
    // environment both name it.
    EXPECT_EQ(values.Given(c.option), !got.empty() && c.source != TOptionSource::kDefault);
  }
}

TEST(OptionTableTest, AWrongTextIsNamedWhereItStands) {
  const struct {
    TSources sources;
    const char* error;
  } cases[] = {
      {{"home /x\n"}, "/etc/t.conf:1: expected key = value, not \"home /x\""},
      {{"\n# c\nbogus = 1\n"}, "/etc/t.conf:3: unknown key \"bogus\""},
      {{"only-line = 1\n"}, "/etc/t.conf:1: unknown key \"only-line\""},
      {{"[section]\n"}, "/etc/t.conf:1: expected key = value"},
      {{"home = /a\nport = 1\nhome = /b\n"}, "/etc/t.conf:3: home is set again (first on line 1)"},
      {{"port =\n"}, "/etc/t.conf:1: port needs a value"},
      {{"verbose = maybe\n"}, "/etc/t.conf:1: verbose is on or off, not \"maybe\""},
      {{"", {"T_VERBOSE=maybe"}}, "T_VERBOSE is on or off, not maybe"},
      {{"", {}, {"--nope"}}, "unknown option --nope"},
      {{"", {}, {"stray"}}, "unexpected argument stray"},
      {{"", {}, {"--port"}}, "--port needs a value"},
      {{"", {}, {"--other", "x"}}, "unknown option --other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    TOptionValues values(kRows, kThis);
    std::string error;
    EXPECT_FALSE(Read(values, c.sources, error));
    // Only the beginning is compared, so a message may go on with advice, as the case of [section]
    // allows.
    EXPECT_TRUE(error.starts_with(c.error)) << error;
  }
}

TEST(OptionTableTest, WhereAndOriginNameEachSource) {
  TOptionValues values(kRows, kThis);
  std::string error;
  ASSERT_TRUE(
      Read(values, {"port = 1\nverbose = on\n", {"T_HOME=/env"}, {"--renderer", "/r"}}, error))
      << error;
  // Takes the first value of the option, so it needs one that has a value; an empty list would
  // have no element 0.
  const auto where = [&](const char* name) { return values.Where(name, values.Values(name)[0]); };
  // A value from the file is named by file, line and key, one from the environment by its
  // variable, and one from the command line by its option, so that a message can point to the
  // place to correct.
  EXPECT_EQ(where("port"), "/etc/t.conf:1: port");
  EXPECT_EQ(where("home"), "T_HOME");
  EXPECT_EQ(where("renderer"), "--renderer");
  // Origin gives the place alone, without the key that Where adds after it.
  EXPECT_EQ(values.Origin(*values.Row("verbose"), values.Values("verbose")[0]), "/etc/t.conf:2");
  TOptionValues defaults(kRows, kThis);
  EXPECT_EQ(defaults.Where("home", defaults.Values("home")[0]), "the default home");
}

TEST(OptionTableTest, HelpAnywhereStandsForTheWholeLine) {
  TOptionValues values(kRows, kThis);
  std::string error;
  // The line is wrong twice, with an unknown option and a --port that would take -h as its value.
  // Help still wins, and the reading succeeds without keeping the port.
  ASSERT_TRUE(values.ReadCommandLine({"--nope", "--port", "-h"}, error)) << error;
  EXPECT_TRUE(values.Switch("help"));
  EXPECT_FALSE(values.Given("port"));
  // Another command without a help switch takes no --help.
  TOptionValues other(kRows, kOther);
  // The help row carries only the bit of kThis, so for kOther --help is an unknown option like any
  // other.
  EXPECT_FALSE(other.ReadCommandLine({"--help"}, error));
}

TEST(OptionTableTest, TheEffectiveConfigurationSaysWhereEachValueComesFrom) {
  TOptionValues values(kRows, kThis);
  // The row of port has no default of its own; this one is set at run time. The 9 of the command
  // line must still win over it below.
  values.SetDefault("port", "8080");
  std::string error;
  ASSERT_TRUE(Read(values,
                   {"renderer = /a\nrenderer = /b\nkey-file = /secret/key\n",
                    {"T_VERBOSE=1"},
                    {"--port", "9", "--only-line", "two\nlines"}},
                   error))
      << error;
  const std::string text = EffectiveConfiguration(values);
  // "key = value", the comment column, where it came from.
  const auto line = [](std::string setting, const std::string& where) {
    // Pads with blanks up to column 40 and never cuts: "home = /default" has 15 characters and
    // gets 25 blanks, while a longer setting pushes its comment to the right.
    if (setting.size() < 40) setting.resize(40, ' ');
    return setting + "  # " + where + "\n";
  };
  // The line break inside the value of only-line is written as \x0a, so that a value cannot run on
  // into a line of its own. The secret's file is shown by its name and with a note instead of its
  // content.
  for (const std::string& expected : {
           line("home = /default", "default"),
           line("port = 9", "--port"),
           line("renderer = /a", "/etc/t.conf:1"),
           line("renderer = /b", "/etc/t.conf:2"),
           line("verbose = on", "T_VERBOSE"),
           line("only-line = two\\x0alines", "--only-line"),
           line("key-file = /secret/key",
                "/etc/t.conf:3; a secret's file, its content is not shown"),
       })
    EXPECT_TRUE(Has(text, expected)) << expected << "in\n" << text;
  // Another command's options, the switches of the command line alone and
  // what nothing gives stay out.
  EXPECT_FALSE(Has(text, "other")) << text;
  EXPECT_FALSE(Has(text, "help")) << text;
  EXPECT_FALSE(Has(text, "a-rather-long")) << text;

  // Nothing is read here and no default is set for port, which still gets a line, as a comment,
  // because the file could set it.
  TOptionValues bare(kRows, kThis);
  EXPECT_TRUE(Has(EffectiveConfiguration(bare), "# port: not set\n"));
}

TEST(OptionTableTest, TheFileTemplateReadsBackAsTheDefaults) {
  TOptionValues values(kRows, kThis);
  // Gives the template a value to write for port. An option without a default shows the name of
  // its value instead, as in "#renderer = PATH".
  values.SetDefault("port", "8080");
  const std::string text = ConfigurationTemplate(values);
  EXPECT_TRUE(Has(text,
                  "# the folder\n# Command line: --home DIR; environment: T_HOME.\n"
                  "#home = /default\n"))
      << text;
  EXPECT_TRUE(Has(text,
                  "# May be set on several lines.\n# Command line: --renderer PATH; "
                  "environment: T_RENDERER (values separated by commas).\n#renderer = PATH\n"))
      << text;
  // The template holds what this command can read from a file: only-line has no key, and other
  // belongs to another command.
  EXPECT_FALSE(Has(text, "only-line")) << text;
  EXPECT_FALSE(Has(text, "other")) << text;

  // As installed, every line is a comment.
  TOptionValues installed(kRows, kThis);
  std::string error;
  ASSERT_TRUE(installed.ReadFileText(kFile, text, error)) << error;
  // Runs over all the rows, those of the other command included: a row that the template got wrong
  // would show up as given.
  for (const TOptionRow& row : kRows) EXPECT_FALSE(installed.Given(row.name)) << row.name;

  // Uncommented, the lines with defaults give them.
  std::string uncommented;
  // The line is first looked for in the template and only then stripped of its "#", so what is
  // read back is text that the template really holds.
  for (const char* line : {"#home = /default\n", "#port = 8080\n"}) {
    ASSERT_TRUE(Has(text, line)) << line;
    uncommented += std::string(line).substr(1);
  }
  TOptionValues edited(kRows, kThis);
  ASSERT_TRUE(edited.ReadFileText(kFile, uncommented, error)) << error;
  EXPECT_EQ(edited.Value("home"), "/default");
  EXPECT_EQ(edited.Value("port"), "8080");
  // The source tells where a value was set, not whether it differs from the default: the same 8080
  // now comes from the file.
  EXPECT_EQ(edited.Values("port")[0].source, TOptionSource::kFile);
}

TEST(OptionTableTest, TheUsageAndTheManualSayWhatTheRowsSay) {
  TOptionValues values(kRows, kThis);
  // The help begins at column 22 of the usage, after two blanks, the option and its value. An
  // option too long for that, such as --a-rather-long-option-name VALUE, stands on a line of its
  // own with the help below it. The note in parentheses is wrapped to the same column.
  const std::string usage = OptionUsage(values);
  EXPECT_TRUE(Has(usage,
                  "  --home DIR          the folder\n"
                  "                      (default: /default; environment: T_HOME; "
                  "file: home)\n"))
      << usage;
  EXPECT_TRUE(Has(usage,
                  "  --renderer PATH     a renderer\n"
                  "                      (may be given more than once; environment: "
                  "T_RENDERER;\n"
                  "                      file: renderer)\n"))
      << usage;
  EXPECT_TRUE(Has(usage,
                  "  --a-rather-long-option-name VALUE\n"
                  "                      first line\n"
                  "                      second line\n"))
      << usage;
  EXPECT_TRUE(Has(usage, "  --help              show this text\n")) << usage;
  EXPECT_FALSE(Has(usage, "--other")) << usage;

  const std::string manual = ManualOptions(values);
  EXPECT_TRUE(Has(manual,
                  ".TP\n\\fB\\-\\-home\\fR \\fIDIR\\fR\nthe folder (default: /default; "
                  "environment: T_HOME; file: home)\n"))
      << manual;
  // In the manual the two lines of the help become one paragraph, joined by a blank; the usage
  // above keeps them apart.
  EXPECT_TRUE(Has(manual, "first line second line\n")) << manual;
  // Takes the rows themselves and not the values of one command, so the variables of all commands
  // are listed, T_OTHER too. Rows without a variable, such as only-line, are left out.
  const std::string environment = ManualEnvironment(kRows);
  EXPECT_TRUE(Has(environment,
                  ".TP\n.B T_RENDERER\nas \\-\\-renderer PATH; the values "
                  "separated by commas\n"))
      << environment;
  EXPECT_TRUE(Has(environment, ".B T_OTHER\n")) << environment;
  EXPECT_FALSE(Has(environment, "only")) << environment;

  // A dot or an apostrophe at the start of a line makes roff read it as a request. The zero-width
  // \& in front turns it back into text.
  EXPECT_EQ(RoffText(".starts a request"), "\\&.starts a request");
  EXPECT_EQ(RoffText("'also"), "\\&'also");
  // \e prints a backslash, and \- a real minus sign, where a bare "-" may come out as a hyphen
  // that cannot be copied into a shell.
  EXPECT_EQ(RoffText("a\\b-c"), "a\\eb\\-c");
}

}  // namespace
}  // namespace orv
