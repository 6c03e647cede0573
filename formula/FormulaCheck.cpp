#include "formula/FormulaCheck.h"

#include <algorithm>
#include <vector>

#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "formula/FormulaScan.h"

namespace orv {

namespace {

constexpr size_t npos = std::string_view::npos;

// Words of the language's statements and operators, which a "(" may follow.
constexpr std::string_view kKeywords[] = {"if", "then", "else", "var", "and", "or", "xor"};

// The first place at or after from where word stands outside strings and
// references ({...}); without regard to case when asked.
size_t FindOutside(std::string_view text, std::string_view word, bool ignoreCase) {
  bool inString = false, inReference = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      inString = !inString;
      continue;
    }
    if (inString) continue;
    if (c == '{') inReference = true;
    if (inReference) {
      if (c == '}') inReference = false;
      continue;
    }
    if (text.size() - i < word.size()) break;
    const std::string_view here = text.substr(i, word.size());
    if (ignoreCase ? SameText(here, word) : here == word) return i;
  }
  return npos;
}

// The first reference {name} outside strings.
size_t FindReference(std::string_view text, std::string_view name) {
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') inString = !inString;
    if (inString || c != '{') continue;
    const size_t close = text.find('}', i + 1);
    if (close == npos) return npos;
    if (text.substr(i + 1, close - i - 1) == name) return i;
    i = close;
  }
  return npos;
}

// A structure fault as the check finds it: the code and where it lies; a
// "{" that no "}" closes is a missing "}". False when the structure holds.
bool StructureFault(std::string_view text, int& code, size_t& at) {
  bool inString = false, inReference = false;
  size_t stringAt = 0, referenceAt = 0, strayClose = npos;
  std::vector<size_t> open;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      inString = !inString;
      if (inString) stringAt = i;
      continue;
    }
    if (inString) continue;
    if (c == '{') {
      // A second "{" before the first is closed.
      if (inReference) break;
      inReference = true;
      referenceAt = i;
    } else if (c == '}') {
      if (!inReference) {
        code = kErrMismatchedParenthesis;
        at = i;
        return true;
      }
      inReference = false;
    } else if (!inReference && c == '(') {
      open.push_back(i);
    } else if (!inReference && c == ')') {
      if (open.empty()) {
        if (strayClose == npos) strayClose = i;
      } else {
        open.pop_back();
      }
    }
  }
  if (inString) {
    code = kErrUnterminatedString;
    at = stringAt;
    return true;
  }
  if (inReference) {
    code = kErrMissingEndBracket;
    at = referenceAt;
    return true;
  }
  if (strayClose != npos || !open.empty()) {
    code = kErrMismatchedBrackets;
    at = strayClose != npos ? strayClose : open.back();
    return true;
  }
  return false;
}

std::vector<TFormulaWarning> UnknownCalls(std::string_view text) {
  std::vector<TFormulaWarning> warnings;
  bool inString = false, inReference = false;
  size_t run = npos;  // where the run of letters before i began
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') inString = !inString;
    if (inString || c == '"') {
      run = npos;
      continue;
    }
    if (c == '{') inReference = true;
    if (inReference) {
      if (c == '}') inReference = false;
      run = npos;
      continue;
    }
    if (formulascan::IsLetter(c)) {
      if (run == npos) run = i;
      continue;
    }
    if (c == '(' && run != npos) {
      const std::string_view name = text.substr(run, i - run);
      const bool keyword = std::any_of(std::begin(kKeywords), std::end(kKeywords),
                                       [&](std::string_view k) { return SameText(k, name); });
      if (!keyword && !IsFunctionName(name))
        warnings.push_back({run, std::string(name), NearestFunctionName(name)});
    }
    run = npos;
  }
  return warnings;
}

size_t Distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const bool same = SameText(a.substr(i - 1, 1), b.substr(j - 1, 1));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

TTextPosition PositionOf(std::string_view text, size_t offset) {
  TTextPosition position;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++position.line;
      position.column = 1;
    } else if (c != '\r' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      // A UTF-8 continuation byte is no character of its own.
      ++position.column;
    }
  }
  return position;
}

std::string_view NearestFunctionName(std::string_view name) {
  std::string_view nearest;
  size_t best = npos;
  for (std::string_view known : FunctionNamesByName()) {
    const size_t distance = Distance(name, known);
    if (distance < best) {
      best = distance;
      nearest = known;
    }
  }
  return nearest;
}

TFormulaTestResult TestFormula(const TWrenReport& report, const TFieldCatalog& catalog,
                               std::string_view name, std::string_view text) {
  TFormulaTestResult result;
  result.warnings = UnknownCalls(text);
  const auto check = [&](std::string_view formula) {
    TFormulaEngine engine(report, catalog, nullptr);
    engine.SetCheckMode(true);
    engine.SetCurrentFormulaName(name);
    engine.Check(formula);
    return engine.Status();
  };
  result.error = check(text);
  if (result.error.ok()) return result;
  TStatus& error = result.error;

  // Where the fault lies: a structure fault at its character.
  int code = 0;
  if (StructureFault(text, code, result.errorAt)) {
    if (code == kErrMissingEndBracket) error = TStatus(code, {});
    return result;
  }
  // An unknown function whose name the failing text begins with, a call
  // by its name, a reference by its "{", an operand by its text.
  const std::string_view detail = error.detail();
  for (const TFormulaWarning& warning : result.warnings) {
    if (detail.substr(0, warning.name.size()) == warning.name) {
      result.errorAt = warning.at;
      return result;
    }
  }
  if (detail.size() > 2 && detail.substr(detail.size() - 2) == "()") {
    const std::string call = std::string(detail.substr(0, detail.size() - 2)) + "(";
    if (const size_t at = FindOutside(text, call, true); at != npos) {
      result.errorAt = at;
      return result;
    }
  }
  // (A formula named in braces: its reference.)
  const std::string_view named = detail.size() > 2 && detail.front() == '{' && detail.back() == '}'
                                     ? detail.substr(1, detail.size() - 2)
                                     : detail;
  if (const size_t at = FindReference(text, named); at != npos) {
    result.errorAt = at;
    return result;
  }
  if (!detail.empty()) {
    if (const size_t at = FindOutside(text, detail, false); at != npos) {
      result.errorAt = at;
      return result;
    }
  }
  // Otherwise the statement the evaluation fails in: the first whose text,
  // with the statements before it, fails with the same code.
  const std::string_view trimmed = Trim(text);
  const size_t start = static_cast<size_t>(trimmed.data() - text.data());
  std::vector<std::string_view> statements;
  formulascan::SplitStatements(trimmed, statements);
  result.errorAt = start;
  for (std::string_view statement : statements) {
    const size_t end = static_cast<size_t>(statement.data() - text.data()) + statement.size();
    if (check(text.substr(0, end)).code() != error.code()) continue;
    const size_t first = statement.find_first_not_of(" \t\r\n");
    result.errorAt =
        static_cast<size_t>(statement.data() - text.data()) + (first == npos ? 0 : first);
    break;
  }
  return result;
}

}  // namespace orv
