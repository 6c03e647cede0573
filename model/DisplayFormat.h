// The display format of a data, summary, formula or parameter item: how its
// value is shown — numbers with decimals, thousands separators, a currency
// symbol, as a percentage, negatives in brackets or red; dates and times in
// a regional form or a pattern of their own; texts in upper or lower case.
//
// A format only shapes what is shown: a value it does not apply to (a text
// under a number format, a number under a date pattern) is shown as it is,
// so a format never hides a value. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace orv {

struct TDisplayFormat {
  // Decimals of a number; kAsValue keeps the digits the value has.
  static constexpr int kAsValue = -1;
  // The most decimals a format gives (beyond it no column holds digits).
  static constexpr int kMaxDecimals = 30;
  enum TTextCase { kCaseAsIs = 0, kCaseUpper, kCaseLower };

  int decimals = kAsValue;
  bool thousands = false;         // "," between groups of three digits
  std::string currency;           // symbol; "" for none
  bool currencyAfter = false;     // "12.50 kr" rather than "$12.50"
  bool percent = false;           // the value times 100, followed by "%"
  bool negativeBrackets = false;  // "(12.50)" rather than "-12.50"
  bool negativeRed = false;       // a negative value printed in red
  // A date-time pattern in the letters FormatDateTime knows ("ddddd" is the
  // short date, "dddddd" the long date, "t"/"tt" the short/long time, "c"
  // both); "" for none.
  std::string dateTime;
  int textCase = kCaseAsIs;  // a TTextCase

  // Any part set: only a set format is stored.
  [[nodiscard]] bool IsSet() const;
  // Any of the number parts set.
  [[nodiscard]] bool HasNumberPart() const;
  bool operator==(const TDisplayFormat&) const = default;
};

// The value as the format shows it. defaultDecimals stands in for decimals
// when the format leaves them as the value has them (a DECIMAL column's
// scale); kAsValue for none. *negative (when given) tells whether the value
// is a number below zero as shown, which negativeRed prints in red.
[[nodiscard]] std::string FormatDisplayValue(const TDisplayFormat& format, std::string_view value,
                                             int defaultDecimals = TDisplayFormat::kAsValue,
                                             bool* negative = nullptr);

// The value as a plain decimal number ("-1234.5"): optional "-", digits, at
// most one "." with digits after it; false for a text that is no number.
// Numbers with an exponent are written out.
[[nodiscard]] bool PlainDecimal(std::string_view value, std::string& plain);

// The format as one line of text, the form the designer's page carries it in:
// "decimals=2&thousands=true&currency=%24" (the parts set, in the names of
// the report file, values URL-encoded); "none" for no format.
[[nodiscard]] std::string DisplayFormatText(const TDisplayFormat& format);
// Reads such a text, as posted by the page: false (format untouched) for a
// part it does not know, a second copy of a part, or a value out of range —
// decimals 0 to kMaxDecimals, a currency of at most 8 and a pattern of at
// most 40 characters without control characters.
[[nodiscard]] bool ReadDisplayFormatText(std::string_view text, TDisplayFormat& format);

// The same format as a spreadsheet number format code ("#,##0.00", "$0.00",
// "0.0%", "0.00;[Red](0.00)"), for a column whose own decimals are
// columnDecimals (kAsValue: none declared). "" when the format has no number
// part and the column no decimals.
[[nodiscard]] std::string SpreadsheetNumberFormat(const TDisplayFormat& format, int columnDecimals);
// A date-time pattern as a spreadsheet date format code ("dd/mm/yyyy",
// "hh:mm"): the regional forms written out, minutes as "mm"; "" when the
// pattern holds what a spreadsheet cannot show (milliseconds as "z").
[[nodiscard]] std::string SpreadsheetDateFormat(std::string_view pattern);

}  // namespace orv
