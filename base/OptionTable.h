// A program's options as one table. Each row says how an option is written
// on the command line ("--name"), in the environment (a variable) and in the
// configuration file (a key), whether it takes a value, may be repeated or
// names a secret's file, and what it means. The readers, the usage lines, the
// printout of the effective configuration, the configuration file's template
// and the manual page's option list are all made from the rows, so a new
// option is one new row.
//
// Precedence: the command line over the environment over the configuration
// file over the defaults. An option's values come whole from the highest
// source that gives any, so a repeatable option given on the command line
// replaces the values that the environment or the file give.
//
// The configuration file: one "key = value" a line; blank lines and lines
// that start with "#" or ";" are comments; the value is the rest of the line
// without the spaces around it (no quoting). A key may stand once, or on
// several lines for a repeatable option. Keys of options that another
// command of the program takes are passed over; an unknown key is an error.
// In the environment, an empty variable counts as not set, and a repeatable
// option's variable lists its values separated by commas.
//
// Contract:
// - The rows outlive every TOptionValues made from them (static tables).
// - Failures are values: the readers return false with a message that names
//   where the wrong text stands, as Where() does: the option ("--port"), the
//   variable ("ORVANDEL_PORT") or the file and line ("orvandel.conf:12:").
// - A secret never stands in any source: an option marked kOptionSecretFile
//   names a file that holds one, and only the file's name is ever printed.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

enum TOptionFlags : unsigned {
  kOptionRepeatable = 1u,  // may be given more than once; every value counts
  kOptionSecretFile = 2u,  // the value names a file that holds a secret
};

struct TOptionRow {
  std::string_view name{};       // "--" + name on the command line
  std::string_view valueName{};  // "DIR" in the usage; empty: a switch, which takes no value
  std::string_view variable{};   // the environment variable; empty: not from the environment
  std::string_view key{};        // the configuration file's key; empty: not from the file
  unsigned flags = 0;            // TOptionFlags
  unsigned commands = 0;         // the program's commands that take the option (the program's bits)
  std::string_view defaultValue{};  // what holds when no source gives a value; empty: nothing
  std::string_view help{};          // lines of at most 56 characters, separated by "\n"
};

enum class TOptionSource { kDefault, kFile, kEnvironment, kCommandLine };

struct TOptionValue {
  std::string text;  // a switch's is "on" or "off"
  TOptionSource source = TOptionSource::kDefault;
  int line = 0;  // the configuration file's line, for kFile
};

// The options of one command of a program, read from its sources.
class TOptionValues {
 public:
  TOptionValues(std::span<const TOptionRow> rows, unsigned command);

  // The arguments after the program's name (and its command word). "--help"
  // or "-h" anywhere, where the command has a "help" switch, stands for the
  // whole line: a wrong command line still gets to its usage. Otherwise
  // every argument is an option of the command, followed by its value when
  // it takes one; a value option given twice keeps the later value, unless
  // it is repeatable.
  [[nodiscard]] bool ReadCommandLine(const std::vector<std::string>& args, std::string& error);
  // The variables of the command's options in a "NAME=VALUE" array ending
  // in a null pointer, as environ.
  [[nodiscard]] bool ReadEnvironment(const char* const* environment, std::string& error);
  // The configuration file's text; path names it in messages and Where().
  [[nodiscard]] bool ReadFileText(const std::string& path, std::string_view text,
                                  std::string& error);
  // The same from the file itself.
  [[nodiscard]] bool ReadFile(const std::string& path, std::string& error);
  // The value that holds when no source gives one, instead of the row's;
  // empty: none.
  void SetDefault(std::string_view name, std::string value);

  // The row of an option of the table (of whichever command), or null.
  [[nodiscard]] const TOptionRow* Row(std::string_view name) const;
  // The option's values in effect, in the order given; empty when none.
  [[nodiscard]] const std::vector<TOptionValue>& Values(std::string_view name) const;
  // Their texts.
  [[nodiscard]] std::vector<std::string> Texts(std::string_view name) const;
  // The last value in effect, or empty.
  [[nodiscard]] std::string Value(std::string_view name) const;
  // Whether a source other than the defaults gives the option.
  [[nodiscard]] bool Given(std::string_view name) const;
  // Whether a switch is on.
  [[nodiscard]] bool Switch(std::string_view name) const;
  // The option's defaults, whatever the sources give; and as one text,
  // separated by ", ".
  [[nodiscard]] const std::vector<TOptionValue>& Defaults(std::string_view name) const;
  [[nodiscard]] std::string DefaultText(std::string_view name) const;
  // Where a value of the option stands, for messages: "--port",
  // "ORVANDEL_PORT", "FILE:LINE: port" or "the default port".
  [[nodiscard]] std::string Where(std::string_view name, const TOptionValue& value) const;
  // Where a value came from: "--port", "ORVANDEL_PORT", "FILE:LINE" or "default".
  [[nodiscard]] std::string Origin(const TOptionRow& row, const TOptionValue& value) const;
  // The configuration file read, or empty.
  [[nodiscard]] const std::string& FilePath() const { return file_; }

  [[nodiscard]] std::span<const TOptionRow> Rows() const { return rows_; }
  [[nodiscard]] unsigned Command() const { return command_; }
  // Whether the row is one of this command's options.
  [[nodiscard]] bool Takes(const TOptionRow& row) const { return (row.commands & command_) != 0; }

 private:
  static constexpr int kSources = 4;
  struct TSlot {
    std::vector<TOptionValue> bySource[kSources];
  };

  [[nodiscard]] size_t IndexOf(const TOptionRow& row) const {
    return static_cast<size_t>(&row - rows_.data());
  }
  [[nodiscard]] const TSlot* SlotOf(std::string_view name) const;
  std::vector<TOptionValue>& Layer(const TOptionRow& row, TOptionSource source);

  std::span<const TOptionRow> rows_;
  unsigned command_;
  std::vector<TSlot> slots_;
  std::string file_;
};

// "--name VALUE", or "--name" for a switch.
[[nodiscard]] std::string OptionSynopsis(const TOptionRow& row);

// The usage lines of the command's options: each option with its value's
// name, the help beside it, and its default.
[[nodiscard]] std::string OptionUsage(const TOptionValues& values);

// The configuration in effect, as configuration-file lines: every value of
// the command's options that a source or a default gives, with where it came
// from after it; an option of the environment or the file that nothing
// gives, as a comment. Switches that only the command line takes (actions
// such as --help) are left out. Characters that a line cannot hold are
// written as \xHH.
[[nodiscard]] std::string EffectiveConfiguration(const TOptionValues& values);

// The configuration file's body: every key of the command's options as a
// commented-out line with its default (or its value's name), after its help,
// its variable and its option.
[[nodiscard]] std::string ConfigurationTemplate(const TOptionValues& values);

// The command's options as a manual page's list (roff: .TP paragraphs), each
// with its help, default, variable and key.
[[nodiscard]] std::string ManualOptions(const TOptionValues& values);
// The variables of all the table's options as a manual page's list.
[[nodiscard]] std::string ManualEnvironment(std::span<const TOptionRow> rows);
// Text written into roff: backslashes and hyphens escaped, a line that would
// start with a control character ("." or "'") guarded.
[[nodiscard]] std::string RoffText(std::string_view text);

}  // namespace orv
