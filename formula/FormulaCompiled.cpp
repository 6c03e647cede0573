// Compiled forms of the texts a run evaluates again and again (FormulaCache.h)
// and the evaluation of an expression on its pieces.
//
// An expression of operands, operators, brackets and calls is rewritten by
// the language one operator at a time, each result put back into the text
// for the next one to read. On pieces the same happens without the text:
// the pieces are the operands and operators that the operator search and the
// operand scans of the rewriting find, so a reduction takes the operator
// piece and its two neighbours, computes the operation exactly as the
// rewriting does, and puts one piece with the result in their place. That
// holds while every piece is a run of operand characters or a string without
// quotes inside, and no piece holds what an operator still to be reduced
// would be found in (a "-" anywhere but at the very start, the words "and",
// "xor", "or"). A result or a bracket's value that breaks this (a negative
// number after an operator when "-" is still to come, a string with quotes
// inside, a value with spaces) ends the work on pieces: the text they stand
// for is put together and the rewriting goes on from there, so every result
// and error is the one the text gives.
#include <algorithm>

#include "base/FastStringFuncs.h"
#include "formula/FormulaCache.h"
#include "formula/FormulaLiterals.h"
#include "formula/FormulaParser.h"
#include "formula/FormulaScan.h"

namespace orv {

using formulascan::IsLetter;
using formulascan::IsOperandChar;
using formulascan::IsSpace;
using formulascan::kAndOperator;
using formulascan::kMinusOperator;
using formulascan::kOperatorCount;
using formulascan::kOperators;
using formulascan::npos;
using formulascan::TDepthScope;

namespace {

// Deeper if parts and call arguments are evaluated from their text.
constexpr int kMaxCompileDepth = 24;

// An operator of the language written with the symbol characters.
int SymbolOperator(std::string_view text) {
  for (int op = 0; op < kOperatorCount; ++op)
    if (kOperators[op] == text) return op;
  return -1;
}

bool IsSymbolChar(char c) {
  return c == '*' || c == '/' || c == '%' || c == '+' || c == '<' || c == '>' || c == '=';
}

// "[" outside strings: the subscript rule would rewrite the text.
bool HasSubscript(std::string_view text) {
  bool inString = false;
  for (char c : text) {
    if (c == '"')
      inString = !inString;
    else if (!inString && c == '[')
      return true;
  }
  return false;
}

// The pieces of an expression, or false when its text is not one of
// operands and operators as the pieces can hold it. calls are the call sites
// of the text; each must stand where an operand does.
bool Tokenise(std::string_view t, const std::vector<formulascan::TCallSite>& calls,
              std::vector<TCompiledPiece>& pieces, bool& brackets) {
  const size_t n = t.size();
  size_t pos = 0, call = 0;
  int depth = 0;
  bool operand = true;  // an operand (or "(") comes next
  brackets = false;
  for (;;) {
    const size_t gap = pos;
    while (pos < n && IsSpace(t[pos])) ++pos;
    const bool spaced = pos > gap;
    TCompiledPiece piece;
    piece.gap = uint32_t(gap);
    piece.begin = uint32_t(pos);
    if (call < calls.size() && calls[call].begin < pos) return false;
    if (operand) {
      if (pos >= n) return false;
      const char c = t[pos];
      if (call < calls.size() && calls[call].begin == pos) {
        piece.what = TCompiledPiece::kCall;
        piece.call = static_cast<unsigned short>(call);
        pos = calls[call].close + 1;
        ++call;
        operand = false;
      } else if (c == '(') {
        piece.what = TCompiledPiece::kOpen;
        ++pos;
        ++depth;
        brackets = true;
      } else if (c == '"') {
        const size_t close = t.find('"', pos + 1);
        if (close == npos) return false;
        pos = close + 1;
        operand = false;
      } else if (IsOperandChar(c)) {
        while (pos < n && IsOperandChar(t[pos]) && t[pos] != '"') ++pos;
        operand = false;
      } else {
        return false;
      }
      // An operand runs on to the next non-operand character.
      if (!operand && piece.what != TCompiledPiece::kCall && pos < n && IsOperandChar(t[pos]))
        return false;
      if (!operand && piece.what == TCompiledPiece::kCall && pos < n &&
          (IsOperandChar(t[pos]) || t[pos] == '('))
        return false;
    } else {
      if (pos >= n) {
        if (depth != 0) return false;
        break;
      }
      const char c = t[pos];
      if (c == ')') {
        if (depth == 0) return false;
        piece.what = TCompiledPiece::kClose;
        ++pos;
        --depth;
      } else if (IsSymbolChar(c)) {
        size_t end = pos;
        while (end < n && IsSymbolChar(t[end])) ++end;
        const int op = SymbolOperator(t.substr(pos, end - pos));
        // Two characters must follow a two-character operator for it to be
        // found; a space and an operand always do.
        if (op < 0 || (end - pos >= 2 && (end >= n || !IsSpace(t[end])))) return false;
        piece.what = TCompiledPiece::kOperator;
        piece.op = static_cast<unsigned char>(op);
        pos = end;
        operand = true;
      } else if (c == '-' || IsLetter(c)) {
        // "-" and the word operators are operand characters themselves:
        // spaces must set them apart.
        size_t end = pos + 1;
        if (c != '-')
          while (end < n && IsLetter(t[end])) ++end;
        const std::string_view word = t.substr(pos, end - pos);
        const int op = c == '-'        ? kMinusOperator
                       : word == "and" ? kAndOperator
                       : word == "xor" ? kAndOperator + 1
                       : word == "or"  ? kAndOperator + 2
                                       : -1;
        if (op < 0 || !spaced || end >= n || !IsSpace(t[end])) return false;
        piece.what = TCompiledPiece::kOperator;
        piece.op = static_cast<unsigned char>(op);
        pos = end;
        operand = true;
      } else {
        return false;
      }
    }
    piece.end = uint32_t(pos);
    pieces.push_back(piece);
  }
  return call == calls.size() && !pieces.empty();
}

std::unique_ptr<TCompiledStatement> CompileStatement(std::string_view statement, int depth) {
  auto st = std::make_unique<TCompiledStatement>();
  st->statement = statement;
  const std::string_view t = Trim(statement);
  st->trimmed = t;
  if (depth > kMaxCompileDepth) return st;
  if (LiteralKind(statement, st->kind)) {
    st->form = TCompiledStatement::kLiteral;
    return st;
  }
  if (StartsText(t, "var ")) {
    const std::string_view d = TrimLeft(t.substr(3));
    const size_t equals = d.find('=');
    st->form = TCompiledStatement::kVar;
    if (equals == npos) {
      st->varName = Trim(d);
      st->varValid = formulascan::ValidVariableName(st->varName);
      return st;
    }
    const size_t nameEnd = (equals > 0 && d[equals - 1] == ':') ? equals - 1 : equals;
    st->varName = Trim(d.substr(0, nameEnd));
    st->varValid = formulascan::ValidVariableName(st->varName);
    st->valueText = d.substr(equals + 1);
    if (!st->varValid) return st;
    if (HasSubscript(st->valueText)) {
      st->form = TCompiledStatement::kText;
      return st;
    }
    st->varAssigns = true;
    st->expression = CompileExpression(st->valueText, depth + 1);
    return st;
  }
  if (StartsText(t, "if")) {
    st->form = TCompiledStatement::kIf;
    st->ifText = formulascan::IfText(t);
    st->ifSplit = formulascan::SplitIf(st->ifText, st->ifParts);
    const formulascan::TIfParts& parts = st->ifParts;
    if (!st->ifSplit || parts.condition.empty() || parts.thenPart.empty()) return st;
    if (parts.condition != "t") st->condition = CompileExpression(parts.condition, depth + 1);
    st->thenExpression = CompileExpression(parts.thenPart, depth + 1);
    st->thenList = CompileStatementList(parts.thenPart, depth + 1);
    if (parts.hasElse) st->elseList = CompileStatementList(parts.elsePart, depth + 1);
    return st;
  }
  st->form = TCompiledStatement::kExpression;
  st->expression = CompileExpression(t, depth + 1);
  return st;
}

}  // namespace

void SetPieceHazards(TCompiledExpression& c);

std::unique_ptr<TCompiledList> CompileStatementList(std::string_view text, int depth) {
  auto list = std::make_unique<TCompiledList>();
  list->text.assign(Trim(text));
  if (list->text.empty()) return list;
  std::vector<std::string_view> parts;
  formulascan::SplitStatements(list->text, parts);
  list->statements.reserve(parts.size());
  for (std::string_view part : parts) list->statements.push_back(CompileStatement(part, depth));
  return list;
}

std::unique_ptr<TCompiledExpression> CompileExpression(std::string_view text, int depth) {
  auto c = std::make_unique<TCompiledExpression>();
  c->text.assign(Trim(text));
  const std::string_view t = c->text;
  if (t.empty()) {
    c->form = TCompiledExpression::kValue;
    return c;
  }
  if (IsStringLiteral(t) || IsNumberLiteral(t)) {
    c->form = TCompiledExpression::kValue;
    c->kind = t.front() == '"' ? vkString : vkNumeric;
    return c;
  }
  if (depth > kMaxCompileDepth) return c;
  std::vector<formulascan::TCallSite> sites;
  formulascan::FindCalls(t, sites);
  if (!Tokenise(t, sites, c->pieces, c->brackets)) {
    c->pieces.clear();
    return c;
  }
  // A lone operand that is a string is not reduced, which pieces do not
  // tell; such texts are read as text.
  c->calls.resize(sites.size());
  for (size_t k = 0; k < sites.size(); ++k) {
    TCompiledCall& call = c->calls[k];
    call.site = std::move(sites[k]);
    const std::string_view argText =
        t.substr(call.site.open + 1, call.site.close - call.site.open - 1);
    formulascan::SplitArguments(argText, call.argTexts);
    for (std::string_view arg : call.argTexts)
      call.args.push_back(CompileExpression(arg, depth + 1));
    if (SameText(call.site.name, "round")) {
      const size_t comma = argText.find(',');
      call.roundNumberText = comma == npos ? argText : argText.substr(0, comma);
      if (!IsNumberLiteral(call.roundNumberText))
        call.roundNumber = CompileExpression(call.roundNumberText, depth + 1);
    }
  }
  SetPieceHazards(*c);
  c->form = TCompiledExpression::kPieces;
  return c;
}

// ---- Evaluation on pieces ---------------------------------------------------------

namespace {

// What an operator search could find inside an operand token: a "-" after
// its first character, a "-" as its first character (found unless the token
// starts the text), the words "and", "xor", "or". Strings without quotes
// inside hide everything.
enum : unsigned char {
  kMinusInside = 1,
  kMinusFirst = 2,
  kWordAnd = 4,  // kWordAnd << k for kOperators[kAndOperator + k]
};

unsigned char TokenHazards(std::string_view text) {
  if (text.empty() || text.front() == '"') return 0;
  unsigned char hazards = text.front() == '-' ? kMinusFirst : 0;
  if (text.find('-', 1) != npos) hazards |= kMinusInside;
  for (int k = 0; k < 3; ++k)
    if (text.find(kOperators[kAndOperator + k]) != npos) hazards |= kWordAnd << k;
  return hazards;
}

// A piece the operator search and the operand scans read as one operand:
// a string without quotes inside, or a run of operand characters.
bool SafeToken(std::string_view text) {
  if (text.empty()) return false;
  if (text.front() == '"') {
    if (text.size() < 2 || text.back() != '"') return false;
    return text.substr(1, text.size() - 2).find('"') == npos;
  }
  for (char c : text)
    if (!IsOperandChar(c) || c == '"') return false;
  return true;
}

}  // namespace

void SetPieceHazards(TCompiledExpression& c) {
  c.operators = 0;
  for (TCompiledPiece& piece : c.pieces) {
    if (piece.what == TCompiledPiece::kOperator) c.operators |= 1u << piece.op;
    if (piece.what == TCompiledPiece::kOperand)
      piece.hazards =
          TokenHazards(std::string_view(c.text).substr(piece.begin, piece.end - piece.begin));
  }
}

class TPieceEvaluation {
  using TValue = TFormulaEngine::TValue;

 public:
  TPieceEvaluation(TFormulaEngine& engine, const TCompiledExpression& compiled)
      : engine_(engine), c_(compiled), text_(compiled.text) {}
  TPieceEvaluation(const TPieceEvaluation&) = delete;
  TPieceEvaluation& operator=(const TPieceEvaluation&) = delete;

  bool Run(TValue& out);

 private:
  // Where a token's text is: in the expression's text, or among the texts
  // of this evaluation (temporaries' names, results, bracket values).
  enum TSource : unsigned char { kInText, kInArena, kInMore };
  struct TToken {
    TCompiledPiece::TWhat what;
    unsigned char op;
    unsigned char hazards;
    TSource source;
    uint32_t gap, gapEnd;  // the spaces before it, in the expression's text
    uint32_t begin, end;
  };
  // Most expressions have a few pieces and short results: kept here,
  // without an allocation.
  static constexpr size_t kInline = 16;
  static constexpr size_t kArena = 256;

  std::string_view Text(const TToken& token) const {
    switch (token.source) {
      case kInArena:
        return std::string_view(arena_ + token.begin, token.end - token.begin);
      case kInMore:
        return std::string_view(more_).substr(token.begin, token.end - token.begin);
      default:  // a bracket's span is the bracket
        return text_.substr(token.begin, token.end - token.begin);
    }
  }
  std::string_view Gap(const TToken& token) const {
    return text_.substr(token.gap, token.gapEnd - token.gap);
  }
  // Gives the token its own text.
  void Own(TToken& token, std::string_view text) {
    if (arenaUsed_ + text.size() <= kArena) {
      std::copy(text.begin(), text.end(), arena_ + arenaUsed_);
      token.source = kInArena;
      token.begin = uint32_t(arenaUsed_);
      arenaUsed_ += text.size();
    } else {
      token.source = kInMore;
      token.begin = uint32_t(more_.size());
      more_.append(text);
    }
    token.end = token.begin + uint32_t(text.size());
    token.what = TCompiledPiece::kOperand;
    token.hazards = TokenHazards(text);
  }
  // Removes the tokens [from, to).
  void Erase(size_t from, size_t to) {
    std::copy(tokens_ + to, tokens_ + count_, tokens_ + from);
    count_ -= to - from;
  }
  // The text the tokens [from, to) stand for; the first one's spaces left
  // out (the text is trimmed there).
  std::string RangeText(size_t from, size_t to) const {
    std::string out;
    for (size_t i = from; i < to; ++i) {
      if (i > from) out.append(Gap(tokens_[i]));
      out.append(Text(tokens_[i]));
    }
    return out;
  }
  // The expression's text while its calls are substituted: calls before
  // the given one are their temporaries.
  std::string CallText(size_t upTo) const;
  // Whether the operator search of the phase, or of a later one, could find
  // an operator inside the token (the first of its text at from).
  bool Hazard(size_t token, size_t from, int phase) const {
    const unsigned char h = tokens_[token].hazards;
    if (phase <= kMinusOperator && ((h & kMinusInside) || ((h & kMinusFirst) && token != from)))
      return true;
    const int first = phase > kAndOperator ? phase : kAndOperator;
    return (h >> (2 + first - kAndOperator)) != 0;
  }
  bool Inner(size_t from, size_t& to, TValue& out);
  bool Reduce(size_t from, size_t& to, TValue& out);

  TFormulaEngine& engine_;
  const TCompiledExpression& c_;
  const std::string_view text_;
  TToken tokensInline_[kInline];
  std::vector<TToken> tokensMore_;
  TToken* tokens_ = tokensInline_;
  size_t count_ = 0;
  char arena_[kArena];
  size_t arenaUsed_ = 0;
  std::string more_;
  std::vector<TToken> calls_;  // the calls' temporaries' names
};

std::string TPieceEvaluation::CallText(size_t upTo) const {
  std::string out;
  size_t at = 0;
  for (size_t k = 0; k < upTo; ++k) {
    const formulascan::TCallSite& site = c_.calls[k].site;
    out.append(text_.substr(at, site.begin - at));
    out.append(Text(calls_[k]));
    at = site.close + 1;
  }
  out.append(text_.substr(at));
  return out;
}

bool TPieceEvaluation::Run(TFormulaEngine::TValue& out) {
  const size_t pieces = c_.pieces.size();
  if (pieces > kInline) {
    tokensMore_.resize(pieces);
    tokens_ = tokensMore_.data();
  }
  // Calls first, from the first: each becomes its temporary.
  if (!c_.calls.empty()) calls_.resize(c_.calls.size());
  for (size_t k = 0; k < c_.calls.size(); ++k) {
    const TCompiledCall& call = c_.calls[k];
    if (!engine_.NextStep()) return engine_.Fail(feCannotResolve, CallText(k));
    TValue value;
    const std::string_view argText =
        text_.substr(call.site.open + 1, call.site.close - call.site.open - 1);
    if (!engine_.CallFunction(call.site.name, argText, value, &call)) return false;
    Own(calls_[k], engine_.AddTemporary(value.text, value.kind));
  }
  count_ = pieces;
  for (size_t i = 0; i < pieces; ++i) {
    const TCompiledPiece& piece = c_.pieces[i];
    TToken& token = tokens_[i];
    if (piece.what == TCompiledPiece::kCall) {
      token = calls_[piece.call];
    } else {
      token.what = piece.what;
      token.op = piece.op;
      token.hazards = piece.hazards;
      token.source = kInText;
      token.begin = piece.begin;
      token.end = piece.end;
    }
    token.gap = piece.gap;
    token.gapEnd = piece.begin;
  }

  // Brackets, innermost first: each pair becomes the value of its inside.
  while (c_.brackets) {
    size_t open = npos, close = npos;
    for (size_t i = 0; i < count_ && close == npos; ++i) {
      if (tokens_[i].what == TCompiledPiece::kOpen) open = i;
      if (tokens_[i].what == TCompiledPiece::kClose) close = i;
    }
    if (close == npos) break;
    if (!engine_.NextStep()) return engine_.Fail(feCannotResolve, RangeText(0, count_));
    TValue inner;
    // The inside is reduced to one token, which the ")" then follows.
    if (!Inner(open + 1, close, inner)) return false;
    if (!SafeToken(inner.text)) {
      std::string e = RangeText(0, open);
      if (open > 0) e.append(Gap(tokens_[open]));
      e.append(inner.text);
      if (close + 1 < count_) {
        e.append(Gap(tokens_[close + 1]));
        e.append(RangeText(close + 1, count_));
      }
      return engine_.BracketsOnward(e, out);
    }
    Own(tokens_[open], inner.text);
    Erase(open + 1, close + 1);
  }

  // A lone string is not reduced.
  if (count_ == 1 && IsStringLiteral(Text(tokens_[0]))) {
    std::string e(Text(tokens_[0]));
    return engine_.FinishExpression(e, vkNone, false, out);
  }
  size_t to = count_;
  return Reduce(0, to, out);
}

// The inside of a bracket pair as the evaluation of its text would go: a
// nested expression of operands and operators, without calls or brackets.
bool TPieceEvaluation::Inner(size_t from, size_t& to, TFormulaEngine::TValue& out) {
  TDepthScope scope(engine_.depth_);
  if (scope.TooDeep()) return engine_.Fail(feCannotResolve, RangeText(from, to));
  if (to - from == 1) {
    const std::string_view t = Text(tokens_[from]);
    if (IsStringLiteral(t) || IsNumberLiteral(t)) {
      out.text.assign(t);
      out.kind = t.front() == '"' ? vkString : vkNumeric;
      return true;
    }
  }
  return Reduce(from, to, out);
}

// Operator reduction over the tokens [from, to), then the rest of the
// expression's evaluation; to follows the tokens as they are reduced.
bool TPieceEvaluation::Reduce(size_t from, size_t& to, TFormulaEngine::TValue& out) {
  TValueKind kind = vkNone;
  bool reduced = false;
  // The text reached, handed back to the rewriting at the given phase.
  const auto onward = [&](int phase) {
    std::string e = RangeText(from, to);
    Erase(from + 1, to);
    to = from + 1;
    return engine_.ReduceOnward(e, phase, kind, reduced, out);
  };
  // The phases with operators to reduce, and those whose search could find
  // one inside a token.
  constexpr unsigned kHazardPhases = 1u << kMinusOperator | 7u << kAndOperator;
  unsigned todo = c_.operators;
  for (size_t i = from; i < to; ++i)
    if (tokens_[i].hazards) todo |= kHazardPhases;
  for (int phase = 0; phase < kOperatorCount; ++phase) {
    if (!(todo & (1u << phase))) continue;
    // One character left: nothing more is reduced.
    if (to - from == 1 && Text(tokens_[from]).size() == 1) break;
    if (kHazardPhases & (1u << phase)) {
      for (size_t i = from; i < to; ++i)
        if (tokens_[i].what == TCompiledPiece::kOperand && Hazard(i, from, phase))
          return onward(phase);
    }
    for (size_t at = from + 1; at + 1 < to;) {
      const TToken& op = tokens_[at];
      if (op.what != TCompiledPiece::kOperator || op.op != phase) {
        ++at;
        continue;
      }
      if (!engine_.NextStep()) return engine_.Fail(feCannotResolve, RangeText(from, to));
      TValue result;
      if (!engine_.ComputeOperation(Text(tokens_[at - 1]), kOperators[phase], Text(tokens_[at + 1]),
                                    result))
        return false;
      TToken& left = tokens_[at - 1];
      const bool safe = SafeToken(result.text);
      Own(left, result.text);
      if (left.hazards) todo |= kHazardPhases;
      Erase(at, at + 2);
      to -= 2;
      kind = result.kind;
      reduced = true;
      if (!safe || Hazard(at - 1, from, phase)) return onward(phase);
      // The operator search starts from the beginning again.
      at = from + 1;
    }
  }
  // What is left is one operand: it has no ":=" and no subscript outside a
  // string, so only the value table may still name it.
  const std::string_view e = Text(tokens_[from]);
  Erase(from + 1, to);
  to = from + 1;
  if (e.size() > 1) {
    if (const TFormulaEngine::TEntry* entry = engine_.FindEntry(e)) {
      out.text = entry->value;
      out.kind = entry->kind;
      return true;
    }
  }
  if (!reduced && !LiteralKind(e, kind)) kind = vkNone;
  out.text.assign(e);
  out.kind = kind;
  return true;
}

bool TFormulaEngine::EvaluatePieces(const TCompiledExpression& compiled, TValue& out) {
  TPieceEvaluation evaluation(*this, compiled);
  return evaluation.Run(out);
}

}  // namespace orv
