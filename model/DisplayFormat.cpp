/*
 * Turns a raw value into display text under a TDisplayFormat, gives the matching spreadsheet
 * number and date codes, and writes or reads the format itself as name=value text. A number passes
 * through PlainDecimal to a plain digit string, through SplitDecimal to a TDecimal, is scaled and
 * rounded there, and then gets separators, symbol and sign. It stays decimal digits throughout, so
 * a value that arrives as a plain decimal never goes through a double. A value that reads neither
 * as a date nor as a number comes out as its own text, with only the letter case applied. Nothing
 * is kept between calls.
 */
#include "model/DisplayFormat.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include "base/FastStringFuncs.h"
#include "base/RegionalFormats.h"
#include "base/UnicodeCase.h"
#include "base/WebFuncs.h"
#include "model/ReportFileFormat.h"

namespace orv {

// Zero decimals count as a number part, a negative count does not. currencyAfter is left out
// because it only places a symbol and has no effect without one.
bool TDisplayFormat::HasNumberPart() const {
  return decimals >= 0 || thousands || !currency.empty() || percent || negativeBrackets ||
         negativeRed;
}

bool TDisplayFormat::IsSet() const {
  return HasNumberPart() || !dateTime.empty() || textCase != kCaseAsIs;
}

namespace {

// True for an empty string too, so callers that need at least one digit check for that themselves.
bool AllDigits(std::string_view s) {
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Digits of a plain decimal split at the point, the sign apart.
struct TDecimal {
  bool negative = false;
  std::string whole;     // at least one digit
  std::string fraction;  // may be empty

  bool IsZero() const {
    return whole.find_first_not_of('0') == std::string::npos &&
           fraction.find_first_not_of('0') == std::string::npos;
  }
  // Moves the point two places by shifting digits from fraction to whole, with zeros once the
  // fraction runs out: 0.125 becomes whole "012", fraction "5", and 5 becomes "500".
  void Times100() {
    for (int i = 0; i < 2; ++i) {
      whole += fraction.empty() ? '0' : fraction.front();
      if (!fraction.empty()) fraction.erase(0, 1);
    }
    // Drops the leading zeros the shift exposes ("012" to "12") but keeps one "0", since whole
    // must have at least one digit.
    const size_t first = whole.find_first_not_of('0');
    whole = first == std::string::npos ? "0" : whole.substr(first);
  }
  // Half away from zero, on the digits themselves: no binary rounding.
  void Round(int decimals) {
    // The count must not be negative: the cast would turn it into a huge length.
    // FormatDisplayValue calls this only for zero or more.
    const size_t keep = static_cast<size_t>(decimals);
    if (fraction.size() <= keep) {
      fraction.append(keep - fraction.size(), '0');
      return;
    }
    // The first dropped digit alone decides the direction, and it must be read before the resize
    // removes it.
    const bool up = fraction[keep] >= '5';
    fraction.resize(keep);
    if (!up) return;
    // Whole and fraction are joined so that a carry can run across the point. 9.995 to two
    // decimals: "9" and "99" give "999", which becomes "000", then "1000", and splits into "10"
    // and "00".
    std::string digits = whole + fraction;
    size_t i = digits.size();
    while (i > 0) {
      --i;
      if (digits[i] == '9') {
        digits[i] = '0';
        continue;
      }
      ++digits[i];
      break;
    }
    // A first digit that was incremented is at least '1', so a '0' here at i == 0 means every
    // digit was a nine and the carry needs a new place in front.
    if (digits.empty() || (i == 0 && digits[0] == '0')) digits.insert(digits.begin(), '1');
    whole = digits.substr(0, digits.size() - keep);
    fraction = digits.substr(digits.size() - keep);
  }
};

// Expects a fresh d, as negative is only ever set, not cleared. A second point ends up in the
// fraction and fails the digit check.
bool SplitDecimal(std::string_view plain, TDecimal& d) {
  if (!plain.empty() && plain.front() == '-') {
    d.negative = true;
    plain.remove_prefix(1);
  }
  const size_t point = plain.find('.');
  d.whole = std::string(plain.substr(0, point));
  d.fraction =
      point == std::string_view::npos ? std::string() : std::string(plain.substr(point + 1));
  // Pushed, not assigned: GCC 12 sees an overlap in assigning "0" and warns.
  if (d.whole.empty()) d.whole.push_back('0');
  return AllDigits(d.whole) && AllDigits(d.fraction);
}

// A separator goes before a digit when the count of digits from it to the end is a multiple of
// three: for 1234567 that is before the 2 and before the 5. Takes digits only, without a sign.
std::string Grouped(std::string_view whole) {
  std::string out;
  const size_t n = whole.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += kThousandSeparator;
    out += whole[i];
  }
  return out;
}

// Date-time values as the regional form shows them, or as the server sends
// them (yyyy-mm-dd hh:nn:ss), or a time alone.
bool ReadDateTime(std::string_view text, TDateTime& value) {
  text = Trim(text);
  if (StrToDateTime(text, value) || StrToTime(text, value)) return true;
  // The regional readings come first; only then is the year-first form tried. The size check comes
  // before the indexing, as positions 4 and 7 must exist.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return false;
  const auto year = StrToInt(text.substr(0, 4));
  const auto month = StrToInt(text.substr(5, 2));
  const auto day = StrToInt(text.substr(8, 2));
  if (!year || !month || !day || !EncodeDate(*year, *month, *day, value)) return false;
  // Ten characters are a date alone. Anything longer must have a space or "T" at position 10 and a
  // readable time after it, or the whole text is refused.
  if (text.size() == 10) return true;
  TDateTime time = 0;
  if (text[10] != ' ' && text[10] != 'T') return false;
  if (!StrToTime(text.substr(11), time)) return false;
  value = CombineDateTime(value, time);
  return true;
}

// Letter case by Unicode's rules: the text may be of any script.
std::string WithCase(std::string text, int textCase) {
  if (textCase == TDisplayFormat::kCaseUpper) return UnicodeUpperCase(text);
  if (textCase == TDisplayFormat::kCaseLower) return UnicodeLowerCase(text);
  return text;
}

}  // namespace

// Plain digits are copied as written, so long numbers lose no digits and trailing zeros survive;
// "+.5" gives "0.5" and "5." gives "5". Other text goes through a double if TextToFloat accepts
// it. On false, the value is no number.
bool PlainDecimal(std::string_view value, std::string& plain) {
  value = Trim(value);
  std::string_view digits = value;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  const size_t point = digits.find('.');
  const std::string_view whole = digits.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
  // A lone sign or a lone point has no digits and must not pass as a number. This test also makes
  // value.front() below valid.
  if (!digits.empty() && AllDigits(whole) && AllDigits(fraction) &&
      whole.size() + fraction.size() > 0) {
    plain.clear();
    if (value.front() == '-') plain += '-';
    plain += whole.empty() ? std::string_view("0") : whole;
    if (!fraction.empty()) {
      plain += '.';
      plain += fraction;
    }
    return true;
  }
  double number = 0;
  if (!TextToFloat(value, number)) return false;
  // Fixed notation writes no exponent, so very large or very small doubles need over 300
  // characters; the buffer has room for them.
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed);
  if (result.ec != std::errc()) return false;
  plain.assign(buffer, result.ptr);
  return true;
}

// A date pattern is tried first, and a value that is no date falls through to the number rules.
// defaultDecimals applies only where the format sets no decimals of its own; negative means none.
// The negative flag, when asked for, is cleared at once, so it is also false for dates and plain
// text.
std::string FormatDisplayValue(const TDisplayFormat& format, std::string_view value,
                               int defaultDecimals, bool* negative) {
  if (negative) *negative = false;
  if (!format.dateTime.empty()) {
    TDateTime when = 0;
    if (ReadDateTime(value, when))
      return WithCase(FormatDateTime(format.dateTime, when), format.textCase);
  }
  const int decimals = format.decimals >= 0 ? format.decimals : defaultDecimals;
  std::string plain;
  TDecimal d;
  if ((!format.HasNumberPart() && decimals < 0) || !PlainDecimal(value, plain) ||
      !SplitDecimal(plain, d))
    return WithCase(std::string(value), format.textCase);

  // Scaling must come before rounding: 0.1256 at one decimal gives 12.6%, while rounding first
  // would give 10.0%.
  if (format.percent) d.Times100();
  if (decimals >= 0) d.Round(std::min(decimals, TDisplayFormat::kMaxDecimals));
  // "-0.00" after rounding is no negative number.
  const bool below = d.negative && !d.IsZero();
  if (negative) *negative = below;

  std::string number = format.thousands ? Grouped(d.whole) : d.whole;
  if (!d.fraction.empty()) {
    number += kDecimalSeparator;
    number += d.fraction;
  }
  if (format.percent) number += '%';
  if (!format.currency.empty())
    number = format.currencyAfter ? number + " " + format.currency : format.currency + number;
  // The sign goes on last, so it stands outside the symbol and the percent sign: "-$5.00" or
  // "($5.00)". Red changes no text here; the caller learns of it through the negative flag.
  if (below) number = format.negativeBrackets ? "(" + number + ")" : "-" + number;
  return number;
}

// An empty result means there is no number format to apply. Two decimals with thousands and
// brackets give "#,##0.00;(#,##0.00)".
std::string SpreadsheetNumberFormat(const TDisplayFormat& format, int columnDecimals) {
  const int decimals = format.decimals >= 0 ? format.decimals : columnDecimals;
  if (!format.HasNumberPart() && decimals < 0) return {};
  std::string code = format.thousands ? "#,##0" : "0";
  // Appended piece by piece: GCC 12 warns of an overlap in "." + a joined copy.
  if (decimals > 0) {
    code += '.';
    code.append(static_cast<size_t>(std::min(decimals, TDisplayFormat::kMaxDecimals)), '0');
  }
  // The spreadsheet itself multiplies by 100 for "%", so the value is not scaled for it here.
  if (format.percent) code += '%';
  if (!format.currency.empty()) {
    // The symbol as a quoted literal, so no character of it counts as code.
    std::string symbol = "\"";
    // A double quote inside the symbol would end the literal early, so it is dropped.
    for (char c : format.currency)
      if (c != '"') symbol += c;
    symbol += '"';
    code = format.currencyAfter ? code + " " + symbol : symbol + code;
  }
  if (!format.negativeBrackets && !format.negativeRed) return code;
  // A second section replaces the spreadsheet's automatic minus, so it must carry its own sign or
  // brackets, even when only the colour differs.
  const std::string negative = format.negativeBrackets ? "(" + code + ")" : "-" + code;
  return code + ";" + (format.negativeRed ? "[Red]" : "") + negative;
}

// Works through the pattern in runs of one letter, ignoring case, and translates each run. An
// empty result means that some part has no counterpart here, so no partial code is returned.
// "dd.mm.yyyy hh:nn" gives "dd.mm.yyyy hh:mm".
std::string SpreadsheetDateFormat(std::string_view pattern) {
  std::string out;
  for (size_t i = 0; i < pattern.size();) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(pattern[i])));
    size_t run = 1;
    while (i + run < pattern.size() &&
           std::tolower(static_cast<unsigned char>(pattern[i + run])) == c)
      ++run;
    const std::string_view piece = pattern.substr(i, run);
    // Quoted text is copied up to the matching quote of the same kind, and i jumps past it; the
    // run length plays no part here. An unclosed quote refuses the pattern.
    if (c == '"' || c == '\'') {
      const size_t end = pattern.find(pattern[i], i + 1);
      if (end == std::string_view::npos) return {};
      out += '"';
      out += pattern.substr(i + 1, end - i - 1);
      out += '"';
      i = end + 1;
      continue;
    }
    if (c == 'z') return {};
    if (c == 'd' && run == 5) {
      out += "dd/mm/yyyy";
    } else if (c == 'd' && run == 6) {
      out += "dddd, d mmmm yyyy";
    } else if (c == 't') {
      out += run == 1 ? "hh:mm" : "hh:mm:ss";
    } else if (c == 'c' && run == 1) {
      out += "dd/mm/yyyy hh:mm:ss";
    } else if (c == 'n') {
      // Minutes are "n" in the pattern but "m" in a spreadsheet, which tells them from months by
      // the hours or seconds beside them.
      out += run == 1 ? "m" : "mm";
    } else if (c == 'd' || c == 'm' || c == 'y' || c == 'h' || c == 's') {
      out += piece;
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      // am/pm and the like: a literal the spreadsheet would misread.
      return {};
    } else if (std::string_view(" :/-.,").find(c) != std::string_view::npos) {
      out += piece;
    } else {
      out += '"';
      out += piece;
      out += '"';
    }
    i += run;
  }
  return out;
}

// ---- The page's text form ----------------------------------------------------

namespace {

constexpr size_t kMaxCurrency = 8;
constexpr size_t kMaxPattern = 40;

// A value of the text form: every "%" starts two hexadecimal digits (the
// decoder would end the value at any other).
bool ReadPart(std::string_view raw, std::string& value) {
  // Checked before decoding, so a cut-off "%4" or a "%zz" is refused instead of silently
  // shortening the value.
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') continue;
    if (i + 2 >= raw.size()) return false;
    if (!std::isxdigit(static_cast<unsigned char>(raw[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(raw[i + 2])))
      return false;
    i += 2;
  }
  value = UrlDecode(raw);
  return true;
}

// The length is counted in bytes, so a symbol outside ASCII uses up more than one of them. Control
// characters are refused; bytes from 0x80 up pass.
bool PlainText(std::string_view text, size_t longest) {
  if (text.empty() || text.size() > longest) return false;
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

// Writes only the parts that are set, in a fixed order, with values encoded so that an "&" in one
// cannot split the text. With no part set the text is "none", never empty.
std::string DisplayFormatText(const TDisplayFormat& format) {
  namespace tag = reportfile::formattag;
  std::string out;
  auto part = [&out](std::string_view name, std::string_view value) {
    if (!out.empty()) out += '&';
    out.append(name).append("=").append(QueryEncode(value));
  };
  if (format.decimals != TDisplayFormat::kAsValue)
    part(tag::kDecimals, std::to_string(format.decimals));
  if (format.thousands) part(tag::kThousands, "true");
  if (!format.currency.empty()) part(tag::kCurrency, format.currency);
  if (format.currencyAfter) part(tag::kCurrencyAfter, "true");
  if (format.percent) part(tag::kPercent, "true");
  if (format.negativeBrackets) part(tag::kNegative, "brackets");
  if (format.negativeRed) part(tag::kNegativeRed, "true");
  if (!format.dateTime.empty()) part(tag::kDateTimeFormat, format.dateTime);
  if (format.textCase == TDisplayFormat::kCaseUpper) part(tag::kTextCase, "upper");
  if (format.textCase == TDisplayFormat::kCaseLower) part(tag::kTextCase, "lower");
  return out.empty() ? "none" : out;
}

// Strict reading: an unknown name, a repeated name, a missing "=" or a bad value refuses the whole
// text. Parts collect in a local format, so the caller's format is unchanged on false.
bool ReadDisplayFormatText(std::string_view text, TDisplayFormat& format) {
  namespace tag = reportfile::formattag;
  TDisplayFormat read;
  if (text == "none") {
    format = read;
    return true;
  }
  std::vector<std::string_view> seen;
  while (!text.empty()) {
    const size_t amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string_view name = pair.substr(0, eq);
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) return false;
    seen.push_back(name);
    std::string value;
    if (!ReadPart(pair.substr(eq + 1), value)) return false;
    if (name == tag::kDecimals) {
      int n = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
      // The end check refuses trailing characters such as "2x", and the range check refuses "-1",
      // which from_chars accepts.
      if (error != std::errc() || end != value.data() + value.size() || n < 0 ||
          n > TDisplayFormat::kMaxDecimals)
        return false;
      read.decimals = n;
    } else if (name == tag::kCurrency) {
      if (!PlainText(value, kMaxCurrency)) return false;
      read.currency = value;
    } else if (name == tag::kDateTimeFormat) {
      if (!PlainText(value, kMaxPattern)) return false;
      read.dateTime = value;
    } else if (name == tag::kNegative) {
      if (value != "brackets") return false;
      read.negativeBrackets = true;
    } else if (name == tag::kTextCase) {
      if (value != "upper" && value != "lower") return false;
      read.textCase = value == "upper" ? TDisplayFormat::kCaseUpper : TDisplayFormat::kCaseLower;
    } else {
      // The plain true/false parts share one path: the name picks the member to set, and an
      // unknown name leaves the pointer null.
      bool TDisplayFormat::*flag = name == tag::kThousands       ? &TDisplayFormat::thousands
                                   : name == tag::kCurrencyAfter ? &TDisplayFormat::currencyAfter
                                   : name == tag::kPercent       ? &TDisplayFormat::percent
                                   : name == tag::kNegativeRed   ? &TDisplayFormat::negativeRed
                                                                 : nullptr;
      if (!flag || (value != "true" && value != "false")) return false;
      read.*flag = value == "true";
    }
  }
  // Empty text is refused, because "no format" has its own word, "none".
  if (seen.empty()) return false;
  format = read;
  return true;
}

}  // namespace orv
