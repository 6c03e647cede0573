// The evaluation pipeline of TFormulaEngine: structure and reference checks,
// reference substitution, statements, if blocks, expressions, operator
// reduction and subscripts. The function library and the aggregate calls are
// in FormulaFunctions.cpp.
#include "formula/FormulaParser.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "base/FastStringFuncs.h"
#include "base/RegionalFormats.h"
#include "base/TextEncoding.h"
#include "formula/FormulaCache.h"
#include "formula/FormulaLiterals.h"
#include "formula/FormulaOperators.h"
#include "formula/FormulaScan.h"

namespace orv {

namespace {

using formulascan::FindOperator;
using formulascan::FindOutsideStrings;
using formulascan::IsDigit;
using formulascan::IsLetter;
using formulascan::IsOperandChar;
using formulascan::IsSpace;
using formulascan::kMaxDepth;
using formulascan::kMaxSteps;
using formulascan::kOperatorCount;
using formulascan::kOperators;
using formulascan::npos;
using formulascan::TDepthScope;
using formulascan::Trimmed;
using formulascan::ValidVariableName;

std::string Join(std::string_view left, std::string_view sep, std::string_view right) {
  std::string out;
  out.reserve(left.size() + sep.size() + right.size());
  out.append(left).append(sep).append(right);
  return out;
}

// An operand of an operator as the rewriting reads it: a text with its kind.
struct TTextOperand {
  // Views into the expression under reduction or into a value-table entry; ComputeOperation
  // finishes with them before either can change.
  std::string_view text;
  TValueKind kind = vkNone;

  [[nodiscard]] bool Null() const { return IsNullText(text); }
  [[nodiscard]] std::string_view Text() const { return text; }
  // Quotes are stripped by kind, not by look: a string operand "ab" gives ab, while a text of
  // another kind is handed on unchanged even if it begins and ends with quotes.
  [[nodiscard]] std::string_view Content() const {
    return kind == vkString ? Unquoted(text) : text;
  }
  [[nodiscard]] bool Empty() const { return Content().empty(); }
  bool Number(double& value) const { return ReadNumber(Content(), value); }
  bool Integer(long long& value) const { return TextToInteger(Content(), value); }
  bool Date(double& value) const { return StrToDate(Content(), value); }
  bool DateTime(double& value) const { return StrToDateTime(Content(), value); }
  bool Time(double& value) const { return StrToTime(Content(), value); }
  bool Truth(bool& value) const { return TextToBool(Content(), value); }
};

}  // namespace

// ---- Engine --------------------------------------------------------------------

TFormulaEngine::TFormulaEngine(const TWrenReport& report, const TFieldCatalog& catalog,
                               TFieldValueSource* fieldValues)
    : report_(report), catalog_(catalog), fieldValues_(fieldValues) {}

TFormulaEngine::~TFormulaEngine() = default;

// Gives the bare result text: strings lose their enclosing quotes, and a null, an empty result and
// a failure all come back as an empty string, so a caller has to look at the status to tell them
// apart. A text whose typed program is ready skips Run; if that program declines, Run starts over
// from a full reset.
std::string TFormulaEngine::Evaluate(std::string_view formula) {
  // One result on every way, made where the caller takes it.
  std::string output;
  // A text of the run checked and compiled before goes by its program at
  // once.
  if (cache_ && cache_->typedOn_ && !checkMode_ && fieldValues_ && !formula.empty()) {
    TPreparedFormula& prepared = Prepared(formula);
    if (prepared.checked && prepared.checkCode == 0 &&
        prepared.typedState == TPreparedFormula::kTypedDone && prepared.typed) {
      // This way bypasses Run, so the leftovers of the previous evaluation have to be cleared
      // here: its variables and its status.
      entries_.clear();
      status_.Clear();
      if (EvaluateTyped(*prepared.typed, resultKind_, output)) return output;
    }
  }
  TValue result;
  bool typed = false;
  if (!Run(formula, result, &output, &typed)) {
    output.clear();
  } else if (!typed) {
    // A string value still wears its quotes at this point, so the text "null" in quotes fails this
    // comparison and is returned as the word null, while a true null becomes empty.
    if (result.text == "null") {
      output.clear();
    } else {
      // A view into result.text. Equal sizes mean that nothing was trimmed or unquoted, so the
      // whole buffer can be moved; otherwise the shorter view has to be copied out before result
      // goes away.
      const std::string_view text = Unquoted(Trimmed(result.text));
      if (text.size() == result.text.size())
        output = std::move(result.text);
      else
        output.assign(text);
    }
  }
  return output;
}

// Passing no output keeps Run off the typed program, so the text itself is evaluated step by step.
// The value is dropped; what the check found stays in status_.
void TFormulaEngine::Check(std::string_view formula) {
  TValue result;
  (void)Run(formula, result);
}

// Reads the table as the last evaluation left it; the next one empties it. Values are copied out
// as stored, so a string keeps its quotes. The two outputs are untouched when the name is unknown.
bool TFormulaEngine::Variable(std::string_view name, std::string& value, TValueKind& kind) const {
  const TEntry* entry = FindEntry(name);
  if (!entry) return false;
  value = entry->value;
  kind = entry->kind;
  return true;
}

// Returns false so that callers can end with "return Fail(...)". A later call replaces the earlier
// status, which lets an outer method restate an inner failure, as ResolveFormula does when Step
// runs out.
bool TFormulaEngine::Fail(int code, std::string_view detail) {
  status_ = {code, std::string(detail)};
  return false;
}

// One budget for the whole evaluation, nested formulas included, as Run alone sets it back to
// zero. It ends rewriting loops whose replacements keep producing new work; the step numbered
// kMaxSteps still passes.
bool TFormulaEngine::NextStep() { return ++steps_ <= kMaxSteps; }

bool TFormulaEngine::Step(std::string_view detail) {
  return NextStep() || Fail(feCannotResolve, detail);
}

// Resets the per-evaluation state, checks the text once, then evaluates it. A caller that passes
// output must pass typed as well, since it is written without a test. After a typed result the
// text is in *output and result holds only the kind; otherwise the text is in result. resultKind_
// stays vkNone on failure.
bool TFormulaEngine::Run(std::string_view formula, TValue& result, std::string* output,
                         bool* typed) {
  entries_.clear();
  onlyTemporaries_ = true;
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
    // Set before the checks run, so that a failed check is remembered too: its code and detail are
    // kept with the prepared text, and later runs raise the same failure without scanning again.
    prepared.checked = true;
    if (!StructureCheck(formula) || !ReferenceCheck(formula)) {
      prepared.checkCode = status_.code();
      prepared.checkDetail = status_.detail();
      return false;
    }
  } else if (prepared.checkCode != 0) {
    return Fail(prepared.checkCode, prepared.checkDetail);
  }
  // A run's evaluations go by the text's typed program where it gives the
  // result; where it declines, the text is evaluated as if it had not been.
  if (output && cache_ && cache_->typedOn_ && !checkMode_ && fieldValues_) {
    if (TTypedProgram* program = TypedProgram(prepared)) {
      if (EvaluateTyped(*program, result.kind, *output)) {
        resultKind_ = result.kind;
        *typed = true;
        return true;
      }
      // An error left in status_ by the declined attempt would make the closing status_.ok() fail
      // an evaluation by text that went well.
      status_.Clear();
    }
  }
  if (!EvaluatePrepared(prepared, result)) return false;
  resultKind_ = result.kind;
  return status_.ok();
}

// ---- Checks ----------------------------------------------------------------------

bool TFormulaEngine::StructureCheck(std::string_view text) {
  bool inString = false, inReference = false;
  // Parentheses are counted, not paired in order: ")(" has one of each and passes here.
  // BracketsOnward is where the order matters.
  int opened = 0, closed = 0;
  for (char c : text) {
    // A doubled quote inside a string closes it and opens it again at once, so the state after
    // "a""b" is the same as after two separate strings.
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
      // Parentheses inside braces are part of a name, so {Rate (net} does not upset the count.
      if (c == '(')
        ++opened;
      else if (c == ')')
        ++closed;
    }
  }
  // Tested first because an open string hides the braces and parentheses after it, which leaves
  // the other two results meaningless.
  if (inString) return Fail(feUnterminatedString, {});
  if (inReference) return Fail(feMismatchedParenthesis, {});
  if (opened != closed) return Fail(feMismatchedBrackets, {});
  return true;
}

// Accepts a name in braces when the catalog knows it as table.field, or when it is a formula, a
// parameter or a function. It runs after StructureCheck has passed, so the braces outside strings
// are already known to pair up without nesting.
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
      // The first dot splits the name, so a.b.c is field b.c of table a. The type code is not
      // looked at here: a field of an unhandled type passes this check and fails in
      // ReferenceValue.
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
  // The order of the tests decides which meaning a shared name has: the two clock names come
  // first, then parameters, then formulas, then fields. A formula with the name of a parameter is
  // therefore not reached through a reference. Errors are only recorded in the target;
  // ReferenceValue is what raises them.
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
    // In check mode each known type gives a sample value of its kind instead of the stored one, so
    // a formula can be checked before the parameters are filled in. A type text outside this list,
    // including one in other letter case, gives null without a kind rather than a failure.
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
      // A stored text that does not read as a boolean becomes null instead of failing, and the
      // kind stays boolean.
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

  // The kind follows from the type code in both modes. The text is set here only as a sample for
  // checking; otherwise it is fetched from the record source after the switch.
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
      // Reads as the same day whether the regional order puts the day or the month first.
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
  // The text is taken as the source writes it; unlike a string parameter, a string field gets no
  // quotes here.
  return fieldValues_->FieldValue(target.table, target.field, out.text);
}

// Evaluates a formula of the report in place of its name. Run starts with an empty stack because
// it is given a text and no name, so a cycle shows one round later: for the text of A, where A
// uses B and B uses A, the stack grows to B, A and the second B fails.
bool TFormulaEngine::ResolveFormula(int index, std::string_view name, TValue& out) {
  const TFormulaMasterItem& formula = *report_.formulas.ItemAt(index);
  // A formula that is already being resolved refers to itself.
  for (std::string_view open : formulaStack_)
    if (open == formula.formulaname) return Fail(feCannotResolve, Join("{", name, "}"));
  TDepthScope scope(depth_);
  if (scope.TooDeep() || !Step(name)) return Fail(feCannotResolve, Join("{", name, "}"));
  formulaStack_.push_back(formula.formulaname);
  const bool ok = EvaluatePrepared(Prepared(formula.formulatext), out);
  // Popped on failure as well, so the stack again matches the formulas that are really open.
  formulaStack_.pop_back();
  return ok;
}

// ---- Statements ------------------------------------------------------------------

bool TFormulaEngine::EvaluateStatementList(std::string_view text, TValue& out,
                                           const TCompiledList* compiled) {
  // Statements run in order; their texts are joined and the kind is that of the last one. Two
  // statements giving 1 and 2 make 12, numeric. A var statement adds no text, so "var x = 1"
  // followed by x gives just 1. The first failure ends the list.
  TDepthScope scope(depth_);
  if (scope.TooDeep()) return Fail(feCannotResolve, Trim(text));
  const std::string_view t = Trimmed(text);
  out.text.clear();
  out.kind = vkNone;
  if (t.empty()) return true;
  std::vector<std::string_view> parts;
  // With a compiled list the statements were split beforehand and only have to be walked; without
  // one the text is split now. Both ways go through the same loop.
  const size_t count = compiled ? compiled->statements.size() : 0;
  if (!compiled) formulascan::SplitStatements(t, parts);
  const size_t n = compiled ? count : parts.size();
  for (size_t i = 0; i < n; ++i) {
    const TCompiledStatement* statement = compiled ? compiled->statements[i].get() : nullptr;
    const std::string_view part = statement ? statement->statement : parts[i];
    if (i == 0) {
      if (!EvaluateStatement(part, out, statement)) return false;
    } else {
      TValue value;
      if (!EvaluateStatement(part, value, statement)) return false;
      out.text += value.text;
      out.kind = value.kind;
    }
  }
  return true;
}

// Tries literal, var, if and expression in that order. Literals leave at once because they do
// evaluate to their own text: 12 must not meet the closing comparison, which turns an unknown name
// such as abc, returned unchanged by the expression, into a failure.
bool TFormulaEngine::EvaluateStatement(std::string_view statement, TValue& out,
                                       const TCompiledStatement* compiled) {
  // A statement marked kText has no usable compiled form, so dropping the pointer sends every
  // later choice back to the text.
  if (compiled && compiled->form == TCompiledStatement::kText) compiled = nullptr;
  const std::string_view t = compiled ? compiled->trimmed : Trimmed(statement);
  TValueKind kind = vkNone;
  if (compiled ? compiled->form == TCompiledStatement::kLiteral : LiteralKind(statement, kind)) {
    out.text.assign(t);
    out.kind = compiled ? compiled->kind : kind;
    return true;
  }
  if (compiled ? compiled->form == TCompiledStatement::kVar : StartsText(t, "var ")) {
    out.text.clear();
    out.kind = vkNone;
    return VarStatement(t, compiled);
  }
  // Tested without a following space, so "if(" opens a block as "if " does. The var test above
  // needs its space, which keeps a name such as variance from reading as a declaration.
  const bool isIf = compiled ? compiled->form == TCompiledStatement::kIf : StartsText(t, "if");
  const bool ok = isIf
                      ? IfStatement(t, out, compiled)
                      : EvaluateExpression(t, out, compiled ? compiled->expression.get() : nullptr);
  if (!ok) return false;
  // A statement that evaluates to its own text could not be resolved.
  if (out.text == statement) return Fail(feCannotResolve, t);
  return true;
}

bool TFormulaEngine::VarStatement(std::string_view text, const TCompiledStatement* compiled) {
  if (compiled) {
    if (!compiled->varValid) return Fail(feInvalidVariable, compiled->varName);
    if (!compiled->varAssigns) {
      SetVariable(compiled->varName, {}, vkNone);
      return true;
    }
    // Compiled only where the subscript rule leaves the value text as it is.
    TValue value;
    if (!EvaluateExpression(compiled->valueText, value, compiled->expression.get())) return false;
    SetVariable(compiled->varName, value.text, value.kind);
    return true;
  }
  const std::string_view d = TrimLeft(text.substr(3));
  // The first "=" ends the name, and later ones belong to the value: "var x = a = b" gives x the
  // truth of a = b.
  const size_t equals = d.find('=');
  if (equals == npos) {
    const std::string_view name = Trim(d);
    if (!ValidVariableName(name)) return Fail(feInvalidVariable, name);
    // A declaration without a value also applies to a name already in the table, and empties it.
    SetVariable(name, {}, vkNone);
    return true;
  }
  // "var x := 1" and "var x = 1" both assign.
  const size_t nameEnd = (equals > 0 && d[equals - 1] == ':') ? equals - 1 : equals;
  const std::string_view name = Trim(d.substr(0, nameEnd));
  if (!ValidVariableName(name)) return Fail(feInvalidVariable, name);
  // A copy, because ApplySubscript rewrites its text in place. With x holding "hello", "var y =
  // x[2]" becomes the expression "he" in quotes before it is evaluated.
  std::string expression(d.substr(equals + 1));
  if (!ApplySubscript(expression)) return false;
  TValue value;
  if (!EvaluateExpression(expression, value)) return false;
  SetVariable(name, value.text, value.kind);
  return true;
}

bool TFormulaEngine::IfStatement(std::string_view text, TValue& out,
                                 const TCompiledStatement* compiled) {
  // Keeps the text made by IfText alive; t is a view of it and is used to the end of the method.
  std::string own;
  formulascan::TIfParts parts;
  std::string_view t;
  bool split = false;
  if (compiled) {
    t = compiled->ifText;
    parts = compiled->ifParts;
    split = compiled->ifSplit;
  } else {
    own = formulascan::IfText(text);
    t = own;
    split = formulascan::SplitIf(t, parts);
  }
  if (!split) return Fail(feIfBlock, t);
  constexpr std::string_view kDetail = "If..then..else";
  // An empty else-part is allowed; only the condition and the then-part must have text.
  if (parts.condition.empty() || parts.thenPart.empty()) return Fail(feFormulaStructure, kDetail);
  std::string_view condition = parts.condition;
  // Declared outside the block below because condition becomes a view of its text.
  TValue value;
  // A plain t is already decided. Evaluating it would return t again and fall into the comparison
  // below, which treats a condition that stays the same as unresolved.
  if (condition != "t") {
    if (!EvaluateExpression(condition, value, compiled ? compiled->condition.get() : nullptr))
      return false;
    if (value.text == condition) return Fail(feFormulaStructure, kDetail);
    condition = value.text;
  }
  std::string_view chosen;
  const TCompiledList* chosenList = nullptr;
  if (condition == "t") {
    chosen = parts.thenPart;
    if (compiled) chosenList = compiled->thenList.get();
    // Checking must see both parts; the sample values choose the then-part.
    if (checkMode_ && parts.hasElse) {
      // Evaluated for its errors and then dropped: in check mode the result and its kind come from
      // the else-part.
      TValue then;
      if (!EvaluateExpression(parts.thenPart, then,
                              compiled ? compiled->thenExpression.get() : nullptr))
        return false;
      chosen = parts.elsePart;
      if (compiled) chosenList = compiled->elseList.get();
    }
  } else {
    // A condition other than t, null included, with no else-part succeeds with an empty text and
    // no kind.
    if (!parts.hasElse) {
      out.text.clear();
      out.kind = vkNone;
      return true;
    }
    chosen = parts.elsePart;
    if (compiled) chosenList = compiled->elseList.get();
  }
  return EvaluateStatementList(chosen, out, chosenList);
}

// ---- Expressions -------------------------------------------------------------------

bool TFormulaEngine::EvaluateExpression(std::string_view text, TValue& out,
                                        const TCompiledExpression* compiled) {
  const std::string_view t = Trimmed(text);
  TDepthScope scope(depth_);
  if (scope.TooDeep()) return Fail(feCannotResolve, t);
  if (t.empty()) {
    out.text.clear();
    out.kind = vkNone;
    return true;
  }
  if (compiled && compiled->form == TCompiledExpression::kValue) {
    out.text.assign(t);
    out.kind = compiled->kind;
    return true;
  }
  if (compiled && compiled->form == TCompiledExpression::kPieces)
    return EvaluatePieces(*compiled, out);
  if (IsStringLiteral(t) || IsNumberLiteral(t)) {
    out.text.assign(t);
    out.kind = t.front() == '"' ? vkString : vkNumeric;
    return true;
  }
  // The copy is what gets rewritten. Calls must go first: once they are replaced by names, the
  // parentheses left over only group, and BracketsOnward would otherwise reduce an argument list
  // as if it were a group.
  std::string e(t);
  if (!SubstituteCalls(e)) return false;
  return BracketsOnward(e, out);
}

bool TFormulaEngine::BracketsOnward(std::string& e, TValue& out) {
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
          // Each "(" replaces the one before, so at the first ")" open marks the innermost pair.
          // In "(1+(2+3))*4" that is positions 3 and 7; the text becomes "(1+5)*4" and the next
          // round starts from the beginning.
          open = i;
        } else if (c == ')') {
          close = i;
          break;
        }
      }
    }
    if (close == npos) break;
    if (open == npos) return false;  // ")" before any "(": fails without an error
    // Counted because a value put in place of a pair may itself contain parentheses, and the loop
    // has no other bound.
    if (!Step(e)) return false;
    TValue inner;
    if (!EvaluateExpression(std::string_view(e).substr(open + 1, close - open - 1), inner))
      return false;
    e.replace(open, close + 1 - open, inner.text);
  }
  {
    const std::string_view trimmed = Trim(e);
    // trimmed points into e, so the new text is built as a separate string before it takes the
    // place of the old one.
    if (trimmed.size() != e.size()) e = std::string(trimmed);
  }
  if (e.empty()) {
    out.text.clear();
    out.kind = vkNone;
    return true;
  }
  // A whole string skips the operators, and passing reduced as false lets FinishExpression find
  // its kind from the text.
  if (IsStringLiteral(e)) return FinishExpression(e, vkNone, false, out);
  return ReduceOnward(e, 0, vkNone, false, out);
}

// The order of kOperators is the precedence: one operator is used up across the whole text before
// the next is tried, so "2 + 3 * 4" becomes "2 + 12" and then 14. fromOperator, kind and reduced
// let the work start part-way; BracketsOnward begins at 0 with nothing reduced.
bool TFormulaEngine::ReduceOnward(std::string& e, int fromOperator, TValueKind kind, bool reduced,
                                  TValue& out) {
  for (int op = fromOperator; op < kOperatorCount; ++op) {
    // A single character cannot hold an operator together with an operand, so the remaining
    // searches are spared.
    if (e.size() == 1) break;
    if (!ReduceOperator(e, kOperators[op], kind, reduced)) return false;
  }
  return FinishExpression(e, kind, reduced, out);
}

bool TFormulaEngine::FinishExpression(std::string& e, TValueKind kind, bool reduced, TValue& out) {
  const size_t assign = FindOutsideStrings(e, ":=", 0, false);
  if (assign != npos) {
    // Quotes and spaces are dropped from the name wherever they stand. SetVariable adds the name
    // if it is new, so an assignment needs no var before it.
    std::string name;
    for (char c : std::string_view(e).substr(0, assign))
      if (c != '"' && !IsSpace(c)) name += c;
    TValue value;
    if (!EvaluateExpression(std::string_view(e).substr(assign + 2), value)) return false;
    SetVariable(name, value.text, value.kind);
    // The assignment itself has no text, so in a statement list it adds nothing to the result.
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
  // After a reduction the operator's kind must stand, since the text alone can say something else:
  // an operator's null has no kind, but LiteralKind would call the text null a date, as its date
  // test comes before its null test.
  if (!reduced && !LiteralKind(e, kind)) kind = vkNone;
  // Moves the caller's text away, so e must not be read after this returns true.
  out.text = std::move(e);
  out.kind = kind;
  return true;
}

bool TFormulaEngine::SubstituteCalls(std::string& e) {
  std::vector<formulascan::TCallSite> calls;
  formulascan::FindCalls(e, calls);
  // Each call becomes its temporary; what follows is shifted by the change
  // of length.
  std::ptrdiff_t shift = 0;
  for (const formulascan::TCallSite& call : calls) {
    // The positions were found in the original text. Replacing the 8 characters of Sum(1,2) by the
    // 4 of Var0 makes shift -4, and the next call is found 4 places further left. This relies on
    // the calls coming in order from left to right.
    const size_t begin = size_t(std::ptrdiff_t(call.begin) + shift);
    const size_t open = size_t(std::ptrdiff_t(call.open) + shift);
    const size_t close = size_t(std::ptrdiff_t(call.close) + shift);
    if (!Step(e)) return false;
    TValue value;
    if (!CallFunction(call.name, std::string_view(e).substr(open + 1, close - open - 1), value))
      return false;
    // A name is put in, not the value, so the value's own characters stay out of the operator
    // search and its kind is kept in the table for ComputeOperation.
    const std::string temporary = AddTemporary(value.text, value.kind);
    e.replace(begin, close + 1 - begin, temporary);
    shift += std::ptrdiff_t(temporary.size()) - std::ptrdiff_t(close + 1 - begin);
  }
  return true;
}

bool TFormulaEngine::ReduceOperator(std::string& e, std::string_view op, TValueKind& kind,
                                    bool& reduced) {
  // Most operators do not occur at all; a fast search rules them out.
  if (e.find(op[0], 1) == npos) return true;
  // Searches again from the start after each replacement, because positions found earlier no
  // longer fit the changed text.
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
    // Walking backwards, the closing quote is met first, but toggling works the same in both
    // directions, so spaces and operators inside a string do not end the operand.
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
    // The spaces around the operator go with it. For "2 * 3 + 1" and "*", at is 2, left 0 and
    // right 5, so the first five characters become 6 and "6 + 1" remains. The view above is dead
    // from here on.
    e.replace(left, right - left, result.text);
    kind = result.kind;
    reduced = true;
  }
}

// Computes one operation on two operand texts: names are resolved, kinds settled, the shared
// Operate decides the result, and the result is written back as text for the next operator to
// read.
bool TFormulaEngine::ComputeOperation(std::string_view left, std::string_view op,
                                      std::string_view right, TValue& out) {
  TTextOperand l{Trimmed(left)}, r{Trimmed(right)};
  TValueKind lk = vkNone, rk = vkNone;
  // Value-table names stand for their values (a value may itself be a name).
  const auto resolve = [&](std::string_view& text, TValueKind& kind) {
    bool found = false;
    // The bound ends a circle of names: with x holding y and y holding x, the third lookup is the
    // last, and the operand keeps whatever text it has reached.
    for (size_t n = 0; n <= entries_.size(); ++n) {
      const TEntry* entry = FindEntry(text);
      if (!entry) break;
      text = entry->value;
      kind = entry->kind;
      found = true;
    }
    return found;
  };
  const bool lEntry = resolve(l.text, lk), rEntry = resolve(r.text, rk);
  // Only an operand not found in the table has its kind derived from its text; an entry's recorded
  // kind stands, even when it is none. With two bad operands the left one is reported.
  if (!lEntry && !OperandKind(l.text, lk)) return Fail(feInvalidName, l.text);
  if (!rEntry && !OperandKind(r.text, rk)) return Fail(feInvalidName, r.text);
  l.kind = lk;
  r.kind = rk;
  const formulaops::TOperation result =
      formulaops::Operate(formulaops::OperatorIndex(op), l, lk, r, rk);
  switch (result.what) {
    case formulaops::TOperation::kNull:
      out.text = "null";
      out.kind = vkNone;
      return true;
    case formulaops::TOperation::kNumber:
      out.text.clear();
      // Writing to 15 significant digits rounds between operators. 0.1 + 0.2 is slightly above 0.3
      // as a double but is written as 0.3, so "0.1 + 0.2 = 0.3" gives t. AppendNumber appends,
      // hence the clear before it.
      AppendNumber(out.text, result.number);
      out.kind = vkNumeric;
      return true;
    case formulaops::TOperation::kTruth:
      out.text = result.truth ? "t" : "f";
      out.kind = vkBoolean;
      return true;
    case formulaops::TOperation::kConcat: {
      // The inner quotes must go before joining: "ab" + "cd" gives "abcd" in a single pair of
      // quotes, which the next operator again reads as one string.
      const std::string_view a = l.Content(), b = r.Content();
      out.text.clear();
      out.text.reserve(a.size() + b.size() + 2);
      out.text.append("\"").append(a).append(b).append("\"");
      out.kind = vkString;
      return true;
    }
    case formulaops::TOperation::kFailure:
      break;
  }
  return Fail(result.code, formulaops::FailureDetail(result, op, l, r));
}

// ---- Subscripts ----------------------------------------------------------------------

bool TFormulaEngine::ApplySubscript(std::string& text) {
  // Replaces a name or string and its first [..] outside quotes by the quoted piece it selects. A
  // text without "[" succeeds unchanged, so callers can apply this to any expression.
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
  // A name in the table stands for its value; any other text is cut as it is, so "hello"[2] gives
  // "he".
  if (const TEntry* entry = FindEntry(name)) base = entry->value;
  base = Unquoted(base);
  const std::string_view inner = Trim(view.substr(open + 1, close - open - 1));
  std::string result;
  result += '"';
  // Subscripts count characters, never bytes.
  if (IsNumberLiteral(inner)) {
    long long count = 0;
    if (!TextToInteger(inner, count)) return Fail(feCannotSplit, text);
    // A count below one selects nothing and gives an empty string, whereas a range that starts or
    // ends below one is an error.
    if (count >= 1) result.append(LeftCharacters(base, size_t(count)));
  } else {
    const size_t to = PosText(inner, "to");
    if (to == npos) return Fail(feCannotSplit, text);
    long long first = 0, last = 0;
    const std::string_view a = inner.substr(0, to);
    // Passes over the word and the space after it: in "2 to 4" the word is at 2 and the last
    // number starts at 5. The size test keeps substr from throwing when the text stops right after
    // "to".
    const std::string_view b = to + 3 <= inner.size() ? inner.substr(to + 3) : std::string_view();
    if (!TextToInteger(a, first) || !TextToInteger(b, last)) return Fail(feCannotSplit, text);
    if (first < 1 || last < 1) return Fail(feSubscriptBelowOne, text);
    if (last < first) return Fail(feSubscriptRange, text);
    // For "hello"[2 to 4] this skips 1 character and the next line takes 4 - 2 + 1 = 3, giving
    // "ell". Both ends are included.
    const std::string_view from = base.substr(CharacterOffset(base, size_t(first - 1)));
    result.append(LeftCharacters(from, size_t(last - first + 1)));
  }
  result += '"';
  result.append(view.substr(close + 1));
  // Has to come last: view, name, inner and possibly base all point into the old text.
  text = std::move(result);
  return true;
}

// ---- Value table -----------------------------------------------------------------------

const TFormulaEngine::TEntry* TFormulaEngine::FindEntry(std::string_view name) const {
  // A temporary's number is its position in the table.
  if (name.size() > 3 && name.size() < 12 && (name[0] | 32) == 'v' && (name[1] | 32) == 'a' &&
      (name[2] | 32) == 'r' && IsDigit(name[3])) {
    // The length test above leaves at most 8 digits, so the sum cannot overflow.
    size_t index = 0;
    size_t i = 3;
    while (i < name.size() && IsDigit(name[i])) index = index * 10 + size_t(name[i++] - '0');
    // The name at that place is compared as well: Var007 leads to place 7 but is not the entry
    // Var7, and a user's variable may occupy the place.
    if (i == name.size() && index < entries_.size() && SameText(entries_[index].name, name))
      return &entries_[index];
  }
  // Temporaries alone are named by their places.
  if (onlyTemporaries_) return nullptr;
  for (const TEntry& entry : entries_)
    if (SameText(entry.name, name)) return &entry;
  return nullptr;
}

// Changes the entry of that name or adds one, so a name stands in the table once, whatever its
// letter case. value must not point into the table when the name is new, because growing the table
// can move its entries.
void TFormulaEngine::SetVariable(std::string_view name, std::string_view value, TValueKind kind) {
  if (const TEntry* found = FindEntry(name)) {
    TEntry& entry = entries_[size_t(found - entries_.data())];
    entry.value.assign(value);
    entry.kind = kind;
    return;
  }
  // One allocation covers the temporaries of a typical formula.
  if (entries_.capacity() == 0) entries_.reserve(8);
  if (onlyTemporaries_) {
    // Builds the name that a temporary at the next place would have. Adding Var2 as the third
    // entry keeps onlyTemporaries_ true; x or Var5 turns it off until the next Run, and FindEntry
    // then searches the whole table.
    char buf[24] = {'V', 'a', 'r'};
    const auto res = std::to_chars(buf + 3, buf + sizeof buf, entries_.size());
    onlyTemporaries_ = name == std::string_view(buf, size_t(res.ptr - buf));
  }
  TEntry& entry = entries_.emplace_back();
  entry.name.assign(name);
  entry.value.assign(value);
  entry.kind = kind;
}

// Stores a call's value under Var and the current number of entries, so the first in an empty
// table is Var0. The returned name goes into the expression, and FindEntry gets back to the value
// directly by that number.
std::string TFormulaEngine::AddTemporary(std::string_view value, TValueKind kind) {
  char buf[24] = {'V', 'a', 'r'};
  const auto res = std::to_chars(buf + 3, buf + sizeof buf, entries_.size());
  std::string name(buf, res.ptr);
  if (const TEntry* found = FindEntry(name)) {
    TEntry& entry = entries_[size_t(found - entries_.data())];
    entry.value.assign(value);
    entry.kind = kind;
    return name;
  }
  // Named by its place, it keeps a table of temporaries one.
  if (entries_.capacity() == 0) entries_.reserve(8);
  TEntry& entry = entries_.emplace_back();
  entry.name = name;
  entry.value.assign(value);
  entry.kind = kind;
  return name;
}

}  // namespace orv
