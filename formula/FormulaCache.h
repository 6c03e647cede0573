// TFormulaCache: what the formula engine works out once per formula text and
// run, apart from the record being printed — the structure and reference
// checks, where the aggregate calls and references stand, and what each of
// them names (which summary source and group, which parameter, formula or
// field). A run evaluates the same few texts for every record; with the
// cache, each evaluation only computes the values of the calls and
// references, puts their temporaries in place and evaluates the result.
//
// Contract:
// - One cache per run of one report, used by one thread at a time. While it
//   is used, the names of the report's formulas and parameters, its groups
//   and the catalogue's fields must not change; values may (field values,
//   parameter values and types, summary values, formula texts: a text is
//   prepared under its own wording).
// - Errors that do not depend on the record (a malformed text, an unknown
//   reference, an aggregate call naming a missing group) are found once and
//   reported again by every evaluation, with the same code and detail.
// - The cache also keeps the compiled forms of the texts that evaluation
//   meets again record after record (a prepared text once its references are
//   temporaries, its statements, if parts, expressions and call arguments):
//   where they split, which calls they make, and the operands and operators
//   of an expression as pieces. Evaluating through them gives exactly what
//   evaluating the text gives; where a value would make the text read
//   differently (a result with a "-" or a quote inside, say) the evaluation
//   goes on from the text it has reached, as the rewriting would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formula/FormulaParser.h"
#include "formula/FormulaScan.h"
#include "formula/FormulaTyped.h"

namespace orv {

// What a reference {name} names, in the order the engine resolves it.
struct TReferenceTarget {
  enum TWhat { kCurrentTime, kCurrentDate, kParameter, kFormula, kField, kError };
  TWhat what = kError;
  int index = -1;                 // kParameter, kFormula
  std::string_view table, field;  // kField: views into the name
  int typeCode = 0;               // kField (a type the language lacks fails on use)
  int errorCode = 0;              // kError; the detail is the name
};

// An aggregate call or a reference of a prepared text: the span that its
// temporary replaces and what it names.
struct TPreparedHole {
  bool aggregate = false;
  size_t begin = 0, end = 0;          // the span, [begin, end)
  size_t partBegin = 0, partEnd = 0;  // the argument of a call, the name of a reference
  size_t subBegin = 0, subEnd = 0;    // a reference's subscript, "[" to "]"; empty: none
  const TAggregateName* aggregateName = nullptr;
  // Holes directly inside this one's argument, name or subscript (in text
  // order): that text then holds their temporaries and is read at evaluation.
  std::vector<size_t> inner;
  // Without inner holes, what the hole names: an aggregate's source (or its
  // error, code and detail), a reference's target.
  TAggregateSource source;
  int errorCode = 0;
  std::string errorDetail;
  TReferenceTarget target;
};

// ---- Compiled forms ------------------------------------------------------------

struct TCompiledExpression;
struct TCompiledList;

// A function call of a compiled expression: its arguments as the call splits
// them, each compiled.
struct TCompiledCall {
  formulascan::TCallSite site;
  std::vector<std::string_view> argTexts;  // views into the expression's text
  std::vector<std::unique_ptr<TCompiledExpression>> args;
  // ROUND reads its number part again, from the raw argument text.
  std::string_view roundNumberText;
  std::unique_ptr<TCompiledExpression> roundNumber;
};

// One piece of an expression of operands and operators: an operand (a run of
// operand characters, or a string without quotes inside), an operator, a
// bracket, or a function call that becomes a temporary.
struct TCompiledPiece {
  enum TWhat : unsigned char { kOperand, kOperator, kOpen, kClose, kCall };
  TWhat what = kOperand;
  unsigned char op = 0;     // kOperator: index into formulascan::kOperators
  unsigned short call = 0;  // kCall: index into calls
  // kOperand: what an operator search could find in it (TokenHazards).
  unsigned char hazards = 0;
  uint32_t gap = 0;  // the spaces before the piece start here
  uint32_t begin = 0, end = 0;
};

struct TCompiledExpression {
  // kText: evaluated from the text; kValue: the text is its value (empty, a
  // string or a number); kPieces: calls, brackets and operators on pieces.
  enum TForm : unsigned char { kText, kValue, kPieces };
  TForm form = kText;
  TValueKind kind = vkNone;  // kValue
  std::string text;          // trimmed; the spans below index it
  std::vector<TCompiledCall> calls;
  std::vector<TCompiledPiece> pieces;
  unsigned operators = 0;  // bit i: kOperators[i] is a piece
  bool brackets = false;
};

struct TCompiledStatement {
  // kText: evaluated from the text. The others as EvaluateStatement reads
  // the statement: a literal, a var statement, an if statement, an
  // expression.
  enum TForm : unsigned char { kText, kLiteral, kVar, kIf, kExpression };
  TForm form = kText;
  TValueKind kind = vkNone;    // kLiteral
  std::string_view statement;  // untrimmed, into the list's text
  std::string_view trimmed;
  // kVar: the variable (views into the list's text) and, when it assigns,
  // the value expression.
  std::string_view varName;
  bool varValid = false, varAssigns = false;
  std::string_view valueText;
  // kExpression: the expression; kVar: the value expression.
  std::unique_ptr<TCompiledExpression> expression;
  // kIf: the statement as it is split (its text with CR LF and tabs as
  // spaces), the condition and the then-part as expressions, both parts as
  // statement lists.
  std::string ifText;
  bool ifSplit = false;
  formulascan::TIfParts ifParts;  // views into ifText
  std::unique_ptr<TCompiledExpression> condition, thenExpression;
  std::unique_ptr<TCompiledList> thenList, elseList;
};

struct TCompiledList {
  std::string text;  // the list, trimmed
  std::vector<std::unique_ptr<TCompiledStatement>> statements;
};

// Compiled forms of a statement list and of an expression (trimmed inside);
// depth bounds the nesting of if parts and call arguments compiled, deeper
// texts stay text.
[[nodiscard]] std::unique_ptr<TCompiledList> CompileStatementList(std::string_view text,
                                                                  int depth = 0);
[[nodiscard]] std::unique_ptr<TCompiledExpression> CompileExpression(std::string_view text,
                                                                     int depth = 0);

// ---- Prepared formula texts ---------------------------------------------------

struct TPreparedFormula {
  TPreparedFormula() = default;
  TPreparedFormula(const TPreparedFormula&) = delete;
  TPreparedFormula& operator=(const TPreparedFormula&) = delete;

  std::string text;
  // The structure and reference checks, made the first time the text is
  // evaluated as a whole formula (a referenced formula is not checked).
  bool checked = false;
  int checkCode = 0;
  std::string checkDetail;
  // In the order substitution creates their temporaries: the aggregate calls
  // as FindAggregateCalls gives them, then the references from left to right.
  std::vector<TPreparedHole> holes;
  std::vector<size_t> outer;  // holes inside no other, in text order
  // Every hole stands alone and names no formula, so each adds exactly one
  // temporary: in an evaluation of its own (an empty value table) the
  // substituted text is always fixedText, compiled once as fixedList.
  bool fixedNames = false;
  std::string fixedText;
  std::unique_ptr<TCompiledList> fixedList;
  // The text compiled to typed operations (FormulaTyped.h), made the first
  // time an evaluation of the run asks; none where the text has none.
  enum TTypedState : unsigned char { kTypedUntried, kTypedCompiling, kTypedDone };
  TTypedState typedState = kTypedUntried;
  std::unique_ptr<TTypedProgram> typed;
};

class TFormulaCache {
 public:
  TFormulaCache() = default;
  TFormulaCache(const TFormulaCache&) = delete;
  TFormulaCache& operator=(const TFormulaCache&) = delete;

  // Texts prepared so far.
  [[nodiscard]] size_t Count() const { return prepared_.size(); }
  // Evaluations that the texts' typed programs gave.
  [[nodiscard]] size_t TypedEvaluations() const { return typedEvaluations_; }
  // Typed programs are on unless turned off; off, every evaluation rewrites
  // its text, which is what the programs are held against.
  void SetTypedPrograms(bool on) { typedOn_ = on; }
  void Clear() {
    prepared_.clear();
    lists_.clear();
    for (TRecent& recent : recent_) recent = {};
    nextRecent_ = 0;
    typedSlots_.clear();
    typedSource_ = nullptr;
    typedScratch_.clear();
    typedScratchUsed_ = 0;
  }

 private:
  friend class TFormulaEngine;
  friend class TTypedCompiler;
  friend class TTypedEvaluation;
  // Substituted texts other than the fixed ones (a formula referred to by
  // another gets the names that follow the other's temporaries), compiled;
  // bounded, beyond it texts are evaluated as text.
  static constexpr size_t kMaxLists = 1024;
  const TCompiledList* CompiledList(std::string_view text);
  struct THash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  std::unordered_map<std::string, std::unique_ptr<TPreparedFormula>, THash, std::equal_to<>>
      prepared_;
  std::unordered_map<std::string, std::unique_ptr<TCompiledList>, THash, std::equal_to<>> lists_;
  // The texts last looked up, by where the caller keeps them: a run asks
  // for the same few texts from the same places, record after record, and
  // comparing a text is quicker than hashing it.
  struct TRecent {
    const char* data = nullptr;
    TPreparedFormula* prepared = nullptr;
  };
  TRecent recent_[8];
  size_t nextRecent_ = 0;  // the entry to replace next

  // What the typed programs share: the fields they read, each read once per
  // record of the one record source they were made for, and the texts an
  // evaluation writes (kept, so the next one does not allocate them again).
  std::deque<TTypedSlot> typedSlots_;  // stable: programs point at them
  const TFieldValueSource* typedSource_ = nullptr;
  std::deque<std::string> typedScratch_;
  size_t typedScratchUsed_ = 0;
  size_t typedEvaluations_ = 0;
  bool typedOn_ = true;
};

}  // namespace orv
