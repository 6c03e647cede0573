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
#include <cmath>
#include <deque>
#include <span>

#include "base/FastStringFuncs.h"
#include "base/SystemVars.h"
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

// The kind of an operand that is not a temporary, as an operator derives it;
// false when it has none (the operation fails).
bool OperandKind(std::string_view text, TValueKind& kind) {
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

  TFormulaEngine& engine_;
  TFormulaCache& cache_;
  TTypedProgram& p_;
  long steps_ = 0;
  int depth_ = 0;
};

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
  p_.holeValues.resize(p_.holes.size());
  p_.holeRefs.resize(p_.holes.size());
  for (size_t k = 0; k < p_.holes.size(); ++k) p_.holeRefs[k] = &p_.holeValues[k];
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
        std::vector<TTypedSlot>& slots = cache_.typedSlots_;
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
    if (v_.quoted) return v_.body;
    if (v_.kind == vkString) return Unquoted(Text());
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
  bool ReadSlot(TTypedSlot& slot);
  TTypedValue* Node(TTypedProgram& p, int n);
  TTypedValue* Operation(TTypedProgram& p, int n);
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
  for (size_t k = 0; k < p.holes.size(); ++k)
    if (!Hole(p, k)) return nullptr;
  return Node(p, p.root);
}

bool TTypedEvaluation::ReadSlot(TTypedSlot& slot) {
  TFieldValueSource& source = *engine_.fieldValues_;
  if (!haveSerial_) {
    serial_ = source.RecordSerial();
    haveSerial_ = true;
  }
  if (serial_ != 0 && slot.serial == serial_) return slot.ok;
  slot.serial = serial_;
  slot.ok = false;
  TFieldCell cell;
  if (!source.FieldCell(slot.source, cell)) return false;
  // The value's text as the record gives it to formulas (CellFormulaText);
  // each part written once, where it stays.
  TTypedValue& v = slot.value;
  v.kind = slot.kind;
  v.written = v.rounded = true;
  v.momentKnown = v.momentOk = false;
  v.moment = 0;
  if (cell.null || cell.columnType == ftString) {
    v.quoted = !cell.null;
    v.null = cell.null;
    v.body = cell.null ? std::string_view("null") : cell.text;
    v.numberKnown = v.numberOk = false;
    v.number = 0;
  } else {
    std::string_view body = cell.text;
    if (cell.columnType == ftDate || cell.columnType == ftTime || cell.columnType == ftDateTime) {
      DisplayTextOf(cell.columnType, cell.text, slot.text);
      body = slot.text;
    }
    if (MayNameEntry(body)) return false;
    v.quoted = false;
    v.body = body;
    v.null = IsNullText(body);
    // A number is read once for the record.
    v.numberKnown = slot.kind == vkNumeric;
    v.number = 0;
    v.numberOk = v.numberKnown && ReadNumber(body, v.number);
  }
  slot.ok = true;
  return true;
}

bool TTypedEvaluation::Hole(TTypedProgram& p, size_t k) {
  const TTypedHole& hole = p.holes[k];
  TTypedValue& out = p.holeValues[k];
  switch (hole.what) {
    case TTypedHole::kField: {
      TTypedSlot& slot = cache_.typedSlots_[static_cast<size_t>(hole.index)];
      if (!ReadSlot(slot)) return false;
      // The record's value itself, so what is read of it is read once.
      p.holeRefs[k] = &slot.value;
      return true;
    }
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
      const double x = result.number, a = std::fabs(x);
      // A number with an exponent, or a "-" the operator search could find
      // in the text, reads otherwise than as this one operand. Taking 15
      // digits moves no value from well inside the plain range out of it.
      const bool plain = a == 0 || (a > 1.0000000000001e-5 && a < 9.9999999999999e14) ||
                         (std::isfinite(x) && WritesPlain(WrittenNumber(x)));
      if (!plain || (x < 0 && !node.leftmost)) return nullptr;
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
