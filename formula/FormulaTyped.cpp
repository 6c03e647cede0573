// Formula texts compiled to typed operations (FormulaTyped.h): the program
// made from a prepared text and its compiled form, and its evaluation.
//
// The program follows what the rewriting does with a text of operands and
// operators: each operator is reduced completely before the next, in the
// fixed order, the leftmost first, so an expression is a tree in which every
// operator binds its two neighbours more tightly than every operator after
// it in that order. A result is put back into the text, where the next
// operator reads it again: a number as the number its text reads as, a
// string as a string, a truth as a truth — as long as its text is one the
// operator search and the operand scans read as that one operand. Where it
// is not, the program declines (see the header).
#include "formula/FormulaTyped.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <deque>
#include <span>

#include "base/FastStringFuncs.h"
#include "base/RegionalFormats.h"
#include "db/DBAccess.h"
#include "db/ReportDictionary.h"
#include "formula/FormulaCache.h"
#include "formula/FormulaLiterals.h"
#include "formula/FormulaOperators.h"
#include "formula/FormulaScan.h"

namespace orv {

class TTypedEvaluation;

TTypedProgram::~TTypedProgram() = default;

namespace {

using formulascan::IsDigit;
using formulascan::kOperatorCount;
using formulascan::Trimmed;

// Nesting of expressions, if parts, call arguments and formulas a program
// holds, and the rewriting steps it may stand for: far inside the engine's
// own bounds, so a program never succeeds where the rewriting would give up.
constexpr int kMaxLevel = 24;
constexpr long kMaxProgramSteps = 10000;

// A text that could be the name of a temporary ("Var" and a digit, any
// case): the rewriting would read it as that temporary's value.
bool MayNameEntry(std::string_view text) {
  text = Trimmed(text);
  return text.size() >= 4 && (text[0] | 32) == 'v' && (text[1] | 32) == 'a' &&
         (text[2] | 32) == 'r' && IsDigit(text[3]);
}

// "Var" and a digit outside strings and references: a formula that names a
// temporary itself.
bool NamesTemporaries(std::string_view text) {
  bool inString = false;
  int braces = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') inString = !inString;
    if (inString) continue;
    if (c == '{') ++braces;
    if (c == '}' && braces > 0) --braces;
    if (braces == 0 && MayNameEntry(text.substr(i, 4))) return true;
  }
  return false;
}

// A value of the given text and kind: a string literal as its inside in
// quotes.
TTypedValue TextValue(std::string_view text, TValueKind kind) {
  TTypedValue v;
  v.kind = kind;
  if (IsStringLiteral(text) && text.size() >= 2) {
    v.quoted = true;
    v.body = text.substr(1, text.size() - 2);
  } else {
    v.body = text;
    v.null = IsNullText(text);
  }
  if (kind == vkNumeric && !v.quoted) {
    v.numberKnown = true;
    v.numberOk = ReadNumber(v.body, v.number);
  }
  return v;
}

// The kind of a parameter by its type word (as the engine's references
// give them), none for any other word.
TValueKind ParameterKind(std::string_view type) {
  switch (type.size()) {
    case 4:
      return type == "date" ? vkDate : type == "time" ? vkTime : vkNone;
    case 6:
      return type == "string" ? vkString : vkNone;
    case 7:
      return type == "numeric" ? vkNumeric : type == "boolean" ? vkBoolean : vkNone;
    case 8:
      return type == "datetime" ? vkDateTime : vkNone;
    default:
      return vkNone;
  }
}

TValueKind FieldKind(int typeCode, bool& known) {
  known = true;
  switch (typeCode) {
    case 1:
    case 16:
      return vkString;
    case 2:
    case 3:
    case 6:
    case 25:
      return vkNumeric;
    case 5:
      return vkBoolean;
    case 9:
      return vkDate;
    case 10:
      return vkTime;
    case 11:
      return vkDateTime;
    default:
      known = false;
      return vkNone;
  }
}

}  // namespace

// ---- Compiling ---------------------------------------------------------------

class TTypedCompiler {
 public:
  TTypedCompiler(TFormulaEngine& engine, TFormulaCache& cache, TTypedProgram& program)
      : engine_(engine), cache_(cache), p_(program) {}
  TTypedCompiler(const TTypedCompiler&) = delete;
  TTypedCompiler& operator=(const TTypedCompiler&) = delete;

  // The program of a prepared text, or false when there is none.
  bool Compile(const TPreparedFormula& prepared);
  [[nodiscard]] long Steps() const { return steps_; }
  [[nodiscard]] int Depth() const { return depth_; }

 private:
  int Add(TTypedNode node) {
    p_.nodes.push_back(std::move(node));
    return static_cast<int>(p_.nodes.size() - 1);
  }
  int Decline() { return Add(TTypedNode{}); }
  bool Holes(const TPreparedFormula& prepared);
  int List(const TCompiledList* list, int level);
  int Statement(const TCompiledStatement& st, int level);
  int Expression(const TCompiledExpression* c, int level);
  int Pieces(const TCompiledExpression& c, size_t from, size_t to, int level);
  int Operand(const TCompiledExpression& c, const TCompiledPiece& piece, bool alone);
  int Call(const TCompiledExpression& c, const TCompiledCall& call, int level);
  // The rewriting steps the node stands for (an upper bound), and the
  // deepest level below it.
  long NodeSteps(int node) const;
  // The quick form of the statement (TQuickStep), where it has one.
  void Quick();
  bool QuickNumber(int n);
  bool QuickTruth(int n);
  bool QuickString(int n);
  // What a node gives, as far as the text tells: a number, a string, or
  // either (vkNone) when only its value will tell.
  TValueKind StaticKind(int n) const;
  // An operator's result, or one in brackets: its text is the value
  // written, never the text of the node itself.
  [[nodiscard]] bool Operation(int n) const;
  void Push(TQuickStep step, int stack);

  TFormulaEngine& engine_;
  TFormulaCache& cache_;
  TTypedProgram& p_;
  long steps_ = 0;
  int depth_ = 0;
  int quickDepth_[3] = {0, 0, 0};  // numbers, strings, truths
  bool quickTooDeep_ = false;
  std::vector<int> spliced_;  // formula holes whose quick forms the steps hold
  std::vector<int> read_;     // holes the steps read themselves (parameters)
};

// The depth of each of the quick form's stacks.
constexpr int kQuickStack = 16;

// The stack a step leaves its result on: numbers 0, strings 1, truths 2.
int ResultStack(TQuickStep::TCode code) {
  switch (code) {
    case TQuickStep::kString:
    case TQuickStep::kStringHole:
    case TQuickStep::kStringSlot:
      return 1;
    case TQuickStep::kTruth:
    case TQuickStep::kCompare:
    case TQuickStep::kEqualTexts:
    case TQuickStep::kLogic:
    case TQuickStep::kCompareSlotNumber:
    case TQuickStep::kCompareNumber:
    case TQuickStep::kEqualSlotText:
      return 2;
    default:
      return 0;
  }
}

bool TTypedCompiler::Compile(const TPreparedFormula& prepared) {
  if (NamesTemporaries(prepared.text)) return false;
  if (!Holes(prepared)) return false;
  // The text as substitution makes it in an evaluation of its own.
  size_t at = 0;
  for (size_t k : prepared.outer) {
    const TPreparedHole& hole = prepared.holes[k];
    p_.text.append(prepared.text, at, hole.begin - at);
    p_.text += "Var" + std::to_string(k);
    at = hole.end;
  }
  p_.text.append(prepared.text, at, std::string::npos);
  p_.list = CompileStatementList(p_.text);
  p_.root = List(p_.list.get(), 0);
  if (p_.root < 0 || p_.nodes[static_cast<size_t>(p_.root)].what == TTypedNode::kDecline)
    return false;
  steps_ += NodeSteps(p_.root);
  Quick();
  p_.holeValues.resize(p_.holes.size());
  // A field's hole stands for its slot's value itself, so what is read of
  // it is read once per record.
  p_.holeRefs.resize(p_.holes.size());
  p_.slots.resize(p_.holes.size());
  for (size_t k = 0; k < p_.holes.size(); ++k) {
    const TTypedHole& hole = p_.holes[k];
    p_.slots[k] = hole.what == TTypedHole::kField
                      ? &cache_.typedSlots_[static_cast<size_t>(hole.index)]
                      : nullptr;
    p_.holeRefs[k] = p_.slots[k] ? &p_.slots[k]->value : &p_.holeValues[k];
  }
  // A slot's double is made as the slot is read (before the steps that
  // wait for it) where some program reads it: any but a quick form that
  // keeps decimals, which reads doubles of its slots only to compare them.
  const bool decimals = p_.quickResult != TTypedProgram::kNoQuick && p_.quickDecimals;
  for (TTypedSlot* slot : p_.slots)
    if (slot && !decimals) slot->numberAhead = true;
  for (const TQuickStep& step : p_.quick)
    if (!decimals || step.code == TQuickStep::kCompareSlotNumber)
      for (const TTypedSlot* slot : {step.slot, step.second})
        if (slot) const_cast<TTypedSlot*>(slot)->numberAhead = true;
  p_.nodeValues.resize(p_.nodes.size());
  return steps_ <= kMaxProgramSteps && depth_ <= kMaxLevel;
}

bool TTypedCompiler::Holes(const TPreparedFormula& prepared) {
  const TWrenReport& report = engine_.report_;
  for (const TPreparedHole& hole : prepared.holes) {
    if (!hole.inner.empty() || hole.subEnd > hole.subBegin) return false;
    TTypedHole& typed = p_.holes.emplace_back();
    if (hole.aggregate) {
      if (hole.errorCode != 0) return false;
      typed.what = TTypedHole::kAggregate;
      typed.source = hole.source;
      typed.aggregateType = hole.aggregateName->type;
      ++steps_;
      continue;
    }
    const TReferenceTarget& target = hole.target;
    switch (target.what) {
      case TReferenceTarget::kCurrentTime:
        typed.what = TTypedHole::kCurrentTime;
        break;
      case TReferenceTarget::kCurrentDate:
        typed.what = TTypedHole::kCurrentDate;
        break;
      case TReferenceTarget::kParameter:
        typed.what = TTypedHole::kParameter;
        typed.index = target.index;
        break;
      case TReferenceTarget::kFormula: {
        const TFormulaMasterItem* formula = report.formulas.ItemAt(target.index);
        if (!formula || formula->formulatext.empty()) return false;
        TPreparedFormula& nested = engine_.Prepared(formula->formulatext);
        TTypedProgram* program = engine_.TypedProgram(nested);
        if (!program) return false;
        typed.what = TTypedHole::kFormula;
        typed.index = target.index;
        typed.formula = program;
        steps_ += 1 + program->steps;
        depth_ = std::max(depth_, program->depth + 4);
        break;
      }
      case TReferenceTarget::kField: {
        bool known = false;
        const TValueKind kind = FieldKind(target.typeCode, known);
        if (!known || !engine_.fieldValues_) return false;
        const int source = engine_.fieldValues_->FieldSlot(target.table, target.field);
        if (source < 0) return false;
        typed.what = TTypedHole::kField;
        std::deque<TTypedSlot>& slots = cache_.typedSlots_;
        for (size_t s = 0; s < slots.size() && typed.index < 0; ++s)
          if (slots[s].source == source && slots[s].kind == kind) typed.index = static_cast<int>(s);
        if (typed.index < 0) {
          TTypedSlot& slot = slots.emplace_back();
          slot.source = source;
          slot.kind = kind;
          typed.index = static_cast<int>(slots.size() - 1);
        }
        break;
      }
      case TReferenceTarget::kError:
        return false;
    }
  }
  return true;
}

int TTypedCompiler::List(const TCompiledList* list, int level) {
  if (!list) return Decline();
  if (list->text.empty()) {
    TTypedNode node;
    node.what = TTypedNode::kLiteral;
    node.value.body = std::string_view();
    return Add(node);
  }
  if (list->statements.size() != 1) return Decline();
  return Statement(*list->statements[0], level);
}

int TTypedCompiler::Statement(const TCompiledStatement& st, int level) {
  depth_ = std::max(depth_, level);
  if (level > kMaxLevel) return Decline();
  switch (st.form) {
    case TCompiledStatement::kLiteral: {
      TTypedNode node;
      node.what = TTypedNode::kLiteral;
      node.value = TextValue(st.trimmed, st.kind);
      return Add(node);
    }
    case TCompiledStatement::kExpression: {
      const int expression = Expression(st.expression.get(), level + 1);
      TTypedNode node;
      node.what = TTypedNode::kExpression;
      node.a = expression;
      node.text = st.statement;
      return Add(node);
    }
    case TCompiledStatement::kIf: {
      const formulascan::TIfParts& parts = st.ifParts;
      // Without its parts the statement always fails; the text says how.
      if (!st.ifSplit || parts.condition.empty() || parts.thenPart.empty()) return Decline();
      TTypedNode node;
      node.what = TTypedNode::kIf;
      node.text = st.statement;
      node.name = parts.condition;
      node.a = parts.condition == "t" ? -1 : Expression(st.condition.get(), level + 1);
      node.b = List(st.thenList.get(), level + 1);
      node.c = parts.hasElse ? List(st.elseList.get(), level + 1) : -1;
      return Add(node);
    }
    default:
      return Decline();
  }
}

int TTypedCompiler::Expression(const TCompiledExpression* c, int level) {
  depth_ = std::max(depth_, level);
  if (!c || level > kMaxLevel) return Decline();
  switch (c->form) {
    case TCompiledExpression::kValue: {
      TTypedNode node;
      node.what = TTypedNode::kConstant;
      node.value = TextValue(c->text, c->kind);
      return Add(node);
    }
    case TCompiledExpression::kPieces:
      return Pieces(*c, 0, c->pieces.size(), level);
    default:
      return Decline();
  }
}

int TTypedCompiler::Pieces(const TCompiledExpression& c, size_t from, size_t to, int level) {
  depth_ = std::max(depth_, level);
  if (from >= to || level > kMaxLevel) return Decline();
  std::vector<int> terms;
  std::vector<int> ops;
  // A lone operand is the expression's value, its kind that of a literal.
  const bool alone = to - from == 1;
  for (size_t i = from; i < to;) {
    const TCompiledPiece& piece = c.pieces[i];
    int term = -1;
    if (piece.what == TCompiledPiece::kOpen) {
      int depth = 0;
      size_t close = i;
      for (; close < to; ++close) {
        if (c.pieces[close].what == TCompiledPiece::kOpen) ++depth;
        if (c.pieces[close].what == TCompiledPiece::kClose && --depth == 0) break;
      }
      if (close >= to) return Decline();
      TTypedNode node;
      node.what = TTypedNode::kBracket;
      node.a = Pieces(c, i + 1, close, level + 1);
      term = Add(node);
      i = close + 1;
    } else if (piece.what == TCompiledPiece::kOperand) {
      term = Operand(c, piece, alone);
      ++i;
    } else if (piece.what == TCompiledPiece::kCall) {
      term = Call(c, c.calls[piece.call], level + 1);
      ++i;
    } else {
      return Decline();
    }
    terms.push_back(term);
    if (i == to) break;
    if (c.pieces[i].what != TCompiledPiece::kOperator || i + 1 == to) return Decline();
    ops.push_back(c.pieces[i].op);
    ++i;
  }
  // Each operator completely before the next, the leftmost first.
  for (int phase = 0; phase < kOperatorCount; ++phase) {
    for (size_t k = 0; k < ops.size();) {
      if (ops[k] != phase) {
        ++k;
        continue;
      }
      TTypedNode node;
      node.what = TTypedNode::kOperation;
      node.op = static_cast<unsigned char>(phase);
      node.a = terms[k];
      node.b = terms[k + 1];
      terms[k] = Add(node);
      terms.erase(terms.begin() + static_cast<std::ptrdiff_t>(k) + 1);
      ops.erase(ops.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
  // The results on the left edge stand first in the text.
  for (int n = terms[0];; n = p_.nodes[static_cast<size_t>(n)].a) {
    TTypedNode& node = p_.nodes[static_cast<size_t>(n)];
    node.leftmost = true;
    if (node.what != TTypedNode::kOperation) break;
  }
  return terms[0];
}

int TTypedCompiler::Operand(const TCompiledExpression& c, const TCompiledPiece& piece, bool alone) {
  const std::string_view text =
      std::string_view(c.text).substr(piece.begin, piece.end - piece.begin);
  // What an operator search could find inside it: the text decides.
  if (piece.hazards) return Decline();
  if (text.size() > 3 && text.substr(0, 3) == "Var") {
    size_t k = 0;
    bool digits = true;
    for (char ch : text.substr(3)) {
      digits = digits && IsDigit(ch);
      k = k * 10 + size_t(ch - '0');
    }
    if (digits && k < p_.holes.size() && text == "Var" + std::to_string(k)) {
      TTypedNode node;
      node.what = TTypedNode::kHole;
      node.index = static_cast<int>(k);
      return Add(node);
    }
  }
  if (MayNameEntry(text)) return Decline();
  TTypedNode node;
  node.what = TTypedNode::kConstant;
  TValueKind kind = vkNone;
  if (alone) {
    if (!LiteralKind(text, kind)) kind = vkNone;
  } else if (!OperandKind(text, kind)) {
    return Decline();  // the operation fails on it
  }
  node.value = TextValue(text, kind);
  return Add(node);
}

int TTypedCompiler::Call(const TCompiledExpression& c, const TCompiledCall& call, int level) {
  TTypedNode node;
  node.what = TTypedNode::kCall;
  node.index = FunctionCode(call.site.name);
  node.name = call.site.name;
  node.argText =
      std::string_view(c.text).substr(call.site.open + 1, call.site.close - call.site.open - 1);
  std::vector<int> args;
  for (const auto& arg : call.args) args.push_back(Expression(arg.get(), level + 1));
  if (SameText(call.site.name, "round") && !IsNumberLiteral(call.roundNumberText)) {
    // The number part is read again from the raw text: the first argument,
    // when it is that text.
    if (call.argTexts.empty() || call.roundNumberText.data() != call.argTexts[0].data() ||
        call.roundNumberText.size() != call.argTexts[0].size())
      return Decline();
    node.roundFromFirst = true;
  }
  node.a = static_cast<int>(p_.args.size());
  node.b = static_cast<int>(args.size());
  p_.args.insert(p_.args.end(), args.begin(), args.end());
  return Add(node);
}

long TTypedCompiler::NodeSteps(int n) const {
  if (n < 0) return 0;
  const TTypedNode& node = p_.nodes[static_cast<size_t>(n)];
  switch (node.what) {
    case TTypedNode::kOperation:
      return 1 + NodeSteps(node.a) + NodeSteps(node.b);
    case TTypedNode::kBracket:
      return 1 + NodeSteps(node.a);
    case TTypedNode::kCall: {
      long steps = 1;
      for (int i = 0; i < node.b; ++i) steps += NodeSteps(p_.args[size_t(node.a + i)]);
      // ROUND evaluates its first argument twice.
      if (node.roundFromFirst && node.b > 0) steps += NodeSteps(p_.args[size_t(node.a)]);
      return steps;
    }
    case TTypedNode::kExpression:
      return NodeSteps(node.a);
    case TTypedNode::kIf:
      return NodeSteps(node.a) + NodeSteps(node.b) + NodeSteps(node.c);
    default:
      return 0;
  }
}

void TTypedCompiler::Push(TQuickStep step, int stack) {
  // Each step takes its operands from the stacks and leaves one result.
  switch (step.code) {
    case TQuickStep::kArithmetic:
    case TQuickStep::kCompare:
      quickDepth_[0] -= 2;
      break;
    case TQuickStep::kEqualTexts:
      quickDepth_[1] -= 2;
      break;
    case TQuickStep::kLogic:
      quickDepth_[2] -= 2;
      break;
    case TQuickStep::kBracket:
    case TQuickStep::kArithmeticNumber:
    case TQuickStep::kCompareNumber:
      quickDepth_[0] -= 1;
      break;
    default:
      break;
  }
  if (++quickDepth_[stack] > kQuickStack) quickTooDeep_ = true;
  p_.quick.push_back(step);
}

TValueKind TTypedCompiler::StaticKind(int n) const {
  const TTypedNode& node = p_.nodes[static_cast<size_t>(n)];
  switch (node.what) {
    case TTypedNode::kConstant:
      return node.value.kind;
    case TTypedNode::kHole: {
      const TTypedHole& hole = p_.holes[static_cast<size_t>(node.index)];
      if (hole.what == TTypedHole::kField)
        return cache_.typedSlots_[static_cast<size_t>(hole.index)].kind;
      if (hole.what == TTypedHole::kAggregate) return vkNumeric;
      if (hole.what == TTypedHole::kParameter)
        return ParameterKind(engine_.report_.parameters.ItemAt(hole.index)->parametertype);
      return vkNone;
    }
    case TTypedNode::kOperation:
      return formulaops::IsArithmetic(node.op) ? vkNumeric : vkBoolean;
    case TTypedNode::kBracket:
      return StaticKind(node.a);
    default:
      return vkNone;
  }
}

bool TTypedCompiler::QuickNumber(int n) {
  const TTypedNode& node = p_.nodes[static_cast<size_t>(n)];
  TQuickStep step;
  switch (node.what) {
    case TTypedNode::kConstant: {
      if (node.value.kind != vkNumeric || !node.value.numberOk) return false;
      step.code = TQuickStep::kNumber;
      step.number = node.value.number;
      step.decimalOk = ReadDecimal(node.value.body, step.decimal);
      break;
    }
    case TTypedNode::kHole: {
      // Its kind is told by its value.
      const TTypedHole& hole = p_.holes[static_cast<size_t>(node.index)];
      const TTypedProgram* formula = hole.formula;
      if (formula && formula->quickResult == TTypedProgram::kQuickNumber &&
          formula->quickHoles.empty() && formula->quickFormulas.empty()) {
        // A formula of fields whose quick form gives a number: its steps,
        // as its evaluation would take them.
        // Its stacks stand on this one's.
        for (const TQuickStep& nested : formula->quick) Push(nested, ResultStack(nested.code));
        spliced_.push_back(node.index);
        return true;
      }
      step.index = node.index;
      if (hole.what == TTypedHole::kField) {
        step.code = TQuickStep::kNumberSlot;
        step.slot = &cache_.typedSlots_[static_cast<size_t>(hole.index)];
      } else if (hole.what == TTypedHole::kParameter) {
        step.code = TQuickStep::kNumberParameter;
        step.index = hole.index;
        read_.push_back(node.index);
      } else {
        step.code = TQuickStep::kNumberHole;
      }
      break;
    }
    case TTypedNode::kOperation:
      if (!formulaops::IsArithmetic(node.op) || !QuickNumber(node.a) || !QuickNumber(node.b))
        return false;
      step.code = TQuickStep::kArithmetic;
      step.op = node.op;
      step.leftmost = node.leftmost;
      break;
    case TTypedNode::kBracket:
      if (p_.nodes[static_cast<size_t>(node.a)].what != TTypedNode::kOperation ||
          !QuickNumber(node.a))
        return false;
      step.code = TQuickStep::kBracket;
      step.leftmost = node.leftmost;
      break;
    default:
      return false;
  }
  Push(step, 0);
  return true;
}

bool TTypedCompiler::QuickString(int n) {
  const TTypedNode& node = p_.nodes[static_cast<size_t>(n)];
  TQuickStep step;
  if (node.what == TTypedNode::kConstant && node.value.kind == vkString && node.value.quoted) {
    step.code = TQuickStep::kString;
    step.text = node.value.body;
  } else if (node.what == TTypedNode::kHole && StaticKind(n) == vkString) {
    const TTypedHole& hole = p_.holes[static_cast<size_t>(node.index)];
    if (hole.what == TTypedHole::kField) {
      step.code = TQuickStep::kStringSlot;
      step.slot = &cache_.typedSlots_[static_cast<size_t>(hole.index)];
    } else {
      step.code = TQuickStep::kStringHole;
    }
    step.index = node.index;
  } else {
    return false;
  }
  Push(step, 1);
  return true;
}

bool TTypedCompiler::QuickTruth(int n) {
  const TTypedNode& node = p_.nodes[static_cast<size_t>(n)];
  TQuickStep step;
  switch (node.what) {
    case TTypedNode::kOperation: {
      const int op = node.op;
      step.op = node.op;
      if (formulaops::IsLogic(op)) {
        if (!QuickTruth(node.a) || !QuickTruth(node.b)) return false;
        step.code = TQuickStep::kLogic;
        break;
      }
      const bool equality = op == formulaops::opEqual || op == formulaops::opNotEqual;
      if (!equality && !formulaops::IsComparison(op)) return false;
      const TValueKind a = StaticKind(node.a), b = StaticKind(node.b);
      if (equality && a == vkString && b == vkString) {
        if (!QuickString(node.a) || !QuickString(node.b)) return false;
        step.code = TQuickStep::kEqualTexts;
        break;
      }
      if (a != vkNumeric || b != vkNumeric || !QuickNumber(node.a) || !QuickNumber(node.b))
        return false;
      step.code = TQuickStep::kCompare;
      break;
    }
    case TTypedNode::kConstant:
      if (node.value.kind != vkBoolean || node.value.body.empty() ||
          !TextToBool(node.value.body, step.truth))
        return false;
      step.code = TQuickStep::kTruth;
      break;
    case TTypedNode::kBracket:
      return p_.nodes[static_cast<size_t>(node.a)].what == TTypedNode::kOperation &&
             QuickTruth(node.a);
    default:
      return false;
  }
  Push(step, 2);
  return true;
}

bool TTypedCompiler::Operation(int n) const {
  const TTypedNode& node = p_.nodes[static_cast<size_t>(n)];
  return node.what == TTypedNode::kOperation ||
         (node.what == TTypedNode::kBracket &&
          p_.nodes[static_cast<size_t>(node.a)].what == TTypedNode::kOperation);
}

void TTypedCompiler::Quick() {
  const TTypedNode& root = p_.nodes[static_cast<size_t>(p_.root)];
  const auto reset = [&] {
    p_.quick.clear();
    for (int& depth : quickDepth_) depth = 0;
    quickTooDeep_ = false;
    spliced_.clear();
    read_.clear();
  };
  // What the steps read first (every hole of the statement stands in them).
  const auto reads = [&] {
    // A parameter some step reads through its value is read as a hole.
    for (const TQuickStep& step : p_.quick)
      if (step.code == TQuickStep::kNumberHole || step.code == TQuickStep::kStringHole)
        read_.erase(std::remove(read_.begin(), read_.end(), step.index), read_.end());
    for (const TQuickStep& step : p_.quick)
      for (const TTypedSlot* slot : {step.slot, step.second})
        if (slot &&
            std::find(p_.quickSlots.begin(), p_.quickSlots.end(), slot) == p_.quickSlots.end())
          p_.quickSlots.push_back(const_cast<TTypedSlot*>(slot));
    for (size_t k = 0; k < p_.holes.size(); ++k) {
      const TTypedHole& hole = p_.holes[k];
      const int index = static_cast<int>(k);
      if (std::find(spliced_.begin(), spliced_.end(), index) != spliced_.end())
        p_.quickFormulas.emplace_back(hole.index, hole.formula);
      else if (hole.what != TTypedHole::kField &&
               std::find(read_.begin(), read_.end(), index) == read_.end())
        p_.quickHoles.push_back(index);
    }
  };
  // What Evaluate gives of a literal part.
  const auto result = [](const TTypedValue& v) {
    if (v.quoted) return std::string(v.body);
    if (v.body == "null") return std::string();
    return std::string(Unquoted(Trimmed(v.body)));
  };
  const auto fuse = [&] {
    // A field hole with a constant (or another field hole) and the step
    // that takes them, as one step.
    std::vector<TQuickStep>& q = p_.quick;
    std::vector<TQuickStep> fused;
    for (size_t i = 0; i < q.size(); ++i) {
      if (i + 2 < q.size() && q[i].code == TQuickStep::kNumberSlot) {
        const TQuickStep &b = q[i + 1], &op = q[i + 2];
        TQuickStep step = op;
        step.slot = q[i].slot;
        if (b.code == TQuickStep::kNumber && op.code == TQuickStep::kCompare)
          step.code = TQuickStep::kCompareSlotNumber;
        else if (b.code == TQuickStep::kNumber && op.code == TQuickStep::kArithmetic)
          step.code = TQuickStep::kArithmeticSlotNumber;
        else if (b.code == TQuickStep::kNumberSlot && op.code == TQuickStep::kArithmetic)
          step.code = TQuickStep::kArithmeticSlots;
        if (step.code != op.code) {
          step.number = b.number;
          step.decimalOk = b.decimalOk;
          step.decimal = b.decimal;
          step.second = b.slot;
          fused.push_back(step);
          i += 2;
          continue;
        }
      }
      if (i + 2 < q.size() && q[i].code == TQuickStep::kStringSlot &&
          q[i + 1].code == TQuickStep::kString && q[i + 2].code == TQuickStep::kEqualTexts) {
        TQuickStep step = q[i + 2];
        step.code = TQuickStep::kEqualSlotText;
        step.slot = q[i].slot;
        step.text = q[i + 1].text;
        fused.push_back(step);
        i += 2;
        continue;
      }
      if (q[i].code == TQuickStep::kBracket && !fused.empty()) {
        // The check of the brackets joins the check of the operation
        // inside them, which the step before is.
        fused.back().leftmost = fused.back().leftmost && q[i].leftmost;
        continue;
      }
      if (i + 1 < q.size() && q[i].code == TQuickStep::kNumber &&
          (q[i + 1].code == TQuickStep::kArithmetic || q[i + 1].code == TQuickStep::kCompare)) {
        TQuickStep step = q[i + 1];
        step.code = step.code == TQuickStep::kArithmetic ? TQuickStep::kArithmeticNumber
                                                         : TQuickStep::kCompareNumber;
        step.number = q[i].number;
        step.decimalOk = q[i].decimalOk;
        step.decimal = q[i].decimal;
        fused.push_back(step);
        ++i;
        continue;
      }
      fused.push_back(q[i]);
    }
    q = std::move(fused);
    // Which step takes each arithmetic result. Its decimal is worth making
    // only where that step makes one of it in turn (or there is none): a
    // division or a comparison reads a double, and the decimal's double
    // costs a division more than the operation's own.
    std::vector<size_t> pushed;
    std::vector<size_t> taker(q.size(), q.size());
    for (size_t i = 0; i < q.size(); ++i) {
      const auto take = [&](size_t count) {
        for (; count > 0 && !pushed.empty(); --count) {
          taker[pushed.back()] = i;
          pushed.pop_back();
        }
      };
      switch (q[i].code) {
        case TQuickStep::kNumber:
        case TQuickStep::kNumberHole:
        case TQuickStep::kNumberSlot:
        case TQuickStep::kNumberParameter:
        case TQuickStep::kArithmeticSlotNumber:
        case TQuickStep::kArithmeticSlots:
          pushed.push_back(i);
          break;
        case TQuickStep::kArithmetic:
        case TQuickStep::kCompare:
          take(2);
          if (q[i].code == TQuickStep::kArithmetic) pushed.push_back(i);
          break;
        case TQuickStep::kArithmeticNumber:
        case TQuickStep::kCompareNumber:
          take(1);
          if (q[i].code == TQuickStep::kArithmeticNumber) pushed.push_back(i);
          break;
        default:
          break;
      }
    }
    for (size_t i = q.size(); i-- > 0;) {
      if (taker[i] == q.size()) continue;
      const TQuickStep& next = q[taker[i]];
      q[i].decimalOut =
          (next.code == TQuickStep::kArithmetic || next.code == TQuickStep::kArithmeticNumber) &&
          next.op != formulaops::opDivide && next.decimalOut;
    }
    // Whether any step makes a decimal.
    p_.quickDecimals = false;
    for (const TQuickStep& step : q)
      if (step.decimalOut && step.op != formulaops::opDivide &&
          (step.code == TQuickStep::kArithmetic || step.code == TQuickStep::kArithmeticNumber ||
           step.code == TQuickStep::kArithmeticSlotNumber ||
           step.code == TQuickStep::kArithmeticSlots))
        p_.quickDecimals = true;
  };
  if (root.what == TTypedNode::kExpression) {
    // An operator's result, whose text is the number written (a value alone
    // keeps its own text); it is never its statement's text, which as a
    // number or a truth alone would be a literal.
    if (!Operation(root.a)) return;
    if (QuickNumber(root.a) && !quickTooDeep_) {
      p_.quickResult = TTypedProgram::kQuickNumber;
      fuse();
      reads();
      return;
    }
    reset();
    if (QuickTruth(root.a) && !quickTooDeep_) {
      p_.quickResult = TTypedProgram::kQuickTruth;
      fuse();
      reads();
      return;
    }
    reset();
    return;
  }
  // The condition an operator's truth, "t" or "f", never its own text.
  if (root.what != TTypedNode::kIf || root.a < 0 || !Operation(root.a)) return;
  const TTypedNode& then = p_.nodes[static_cast<size_t>(root.b)];
  if (then.what != TTypedNode::kLiteral) return;
  if (root.c >= 0 && p_.nodes[static_cast<size_t>(root.c)].what != TTypedNode::kLiteral) return;
  if (!QuickTruth(root.a) || quickTooDeep_) {
    reset();
    return;
  }
  // A literal never reads as an if statement's text.
  p_.quickResult = TTypedProgram::kQuickChoice;
  fuse();
  reads();
  p_.quickThen = result(then.value);
  p_.quickThenKind = then.value.kind;
  if (root.c >= 0) {
    const TTypedValue& otherwise = p_.nodes[static_cast<size_t>(root.c)].value;
    p_.quickElse = result(otherwise);
    p_.quickElseKind = otherwise.kind;
  }
}

TTypedProgram* TFormulaEngine::TypedProgram(TPreparedFormula& prepared) {
  if (prepared.typedState == TPreparedFormula::kTypedDone) return prepared.typed.get();
  // Being compiled: a formula that refers to itself.
  if (prepared.typedState == TPreparedFormula::kTypedCompiling) return nullptr;
  TFormulaCache& cache = *cache_;
  if (!cache.typedSource_) cache.typedSource_ = fieldValues_;
  if (cache.typedSource_ != fieldValues_) return nullptr;
  prepared.typedState = TPreparedFormula::kTypedCompiling;
  auto program = std::make_unique<TTypedProgram>();
  program->source = prepared.text;
  TTypedCompiler compiler(*this, cache, *program);
  if (compiler.Compile(prepared)) {
    program->steps = compiler.Steps();
    program->depth = compiler.Depth();
    prepared.typed = std::move(program);
  }
  prepared.typedState = TPreparedFormula::kTypedDone;
  return prepared.typed.get();
}

// ---- Evaluating ------------------------------------------------------------------

namespace {

// An operand of an operator for FormulaOperators.h; reading its text writes
// it where it is not written yet. What it reads of the text stays with the
// value: a field's for the rest of the record.
class TTypedOperand {
 public:
  TTypedOperand(TTypedValue& value, TTypedEvaluation& evaluation)
      : v_(value), evaluation_(evaluation) {}
  [[nodiscard]] bool Null() const { return v_.null; }
  std::string_view Text() {
    if (v_.written && !v_.quoted) return v_.body;
    return Write();
  }
  std::string_view Content() {
    if (v_.kind == vkString) return v_.quoted ? v_.body : Unquoted(Text());
    return Text();
  }
  bool Empty() { return v_.written && Content().empty(); }
  bool Number(double& value) {
    if (!v_.rounded) {
      v_.number = WrittenNumber(v_.number);
      v_.rounded = true;
    }
    if (!v_.numberKnown) {
      v_.numberKnown = true;
      v_.numberOk = ReadNumber(Content(), v_.number);
    }
    value = v_.number;
    return v_.numberOk;
  }
  bool Integer(long long& value) { return TextToInteger(Content(), value); }
  bool Date(double& value) { return Moment(StrToDate, value); }
  bool DateTime(double& value) { return Moment(StrToDateTime, value); }
  bool Time(double& value) { return Moment(StrToTime, value); }
  bool Truth(bool& value) {
    if (v_.written && !v_.quoted && v_.body.size() == 1 && (v_.body[0] == 't' || v_.body[0] == 'f'))
      return value = v_.body[0] == 't', true;
    return TextToBool(Content(), value);
  }

 private:
  bool Moment(bool (*convert)(std::string_view, TDateTime&), double& value) {
    if (!v_.momentKnown) {
      v_.momentKnown = true;
      v_.momentOk = convert(Content(), v_.moment);
    }
    value = v_.moment;
    return v_.momentOk;
  }
  [[gnu::noinline]] std::string_view Write();

  TTypedValue& v_;
  TTypedEvaluation& evaluation_;
};

// An operator's number stands in the text as the one operand it is: not
// with an exponent, and with a "-" only where the operator search cannot
// find it (first in its expression). Taking 15 digits moves no value from
// well inside the plain range out of it.
bool StandsAsNumber(double x, bool leftmost) {
  const double a = std::fabs(x);
  const bool plain = a == 0 || (a > 1.0000000000001e-5 && a < 9.9999999999999e14) ||
                     (std::isfinite(x) && WritesPlain(WrittenNumber(x)));
  return plain && (x >= 0 || leftmost);
}

// A number of the quick form. read: value is what the next operator reads;
// else value is an operator's own, not yet read back — or, where decimal,
// the number is what exact reads as. decimal: exact is the decimal of the
// number's text, which an operation on two decimals gives without a double.
// (No initial values: the quick form's stacks of them are written before
// they are read.)
struct TQuickNumber {
  double value;
  bool read;
  bool decimal;
  TDecimal exact;
};

constexpr std::int64_t kTens[19] = {1,
                                    10,
                                    100,
                                    1000,
                                    10000,
                                    100000,
                                    1000000,
                                    10000000,
                                    100000000,
                                    1000000000,
                                    10000000000,
                                    100000000000,
                                    1000000000000,
                                    10000000000000,
                                    100000000000000,
                                    1000000000000000,
                                    10000000000000000,
                                    100000000000000000,
                                    1000000000000000000};

// The number of decimal digits of a (not 0), from its binary length.
int DigitCount(std::uint64_t a) {
  const int guess = (std::bit_width(a) * 1233) >> 12;  // floor(log10 2^bits)
  return guess + (guess < 19 && a >= static_cast<std::uint64_t>(kTens[guess]) ? 1 : 0);
}

// The power of ten of a decimal's first digit (not 0).
int TopDigit(const TDecimal& d) {
  const std::uint64_t a = d.digits < 0 ? std::uint64_t(-d.digits) : std::uint64_t(d.digits);
  return d.exponent + DigitCount(a) - 1;
}

// "*", "+", "-" on the decimals of two numbers, where the result's text
// (the operation's double taken to 15 digits) is provably the exact
// result: it has at most 15 digits, and the roundings of the operands to
// doubles and of the operation move the value by less than half a unit of
// its 15th digit, which is more than 5e-16 of it. A product's three
// roundings give at most 3.4e-16 of it; a sum's give at most 1.12e-16 of
// the operands' and the result's sizes together, within 5e-16 of the
// result where the operands together are at most 3.5 times its size (no
// cancellation).
// (The fields are read one by one: a whole decimal read just after its
// parts were written costs the processor more than the operation.)
bool DecimalArithmetic(int op, const TDecimal& a, const TDecimal& b, TDecimal& out) {
  const std::int64_t ad = a.digits, bd = op == formulaops::opMinus ? -b.digits : b.digits;
  const int ae = a.exponent, be = b.exponent;
  std::int64_t r = 0;
  int e = 0;
  if (op == formulaops::opTimes) {
    if (__builtin_mul_overflow(ad, bd, &r)) return false;
    e = ae + be;
  } else if (op == formulaops::opPlus || op == formulaops::opMinus) {
    e = std::min(ae, be);
    const int ka = ae - e, kb = be - e;
    std::int64_t x = 0, y = 0;
    if (ka > 18 || kb > 18 || __builtin_mul_overflow(ad, kTens[ka], &x) ||
        __builtin_mul_overflow(bd, kTens[kb], &y) || __builtin_add_overflow(x, y, &r))
      return false;
    // Only opposite signs can cancel.
    if ((x < 0) != (y < 0) && r != 0) {
      constexpr std::uint64_t kLimit = std::uint64_t(1) << 60;  // no overflow below
      const std::uint64_t ax = x < 0 ? std::uint64_t(-x) : std::uint64_t(x);
      const std::uint64_t ay = y < 0 ? std::uint64_t(-y) : std::uint64_t(y);
      const std::uint64_t ar = r < 0 ? std::uint64_t(-r) : std::uint64_t(r);
      if (ax >= kLimit || ay >= kLimit || 2 * (ax + ay) > 7 * ar) return false;
    }
  } else {
    return false;
  }
  // At most 15 significant digits (trailing zeros taken off only when
  // there seem to be more).
  while (r >= kTens[15] || r <= -kTens[15]) {
    if (r % 10 != 0) return false;
    r /= 10;
    ++e;
  }
  if (e < -22 || e > 22) return false;
  out.digits = r;
  out.exponent = e;
  return true;
}

// A decimal result stands as the one operand it is (see StandsAsNumber).
bool DecimalStands(const TDecimal& d, bool leftmost) {
  if (d.digits == 0) return true;
  const int top = TopDigit(d);
  return top >= -5 && top <= 14 && (d.digits > 0 || leftmost);
}

// The number as the next operator reads it (kDecimals: as the quick form
// keeps decimals).
template <bool kDecimals>
double QuickValue(const TQuickNumber& n) {
  if (n.read) return n.value;
  if constexpr (kDecimals)
    if (n.decimal) return DecimalValue(n.exact);
  return WrittenNumber(n.value);
}

// A slot's number (numberOk).
double SlotNumber(const TTypedSlot& slot) {
  if (!slot.numberMade) {
    slot.number = DecimalValue(slot.decimal);
    slot.numberMade = true;
  }
  return slot.number;
}

template <bool kDecimals>
bool QuickNegative(const TQuickNumber& n) {
  if constexpr (kDecimals)
    if (!n.read && n.decimal) return n.exact.digits < 0;
  return n.value < 0;
}

// A value of a text the language writes itself ("t", "null", ...).
void SetText(TTypedValue& v, TValueKind kind, std::string_view text) {
  v = TTypedValue();
  v.kind = kind;
  v.body = text;
}

}  // namespace

class TTypedEvaluation {
 public:
  TTypedEvaluation(TFormulaEngine& engine, TFormulaCache& cache) : engine_(engine), cache_(cache) {}
  TTypedEvaluation(const TTypedEvaluation&) = delete;
  TTypedEvaluation& operator=(const TTypedEvaluation&) = delete;

  // The program's holes, then its statement: the value, or null when the
  // program declines.
  TTypedValue* Run(TTypedProgram& p);
  // The value's text, written where it is not yet.
  std::string_view Text(TTypedValue& v) {
    if (!v.written) {
      std::string& s = Scratch();
      AppendNumber(s, v.number);
      v.body = s;
      v.written = true;
    }
    if (!v.quoted) return v.body;
    std::string& s = Scratch();
    s.reserve(v.body.size() + 2);
    s += '"';
    s += v.body;
    s += '"';
    return s;
  }

 private:
  std::string& Scratch() {
    std::deque<std::string>& strings = cache_.typedScratch_;
    if (cache_.typedScratchUsed_ == strings.size()) strings.emplace_back();
    std::string& s = strings[cache_.typedScratchUsed_++];
    s.clear();
    return s;
  }
  // Each node's value while it is evaluated.
  TTypedValue& Own(TTypedProgram& p, int n) { return p.nodeValues[static_cast<size_t>(n)]; }
  bool Hole(TTypedProgram& p, size_t k);
  [[gnu::always_inline]] inline void ReadSlot(TTypedSlot& slot);
  void MakeValue(TTypedSlot& slot);
  TTypedValue* Node(TTypedProgram& p, int n);
  TTypedValue* Operation(TTypedProgram& p, int n);
  // The quick form of the program, once its holes are read: false where it
  // leaves the evaluation to the nodes.
  // kDecimals: it keeps the decimals of numbers (TTypedProgram::quickDecimals).
  template <bool kDecimals>
  [[gnu::always_inline]] inline bool Quick(const TTypedProgram& p, TQuickNumber& number,
                                           bool& truth);
  // What the quick form reads (TTypedProgram::quickSlots).
  bool QuickReads(TTypedProgram& p) {
    for (TTypedSlot* slot : p.quickSlots) {
      if (!haveSerial_) {
        serial_ = engine_.fieldValues_->RecordSerial();
        haveSerial_ = true;
      }
      if (serial_ == 0 || slot->serial != serial_) ReadSlot(*slot);
      if (!slot->ok) return false;
    }
    for (int k : p.quickHoles)
      if (!Hole(p, static_cast<size_t>(k))) return false;
    // A formula whose text has changed is another program.
    for (const auto& [formula, program] : p.quickFormulas)
      if (engine_.report_.formulas.ItemAt(formula)->formulatext != program->source) return false;
    return true;
  }
  // The holes; a field read once per record, and its value made once when
  // the nodes are to read it.
  bool Holes(TTypedProgram& p, bool forNodes) {
    const size_t count = p.holes.size();
    for (size_t k = 0; k < count; ++k) {
      TTypedSlot* slot = p.slots[k];
      if (!slot) {
        if (!Hole(p, k)) return false;
        continue;
      }
      if (!haveSerial_) {
        serial_ = engine_.fieldValues_->RecordSerial();
        haveSerial_ = true;
      }
      if (serial_ == 0 || slot->serial != serial_) ReadSlot(*slot);
      if (!slot->ok) return false;
      if (forNodes && !slot->valueMade) MakeValue(*slot);
    }
    return true;
  }

 public:
  // The quick form's result as Evaluate gives it, or false.
  [[gnu::always_inline]] inline bool QuickResult(TTypedProgram& p, TValueKind& kind,
                                                 std::string& output);

 private:
  TTypedValue* Bracket(TTypedProgram& p, int n);
  TTypedValue* Call(TTypedProgram& p, int n);
  TTypedValue* If(TTypedProgram& p, int n);
  // The value's text is exactly text.
  bool TextIs(TTypedValue& v, std::string_view text) {
    // An operator's number writes as a number literal.
    if (!v.written && !IsNumberLiteral(text)) return false;
    if (v.quoted)
      return text.size() == v.body.size() + 2 && text.front() == '"' && text.back() == '"' &&
             text.substr(1, v.body.size()) == v.body;
    return Text(v) == text;
  }

  TFormulaEngine& engine_;
  TFormulaCache& cache_;
  std::uint64_t serial_ = 0;  // the record's, once asked
  bool haveSerial_ = false;
};

std::string_view TTypedOperand::Write() { return evaluation_.Text(v_); }

TTypedValue* TTypedEvaluation::Run(TTypedProgram& p) {
  return Holes(p, true) ? Node(p, p.root) : nullptr;
}

template <bool kDecimals>
inline bool TTypedEvaluation::Quick(const TTypedProgram& p, TQuickNumber& number, bool& truth) {
  // Left as they are until written: only what a step pushed is read.
  TQuickNumber numbers[kQuickStack];
  const char* textData[kQuickStack];
  size_t textSize[kQuickStack];
  bool truths[kQuickStack];
  int nn = 0, ns = 0, nt = 0;
  const auto pushRead = [&](double value) {
    TQuickNumber& n = numbers[nn++];
    n.value = value;
    n.read = true;
    n.decimal = false;
  };
  // An operator's result, as a decimal where it is one, else as a double;
  // false where it would not stand as one operand in the text. a and b may
  // be the stack's own entries: the result is made before it is stored,
  // part by part (a whole entry read back just after its parts were written
  // costs the processor more than the operation).
  const auto pushResult = [&](const TQuickStep& step, const TQuickNumber& a, const TQuickNumber& b)
      __attribute__((always_inline)) {
    const int op = step.op;
    const bool leftmost = step.leftmost;
    if constexpr (kDecimals) {
      TDecimal exact;
      if (step.decimalOut && a.decimal && b.decimal &&
          DecimalArithmetic(op, a.exact, b.exact, exact)) {
        TQuickNumber& n = numbers[nn++];
        n.read = false;
        n.decimal = true;
        n.exact.digits = exact.digits;
        n.exact.exponent = exact.exponent;
        return DecimalStands(exact, leftmost);
      }
    }
    const double x = formulaops::Arithmetic(op, QuickValue<kDecimals>(a), QuickValue<kDecimals>(b));
    TQuickNumber& n = numbers[nn++];
    n.read = false;
    n.decimal = false;
    n.value = x;
    return StandsAsNumber(x, leftmost);
  };
  const auto compare = [&](int op, double a, double b) {
    truths[nt++] = op == formulaops::opEqual      ? a == b
                   : op == formulaops::opNotEqual ? a != b
                                                  : formulaops::Compare(op, a, b);
  };
  // A slot's number: kDecimals, its decimal where it has one, as an
  // operator's result is (its double made only where a step asks).
  const auto slotNumber = [](const TTypedSlot& slot, TQuickNumber& n) {
    if constexpr (kDecimals) {
      if (slot.decimalOk) {
        n.read = false;
        n.decimal = true;
        // Field by field: the slot's were written so just before.
        n.exact.digits = slot.decimal.digits;
        n.exact.exponent = slot.decimal.exponent;
        return;
      }
    }
    n.value = SlotNumber(slot);
    n.read = true;
    n.decimal = false;
  };
  // A step's constant.
  const auto constant = [](const TQuickStep& step, TQuickNumber& n) {
    n.value = step.number;
    n.read = true;
    n.decimal = kDecimals && step.decimalOk;
    if constexpr (kDecimals) n.exact = step.decimal;
  };
  for (const TQuickStep& step : p.quick) {
    switch (step.code) {
      case TQuickStep::kNumber:
        constant(step, numbers[nn++]);
        break;
      case TQuickStep::kNumberHole: {
        TTypedValue& v = *p.holeRefs[static_cast<size_t>(step.index)];
        if (v.kind != vkNumeric || v.null || v.quoted) return false;
        TTypedOperand operand(v, *this);
        double value = 0;
        if (!operand.Number(value)) return false;
        pushRead(value);
        break;
      }
      case TQuickStep::kNumberSlot: {
        const TTypedSlot& slot = *step.slot;
        if (!slot.numberOk) return false;
        slotNumber(slot, numbers[nn++]);
        break;
      }
      case TQuickStep::kStringSlot: {
        const TTypedSlot& slot = *step.slot;
        if (slot.cell.null || slot.cell.columnType != ftString) return false;
        textData[ns] = slot.cell.text.data();
        textSize[ns++] = slot.cell.text.size();
        break;
      }
      case TQuickStep::kNumberParameter: {
        // As its reference gives it: the value's text, of kind numeric.
        const TParameterMasterItem& param = *engine_.report_.parameters.ItemAt(step.index);
        const std::string_view text = param.parametervalue;
        if (ParameterKind(param.parametertype) != vkNumeric || IsNullText(text) ||
            MayNameEntry(text))
          return false;
        TQuickNumber& n = numbers[nn++];
        // kDecimals: its decimal where it has one, as a slot's.
        n.decimal = kDecimals && ReadDecimal(text, n.exact);
        n.read = !n.decimal;
        if (!n.decimal && !ReadNumber(text, n.value)) return false;
        break;
      }
      case TQuickStep::kString:
        textData[ns] = step.text.data();
        textSize[ns++] = step.text.size();
        break;
      case TQuickStep::kStringHole: {
        const TTypedValue& v = *p.holeRefs[static_cast<size_t>(step.index)];
        if (v.kind != vkString || !v.quoted) return false;
        textData[ns] = v.body.data();
        textSize[ns++] = v.body.size();
        break;
      }
      case TQuickStep::kTruth:
        truths[nt++] = step.truth;
        break;
      case TQuickStep::kArithmetic:
        nn -= 2;
        if (!pushResult(step, numbers[nn], numbers[nn + 1])) return false;
        break;
      case TQuickStep::kBracket:
        if (QuickNegative<kDecimals>(numbers[nn - 1]) && !step.leftmost) return false;
        break;
      case TQuickStep::kCompare: {
        nn -= 2;
        compare(step.op, QuickValue<kDecimals>(numbers[nn]),
                QuickValue<kDecimals>(numbers[nn + 1]));
        break;
      }
      case TQuickStep::kEqualTexts: {
        --ns;
        const std::string_view r(textData[ns], textSize[ns]);
        --ns;
        const std::string_view l(textData[ns], textSize[ns]);
        // An empty string equals only an empty one.
        const bool equal = l.empty() || r.empty() ? l.empty() && r.empty() : l == r;
        truths[nt++] = equal == (step.op == formulaops::opEqual);
        break;
      }
      case TQuickStep::kLogic: {
        const bool y = truths[--nt], x = truths[--nt];
        truths[nt++] = formulaops::Logic(step.op, x, y);
        break;
      }
      case TQuickStep::kArithmeticNumber: {
        const TQuickNumber& a = numbers[--nn];
        TQuickNumber b;
        constant(step, b);
        if (!pushResult(step, a, b)) return false;
        break;
      }
      case TQuickStep::kCompareNumber:
        --nn;
        compare(step.op, QuickValue<kDecimals>(numbers[nn]), step.number);
        break;
      case TQuickStep::kCompareSlotNumber: {
        const TTypedSlot& slot = *step.slot;
        if (!slot.numberOk) return false;
        compare(step.op, SlotNumber(slot), step.number);
        break;
      }
      case TQuickStep::kArithmeticSlotNumber:
      case TQuickStep::kArithmeticSlots: {
        const TTypedSlot& slot = *step.slot;
        if (!slot.numberOk) return false;
        TQuickNumber a, b;
        slotNumber(slot, a);
        if (step.code == TQuickStep::kArithmeticSlots) {
          if (!step.second->numberOk) return false;
          slotNumber(*step.second, b);
        } else {
          constant(step, b);
        }
        if (!pushResult(step, a, b)) return false;
        break;
      }
      case TQuickStep::kEqualSlotText: {
        const TTypedSlot& slot = *step.slot;
        if (slot.cell.null || slot.cell.columnType != ftString) return false;
        const std::string_view l = slot.cell.text, r = step.text;
        // An empty string equals only an empty one.
        const bool equal = l.empty() || r.empty() ? l.empty() && r.empty() : l == r;
        truths[nt++] = equal == (step.op == formulaops::opEqual);
        break;
      }
    }
  }
  if (nn > 0) {
    number.value = numbers[0].value;
    number.read = numbers[0].read;
    number.decimal = numbers[0].decimal;
    if constexpr (kDecimals) {
      number.exact.digits = numbers[0].exact.digits;
      number.exact.exponent = numbers[0].exact.exponent;
    }
  }
  if (nt > 0) truth = truths[0];
  return true;
}

inline bool TTypedEvaluation::QuickResult(TTypedProgram& p, TValueKind& kind, std::string& output) {
  TQuickNumber number{};
  bool truth = false;
  if (!QuickReads(p) ||
      !(p.quickDecimals ? Quick<true>(p, number, truth) : Quick<false>(p, number, truth)))
    return false;
  switch (p.quickResult) {
    case TTypedProgram::kQuickNumber:
      kind = vkNumeric;
      output.clear();
      // An operator's result: its decimal, or its double written.
      if (number.decimal && !number.read)
        AppendDecimal(output, number.exact);
      else
        AppendNumber(output, number.value);
      return true;
    case TTypedProgram::kQuickTruth:
      kind = vkBoolean;
      output.assign(1, truth ? 't' : 'f');
      return true;
    case TTypedProgram::kQuickChoice:
      kind = truth ? p.quickThenKind : p.quickElseKind;
      output = truth ? p.quickThen : p.quickElse;
      return true;
    case TTypedProgram::kNoQuick:
      break;
  }
  return false;
}

inline void TTypedEvaluation::ReadSlot(TTypedSlot& slot) {
  slot.serial = serial_;
  slot.valueMade = false;
  TFieldCell& cell = slot.cell;
  slot.ok = engine_.fieldValues_->FieldCell(slot.source, cell);
  if (!slot.ok) return;
  // Its text as the record gives it to formulas (CellFormulaText): a date
  // or time is shown, never "null" nor the name of a temporary, and neither
  // is a number the server writes (digits, a sign, a point, an exponent); a
  // character column's text stands in quotes.
  const bool quoted = !cell.null && cell.columnType == ftString;
  const bool shown =
      cell.columnType == ftDate || cell.columnType == ftTime || cell.columnType == ftDateTime;
  const bool asItStands =
      !cell.null && !quoted && !shown && cell.columnType != ftInteger && cell.columnType != ftFloat;
  slot.null = cell.null || (asItStands && IsNullText(cell.text));
  if (asItStands && MayNameEntry(cell.text)) slot.ok = false;
  // A number is read once for the record.
  const bool number = slot.kind == vkNumeric && !slot.null && !quoted && !shown;
  slot.decimalOk = number && (slot.numberAhead ? ReadDecimal(cell.text, slot.decimal, slot.number)
                                               : ReadDecimal(cell.text, slot.decimal));
  slot.numberMade = !slot.decimalOk || slot.numberAhead;
  slot.numberOk = slot.decimalOk || (number && ReadNumber(cell.text, slot.number));
}

void TTypedEvaluation::MakeValue(TTypedSlot& slot) {
  slot.valueMade = true;
  const TFieldCell& cell = slot.cell;
  TTypedValue& v = slot.value;
  v = TTypedValue();
  v.kind = slot.kind;
  v.null = slot.null;
  if (cell.null) {
    v.body = "null";
  } else if (cell.columnType == ftString) {
    v.quoted = true;
    v.body = cell.text;
  } else if (cell.columnType == ftDate || cell.columnType == ftTime ||
             cell.columnType == ftDateTime) {
    DisplayTextOf(cell.columnType, cell.text, slot.text);
    v.body = slot.text;
  } else {
    v.body = cell.text;
    v.numberKnown = slot.kind == vkNumeric;
    v.numberOk = slot.numberOk;
    v.number = SlotNumber(slot);
  }
}

bool TTypedEvaluation::Hole(TTypedProgram& p, size_t k) {
  const TTypedHole& hole = p.holes[k];
  TTypedValue& out = p.holeValues[k];
  switch (hole.what) {
    case TTypedHole::kField:
      return false;  // read by Holes
    case TTypedHole::kParameter: {
      const TParameterMasterItem& param = *engine_.report_.parameters.ItemAt(hole.index);
      const std::string& value = param.parametervalue;
      out = TTypedValue();
      out.kind = ParameterKind(param.parametertype);
      if (out.kind == vkString) {
        out.quoted = true;
        out.body = value;
        return true;
      }
      if (out.kind == vkBoolean) {
        bool truth = false;
        out.body = TextToBool(value, truth) ? (truth ? "t" : "f") : "null";
        out.null = out.body == "null";
        return true;
      }
      out.body = out.kind == vkNone ? std::string_view("null") : std::string_view(value);
      out.null = IsNullText(out.body);
      return !MayNameEntry(out.body);
    }
    case TTypedHole::kFormula: {
      TTypedProgram& program = *hole.formula;
      // A formula whose text has changed is another program.
      if (engine_.report_.formulas.ItemAt(hole.index)->formulatext != program.source) return false;
      // Its quick form gives a number or a truth as its value.
      if (program.quickResult == TTypedProgram::kQuickNumber ||
          program.quickResult == TTypedProgram::kQuickTruth) {
        TQuickNumber number{};
        bool truth = false;
        if (QuickReads(program) && (program.quickDecimals ? Quick<true>(program, number, truth)
                                                          : Quick<false>(program, number, truth))) {
          if (program.quickResult == TTypedProgram::kQuickTruth) {
            SetText(out, vkBoolean, truth ? "t" : "f");
            return true;
          }
          // An operator's result: as read back where its decimal is known.
          out = TTypedValue();
          out.kind = vkNumeric;
          out.written = false;
          out.rounded = number.decimal;
          out.numberKnown = out.numberOk = true;
          out.number = number.decimal ? DecimalValue(number.exact) : number.value;
          return true;
        }
      }
      const TTypedValue* value = Run(program);
      if (!value) return false;
      // Kept: the formula may be evaluated again for another reference.
      out = *value;
      return out.quoted || !out.written || !MayNameEntry(out.body);
    }
    case TTypedHole::kAggregate: {
      std::string& value = Scratch();
      if (!engine_.AggregateValue(hole.source, hole.aggregateType, value)) return false;
      out = TextValue(value, vkNumeric);
      return !MayNameEntry(out.body);
    }
    case TTypedHole::kCurrentDate: {
      std::string& value = Scratch();
      value = FormatDateTime("ddddd", Date());
      SetText(out, vkDate, value);
      return true;
    }
    case TTypedHole::kCurrentTime: {
      std::string& value = Scratch();
      value = FormatDateTime(kLongTimeFormat, Time());
      SetText(out, vkTime, value);
      return true;
    }
  }
  return false;
}

TTypedValue* TTypedEvaluation::Node(TTypedProgram& p, int n) {
  TTypedNode& node = p.nodes[static_cast<size_t>(n)];
  switch (node.what) {
    case TTypedNode::kConstant:
    case TTypedNode::kLiteral:
      return &node.value;
    case TTypedNode::kHole:
      return p.holeRefs[static_cast<size_t>(node.index)];
    case TTypedNode::kOperation:
      return Operation(p, n);
    case TTypedNode::kBracket:
      return Bracket(p, n);
    case TTypedNode::kCall:
      return Call(p, n);
    case TTypedNode::kExpression: {
      // A statement that evaluates to its own text could not be resolved.
      TTypedValue* value = Node(p, node.a);
      return value && !TextIs(*value, node.text) ? value : nullptr;
    }
    case TTypedNode::kIf: {
      TTypedValue* value = If(p, n);
      return value && !TextIs(*value, node.text) ? value : nullptr;
    }
    case TTypedNode::kDecline:
      return nullptr;
  }
  return nullptr;
}

TTypedValue* TTypedEvaluation::Operation(TTypedProgram& p, int n) {
  const TTypedNode& node = p.nodes[static_cast<size_t>(n)];
  TTypedValue* l = Node(p, node.a);
  if (!l) return nullptr;
  TTypedValue* r = Node(p, node.b);
  if (!r) return nullptr;
  // Temporaries have their kinds; what stands as text in the expression
  // (constants, results, brackets) has the kind its text reads as, which
  // its value has.
  TTypedOperand lo(*l, *this), ro(*r, *this);
  const formulaops::TOperation result = formulaops::Operate(node.op, lo, l->kind, ro, r->kind);
  TTypedValue& out = Own(p, n);
  switch (result.what) {
    case formulaops::TOperation::kNull:
      SetText(out, vkNone, "null");
      out.null = true;
      return &out;
    case formulaops::TOperation::kNumber: {
      const double x = result.number;
      if (!StandsAsNumber(x, node.leftmost)) return nullptr;
      out = TTypedValue();
      out.kind = vkNumeric;
      out.written = false;
      out.rounded = false;
      out.numberKnown = out.numberOk = true;
      out.number = x;
      return &out;
    }
    case formulaops::TOperation::kTruth:
      SetText(out, vkBoolean, result.truth ? "t" : "f");
      return &out;
    case formulaops::TOperation::kConcat: {
      const std::string_view a = lo.Content(), b = ro.Content();
      // A quote inside would end the string in the text.
      if (a.find('"') != std::string_view::npos || b.find('"') != std::string_view::npos)
        return nullptr;
      std::string& s = Scratch();
      s.reserve(a.size() + b.size());
      s.append(a).append(b);
      SetText(out, vkString, s);
      out.quoted = true;
      return &out;
    }
    case formulaops::TOperation::kFailure:
      return nullptr;
  }
  return nullptr;
}

TTypedValue* TTypedEvaluation::Bracket(TTypedProgram& p, int n) {
  const TTypedNode& node = p.nodes[static_cast<size_t>(n)];
  // The pair becomes the text of its inside's value, its kind read again
  // from that text; only texts that read as one operand of the same kind.
  TTypedValue* inner = Node(p, node.a);
  if (!inner) return nullptr;
  if (inner->kind == vkNumeric && !inner->written) {
    // An operator's result: a plain number.
    return inner->number < 0 && !node.leftmost ? nullptr : inner;
  }
  if (inner->kind == vkNumeric && !inner->quoted) {
    const std::string_view text = inner->body;
    const size_t minus = text.find('-');
    if (!IsNumberLiteral(text) || Trimmed(text).size() != text.size() ||
        (minus != std::string_view::npos && (minus != 0 || !node.leftmost)))
      return nullptr;
    return inner;
  }
  if (inner->kind == vkBoolean && !inner->quoted && IsBooleanWord(inner->body) &&
      Trimmed(inner->body).size() == inner->body.size())
    return inner;
  if (inner->kind == vkString && inner->quoted && inner->body.find('"') == std::string_view::npos)
    return inner;
  return nullptr;
}

TTypedValue* TTypedEvaluation::Call(TTypedProgram& p, int n) {
  const TTypedNode& node = p.nodes[static_cast<size_t>(n)];
  constexpr size_t kInline = 8;
  TFormulaEngine::TArgument inlineArgs[kInline];
  std::vector<TFormulaEngine::TArgument> moreArgs;
  TFormulaEngine::TArgument* args = inlineArgs;
  const size_t count = static_cast<size_t>(node.b);
  if (count > kInline) {
    moreArgs.resize(count);
    args = moreArgs.data();
  }
  for (size_t i = 0; i < count; ++i) {
    TTypedValue* value = Node(p, p.args[static_cast<size_t>(node.a) + i]);
    if (!value) return nullptr;
    args[i] = {Text(*value), value->kind};
  }
  TFormulaEngine::TValue result;
  if (!engine_.ApplyFunction(node.index, node.name, node.argText, std::span(args, count),
                             node.roundFromFirst && count > 0 ? &args[0] : nullptr, nullptr,
                             result))
    return nullptr;
  std::string& text = Scratch();
  text = std::move(result.text);
  TTypedValue& out = Own(p, n);
  SetText(out, result.kind, text);
  out.null = IsNullText(text);
  return MayNameEntry(text) ? nullptr : &out;
}

TTypedValue* TTypedEvaluation::If(TTypedProgram& p, int n) {
  const TTypedNode& node = p.nodes[static_cast<size_t>(n)];
  bool chooseThen = true;
  if (node.a >= 0) {
    TTypedValue* condition = Node(p, node.a);
    if (!condition || TextIs(*condition, node.name)) return nullptr;
    chooseThen = TextIs(*condition, "t");
  }
  if (chooseThen) return Node(p, node.b);
  if (node.c >= 0) return Node(p, node.c);
  TTypedValue& out = Own(p, n);
  out = TTypedValue();
  return &out;
}

bool TFormulaEngine::EvaluateTyped(TTypedProgram& program, TValueKind& kind, std::string& output) {
  cache_->typedScratchUsed_ = 0;
  // The quick form first, in a frame of its own.
  if (program.quickResult != TTypedProgram::kNoQuick && EvaluateQuick(program, kind, output))
    return true;
  return EvaluateNodes(program, kind, output);
}

bool TFormulaEngine::EvaluateQuick(TTypedProgram& program, TValueKind& kind, std::string& output) {
  TTypedEvaluation evaluation(*this, *cache_);
  if (!evaluation.QuickResult(program, kind, output)) return false;
  ++cache_->typedEvaluations_;
  return true;
}

bool TFormulaEngine::EvaluateNodes(TTypedProgram& program, TValueKind& kind, std::string& output) {
  TTypedEvaluation evaluation(*this, *cache_);
  const TTypedValue* value = evaluation.Run(program);
  if (!value || !status_.ok()) return false;
  kind = value->kind;
  // As Evaluate gives a result: a string without its quotes, "null" empty.
  if (value->quoted) {
    output.assign(value->body);
  } else if (!value->written) {
    output.clear();
    AppendNumber(output, value->number);
  } else if (value->body == "null") {
    output.clear();
  } else {
    output.assign(Unquoted(Trimmed(value->body)));
  }
  ++cache_->typedEvaluations_;
  return true;
}

}  // namespace orv
