// The operators of the formula language on two operands whose kinds are
// known: one definition for the two forms the engine evaluates in, operands
// as texts (the rewriting, FormulaParser.cpp) and operands as typed values
// (compiled formulas, FormulaTyped.cpp). An operand type gives what the
// operators read of a value:
//
//   bool Null()             "null" (any case, spaces around it ignored)
//   std::string_view Text() the value's text
//   std::string_view Content() the text, a string without its quotes
//   bool Empty()            Content() is empty
//   bool Number(double&)    ReadNumber(Content())
//   bool Integer(long long&) TextToInteger(Content())
//   bool Date(double&), DateTime(double&), Time(double&)
//                           StrToDate / StrToDateTime / StrToTime (Content())
//   bool Truth(bool&)       TextToBool(Content())
//
// The result says what the operation gives; a failure names its detail by
// the texts it is made of, so a caller that does not report it never builds
// it.
#pragma once

#include <string>
#include <string_view>

#include "formula/FormulaParser.h"
#include "formula/FormulaScan.h"

namespace orv::formulaops {

// The operators by their place in formulascan::kOperators.
enum : int {
  opTimes,
  opDivide,
  opModulo,
  opPlus,
  opMinus,
  opLessEqual,
  opLess,
  opGreater,
  opGreaterEqual,
  opEqual,
  opNotEqual,
  opAnd,
  opXor,
  opOr,
  opUnknown
};

[[nodiscard]] inline int OperatorIndex(std::string_view op) {
  if (op.size() == 1) {
    switch (op[0]) {
      case '*':
        return opTimes;
      case '/':
        return opDivide;
      case '%':
        return opModulo;
      case '+':
        return opPlus;
      case '-':
        return opMinus;
      case '<':
        return opLess;
      case '>':
        return opGreater;
      case '=':
        return opEqual;
      default:
        return opUnknown;
    }
  }
  for (int i = opLessEqual; i < formulascan::kOperatorCount; ++i)
    if (formulascan::kOperators[i] == op) return i;
  return opUnknown;
}

struct TOperation {
  enum TWhat : unsigned char {
    kNull,     // "null", kind none
    kNumber,   // number, kind numeric
    kTruth,    // truth, kind boolean
    kConcat,   // the two contents joined, in quotes, kind string
    kFailure,  // code and detail
  };
  // How the detail of a failure is made.
  enum TDetail : unsigned char {
    kNoDetail,
    kTexts,     // left text + " " + operator + " " + right text
    kContents,  // left content + separator + right content
    kAdd,       // "Add()"
    kOperator,  // the operator
  };
  TWhat what = kNull;
  TDetail detail = kNoDetail;
  bool truth = false;
  int code = 0;
  double number = 0;
  std::string_view separator;  // kContents
};

// The detail of a failed operation.
template <class Operand>
std::string FailureDetail(const TOperation& result, std::string_view op, Operand& left,
                          Operand& right) {
  std::string detail;
  switch (result.detail) {
    case TOperation::kTexts:
      detail.append(left.Text()).append(" ").append(op).append(" ").append(right.Text());
      break;
    case TOperation::kContents:
      detail.append(left.Content()).append(result.separator).append(right.Content());
      break;
    case TOperation::kAdd:
      detail = "Add()";
      break;
    case TOperation::kOperator:
      detail = op;
      break;
    case TOperation::kNoDetail:
      break;
  }
  return detail;
}

// The arithmetic of "*", "/", "+", "-" on two numbers.
[[nodiscard]] inline double Arithmetic(int op, double a, double b) {
  switch (op) {
    case opTimes:
      return a * b;
    case opDivide:
      return a == 0 || b == 0 ? 0 : a / b;
    case opPlus:
      return a + b;
    default:  // opMinus
      return a - b;
  }
}
[[nodiscard]] inline bool IsArithmetic(int op) {
  return op == opTimes || op == opDivide || op == opPlus || op == opMinus;
}

// "<", "<=", ">", ">=" on two values of an order.
[[nodiscard]] inline bool Compare(int op, double a, double b) {
  switch (op) {
    case opLess:
      return a < b;
    case opLessEqual:
      return a <= b;
    case opGreater:
      return a > b;
    default:  // opGreaterEqual
      return a >= b;
  }
}
[[nodiscard]] inline bool IsComparison(int op) {
  return op == opLess || op == opLessEqual || op == opGreater || op == opGreaterEqual;
}

// "and", "xor", "or" on two truths (an empty operand is false, and makes
// "and" false before its other operand is read).
[[nodiscard]] inline bool Logic(int op, bool x, bool y) {
  return op == opAnd ? x && y : op == opOr ? x || y : x != y;
}
[[nodiscard]] inline bool IsLogic(int op) { return op == opAnd || op == opXor || op == opOr; }

// The operator op (an index of kOperators, or opUnknown) on operands of the
// kinds lk and rk.
template <class Operand>
TOperation Operate(int op, Operand& l, TValueKind lk, Operand& r, TValueKind rk) {
  TOperation out;
  const auto fail = [&](int code, TOperation::TDetail detail, std::string_view separator = {}) {
    out.what = TOperation::kFailure;
    out.code = code;
    out.detail = detail;
    out.separator = separator;
    return out;
  };
  const auto number = [&](double value) {
    out.what = TOperation::kNumber;
    out.number = value;
    return out;
  };
  const auto boolean = [&](bool value) {
    out.what = TOperation::kTruth;
    out.truth = value;
    return out;
  };
  if (l.Null() || r.Null()) return out;  // kNull
  if (lk != rk) return fail(feMismatchedParameters, TOperation::kTexts);
  const TValueKind k = lk;
  // The operator between single spaces, for the details of failures.
  static constexpr std::string_view kSpaced[] = {" * ",  " / ",   " % ",   " + ",  " - ",
                                                 " <= ", " < ",   " > ",   " >= ", " = ",
                                                 " <> ", " AND ", " XOR ", " OR "};
  const std::string_view spaced = op < opUnknown ? kSpaced[op] : std::string_view();
  double a = 0, b = 0;
  const auto numbers = [&] { return l.Number(a) && r.Number(b); };
  switch (op) {
    case opTimes:
    case opDivide:
    case opMinus:
      if (k != vkNumeric) return fail(feMismatchedParameters, TOperation::kContents, spaced);
      if (!numbers()) return fail(feInternalException, TOperation::kContents, spaced);
      return number(Arithmetic(op, a, b));
    case opModulo: {
      if (k != vkNumeric) return fail(feMismatchedParameters, TOperation::kContents, spaced);
      long long x = 0, y = 0;
      if (!l.Integer(x) || !r.Integer(y) || y == 0) return fail(feInternalException, {});
      return number(double(y == -1 ? 0 : x % y));
    }
    case opPlus:
      if (k == vkString) {
        out.what = TOperation::kConcat;
        return out;
      }
      if (k != vkNumeric) return fail(feMismatchedParameters, TOperation::kContents, spaced);
      if (!numbers()) return fail(feInternalException, TOperation::kAdd);
      return number(Arithmetic(op, a, b));
    case opLess:
    case opLessEqual:
    case opGreater:
    case opGreaterEqual: {
      bool converted = false;
      switch (k) {
        case vkNumeric:
          converted = numbers();
          break;
        case vkDate:
          converted = l.Date(a) && r.Date(b);
          break;
        case vkDateTime:
          converted = l.DateTime(a) && r.DateTime(b);
          break;
        case vkTime:
          converted = l.Time(a) && r.Time(b);
          break;
        default:
          return fail(feMismatchedParameters, TOperation::kContents, spaced);
      }
      if (!converted) return fail(feInternalException, TOperation::kContents, spaced);
      return boolean(Compare(op, a, b));
    }
    case opEqual:
    case opNotEqual: {
      const bool equalOp = op == opEqual;
      if (k == vkNone) return fail(feMismatchedParameters, TOperation::kContents, spaced);
      const bool lEmpty = l.Empty(), rEmpty = r.Empty();
      if (lEmpty || rEmpty) return boolean((lEmpty && rEmpty) == equalOp);
      bool equal = false;
      switch (k) {
        case vkNumeric:
          if (!numbers()) return fail(feInternalException, TOperation::kContents, spaced);
          equal = a == b;
          break;
        case vkDate:
          if (!l.Date(a) || !r.Date(b))
            return fail(feInternalException, TOperation::kContents, spaced);
          equal = a == b;
          break;
        case vkDateTime:
          if (!l.DateTime(a) || !r.DateTime(b))
            return fail(feInternalException, TOperation::kContents, spaced);
          equal = a == b;
          break;
        case vkBoolean: {
          bool x = false, y = false;
          if (!l.Truth(x) || !r.Truth(y))
            return fail(feBoolConversion, TOperation::kContents, spaced);
          equal = x == y;
          break;
        }
        default:  // strings and times: exact text
          equal = l.Content() == r.Content();
          break;
      }
      return boolean(equal == equalOp);
    }
    case opAnd:
    case opXor:
    case opOr: {
      if (k != vkBoolean) return fail(feMismatchedParameters, TOperation::kContents, spaced);
      bool x = false, y = false;
      if (op == opAnd) {
        if (l.Empty() || r.Empty()) return boolean(false);
        if (!l.Truth(x) || !r.Truth(y))
          return fail(feBoolConversion, TOperation::kContents, spaced);
        return boolean(Logic(op, x, y));
      }
      if ((!l.Empty() && !l.Truth(x)) || (!r.Empty() && !r.Truth(y)))
        return fail(feBoolConversion, TOperation::kContents, spaced);
      return boolean(Logic(op, x, y));
    }
    default:
      return fail(feUnknownOperator, TOperation::kOperator);
  }
}

}  // namespace orv::formulaops
