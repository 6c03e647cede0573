/*
 * Gathers a program's options from defaults, the environment, a configuration file and the command
 * line, and writes the help, configuration and manual texts from the same table of rows. Each row
 * has a slot with one list of values per source, and each reader fills only the lists of its own
 * source, so the readers may run in any order. Values then picks one source's list whole, and the
 * other queries build on it. A reader that returns false has set error, and what it stored before
 * that point stays.
 */
#include "base/OptionTable.h"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/FastStringFuncs.h"
#include "base/WebFuncs.h"

namespace orv {

namespace {

// The readers store a switch as one of these two words whatever spelling was given, because Switch
// compares with kOn exactly.
constexpr std::string_view kOn = "on";
constexpr std::string_view kOff = "off";
// Where the usage's help column starts, and how wide it is.
constexpr size_t kHelpColumn = 22;
// With kHelpColumn this makes lines of 80 characters. Only the trailer is fitted to it; the row's
// own help lines are printed as they are.
constexpr size_t kHelpWidth = 58;

// The enumerator is both the index into bySource and the rank of the source: Values takes the
// highest one that is filled, so reordering the enumerators changes which source wins.
int SourceIndex(TOptionSource source) { return static_cast<int>(source); }

// A switch's value from the environment or the file.
bool SwitchText(std::string_view text, std::string& value) {
  for (std::string_view on : {"on", "yes", "true", "1"}) {
    if (SameText(text, on)) {
      value = kOn;
      return true;
    }
  }
  for (std::string_view off : {"off", "no", "false", "0"}) {
    if (SameText(text, off)) {
      value = kOff;
      return true;
    }
  }
  // The output value is untouched here, so callers can still quote what was given.
  return false;
}

std::vector<std::string> HelpLines(const TOptionRow& row) {
  std::vector<std::string> lines;
  if (!row.help.empty()) lines = SplitList(row.help, '\n');
  return lines;
}

// What the help leaves to the table: repetition, the default and where else
// the option may be set.
std::vector<std::string> TrailerParts(const TOptionRow& row, const std::string& defaultValue) {
  std::vector<std::string> parts;
  if (row.flags & kOptionRepeatable) parts.emplace_back("may be given more than once");
  if (!defaultValue.empty()) parts.push_back("default: " + defaultValue);
  if (!row.variable.empty()) parts.push_back("environment: " + std::string(row.variable));
  if (!row.key.empty()) parts.push_back("file: " + std::string(row.key));
  return parts;
}

// The parts in parentheses, on lines of at most width characters where the
// parts allow it.
std::vector<std::string> Trailer(const TOptionRow& row, const std::string& defaultValue,
                                 size_t width) {
  std::vector<std::string> lines;
  std::string line = "(";
  for (const std::string& part : TrailerParts(row, defaultValue)) {
    // The 2 is for "; " and the 1 for the closing ")" or ";". At width 30, "(default: 8080" has 14
    // characters and "environment: PORT" 17, and 14 + 2 + 17 + 1 = 34, so a new line begins; at 58
    // both share one. The size test keeps a part that is too long by itself from leaving a lone
    // "(" behind. A width of npos never breaks.
    if (line.size() > 1 && line.size() + 2 + part.size() + 1 > width) {
      lines.push_back(line + ";");
      line.clear();
    } else if (line.size() > 1) {
      line += "; ";
    }
    line += part;
  }
  // Without any parts the line is still just "(" and nothing is returned.
  if (line.size() > 1) lines.push_back(line + ")");
  return lines;
}

// A value as a configuration line can hold it.
std::string Printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and pass
    // for control characters. As it is, UTF-8 stays readable and a tab becomes \x09.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// rows_ is only a view, so the caller's table must outlive this object. Slots stand at the same
// index as their rows.
TOptionValues::TOptionValues(std::span<const TOptionRow> rows, unsigned command)
    : rows_(rows), command_(command), slots_(rows.size()) {
  // Defaults are stored for all rows, also those the command does not take; the readers are what
  // leaves such rows out.
  for (const TOptionRow& row : rows_)
    if (!row.defaultValue.empty())
      Layer(row, TOptionSource::kDefault).push_back({std::string(row.defaultValue)});
}

const TOptionRow* TOptionValues::Row(std::string_view name) const {
  for (const TOptionRow& row : rows_)
    if (row.name == name) return &row;
  return nullptr;
}

const TOptionValues::TSlot* TOptionValues::SlotOf(std::string_view name) const {
  const TOptionRow* row = Row(name);
  // A name the table does not have is a mistake of the program, not of its user.
  assert(row != nullptr);
  // Where asserts are compiled out, an unknown name ends here as null, and Values and Defaults
  // answer with an empty list.
  return row != nullptr ? &slots_[IndexOf(*row)] : nullptr;
}

std::vector<TOptionValue>& TOptionValues::Layer(const TOptionRow& row, TOptionSource source) {
  return slots_[IndexOf(row)].bySource[SourceIndex(source)];
}

// Replaces the table's default with one known only at run time; an empty value leaves the option
// without a default. Values from other sources are not touched, so it may be called before or
// after reading.
void TOptionValues::SetDefault(std::string_view name, std::string value) {
  const TOptionRow* row = Row(name);
  assert(row != nullptr);
  if (row == nullptr) return;
  std::vector<TOptionValue>& layer = Layer(*row, TOptionSource::kDefault);
  layer.clear();
  if (!value.empty()) layer.push_back({std::move(value)});
}

bool TOptionValues::ReadCommandLine(const std::vector<std::string>& args, std::string& error) {
  error.clear();
  // Help is looked for before anything else, so "--bogus --help" still shows it instead of an
  // error. The other arguments are then not read at all, and "--help" counts even where it stands
  // as another option's value.
  if (const TOptionRow* help = Row("help"); help != nullptr && Takes(*help)) {
    for (const std::string& a : args) {
      if (a == "--help" || a == "-h") {
        std::vector<TOptionValue>& layer = Layer(*help, TOptionSource::kCommandLine);
        layer = {{std::string(kOn), TOptionSource::kCommandLine}};
        return true;
      }
    }
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The whole rest of the argument is the name, so "--port=80" looks for a row "port=80"; a
    // value has to be the next argument.
    const TOptionRow* row = a.starts_with("--") ? Row(std::string_view(a).substr(2)) : nullptr;
    if (row == nullptr || !Takes(*row)) {
      error = a.starts_with("-") ? "unknown option " + a : "unexpected argument " + a;
      return false;
    }
    std::vector<TOptionValue>& layer = Layer(*row, TOptionSource::kCommandLine);
    if (row->valueName.empty()) {
      // Assigned and not appended, so a switch given twice still holds one value.
      layer = {{std::string(kOn), TOptionSource::kCommandLine}};
      continue;
    }
    if (i + 1 >= args.size()) {
      error = a + " needs a value";
      return false;
    }
    // On the command line the last of several values wins, unlike in the file, where a second
    // setting is an error.
    if (!(row->flags & kOptionRepeatable)) layer.clear();
    // The next argument is taken whatever it looks like, even with leading dashes, and the
    // increment keeps the loop from reading it as an option.
    layer.push_back({args[++i], TOptionSource::kCommandLine});
  }
  return true;
}

bool TOptionValues::ReadEnvironment(const char* const* environment, std::string& error) {
  error.clear();
  for (const char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const size_t eq = text.find('=');
    // An entry "=x" has an empty name, which would match every row without a variable.
    if (eq == std::string_view::npos || eq == 0) continue;
    const std::string_view name = text.substr(0, eq);
    const std::string_view value = text.substr(eq + 1);
    for (const TOptionRow& row : rows_) {
      // A variable set to nothing counts as not set, so other sources still apply. The loop goes
      // on after a match, so rows may share a variable.
      if (row.variable != name || !Takes(row) || value.empty()) continue;
      std::vector<TOptionValue>& layer = Layer(row, TOptionSource::kEnvironment);
      layer.clear();
      if (row.valueName.empty()) {
        std::string on;
        if (!SwitchText(Trim(value), on)) {
          error = std::string(name) + " is on or off, not " + std::string(value);
          return false;
        }
        layer.push_back({on, TOptionSource::kEnvironment});
      } else if (row.flags & kOptionRepeatable) {
        // "a, ,b" gives a and b. A value that itself contains a comma cannot be given this way.
        for (const std::string& item : SplitList(value, ','))
          if (const std::string_view trimmed = Trim(item); !trimmed.empty())
            layer.push_back({std::string(trimmed), TOptionSource::kEnvironment});
      } else {
        // Kept with its spaces; only switches and list items are trimmed.
        layer.push_back({std::string(value), TOptionSource::kEnvironment});
      }
    }
  }
  return true;
}

bool TOptionValues::ReadFileText(const std::string& path, std::string_view text,
                                 std::string& error) {
  error.clear();
  // Remembered for Origin, which has just this one path for all file values. The file lists are
  // not emptied first, so an object is meant to read one file.
  file_ = path;
  int number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trim(text.substr(start, end - start));
    // For a last line without a line feed this is one past the size, which ends the loop.
    start = end + 1;
    ++number;
    const std::string at = path + ":" + std::to_string(number) + ": ";
    // Comments are whole lines only: in "key = a # b" the value is "a # b".
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    // The first "=" divides the line, so the value may contain more of them: "key = a=b" gives
    // "a=b".
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      error = at + "expected key = value, not \"" + Printable(line) + "\"";
      return false;
    }
    const std::string key(Trim(line.substr(0, eq)));
    const std::string_view value = Trim(line.substr(eq + 1));
    const TOptionRow* row = nullptr;
    // Rows without a key are passed over, or a line "= x" would match them. Keys are compared
    // exactly, case included.
    for (const TOptionRow& candidate : rows_)
      if (!candidate.key.empty() && candidate.key == key) row = &candidate;
    // Checked before Takes, so a misspelt key fails for every command, while a known key of
    // another command is skipped with its value unchecked.
    if (row == nullptr) {
      error = at + "unknown key \"" + Printable(key) + "\"";
      return false;
    }
    // The same file serves every command of the program.
    if (!Takes(*row)) continue;
    std::vector<TOptionValue>& layer = Layer(*row, TOptionSource::kFile);
    std::string taken(value);
    // On success taken becomes "on" or "off"; value keeps the original text for the message.
    if (row->valueName.empty() && !SwitchText(value, taken)) {
      error = at + key + " is on or off, not \"" + Printable(value) + "\"";
      return false;
    }
    if (taken.empty()) {
      error = at + key + " needs a value";
      return false;
    }
    if (!layer.empty() && !(row->flags & kOptionRepeatable)) {
      error = at + key + " is set again (first on line " + std::to_string(layer.front().line) + ")";
      return false;
    }
    layer.push_back({std::move(taken), TOptionSource::kFile, number});
  }
  return true;
}

bool TOptionValues::ReadFile(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the configuration file " + path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream text;
  // For an empty file this sets the fail state of text, but str() is still empty, and the file
  // reads as one without settings.
  text << in.rdbuf();
  return ReadFileText(path, text.str(), error);
}

// Lists of different sources are never merged: one value from the winning source hides several
// from a lower one. The reference points into this object, so later reads or SetDefault can change
// what it shows.
const std::vector<TOptionValue>& TOptionValues::Values(std::string_view name) const {
  static const std::vector<TOptionValue> kNone;
  const TSlot* slot = SlotOf(name);
  if (slot == nullptr) return kNone;
  for (int source = kSources - 1; source >= 0; --source)
    if (!slot->bySource[source].empty()) return slot->bySource[source];
  return kNone;
}

std::vector<std::string> TOptionValues::Texts(std::string_view name) const {
  std::vector<std::string> texts;
  for (const TOptionValue& value : Values(name)) texts.push_back(value.text);
  return texts;
}

// Empty both for an unset option and for one given as "" on the command line; Given tells them
// apart.
std::string TOptionValues::Value(std::string_view name) const {
  const std::vector<TOptionValue>& values = Values(name);
  return values.empty() ? std::string() : values.back().text;
}

bool TOptionValues::Given(std::string_view name) const {
  const std::vector<TOptionValue>& values = Values(name);
  // The first value is enough, since a list comes from one source.
  return !values.empty() && values.front().source != TOptionSource::kDefault;
}

// Defaults are stored as written, so a switch that is on by default needs exactly "on" in its row
// or from SetDefault.
bool TOptionValues::Switch(std::string_view name) const { return Value(name) == kOn; }

// Passes over what was read, so the help texts show the same defaults whatever the user has set.
const std::vector<TOptionValue>& TOptionValues::Defaults(std::string_view name) const {
  static const std::vector<TOptionValue> kNone;
  const TSlot* slot = SlotOf(name);
  return slot != nullptr ? slot->bySource[SourceIndex(TOptionSource::kDefault)] : kNone;
}

std::string TOptionValues::DefaultText(std::string_view name) const {
  std::string text;
  for (const TOptionValue& value : Defaults(name)) text += (text.empty() ? "" : ", ") + value.text;
  return text;
}

std::string TOptionValues::Where(std::string_view name, const TOptionValue& value) const {
  const TOptionRow* row = Row(name);
  if (row == nullptr) return std::string(name);
  if (value.source == TOptionSource::kDefault) return "the default " + std::string(row->name);
  const std::string origin = Origin(*row, value);
  // For a file value this gives, for example, "app.conf:12: port", as the position alone does not
  // name the setting.
  return value.source == TOptionSource::kFile ? origin + ": " + std::string(row->key) : origin;
}

std::string TOptionValues::Origin(const TOptionRow& row, const TOptionValue& value) const {
  switch (value.source) {
    case TOptionSource::kCommandLine:
      return "--" + std::string(row.name);
    case TOptionSource::kEnvironment:
      return std::string(row.variable);
    case TOptionSource::kFile:
      return file_ + ":" + std::to_string(value.line);
    case TOptionSource::kDefault:
      break;
  }
  return "default";
}

std::string OptionSynopsis(const TOptionRow& row) {
  std::string text = "--" + std::string(row.name);
  // An empty valueName is what marks a switch, which is shown without a value.
  if (!row.valueName.empty()) text += " " + std::string(row.valueName);
  return text;
}

std::string OptionUsage(const TOptionValues& values) {
  std::string out;
  for (const TOptionRow& row : values.Rows()) {
    if (!values.Takes(row)) continue;
    std::vector<std::string> lines = HelpLines(row);
    for (std::string& line : Trailer(row, values.DefaultText(row.name), kHelpWidth))
      lines.push_back(std::move(line));
    std::string head = "  " + OptionSynopsis(row);
    // Two characters of indent and two of gap leave 18 for the synopsis, as in "--" and a 16
    // letter name without a value. A longer one gets a line of its own, and the help starts below
    // it.
    if (head.size() + 2 > kHelpColumn) {
      out += head + "\n";
      head.clear();
    }
    for (const std::string& line : lines) {
      // Pads the synopsis on the first line; once head is cleared, the same call makes a blank
      // margin of 22 spaces.
      head.resize(kHelpColumn, ' ');
      out += head + line + "\n";
      head.clear();
    }
    // Reached with text only when the row had no lines at all.
    if (!head.empty()) out += head + "\n";
  }
  return out;
}

std::string EffectiveConfiguration(const TOptionValues& values) {
  std::string out;
  for (const TOptionRow& row : values.Rows()) {
    if (!values.Takes(row)) continue;
    const bool configurable = !row.variable.empty() || !row.key.empty();
    // Actions of the command line are not configuration.
    if (row.valueName.empty() && !configurable) continue;
    const std::string name(row.key.empty() ? row.name : row.key);
    const std::vector<TOptionValue>& given = values.Values(row.name);
    if (given.empty()) {
      // Written as a comment, so the reader sees that the setting exists without it looking like
      // an empty value.
      if (configurable) out += "# " + name + ": not set\n";
      continue;
    }
    for (const TOptionValue& value : given) {
      std::string where = values.Origin(row, value);
      // The value is the path of the secret's file, and only that path is printed.
      if (row.flags & kOptionSecretFile) where += "; a secret's file, its content is not shown";
      std::string line = name + " = " + Printable(value.text);
      // Lines up the origins behind short settings; a longer line simply pushes its own further
      // right.
      if (line.size() < 40) line.resize(40, ' ');
      out += line + "  # " + where + "\n";
    }
  }
  return out;
}

// Every line is blank or starts with "#", so the template read back unchanged sets nothing.
// Explanations have a space after the "#" and settings have none, so removing that one character
// turns a setting on.
std::string ConfigurationTemplate(const TOptionValues& values) {
  std::string out;
  for (const TOptionRow& row : values.Rows()) {
    if (!values.Takes(row) || row.key.empty()) continue;
    for (const std::string& line : HelpLines(row)) out += "# " + line + "\n";
    if (row.flags & kOptionRepeatable) out += "# May be set on several lines.\n";
    std::string also = "# Command line: " + OptionSynopsis(row);
    if (!row.variable.empty()) {
      also += "; environment: " + std::string(row.variable);
      if (row.flags & kOptionRepeatable) also += " (values separated by commas)";
    }
    out += also + ".\n";
    std::vector<std::string> shown;
    for (const TOptionValue& value : values.Defaults(row.name)) shown.push_back(value.text);
    // Without a default the value's placeholder name is shown, to be replaced when the line is put
    // to use.
    if (shown.empty()) shown.emplace_back(row.valueName);
    for (const std::string& item : shown) out += "#" + std::string(row.key) + " = " + item + "\n";
    out += "\n";
  }
  return out;
}

// Turns text into roff source: "\e" prints a backslash and "\-" a real minus sign, so "--port"
// becomes "\-\-port" and can be copied from the page.
std::string RoffText(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  // A line that starts with "." or "'" would be taken as a request; "\&" prints nothing and
  // prevents that. Only the start of the text is checked, so it has to be a single line. It comes
  // after the loop, which would escape its backslash.
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

std::string ManualOptions(const TOptionValues& values) {
  std::string out;
  for (const TOptionRow& row : values.Rows()) {
    if (!values.Takes(row)) continue;
    // The font changes are added outside RoffText, which would print them as text.
    out += ".TP\n\\fB" + RoffText("--" + std::string(row.name)) + "\\fR";
    if (!row.valueName.empty()) out += " \\fI" + RoffText(row.valueName) + "\\fR";
    out += "\n";
    std::string text;
    for (const std::string& line : HelpLines(row)) text += (text.empty() ? "" : " ") + line;
    // No width limit here, as roff fills the lines itself. The whole text is joined first and
    // escaped once.
    for (const std::string& line : Trailer(row, values.DefaultText(row.name), std::string::npos))
      text += " " + line;
    out += RoffText(text) + "\n";
  }
  return out;
}

// Works on the bare rows and not on TOptionValues, so it lists the variables of all commands in
// the table.
std::string ManualEnvironment(std::span<const TOptionRow> rows) {
  std::string out;
  for (const TOptionRow& row : rows) {
    if (row.variable.empty()) continue;
    std::string text = "as " + OptionSynopsis(row);
    if (row.flags & kOptionRepeatable) text += "; the values separated by commas";
    if (row.flags & kOptionSecretFile) text += "; names the file, never holds the secret";
    out += ".TP\n.B " + RoffText(row.variable) + "\n" + RoffText(text) + "\n";
  }
  return out;
}

}  // namespace orv
