// The text scans of TFormulaEngine that its compiled forms (FormulaCache.h)
// share with it: where statements, if parts, calls, arguments and operators
// stand in a formula text. Both read a text through these same functions, so
// a compiled form splits a text exactly as the evaluation of the text does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/FastStringFuncs.h"

namespace orv::formulascan {

inline constexpr size_t npos = std::string_view::npos;

// Bounds that keep a hostile formula from recursing or looping without end:
// nested evaluations (calls in arguments, parenthesised parts, formulas in
// formulas) and rewriting steps per evaluation. Real formulas stay far below.
inline constexpr int kMaxDepth = 100;
inline constexpr long kMaxSteps = 100000;

// Reduced in this order, each completely before the next.
inline constexpr std::string_view kOperators[] = {"*", "/",  "%", "+",  "-",   "<=",  "<",
                                                  ">", ">=", "=", "<>", "and", "xor", "or"};
inline constexpr int kOperatorCount = 14;
inline constexpr int kMinusOperator = 4;  // "-"
inline constexpr int kAndOperator = 11;   // "and", then "xor" and "or"

// Counts one level of nesting for the lifetime of a scope.
class TDepthScope {
 public:
  explicit TDepthScope(int& depth) : depth_(depth) { ++depth_; }
  ~TDepthScope() { --depth_; }
  TDepthScope(const TDepthScope&) = delete;
  TDepthScope& operator=(const TDepthScope&) = delete;
  [[nodiscard]] bool TooDeep() const { return depth_ > kMaxDepth; }

 private:
  int& depth_;
};

inline bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsSpace(char c) { return static_cast<unsigned char>(c) <= ' '; }
inline bool IsOperandChar(char c) {
  return c == '"' || c == '-' || c == '.' || IsDigit(c) || IsLetter(c);
}

// Trim, without the call where there is nothing to trim.
inline std::string_view Trimmed(std::string_view s) {
  if (s.empty() || (!IsSpace(s.front()) && !IsSpace(s.back()))) return s;
  return Trim(s);
}

// A variable name: letters and digits, at most 250 of them, and not "Var"
// followed by a number (the temporaries' names).
[[nodiscard]] bool ValidVariableName(std::string_view name);

// The first position at or after from where word (any case, or exactly)
// starts outside strings; quotes are counted from the start of the text.
[[nodiscard]] size_t FindOutsideStrings(std::string_view text, std::string_view word, size_t from,
                                        bool ignoreCase);

// The operator's position by the matching rules of the language, or npos.
[[nodiscard]] size_t FindOperator(std::string_view e, std::string_view op);

// The statements of a trimmed statement list: split at ";" outside strings
// and outside a "(" ... ")" (the first ")" ends that; nesting is not
// counted). Never empty for a non-empty text.
void SplitStatements(std::string_view t, std::vector<std::string_view>& parts);

// An if statement, its CR LF pairs and tabs already spaces: the condition
// and the parts, trimmed. False when there is no "then".
struct TIfParts {
  std::string_view condition, thenPart, elsePart;
  bool hasElse = false;
};
[[nodiscard]] bool SplitIf(std::string_view t, TIfParts& parts);
// The text an if statement is read from: CR LF pairs and tabs become spaces.
[[nodiscard]] std::string IfText(std::string_view text);

// A function call of an expression as call substitution finds them: a run of
// letters naming a function, directly followed by "(" outside strings, to
// the matching ")". Substitution replaces each call, from the first, by its
// temporary and goes on scanning after it, so what follows a call is read as
// it stands in the original text.
struct TCallSite {
  std::string name;  // its letters (quotes inside the run left out)
  size_t begin = 0;  // the name's first letter
  size_t open = 0;   // "("
  size_t close = 0;  // the matching ")"
  // The in-string flag where the name began, where scanning goes on after
  // the call.
  bool inStringAfter = false;
};
void FindCalls(std::string_view e, std::vector<TCallSite>& calls);

// The arguments of a call: its argument text split at commas outside strings
// and nested parentheses; none for an empty text.
void SplitArguments(std::string_view argText, std::vector<std::string_view>& args);

}  // namespace orv::formulascan
