// The evaluation pipeline of TFormulaEngine: structure and reference checks,
// reference substitution, statements, if blocks, expressions, operator
// reduction and subscripts. The function library and the aggregate calls are
// in FormulaFunctions.cpp.
#include "formula/FormulaParser.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "base/FastStringFuncs.h"
#include "base/SystemVars.h"
#include "formula/FormulaCache.h"
#include "formula/FormulaLiterals.h"

namespace orv {

namespace {

constexpr size_t npos = std::string_view::npos;

// Bounds that keep a hostile formula from recursing or looping without end:
// nested evaluations (calls in arguments, parenthesised parts, formulas in
// formulas) and rewriting steps per evaluation. Real formulas stay far below.
constexpr int kMaxDepth = 100;
constexpr long kMaxSteps = 100000;

// Reduced in this order, each completely before the next.
constexpr std::string_view kOperators[] = {"*", "/",  "%", "+",  "-",   "<=",  "<",
                                           ">", ">=", "=", "<>", "and", "xor", "or"};

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return static_cast<unsigned char>(c) <= ' '; }
bool IsOperandChar(char c) { return c == '"' || c == '-' || c == '.' || IsDigit(c) || IsLetter(c); }

// The first position at or after from where word (any case) starts outside
// strings; quotes are counted from the start of the text.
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

// The operator's position by the matching rules of the language, or npos.
size_t FindOperator(std::string_view e, std::string_view op) {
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

// The kind of an operand that is not a value-table entry.
bool DeriveKind(std::string_view text, TValueKind& kind) {
  if (IsBooleanWord(text))
    kind = vkBoolean;
  else if (IsNumberLiteral(text))
    kind = vkNumeric;
  else if (IsDateLiteral(text) || IsNullText(text))
    kind = vkDate;
  else if (IsStringLiteral(text))
    kind = vkString;
  else if (IsDateTimeLiteral(text))
    kind = vkDateTime;
  else
    return false;
  return true;
}

bool ValidVariableName(std::string_view name) {
  if (name.empty() || name.size() > 250) return false;
  for (char c : name)
    if (!IsLetter(c) && !IsDigit(c)) return false;
  // "Var" + a number names a temporary.
  if (StartsText(name, "var") && StrToInt64(name.substr(3))) return false;
  return true;
}

std::string Join(std::string_view left, std::string_view sep, std::string_view right) {
  std::string out;
  out.reserve(left.size() + sep.size() + right.size());
  out.append(left).append(sep).append(right);
  return out;
}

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

}  // namespace

// ---- Engine --------------------------------------------------------------------

TFormulaEngine::TFormulaEngine(const TWrenReport& report, const TFieldCatalog& catalog,
                               TFieldValueSource* fieldValues)
    : report_(report), catalog_(catalog), fieldValues_(fieldValues) {}

TFormulaEngine::~TFormulaEngine() = default;

std::string TFormulaEngine::Evaluate(std::string_view formula) {
  TValue result;
  if (!Run(formula, result) || result.text == "null") return {};
  const std::string_view text = Unquoted(Trim(result.text));
  if (text.size() == result.text.size()) return std::move(result.text);
  return std::string(text);
}

void TFormulaEngine::Check(std::string_view formula) {
  TValue result;
  (void)Run(formula, result);
}

bool TFormulaEngine::Variable(std::string_view name, std::string& value, TValueKind& kind) const {
  const TEntry* entry = FindEntry(name);
  if (!entry) return false;
  value = entry->value;
  kind = entry->kind;
  return true;
}

bool TFormulaEngine::Fail(int code, std::string_view detail) {
  status_.code = code;
  status_.detail.assign(detail);
  return false;
}

bool TFormulaEngine::Step(std::string_view detail) {
  if (++steps_ <= kMaxSteps) return true;
  return Fail(feCannotResolve, detail);
}

bool TFormulaEngine::Run(std::string_view formula, TValue& result) {
  entries_.clear();
  formulaStack_.clear();
  depth_ = 0;
  steps_ = 0;
  status_.Clear();
  resultKind_ = vkNone;
  // Texts prepared without the run's cache serve this evaluation only.
  if (ownCache_) ownCache_->Clear();
  // An empty formula fails without an error of its own.
  if (formula.empty()) return false;
  TPreparedFormula& prepared = Prepared(formula);
  if (!prepared.checked) {
    prepared.checked = true;
    if (!StructureCheck(formula) || !ReferenceCheck(formula)) {
      prepared.checkCode = status_.code;
      prepared.checkDetail = status_.detail;
      return false;
    }
  } else if (prepared.checkCode != 0) {
    return Fail(prepared.checkCode, prepared.checkDetail);
  }
  std::string text;
  if (!Substitute(prepared, text) || !status_.ok()) return false;
  if (!EvaluateStatementList(text, result)) return false;
  resultKind_ = result.kind;
  return status_.ok();
}

// ---- Checks ----------------------------------------------------------------------

bool TFormulaEngine::StructureCheck(std::string_view text) {
  bool inString = false, inReference = false;
  int opened = 0, closed = 0;
  for (char c : text) {
    if (c == '"') {
      inString = !inString;
      continue;
    }
    if (inString) continue;
    if (c == '{') {
      if (inReference) break;  // nested braces: reported as still open
      inReference = true;
    } else if (c == '}') {
      if (!inReference) return Fail(feMismatchedParenthesis, {});
      inReference = false;
    } else if (!inReference) {
      if (c == '(')
        ++opened;
      else if (c == ')')
        ++closed;
    }
  }
  if (inString) return Fail(feUnterminatedString, {});
  if (inReference) return Fail(feMismatchedParenthesis, {});
  if (opened != closed) return Fail(feMismatchedBrackets, {});
  return true;
}

bool TFormulaEngine::ReferenceCheck(std::string_view text) {
  bool inString = false;
  size_t start = npos;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      inString = !inString;
      continue;
    }
    if (inString) continue;
    if (c == '{') {
      start = i + 1;
    } else if (c == '}' && start != npos) {
      const std::string_view name = text.substr(start, i - start);
      start = npos;
      if (name.empty()) return Fail(feInvalidName, {});
      const size_t dot = name.find('.');
      int typeCode = 0;
      if (dot != npos && dot > 0 && dot + 1 < name.size() &&
          catalog_.FieldTypeOf(name.substr(0, dot), name.substr(dot + 1), typeCode))
        continue;
      if (report_.formulas.IndexOfName(name) >= 0 || report_.parameters.IndexOfName(name) >= 0 ||
          IsFunctionName(name))
        continue;
      return Fail(feInvalidName, name);
    }
  }
  return true;
}

// ---- References ------------------------------------------------------------------

TReferenceTarget TFormulaEngine::ClassifyReference(std::string_view name) const {
  TReferenceTarget target;
  if (SameText(name, "currenttime")) {
    target.what = TReferenceTarget::kCurrentTime;
    return target;
  }
  if (SameText(name, "currentdate")) {
    target.what = TReferenceTarget::kCurrentDate;
    return target;
  }
  if (const int p = report_.parameters.IndexOfName(name); p >= 0) {
    target.what = TReferenceTarget::kParameter;
    target.index = p;
    return target;
  }
  if (const int f = report_.formulas.IndexOfName(name); f >= 0) {
    target.what = TReferenceTarget::kFormula;
    target.index = f;
    return target;
  }
  const size_t dot = name.find('.');
  if (dot == npos || dot == 0 || dot + 1 >= name.size()) {
    target.errorCode = feMissingTableField;
    return target;
  }
  target.table = name.substr(0, dot);
  target.field = name.substr(dot + 1);
  if (!catalog_.FieldTypeOf(target.table, target.field, target.typeCode)) {
    target.errorCode = feFieldNotFound;
    return target;
  }
  // A type the language does not handle fails when the value is asked for.
  target.what = TReferenceTarget::kField;
  return target;
}

bool TFormulaEngine::ReferenceValue(const TReferenceTarget& target, std::string_view name,
                                    TValue& out) {
  if (target.what == TReferenceTarget::kError) return Fail(target.errorCode, name);
  if (target.what == TReferenceTarget::kCurrentTime) {
    out.text = FormatDateTime(kLongTimeFormat, Time());
    out.kind = vkTime;
    return true;
  }
  if (target.what == TReferenceTarget::kCurrentDate) {
    out.text = FormatDateTime("ddddd", Date());
    out.kind = vkDate;
    return true;
  }
  if (target.what == TReferenceTarget::kParameter) {
    const TParameterMasterItem& param = *report_.parameters.ItemAt(target.index);
    const std::string& type = param.parametertype;
    const std::string& value = param.parametervalue;
    if (type == "date") {
      out.kind = vkDate;
      out.text = checkMode_ ? FormatDateTime("ddddd", Date()) : value;
    } else if (type == "time") {
      out.kind = vkTime;
      out.text = checkMode_ ? FormatDateTime(kLongTimeFormat, Time()) : value;
    } else if (type == "datetime") {
      out.kind = vkDateTime;
      out.text = checkMode_ ? FormatDateTime("c", Date()) : value;
    } else if (type == "boolean") {
      out.kind = vkBoolean;
      bool truth = false;
      out.text = checkMode_ ? "t" : TextToBool(value, truth) ? (truth ? "t" : "f") : "null";
    } else if (type == "numeric") {
      out.kind = vkNumeric;
      out.text = checkMode_ ? std::string("1") : value;
    } else if (type == "string") {
      out.kind = vkString;
      out.text = Quoted(checkMode_ ? std::string_view(param.parametername) : value);
    } else {
      out.kind = vkNone;
      out.text = "null";
    }
    return true;
  }
  if (target.what == TReferenceTarget::kFormula) return ResolveFormula(target.index, name, out);

  switch (target.typeCode) {
    case 1:
    case 16:
      out.kind = vkString;
      if (checkMode_) out.text = Quoted(name);
      break;
    case 2:
    case 3:
    case 6:
    case 25:
      out.kind = vkNumeric;
      if (checkMode_) out.text = "1";
      break;
    case 5:
      out.kind = vkBoolean;
      if (checkMode_) out.text = "true";
      break;
    case 9:
      out.kind = vkDate;
      if (checkMode_) out.text = "01/01/1981";
      break;
    case 10:
      out.kind = vkTime;
      if (checkMode_) out.text = "12:00:00";
      break;
    case 11:
      out.kind = vkDateTime;
      if (checkMode_) out.text = "01/01/1981 12:00:00";
      break;
    default:
      return Fail(feUnknownFieldType, name);
  }
  if (checkMode_) return true;
  // Without a record source, or when it cannot give the field, the
  // evaluation fails; the source reports its own error.
  if (!fieldValues_) return false;
  return fieldValues_->FieldValue(target.table, target.field, out.text);
}

bool TFormulaEngine::ResolveFormula(int index, std::string_view name, TValue& out) {
  const TFormulaMasterItem& formula = *report_.formulas.ItemAt(index);
  // A formula that is already being resolved refers to itself.
  for (std::string_view open : formulaStack_)
    if (open == formula.formulaname) return Fail(feCannotResolve, Join("{", name, "}"));
  TDepthScope scope(depth_);
  if (scope.TooDeep() || !Step(name)) return Fail(feCannotResolve, Join("{", name, "}"));
  formulaStack_.push_back(formula.formulaname);
  std::string text;
  const bool ok = Substitute(Prepared(formula.formulatext), text) && status_.code == 0 &&
                  EvaluateStatementList(text, out);
  formulaStack_.pop_back();
  return ok;
}

// ---- Statements ------------------------------------------------------------------

bool TFormulaEngine::EvaluateStatementList(std::string_view text, TValue& out) {
  TDepthScope scope(depth_);
  if (scope.TooDeep()) return Fail(feCannotResolve, Trim(text));
  const std::string_view t = Trim(text);
  out.text.clear();
  out.kind = vkNone;
  if (t.empty()) return true;
  // ";" separates statements outside strings and outside a "(" ... ")"
  // (the first ")" ends that, nesting is not counted).
  bool inString = false, inParenthesis = false, first = true;
  size_t start = 0;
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
    const std::string_view part = t.substr(start, i - start);
    start = i + 1;
    if (first) {
      if (!EvaluateStatement(part, out)) return false;
      first = false;
    } else {
      TValue value;
      if (!EvaluateStatement(part, value)) return false;
      out.text += value.text;
      out.kind = value.kind;
    }
  }
  return true;
}

bool TFormulaEngine::EvaluateStatement(std::string_view statement, TValue& out) {
  const std::string_view t = Trim(statement);
  TValueKind kind = vkNone;
  if (LiteralKind(statement, kind)) {
    out.text.assign(t);
    out.kind = kind;
    return true;
  }
  if (StartsText(t, "var ")) {
    out.text.clear();
    out.kind = vkNone;
    return VarStatement(t);
  }
  const bool ok = StartsText(t, "if") ? IfStatement(t, out) : EvaluateExpression(t, out);
  if (!ok) return false;
  // A statement that evaluates to its own text could not be resolved.
  if (out.text == statement) return Fail(feCannotResolve, t);
  return true;
}

bool TFormulaEngine::VarStatement(std::string_view text) {
  const std::string_view d = TrimLeft(text.substr(3));
  const size_t equals = d.find('=');
  if (equals == npos) {
    const std::string_view name = Trim(d);
    if (!ValidVariableName(name)) return Fail(feInvalidVariable, name);
    SetVariable(name, {}, vkNone);
    return true;
  }
  // "var x := 1" and "var x = 1" both assign.
  const size_t nameEnd = (equals > 0 && d[equals - 1] == ':') ? equals - 1 : equals;
  const std::string_view name = Trim(d.substr(0, nameEnd));
  if (!ValidVariableName(name)) return Fail(feInvalidVariable, name);
  std::string expression(d.substr(equals + 1));
  if (!ApplySubscript(expression)) return false;
  TValue value;
  if (!EvaluateExpression(expression, value)) return false;
  SetVariable(name, value.text, value.kind);
  return true;
}

bool TFormulaEngine::IfStatement(std::string_view text, TValue& out) {
  std::string t;
  t.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      t += ' ';
      ++i;
    } else {
      t += c == '\t' ? ' ' : c;
    }
  }
  const size_t thenAt = FindOutsideStrings(t, "then", 2, true);
  if (thenAt == npos) return Fail(feIfBlock, t);
  const std::string_view view(t);
  std::string condition(Trim(view.substr(2, thenAt - 2)));
  const size_t afterThen = thenAt + 4;
  const size_t elseAt = FindOutsideStrings(t, "else", afterThen, true);
  const bool hasElse = elseAt != npos;
  const std::string_view thenPart =
      Trim(hasElse ? view.substr(afterThen, elseAt - afterThen) : view.substr(afterThen));
  const std::string_view elsePart = hasElse ? Trim(view.substr(elseAt + 4)) : std::string_view();
  constexpr std::string_view kDetail = "If..then..else";
  if (condition.empty() || thenPart.empty()) return Fail(feFormulaStructure, kDetail);
  if (condition != "t") {
    TValue value;
    if (!EvaluateExpression(condition, value)) return false;
    if (value.text == condition) return Fail(feFormulaStructure, kDetail);
    condition = std::move(value.text);
  }
  std::string_view chosen;
  if (condition == "t") {
    chosen = thenPart;
    // Checking must see both parts; the sample values choose the then-part.
    if (checkMode_ && hasElse) {
      TValue value;
      if (!EvaluateExpression(thenPart, value)) return false;
      chosen = elsePart;
    }
  } else {
    if (!hasElse) {
      out.text.clear();
      out.kind = vkNone;
      return true;
    }
    chosen = elsePart;
  }
  return EvaluateStatementList(chosen, out);
}

// ---- Expressions -------------------------------------------------------------------

bool TFormulaEngine::EvaluateExpression(std::string_view text, TValue& out) {
  const std::string_view t = Trim(text);
  TDepthScope scope(depth_);
  if (scope.TooDeep()) return Fail(feCannotResolve, t);
  if (t.empty()) {
    out.text.clear();
    out.kind = vkNone;
    return true;
  }
  if (IsStringLiteral(t) || IsNumberLiteral(t)) {
    out.text.assign(t);
    out.kind = t.front() == '"' ? vkString : vkNumeric;
    return true;
  }
  std::string e(t);
  if (!SubstituteCalls(e)) return false;

  // Innermost parentheses first; each pair becomes the text of its value.
  for (;;) {
    bool inString = false;
    size_t open = npos, close = npos;
    for (size_t i = 0; i < e.size(); ++i) {
      const char c = e[i];
      if (c == '"') {
        inString = !inString;
      } else if (!inString) {
        if (c == '(') {
          open = i;
        } else if (c == ')') {
          close = i;
          break;
        }
      }
    }
    if (close == npos) break;
    if (open == npos) return false;  // ")" before any "(": fails without an error
    if (!Step(e)) return false;
    TValue inner;
    if (!EvaluateExpression(std::string_view(e).substr(open + 1, close - open - 1), inner))
      return false;
    e.replace(open, close + 1 - open, inner.text);
  }
  {
    const std::string_view trimmed = Trim(e);
    if (trimmed.size() != e.size()) e = std::string(trimmed);
  }
  if (e.empty()) {
    out.text.clear();
    out.kind = vkNone;
    return true;
  }

  TValueKind kind = vkNone;
  bool reduced = false;
  if (!IsStringLiteral(e)) {
    for (std::string_view op : kOperators) {
      if (e.size() == 1) break;
      if (!ReduceOperator(e, op, kind, reduced)) return false;
    }
  }

  const size_t assign = FindOutsideStrings(e, ":=", 0, false);
  if (assign != npos) {
    std::string name;
    for (char c : std::string_view(e).substr(0, assign))
      if (c != '"' && !IsSpace(c)) name += c;
    TValue value;
    if (!EvaluateExpression(std::string_view(e).substr(assign + 2), value)) return false;
    SetVariable(name, value.text, value.kind);
    out.text.clear();
    out.kind = vkNone;
    return true;
  }

  // One-character texts and markup are never looked up.
  if (e.size() > 1 && !(e.front() == '<' && e.back() == '>')) {
    if (!ApplySubscript(e)) return false;
    if (const TEntry* entry = FindEntry(e)) {
      out.text = entry->value;
      out.kind = entry->kind;
      return true;
    }
  }
  if (!reduced && !LiteralKind(e, kind)) kind = vkNone;
  out.text = std::move(e);
  out.kind = kind;
  return true;
}

bool TFormulaEngine::SubstituteCalls(std::string& e) {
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
      if (runLength < sizeof run)
        run[runLength++] = c;
      else
        runTooLong = true;
      ++i;
      continue;
    }
    if (c == '(' && !inString && runLength > 0 && !runTooLong &&
        IsFunctionName(std::string_view(run, runLength))) {
      const std::string name(run, runLength);
      // The matching ")" outside strings; without one this is no call.
      const size_t close = MatchingParen(e, i);
      if (close != npos) {
        if (!Step(e)) return false;
        TValue value;
        if (!CallFunction(name, std::string_view(e).substr(i + 1, close - i - 1), value))
          return false;
        const std::string temporary = AddTemporary(value.text, value.kind);
        e.replace(runStart, close + 1 - runStart, temporary);
        i = runStart + temporary.size();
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
  return true;
}

bool TFormulaEngine::ReduceOperator(std::string& e, std::string_view op, TValueKind& kind,
                                    bool& reduced) {
  // Most operators do not occur at all; a fast search rules them out.
  if (e.find(op[0], 1) == npos) return true;
  for (;;) {
    const size_t at = FindOperator(e, op);
    if (at == npos) return true;
    if (!Step(e)) return false;
    // Left operand: the run of operand characters before the spaces before
    // the operator; right operand likewise after it. Strings count whole.
    size_t left = at;
    while (left > 0 && IsSpace(e[left - 1])) --left;
    const size_t leftEnd = left;
    bool inString = false;
    while (left > 0) {
      const char c = e[left - 1];
      if (c == '"')
        inString = !inString;
      else if (!inString && !IsOperandChar(c))
        break;
      --left;
    }
    size_t right = at + op.size();
    while (right < e.size() && IsSpace(e[right])) ++right;
    const size_t rightStart = right;
    inString = false;
    while (right < e.size()) {
      const char c = e[right];
      if (c == '"')
        inString = !inString;
      else if (!inString && !IsOperandChar(c))
        break;
      ++right;
    }
    TValue result;
    const std::string_view view(e);
    if (!ComputeOperation(view.substr(left, leftEnd - left), op,
                          view.substr(rightStart, right - rightStart), result))
      return false;
    e.replace(left, right - left, result.text);
    kind = result.kind;
    reduced = true;
  }
}

bool TFormulaEngine::ComputeOperation(std::string_view left, std::string_view op,
                                      std::string_view right, TValue& out) {
  std::string_view l = Trim(left), r = Trim(right);
  TValueKind lk = vkNone, rk = vkNone;
  // Value-table names stand for their values (a value may itself be a name).
  const auto resolve = [&](std::string_view& text, TValueKind& kind) {
    bool found = false;
    for (size_t n = 0; n <= entries_.size(); ++n) {
      const TEntry* entry = FindEntry(text);
      if (!entry) break;
      text = entry->value;
      kind = entry->kind;
      found = true;
    }
    return found;
  };
  const bool lEntry = resolve(l, lk), rEntry = resolve(r, rk);
  if (!lEntry && !DeriveKind(l, lk)) return Fail(feInvalidName, l);
  if (!rEntry && !DeriveKind(r, rk)) return Fail(feInvalidName, r);
  if (IsNullText(l) || IsNullText(r)) {
    out.text = "null";
    out.kind = vkNone;
    return true;
  }
  if (lk != rk) {
    std::string detail;
    detail.append(l).append(" ").append(op).append(" ").append(r);
    return Fail(feMismatchedParameters, detail);
  }
  const TValueKind k = lk;
  if (k == vkString) {
    l = Unquoted(l);
    r = Unquoted(r);
  }
  const auto mismatch = [&](std::string_view sep) {
    return Fail(feMismatchedParameters, Join(l, sep, r));
  };
  const auto numbers = [&](double& a, double& b) { return TextToFloat(l, a) && TextToFloat(r, b); };
  const auto number = [&](double value) {
    out.text.clear();
    AppendNumber(out.text, value);
    out.kind = vkNumeric;
    return true;
  };
  const auto boolean = [&](bool value) {
    out.text = value ? "t" : "f";
    out.kind = vkBoolean;
    return true;
  };
  double a = 0, b = 0;
  const char c0 = op[0];
  if (op == "*" || op == "/" || op == "-") {
    const std::string sep = Join(" ", op, " ");
    if (k != vkNumeric) return mismatch(sep);
    if (!numbers(a, b)) return Fail(feInternalException, Join(l, sep, r));
    if (c0 == '*') return number(a * b);
    if (c0 == '-') return number(a - b);
    return number(a == 0 || b == 0 ? 0 : a / b);
  }
  if (op == "%") {
    if (k != vkNumeric) return mismatch(" % ");
    long long x = 0, y = 0;
    if (!TextToInteger(l, x) || !TextToInteger(r, y) || y == 0)
      return Fail(feInternalException, {});
    return number(double(y == -1 ? 0 : x % y));
  }
  if (op == "+") {
    if (k == vkString) {
      out.text.clear();
      out.text.reserve(l.size() + r.size() + 2);
      out.text.append("\"").append(l).append(r).append("\"");
      out.kind = vkString;
      return true;
    }
    if (k != vkNumeric) return mismatch(" + ");
    if (!numbers(a, b)) return Fail(feInternalException, "Add()");
    return number(a + b);
  }
  if (op == "<" || op == "<=" || op == ">" || op == ">=") {
    const std::string sep = Join(" ", op, " ");
    bool converted = false;
    switch (k) {
      case vkNumeric:
        converted = numbers(a, b);
        break;
      case vkDate:
        converted = StrToDate(l, a) && StrToDate(r, b);
        break;
      case vkDateTime:
        converted = StrToDateTime(l, a) && StrToDateTime(r, b);
        break;
      case vkTime:
        converted = StrToTime(l, a) && StrToTime(r, b);
        break;
      default:
        return mismatch(sep);
    }
    if (!converted) return Fail(feInternalException, Join(l, sep, r));
    if (op == "<") return boolean(a < b);
    if (op == "<=") return boolean(a <= b);
    if (op == ">") return boolean(a > b);
    return boolean(a >= b);
  }
  if (op == "=" || op == "<>") {
    const bool equalOp = op == "=";
    const std::string sep = Join(" ", op, " ");
    if (k == vkNone) return mismatch(sep);
    if (l.empty() || r.empty()) return boolean((l.empty() && r.empty()) == equalOp);
    bool equal = false;
    switch (k) {
      case vkNumeric:
        if (!numbers(a, b)) return Fail(feInternalException, Join(l, sep, r));
        equal = a == b;
        break;
      case vkDate:
        if (!StrToDate(l, a) || !StrToDate(r, b)) return Fail(feInternalException, Join(l, sep, r));
        equal = a == b;
        break;
      case vkDateTime:
        if (!StrToDateTime(l, a) || !StrToDateTime(r, b))
          return Fail(feInternalException, Join(l, sep, r));
        equal = a == b;
        break;
      case vkBoolean: {
        bool x = false, y = false;
        if (!TextToBool(l, x) || !TextToBool(r, y)) return Fail(feBoolConversion, Join(l, sep, r));
        equal = x == y;
        break;
      }
      default:  // strings and times: exact text
        equal = l == r;
        break;
    }
    return boolean(equal == equalOp);
  }
  if (op == "and" || op == "xor" || op == "or") {
    const std::string sep = op == "and" ? " AND " : op == "xor" ? " XOR " : " OR ";
    if (k != vkBoolean) return mismatch(sep);
    bool x = false, y = false;
    if (op == "and") {
      if (l.empty() || r.empty()) return boolean(false);
      if (!TextToBool(l, x) || !TextToBool(r, y)) return Fail(feBoolConversion, Join(l, sep, r));
      return boolean(x && y);
    }
    if ((!l.empty() && !TextToBool(l, x)) || (!r.empty() && !TextToBool(r, y)))
      return Fail(feBoolConversion, Join(l, sep, r));
    return boolean(op == "or" ? (x || y) : (x != y));
  }
  return Fail(feUnknownOperator, op);
}

// ---- Subscripts ----------------------------------------------------------------------

bool TFormulaEngine::ApplySubscript(std::string& text) {
  bool inString = false;
  size_t open = npos, close = npos;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      inString = !inString;
    } else if (!inString) {
      if (open == npos && c == '[') {
        open = i;
      } else if (open != npos && c == ']') {
        close = i;
        break;
      }
    }
  }
  if (open == npos) return true;
  if (close == npos) return Fail(feCannotSplit, text);
  const std::string_view view(text);
  const std::string_view name = Trim(view.substr(0, open));
  std::string_view base = name;
  if (const TEntry* entry = FindEntry(name)) base = entry->value;
  base = Unquoted(base);
  const std::string_view inner = Trim(view.substr(open + 1, close - open - 1));
  std::string result;
  result += '"';
  if (IsNumberLiteral(inner)) {
    long long count = 0;
    if (!TextToInteger(inner, count)) return Fail(feCannotSplit, text);
    if (count >= 1)
      result.append(base.substr(0, size_t(count) < base.size() ? size_t(count) : base.size()));
  } else {
    const size_t to = PosText(inner, "to");
    if (to == npos) return Fail(feCannotSplit, text);
    long long first = 0, last = 0;
    const std::string_view a = inner.substr(0, to);
    const std::string_view b = to + 3 <= inner.size() ? inner.substr(to + 3) : std::string_view();
    if (!TextToInteger(a, first) || !TextToInteger(b, last)) return Fail(feCannotSplit, text);
    if (first < 1 || last < 1) return Fail(feSubscriptBelowOne, text);
    if (last < first) return Fail(feSubscriptRange, text);
    const size_t from = size_t(first - 1);
    if (from < base.size()) {
      const size_t end = size_t(last) < base.size() ? size_t(last) : base.size();
      result.append(base.substr(from, end - from));
    }
  }
  result += '"';
  result.append(view.substr(close + 1));
  text = std::move(result);
  return true;
}

// ---- Value table -----------------------------------------------------------------------

const TFormulaEngine::TEntry* TFormulaEngine::FindEntry(std::string_view name) const {
  // A temporary's number is its position in the table.
  if (name.size() > 3 && name.size() < 12 && (name[0] | 32) == 'v' && (name[1] | 32) == 'a' &&
      (name[2] | 32) == 'r' && IsDigit(name[3])) {
    size_t index = 0;
    const auto res = std::from_chars(name.data() + 3, name.data() + name.size(), index);
    if (res.ec == std::errc() && res.ptr == name.data() + name.size() && index < entries_.size() &&
        SameText(entries_[index].name, name))
      return &entries_[index];
  }
  for (const TEntry& entry : entries_)
    if (SameText(entry.name, name)) return &entry;
  return nullptr;
}

void TFormulaEngine::SetVariable(std::string_view name, std::string_view value, TValueKind kind) {
  if (const TEntry* found = FindEntry(name)) {
    TEntry& entry = entries_[size_t(found - entries_.data())];
    entry.value.assign(value);
    entry.kind = kind;
    return;
  }
  // One allocation covers the temporaries of a typical formula.
  if (entries_.capacity() == 0) entries_.reserve(8);
  TEntry& entry = entries_.emplace_back();
  entry.name.assign(name);
  entry.value.assign(value);
  entry.kind = kind;
}

std::string TFormulaEngine::AddTemporary(std::string_view value, TValueKind kind) {
  char buf[24] = {'V', 'a', 'r'};
  const auto res = std::to_chars(buf + 3, buf + sizeof buf, entries_.size());
  std::string name(buf, res.ptr);
  SetVariable(name, value, kind);
  return name;
}

}  // namespace orv
