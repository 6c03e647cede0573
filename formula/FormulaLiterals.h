// The literal tests and value texts of the formula language: which texts are
// strings, numbers, dates, date-times, null and booleans, and how numbers are
// written. Shared by the evaluator and the function library; pure functions
// over constant regional settings (SystemVars), safe on any thread.
#pragma once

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

// What the next operator reads of a result: ReadNumber of the text
// AppendNumber writes of a finite value, that is the value taken to 15
// significant digits; without writing the text where it can. (The text of
// a value near the largest double reads as nothing; then this is 0.)
[[nodiscard]] double WrittenNumber(double value);
// AppendNumber writes the finite value as a plain decimal (no exponent).
[[nodiscard]] bool WritesPlain(double writtenValue);

// An integer the language accepts: an optional sign and decimal digits (or
// "$"/"0x" hexadecimal), surrounding spaces ignored.
[[nodiscard]] bool TextToInteger(std::string_view text, long long& value);

// The position of the ")" that closes the "(" at or after from, counting
// only brackets outside double-quoted strings; npos when there is none.
[[nodiscard]] size_t MatchingParen(std::string_view text, size_t from);

}  // namespace orv
