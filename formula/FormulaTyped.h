// Formula texts compiled to typed operations, once per run (TFormulaCache):
// references become values of their kinds (a field read once per record
// from its cell, FieldCell), operators work on numbers, truths and strings
// (FormulaOperators.h), functions are applied to their arguments' values,
// and text is made only where the language reads one: the result, a
// function's arguments, a date's display text.
//
// Contract:
// - A program gives exactly what the rewriting of the text gives, value,
//   kind and the text of the result. It holds only formulas whose rewriting
//   it mirrors (one statement — a literal, an expression of operands,
//   operators, brackets and calls, or an if statement of such — over
//   references without subscripts); for anything else there is no program.
// - Where a value would make the rewritten text read differently (a
//   negative number that a later "-" would find inside the text, a number
//   written with an exponent, a quote inside a string, a value that names a
//   temporary), where an operation or function fails, or where a branch the
//   program does not hold is taken, the program declines: it has changed
//   nothing, and the engine evaluates the text as before, which gives the
//   value or the error with its detail.
// - Programs serve evaluations outside check mode with a record source
//   that gives cells; they live in the cache that made them and read the
//   report, the cache's field slots and the engine's function library.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formula/FormulaLiterals.h"
#include "formula/FormulaParser.h"

namespace orv {

struct TCompiledList;
struct TTypedProgram;

// A value as the rewriting holds it: its kind and its text, which is body,
// or body in double quotes; a number an operator made is kept as a number,
// taken as the next operator would read its text (WrittenNumber) when one
// reads it, and written only when its text is needed (the same text either
// way). What operators have read of the text (the
// number, a date or time value) is kept beside it.
struct TTypedValue {
  TValueKind kind = vkNone;
  bool quoted = false;
  bool written = true;  // false: number holds the value, the body is not made
  bool rounded = true;  // false: number is the operation's own, not yet as read back
  bool null = false;    // the text is "null" (any case, spaces ignored)
  bool numberKnown = false, numberOk = false;
  bool momentKnown = false, momentOk = false;
  double number = 0;
  double moment = 0;  // the date, time or date-time value of its kind
  std::string_view body;
};

struct TTypedNode {
  enum TWhat : unsigned char {
    kDecline,     // a part without a program: evaluating it declines
    kConstant,    // value (kind as an operand: operandKind)
    kHole,        // the value of hole index
    kOperation,   // operator op on the values of a and b
    kBracket,     // the value of expression a, standing as text in the expression
    kCall,        // function index on the values of args[a, a + b); name, argText
    kLiteral,     // statement: value
    kExpression,  // statement: expression a; text the statement
    kIf,          // statement: condition a (-1: the text "t"), then b, else c (-1: none)
  };
  TWhat what = kDecline;
  unsigned char op = 0;
  bool leftmost = false;        // the first operand of its expression
  bool roundFromFirst = false;  // kCall, ROUND: its number part is its first argument
  int a = -1, b = -1, c = -1;
  int index = -1;
  TTypedValue value;
  std::string_view text;     // kExpression, kIf: the statement; kIf: condition in name
  std::string_view name;     // kCall: as written; kIf: the condition
  std::string_view argText;  // kCall
};

// A field the programs of a cache read, and its value for the record last
// read.
struct TTypedSlot {
  int source = -1;  // FieldSlot of the record source
  TValueKind kind = vkNone;
  std::uint64_t serial = 0;  // of that record; 0: none read yet
  // Read of the record: its cell (false: no cell, or a text that could name
  // a temporary), whether its text is "null", and its number.
  bool ok = false;
  bool null = false;
  bool numberOk = false;
  // The number: a plain decimal's digits, read for the record, and its
  // double, made when first asked (SlotNumber); of any other text, its
  // double.
  bool decimalOk = false;
  mutable bool numberMade = false;
  bool numberAhead = false;  // made as the slot is read: some program reads it
  mutable double number = 0;
  TDecimal decimal{};
  TFieldCell cell;
  // The value the nodes read, made when they first ask in the record.
  bool valueMade = false;
  TTypedValue value;
  std::string text;  // a date's or time's display text
};

// One step of a program's quick form: the common formulas of numbers,
// truths and string comparisons as steps over stacks of numbers, truths and
// strings, the nodes' own checks made on the way; a step that meets what
// it does not hold (a null, another kind) leaves the evaluation to the
// nodes.
struct TQuickStep {
  enum TCode : unsigned char {
    kNumber,           // push number
    kNumberHole,       // push the number of hole index
    kNumberSlot,       // push the number of field slot
    kNumberParameter,  // push the number of parameter index, a numeric one
    kString,           // push text (a string's inside)
    kStringHole,       // push the inside of hole index, a string in quotes
    kStringSlot,       // push the inside of field slot, a character column's text
    kTruth,            // push truth
    kArithmetic,       // "*", "/", "+", "-": two numbers to one
    kBracket,          // the number on top stood in brackets
    kCompare,          // "<" ... "<>" on two numbers
    kEqualTexts,       // "=", "<>" on two strings
    kLogic,            // "and", "xor", "or" on two truths
    // The common pairs in one step: field slot with number (or slot
    // second), and with text.
    kCompareSlotNumber,
    kArithmeticSlotNumber,
    kArithmeticSlots,
    kEqualSlotText,
    // A constant as the second operand: the number on top with number.
    kArithmeticNumber,
    kCompareNumber,
  };
  TCode code = kNumber;
  unsigned char op = 0;
  bool leftmost = false;
  bool truth = false;
  int index = -1;          // a hole
  bool decimalOk = false;  // number is the decimal's value (a constant's)
  TDecimal decimal{};
  // An arithmetic step's result is wanted as a decimal: the step that takes
  // it is "+", "-" or "*" and wants its own so, or there is none.
  bool decimalOut = true;
  // The field slots of slot steps (kArithmeticSlots: and its second).
  const TTypedSlot* slot = nullptr;
  const TTypedSlot* second = nullptr;
  double number = 0;
  std::string_view text;
};

struct TTypedHole {
  enum TWhat : unsigned char {
    kField,
    kParameter,
    kFormula,
    kAggregate,
    kCurrentDate,
    kCurrentTime
  };
  TWhat what = kField;
  int index = -1;  // kField: the cache's field slot; kParameter: the report's parameter
  TTypedProgram* formula = nullptr;  // kFormula
  TAggregateSource source;           // kAggregate
  int aggregateType = 0;
};

struct TTypedProgram {
  TTypedProgram() = default;
  TTypedProgram(const TTypedProgram&) = delete;
  TTypedProgram& operator=(const TTypedProgram&) = delete;
  ~TTypedProgram();

  std::string source;                   // the prepared text
  std::string text;                     // the text with each hole's temporary, "Var" + its number
  std::unique_ptr<TCompiledList> list;  // its compiled form, which the nodes' texts view
  std::vector<TTypedHole> holes;
  std::vector<TTypedNode> nodes;
  std::vector<int> args;  // the argument nodes of the calls
  int root = -1;
  // The quick form of the statement, when it has one: steps giving a
  // number or a truth, or the condition of an if statement whose parts are
  // literals (their results made here).
  std::vector<TQuickStep> quick;
  // What it reads first: the field slots of its steps (its own and those of
  // formulas whose quick forms it holds, whose texts must be as they were),
  // and its other holes.
  std::vector<TTypedSlot*> quickSlots;
  std::vector<int> quickHoles;  // holes the steps read through their values
  std::vector<std::pair<int, const TTypedProgram*>> quickFormulas;  // formula, program
  enum TQuickResult : unsigned char { kNoQuick, kQuickNumber, kQuickTruth, kQuickChoice };
  TQuickResult quickResult = kNoQuick;
  // Some step makes a decimal (TQuickStep::decimalOut); without, the quick
  // form keeps none.
  bool quickDecimals = false;
  std::string quickThen, quickElse;  // kQuickChoice: Evaluate's results
  TValueKind quickThenKind = vkNone, quickElseKind = vkNone;
  long steps = 0;  // the rewriting steps it stands for, at most
  int depth = 0;   // the nesting it holds
  // The values of the holes and nodes while the program is evaluated; a
  // field's hole stands for its slot's value.
  std::vector<TTypedValue> holeValues;
  std::vector<TTypedValue*> holeRefs;
  std::vector<TTypedSlot*> slots;  // a field's hole: its slot
  std::vector<TTypedValue> nodeValues;
};

}  // namespace orv
