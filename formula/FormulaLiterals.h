// The literal tests and value texts of the formula language: which texts are
// strings, numbers, dates, date-times, null and booleans, and how numbers are
// written. Shared by the evaluator and the function library; pure functions
// over constant regional settings (RegionalFormats), safe on any thread.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "formula/FormulaParser.h"

namespace orv {

// Starts and ends with a double quote and has fewer than two quotes among its
// characters from the second to the second-to-last; one to three characters
// that start and end with a quote also count. Not trimmed.
[[nodiscard]] bool IsStringLiteral(std::string_view text);
// Non-empty after trimming; only digits, "." and "-", at most one of each sign.
[[nodiscard]] bool IsNumberLiteral(std::string_view text);
// After trimming: "null", or 8 to 10 characters with "/" third and sixth that
// read as a short date.
[[nodiscard]] bool IsDateLiteral(std::string_view text);
// Reads as a date, optionally followed by a time.
[[nodiscard]] bool IsDateTimeLiteral(std::string_view text);
// "null" in any case, surrounding spaces ignored.
[[nodiscard]] bool IsNullText(std::string_view text);
// T, TRUE, F or FALSE in any case, surrounding spaces ignored.
[[nodiscard]] bool IsBooleanWord(std::string_view text);
// The kind of a statement literal, tested in the order string, number, date,
// date-time, null, boolean; false when the text is none of them.
[[nodiscard]] bool LiteralKind(std::string_view text, TValueKind& kind);
// The kind an operator derives of an operand that is not a temporary; false
// when it has none (the operation fails).
[[nodiscard]] bool OperandKind(std::string_view text, TValueKind& kind);

// Enclosed in double quotes (at least two characters).
[[nodiscard]] inline bool IsQuoted(std::string_view text) {
  return text.size() >= 2 && text.front() == '"' && text.back() == '"';
}
// The text without its enclosing quotes ("" gives empty), else the text.
[[nodiscard]] inline std::string_view Unquoted(std::string_view text) {
  return IsQuoted(text) ? text.substr(1, text.size() - 2) : text;
}
[[nodiscard]] std::string Quoted(std::string_view text);

// The shortest general form with up to 15 significant digits and the
// decimal separator of the regional settings: plain decimals from 1E-5 to
// below 1E15, mantissa and exponent otherwise ("1.5E-7", "1E20").
[[nodiscard]] std::string FormatNumber(double value);
void AppendNumber(std::string& out, double value);

// A number as the operators read it: TextToFloat, quicker for plain
// decimals, with the same result.
[[nodiscard]] bool ReadNumber(std::string_view text, double& value);

// A number as the exact decimal it is: digits times ten to exponent.
struct TDecimal {
  std::int64_t digits;
  int exponent;
};
// The decimal of a number's text of at most 15 digits (a plain decimal, as
// ReadNumber reads quickly, not a negative zero); false for any other text.
[[nodiscard]] bool ReadDecimal(std::string_view text, TDecimal& decimal);
// And its value (DecimalValue).
[[nodiscard]] bool ReadDecimal(std::string_view text, TDecimal& decimal, double& value);
// The double nearest a decimal of at most 15 digits and an exponent from
// -22 to 22: of a text's decimal, the value ReadNumber gives.
[[nodiscard]] inline double DecimalValue(const TDecimal& decimal) {
  // At most 15 digits are an exact integer; times or over an exact power of
  // ten it is rounded once, correctly, as the full conversion rounds. (A
  // whole number needs no division, which costs the most here.)
  static constexpr double kPowers[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const double digits = static_cast<double>(decimal.digits);
  return decimal.exponent >= 0 ? digits * kPowers[decimal.exponent]
                               : digits / kPowers[-decimal.exponent];
}
// Appends a decimal of at most 15 significant digits that writes plain
// (0, or 1e-5 <= |value| < 1e15) as AppendNumber writes the double nearest
// to it.
void AppendDecimal(std::string& out, TDecimal decimal);

// What the next operator reads of a result: ReadNumber of the text
// AppendNumber writes of a finite value, that is the value taken to 15
// significant digits; without writing the text where it can. (The text of
// a value near the largest double reads as nothing; then this is 0.)
[[nodiscard]] inline double WrittenNumber(double value);
// The rest of WrittenNumber, for a value that is not its own text: its 15
// digits read back.
[[nodiscard]] double WrittenNumberRounded(double value);
// AppendNumber writes the finite value as a plain decimal (no exponent).
[[nodiscard]] bool WritesPlain(double writtenValue);

// An integer the language accepts: an optional sign and decimal digits (or
// "$"/"0x" hexadecimal), surrounding spaces ignored.
[[nodiscard]] bool TextToInteger(std::string_view text, long long& value);

// The position of the ")" that closes the "(" at or after from, counting
// only brackets outside double-quoted strings; npos when there is none.
[[nodiscard]] size_t MatchingParen(std::string_view text, size_t from);

// (Inline: the quick forms read operators' results back with it.)
inline double WrittenNumber(double value) {
  if (value == 0) return 0;  // written "0"
  const double a = std::fabs(value);
  if (a >= 1e-5 && a < 1e15) {
    // A value whose exact decimal has at most 15 significant digits is
    // written as that decimal, which reads back as the value: a whole
    // number, or an odd m over 2^k, whose decimal m * 5^k / 10^k has the
    // digits of m * 5^k (sums of prices such as 300.5 or 100.25).
    static constexpr std::uint64_t kMaxOdd[23] = {999999999999999,
                                                  199999999999999,
                                                  39999999999999,
                                                  7999999999999,
                                                  1599999999999,
                                                  319999999999,
                                                  63999999999,
                                                  12799999999,
                                                  2559999999,
                                                  511999999,
                                                  102399999,
                                                  20479999,
                                                  4095999,
                                                  819199,
                                                  163839,
                                                  32767,
                                                  6553,
                                                  1310,
                                                  262,
                                                  52,
                                                  10,
                                                  2,
                                                  0};
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(a);
    const int binaryExponent = int(bits >> 52);
    const std::uint64_t mantissa =
        (bits & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
    const int fraction = 1075 - binaryExponent;  // a = mantissa / 2^fraction
    if (fraction <= 0) return value;
    const int zeros = std::countr_zero(mantissa);
    if (zeros >= fraction) return value;
    const int k = fraction - zeros;
    if (k < 23 && (mantissa >> zeros) <= kMaxOdd[k]) return value;
  }
  return WrittenNumberRounded(value);
}

}  // namespace orv
