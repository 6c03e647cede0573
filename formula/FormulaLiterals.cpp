#include "formula/FormulaLiterals.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/FastStringFuncs.h"
#include "base/RegionalFormats.h"
#include "db/DBAccess.h"
#include "db/ReportDictionary.h"
#include "formula/FormulaScan.h"

namespace orv {

bool IsStringLiteral(std::string_view text) {
  if (text.empty() || text.front() != '"' || text.back() != '"') return false;
  // So short a text has at most one inner quote, which is accepted anyway. A single quote
  // character passes too, so callers that take off two quotes must check the length.
  if (text.size() <= 3) return true;
  int quotes = 0;
  // Two inner quotes mean more than one literal: "a"+"b" starts and ends with a quote but is an
  // expression.
  for (size_t i = 1; i + 1 < text.size(); ++i)
    if (text[i] == '"' && ++quotes >= 2) return false;
  return true;
}

// Looks only at the characters and converts nothing. Blanks around the number are ignored; an
// exponent, as in 1E5, is refused.
bool IsNumberLiteral(std::string_view text) {
  text = formulascan::Trimmed(text);
  if (text.empty()) return false;
  int points = 0, minus = 0;
  for (char c : text) {
    if (c == '.') {
      if (++points > 1) return false;
    } else if (c == '-') {
      if (++minus > 1) return false;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

bool IsDateLiteral(std::string_view text) {
  text = formulascan::Trimmed(text);
  if (text == "null") return true;
  // The length must be tested first, because the separators are read at fixed places. StrToDate
  // then decides whether the day exists.
  if (text.size() < 8 || text.size() > 10 || text[2] != '/' || text[5] != '/') return false;
  TDateTime value = 0;
  return StrToDate(text, value);
}

bool IsDateTimeLiteral(std::string_view text) {
  TDateTime value = 0;
  return StrToDateTime(text, value);
}

// Accepts any letter case and blanks around the word, but no quotes.
bool IsNullText(std::string_view text) { return SameText(formulascan::Trimmed(text), "null"); }

bool IsBooleanWord(std::string_view text) {
  text = formulascan::Trimmed(text);
  return SameText(text, "T") || SameText(text, "TRUE") || SameText(text, "F") ||
         SameText(text, "FALSE");
}

// Where tests overlap, the earlier one decides: null in lower case passes IsDateLiteral and
// becomes vkDate before IsNullText is asked. When nothing matches, kind is left as it was.
bool LiteralKind(std::string_view text, TValueKind& kind) {
  if (IsStringLiteral(text))
    kind = vkString;
  else if (IsNumberLiteral(text))
    kind = vkNumeric;
  else if (IsDateLiteral(text))
    kind = vkDate;
  else if (IsDateTimeLiteral(text))
    kind = vkDateTime;
  else if (IsNullText(text))
    kind = vkNone;
  else if (IsBooleanWord(text))
    kind = vkBoolean;
  else
    return false;
  return true;
}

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

std::string Quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out.append(text);
  out += '"';
  return out;
}

void CellFormulaText(const TFieldCell& cell, std::string& text) {
  if (cell.null) {
    text = "null";
  } else if (cell.columnType == ftString) {
    text.clear();
    text.reserve(cell.text.size() + 2);
    text += '"';
    text += cell.text;
    text += '"';
  } else {
    DisplayTextOf(cell.columnType, cell.text, text);
  }
}

namespace {

// ReadDecimal, and with kValue the decimal's value too, made from the
// digits as they are read.
template <bool kValue>
[[gnu::always_inline]] inline bool ParseDecimal(std::string_view text, TDecimal& decimal,
                                                double& value) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) i = 1;
  std::int64_t mantissa = 0;
  int digits = 0, decimals = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (++digits > 15) return false;
      mantissa = mantissa * 10 + (c - '0');
      if (point) ++decimals;
    } else if (c == kDecimalSeparator && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // A negative zero reads as -0, which no decimal is.
  if (digits == 0 || (negative && mantissa == 0)) return false;
  decimal.digits = negative ? -mantissa : mantissa;
  decimal.exponent = -decimals;
  if constexpr (kValue) value = DecimalValue({negative ? -mantissa : mantissa, -decimals});
  return true;
}

}  // namespace

bool ReadDecimal(std::string_view text, TDecimal& decimal) {
  double unused;
  return ParseDecimal<false>(text, decimal, unused);
}

bool ReadDecimal(std::string_view text, TDecimal& decimal, double& value) {
  return ParseDecimal<true>(text, decimal, value);
}

bool ReadNumber(std::string_view text, double& value) {
  // Anything but a plain decimal of at most 15 digits takes the full
  // conversion.
  TDecimal decimal;
  return ParseDecimal<true>(text, decimal, value) || TextToFloat(text, value);
}

namespace {

// The end of AppendDecimal and of AppendNumber's quick case: count digits
// of which the first stands at the power of ten exponent, written plain.
[[gnu::always_inline]] inline void WriteDigits(std::string& out, bool negative, const char* buf,
                                               size_t count, int exponent) {
  if (negative) out += '-';
  if (exponent >= 0) {
    const size_t whole = size_t(exponent) + 1;
    out.append(buf, whole < count ? whole : count);
    if (whole > count) out.append(whole - count, '0');
    if (count > whole) {
      out += kDecimalSeparator;
      out.append(buf + whole, count - whole);
    }
  } else {
    out += '0';
    out += kDecimalSeparator;
    out.append(size_t(-exponent - 1), '0');
    out.append(buf, count);
  }
}

}  // namespace

void AppendDecimal(std::string& out, TDecimal decimal) {
  if (decimal.digits == 0) {
    out += '0';
    return;
  }
  const bool negative = decimal.digits < 0;
  auto digits = static_cast<std::uint64_t>(negative ? -decimal.digits : decimal.digits);
  int exponent = decimal.exponent;
  // Its trailing zeros go first, so fewer digits are written.
  while (digits % 10 == 0) {
    digits /= 10;
    ++exponent;
  }
  char buf[24];
  const size_t count = size_t(std::to_chars(buf, buf + sizeof buf, digits).ptr - buf);
  WriteDigits(out, negative, buf, count, exponent + int(count) - 1);
}

namespace {

constexpr double kPowers[20] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};

// The 15 significant digits of a (1e-5 <= a < 1e15) as an integer (held
// exactly in a double), and the power of ten k they are a times: a times an
// exact power of ten, rounded once to at most 1/16 below 2^50, so its
// nearest integer is the correctly rounded decimal's unless it lies that
// close to a half (or the product to the bounds of 15 digits). False then,
// and outside the range.
bool FifteenDigits(double a, double& digits, int& k) {
  if (!(a >= 1e-5 && a < 1e15)) return false;
  // 14 - floor(log10 a), or one more, from the binary exponent.
  const int exponent = int(std::bit_cast<std::uint64_t>(a) >> 52) - 1023;
  k = std::clamp(14 - ((exponent * 1233) >> 12), 0, 19);
  double p = a * kPowers[k];
  if (p >= 1e15 && k > 0) p = a * kPowers[--k];
  if (!(p > 1e14 + 1 && p < 1e15 - 1)) return false;
  // The nearest integer: adding 1.5 * 2^52 leaves no binary places below
  // the point, so the sum is rounded there (exactly, below 2^51).
  constexpr double kRoundToWhole = 6755399441055744.0;
  const double whole = (p + kRoundToWhole) - kRoundToWhole;
  const double off = p - whole;  // exact, within a half
  if (off >= 0.4375 || off <= -0.4375) return false;
  digits = whole;
  return true;
}

}  // namespace

void AppendNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += FloatToStr(value);
    return;
  }
  if (value == 0) {
    out += '0';
    return;
  }
  // The digits are those of the value taken to 15 significant digits (see
  // below), without its trailing zeros; where they are had as an integer
  // the plain decimal is written from it.
  double fifteenDigits = 0;
  int power = 0;
  if (FifteenDigits(std::fabs(value), fifteenDigits, power)) {
    auto fifteen = static_cast<std::uint64_t>(fifteenDigits);
    // Its trailing zeros (at most 14) go first, so fewer digits are written.
    for (const std::uint64_t power10 : {100000000, 10000, 100, 10})
      if (fifteen % power10 == 0) fifteen /= power10;
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, fifteen).ptr;
    WriteDigits(out, value < 0, buf, size_t(end - buf), 14 - power);
    return;
  }
  // 15 significant digits: one before the point and 14 after, then the
  // exponent; the rest of the binary value is noise. For a normal number the
  // shortest form that reads back as the value is that rounding whenever it
  // has 15 digits or fewer (it lies within half a unit of the value's last
  // binary place, far closer than half a unit of the 15th digit), and it is
  // quicker to make. Subnormal numbers have too few binary places for that.
  char buf[40];
  const bool normal = std::fabs(value) >= std::numeric_limits<double>::min();
  auto res = normal
                 ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific)
                 : std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  std::string_view s(buf, size_t(res.ptr - buf));
  int shortest = 0;
  for (size_t k = 0; k < s.size() && s[k] != 'e'; ++k) shortest += s[k] >= '0' && s[k] <= '9';
  if (shortest > 15) {
    res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    s = std::string_view(buf, size_t(res.ptr - buf));
  }
  size_t i = 0;
  const bool negative = s[0] == '-';
  if (negative) ++i;
  char digits[16];
  int count = 0;
  for (; i < s.size() && s[i] != 'e'; ++i)
    if (s[i] >= '0' && s[i] <= '9') digits[count++] = s[i];
  int exponent = 0;
  {
    size_t k = i + 1;
    const bool expNegative = k < s.size() && s[k] == '-';
    if (k < s.size() && (s[k] == '-' || s[k] == '+')) ++k;
    for (; k < s.size(); ++k) exponent = exponent * 10 + (s[k] - '0');
    if (expNegative) exponent = -exponent;
  }
  while (count > 1 && digits[count - 1] == '0') --count;
  if (negative) out += '-';
  if (exponent >= -5 && exponent < 15) {
    if (exponent >= 0) {
      for (int k = 0; k <= exponent; ++k) out += k < count ? digits[k] : '0';
      if (count > exponent + 1) {
        out += kDecimalSeparator;
        out.append(digits + exponent + 1, size_t(count - exponent - 1));
      }
    } else {
      out += '0';
      out += kDecimalSeparator;
      out.append(size_t(-exponent - 1), '0');
      out.append(digits, size_t(count));
    }
    return;
  }
  out += digits[0];
  if (count > 1) {
    out += kDecimalSeparator;
    out.append(digits + 1, size_t(count - 1));
  }
  out += 'E';
  if (exponent < 0) out += '-';
  char expBuf[8];
  const auto e = std::to_chars(expBuf, expBuf + sizeof expBuf, exponent < 0 ? -exponent : exponent);
  out.append(expBuf, e.ptr);
}

double WrittenNumberRounded(double value) {
  const double a = std::fabs(value);
  double digits = 0;
  int k = 0;
  if (FifteenDigits(a, digits, k)) {
    // The decimal read back: that integer divided by the exact power,
    // rounded once, as the reading does.
    const double read = digits / kPowers[k];
    return value < 0 ? -read : read;
  }
  double read = 0;
  (void)ReadNumber(FormatNumber(value), read);
  return read;
}

bool WritesPlain(double writtenValue) {
  const double a = std::fabs(writtenValue);
  return a == 0 || (a >= 1e-5 && a < 1e15);
}

std::string FormatNumber(double value) {
  std::string out;
  AppendNumber(out, value);
  return out;
}

// On failure value stays untouched.
bool TextToInteger(std::string_view text, long long& value) {
  const std::optional<long long> v = StrToInt64(Trim(text));
  if (!v) return false;
  value = *v;
  return true;
}

// The words are tried before the number; any number other than 0 is true.
bool TextToBool(std::string_view text, bool& value) {
  text = formulascan::Trimmed(text);
  for (std::string_view word : kTrueBoolWords)
    if (SameText(text, word)) return value = true, true;
  for (std::string_view word : kFalseBoolWords)
    if (SameText(text, word)) return value = false, true;
  double number = 0;
  if (!TextToFloat(text, number)) return false;
  value = number != 0;
  return true;
}

// Expects from at the opening parenthesis or before it. Parentheses inside quotes do not count: in
// (a(")")b) the result is 8, the last character. Without a match it is npos.
size_t MatchingParen(std::string_view text, size_t from) {
  int depth = 0;
  bool quoted = false;
  for (size_t k = from; k < text.size(); ++k) {
    const char d = text[k];
    if (d == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (d == '(') {
        ++depth;
      } else if (d == ')' && --depth == 0) {
        return k;
      }
    }
  }
  return std::string_view::npos;
}

}  // namespace orv
