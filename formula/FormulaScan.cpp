/*
 * Locates the parts of formula text, such as operators, statements, the parts of an if, calls and
 * arguments, without evaluating them. The scanners flip a flag at each double quote, so separators
 * and keywords inside strings do not count. They keep no state between calls. Most results are
 * views or offsets into the caller's text, which must therefore stay alive and unchanged while
 * they are used.
 */
#include "formula/FormulaScan.h"

#include "base/FastStringFuncs.h"
#include "formula/FormulaLiterals.h"
#include "formula/FormulaParser.h"

namespace orv::formulascan {

bool ValidVariableName(std::string_view name) {
  if (name.empty() || name.size() > 250) return false;
  for (char c : name)
    if (!IsLetter(c) && !IsDigit(c)) return false;
  // "var" plus a number is refused in any case, because temporaries use such names: "Var0" is
  // refused, "variable" passes.
  if (StartsText(name, "var") && StrToInt64(name.substr(3))) return false;
  return true;
}

// The scan starts at 0 even when from is larger, so that the quote state is already right on
// reaching from.
size_t FindOutsideStrings(std::string_view text, std::string_view word, size_t from,
                          bool ignoreCase) {
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      inString = !inString;
      continue;
    }
    if (inString || i < from || text.size() - i < word.size()) continue;
    const std::string_view here = text.substr(i, word.size());
    if (ignoreCase ? SameText(here, word) : here == word) return i;
  }
  return npos;
}

size_t FindOperator(std::string_view e, std::string_view op) {
  // The loop starts at 1, so a leading sign is never taken as an operator: in "-5-3" the "-" found
  // is at 2. A quote at 0 must therefore be counted here.
  bool inString = !e.empty() && e[0] == '"';
  const bool angle = op == "<" || op == ">";
  for (size_t i = 1; i < e.size(); ++i) {
    const char c = e[i];
    if (c == '"') {
      inString = !inString;
      continue;
    }
    if (inString || c != op[0] || e.compare(i, op.size(), op) != 0) continue;
    // Two characters must follow a word or two-character operator.
    if (op.size() >= 2 && e.size() - (i + op.size()) < 2) continue;
    // A lone "<" or ">" must not match half of "<=", ">=" or "<>". In "a<>b" the first test
    // rejects "<" and the second rejects ">".
    if (angle) {
      if (i + 1 < e.size() && (e[i + 1] == '=' || e[i + 1] == '>')) continue;
      if (e[i - 1] == '<') continue;
    }
    // ":=" is an assignment, never an operator.
    if (e[i - 1] == ':') continue;
    return i;
  }
  return npos;
}

void SplitStatements(std::string_view t, std::vector<std::string_view>& parts) {
  parts.clear();
  bool inString = false, inParenthesis = false;
  size_t start = 0;
  // The pass at i == t.size() closes the last part, so "a;" gives "a" and an empty part, and empty
  // text gives one empty part.
  for (size_t i = 0; i <= t.size(); ++i) {
    if (i < t.size()) {
      const char c = t[i];
      if (c == '"') {
        inString = !inString;
        continue;
      }
      if (inString) continue;
      if (c == '(')
        inParenthesis = true;
      else if (c == ')')
        inParenthesis = false;
      if (c != ';' || inParenthesis) continue;
    }
    parts.push_back(t.substr(start, i - start));
    start = i + 1;
  }
}

std::string IfText(std::string_view text) {
  std::string t;
  t.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A line break pair becomes one space, so offsets in the result can differ from those in the
    // input.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      t += ' ';
      ++i;
    } else {
      t += c == '\t' ? ' ' : c;
    }
  }
  return t;
}

// The first two characters are skipped unchecked as the "if". "if x>1 then 2 else 3" gives "x>1",
// "2" and "3". On false, parts is left unchanged.
bool SplitIf(std::string_view t, TIfParts& parts) {
  const size_t thenAt = FindOutsideStrings(t, "then", 2, true);
  if (thenAt == npos) return false;
  parts.condition = Trim(t.substr(2, thenAt - 2));
  const size_t afterThen = thenAt + 4;
  const size_t elseAt = FindOutsideStrings(t, "else", afterThen, true);
  parts.hasElse = elseAt != npos;
  parts.thenPart =
      Trim(parts.hasElse ? t.substr(afterThen, elseAt - afterThen) : t.substr(afterThen));
  parts.elsePart = parts.hasElse ? Trim(t.substr(elseAt + 4)) : std::string_view();
  return true;
}

void FindCalls(std::string_view e, std::vector<TCallSite>& calls) {
  calls.clear();
  // A run of letters directly followed by "(" outside strings names a call;
  // quotes neither extend nor end a run.
  char run[16];
  size_t runLength = 0, runStart = 0;
  bool runTooLong = false, inString = false, inStringAtRun = false;
  size_t i = 0;
  while (i < e.size()) {
    const char c = e[i];
    if (c == '"') {
      inString = !inString;
      ++i;
      continue;
    }
    if (IsLetter(c)) {
      if (runLength == 0 && !runTooLong) {
        runStart = i;
        inStringAtRun = inString;
      }
      // The longest function name, CurrentDateTime, has 15 letters, so a run beyond 16 cannot be a
      // call.
      if (runLength < sizeof run)
        run[runLength++] = c;
      else
        runTooLong = true;
      ++i;
      continue;
    }
    if (c == '(' && !inString && runLength > 0 && !runTooLong &&
        IsFunctionName(std::string_view(run, runLength))) {
      // The matching ")" outside strings; without one this is no call.
      const size_t close = MatchingParen(e, i);
      // Without a match only the bracket is skipped, so "Abs(Round(1)" still yields Round.
      if (close != npos) {
        calls.push_back({std::string(run, runLength), runStart, i, close, inStringAtRun});
        // Calls nested in the arguments are not listed, as the scan resumes behind the closing
        // bracket.
        i = close + 1;
        inString = inStringAtRun;
        runLength = 0;
        runTooLong = false;
        continue;
      }
    }
    runLength = 0;
    runTooLong = false;
    ++i;
  }
}

void SplitArguments(std::string_view argText, std::vector<std::string_view>& args) {
  args.clear();
  if (argText.empty()) return;
  int depth = 0;
  bool inString = false;
  size_t start = 0;
  for (size_t i = 0; i <= argText.size(); ++i) {
    if (i < argText.size()) {
      const char c = argText[i];
      if (c == '"') {
        inString = !inString;
        continue;
      }
      if (inString) continue;
      if (c == '(') ++depth;
      if (c == ')') --depth;
      // Only commas at depth 0 separate: "1,Round(2,3)" gives "1" and "Round(2,3)". Empty
      // arguments are kept and spaces are not trimmed.
      if (c != ',' || depth != 0) continue;
    }
    args.push_back(argText.substr(start, i - start));
    start = i + 1;
  }
}

}  // namespace orv::formulascan
