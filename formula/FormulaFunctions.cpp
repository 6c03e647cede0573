// The function library of TFormulaEngine and the aggregate calls that read
// summary values of the report.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/FastStringFuncs.h"
#include "base/RegionalFormats.h"
#include "base/TextEncoding.h"
#include "base/UnicodeCase.h"
#include "formula/FormulaCache.h"
#include "formula/FormulaLiterals.h"
#include "formula/FormulaParser.h"
#include "formula/FormulaScan.h"
#include "model/ReportSummaries.h"

namespace orv {

namespace {

// Carries out the function calls of a formula on values held as text plus a kind, strings with
// their quotes and a missing value as the text null. CallFunction splits and evaluates the
// arguments and hands them to ApplyFunction, where one switch checks them and writes the result in
// the same form. Aggregates over report data go another way: ResolveAggregateCall turns the
// argument text into a source, and AggregateValue looks up the matching summary and returns its
// result. A function's number is its position in the name lists taken one after the other, so the
// enum and those lists have to change together.
constexpr size_t npos = std::string_view::npos;

// The longest text SPACE and STRINGOF produce; beyond it a formula would only
// exhaust the server's memory.
constexpr long long kMaxGeneratedText = 1 << 20;

// 24 * 60 * 60 * 1000. A TDateTime counts days, so its fraction times this is the time of day in
// milliseconds.
constexpr long long kMSecsPerDay = 86400000;

// In the order of the four name lists (FunctionCode).
enum TFunction : int {
  // Must be 0, because FunctionCode starts counting there. A name put into the middle of a list
  // needs its enumerator at the same place, or the names after it call the wrong case.
  fnString,
  fnRound,
  fnTruncate,
  fnAbs,
  // The aggregates from here to fnStdDev have no case in ApplyFunction; they end in its default
  // branch.
  fnSum,
  fnCount,
  fnMax,
  fnMin,
  fnMean,
  fnVariance,
  fnCountDistinct,
  fnStdDev,
  fnNumber,
  fnUpper,
  fnLower,
  fnLength,
  fnSpace,
  fnTrim,
  fnStrPos,
  fnLeftStr,
  fnRightStr,
  fnMidStr,
  fnStringOf,
  fnBoolStr,
  fnIsNull,
  fnUrl,
  fnBool,
  fnCurrentDate,
  fnCurrentTime,
  fnGetDate,
  fnGetTime,
  fnToDate,
  fnToTime,
  fnAddDays,
  fnAddHours,
  fnAddMinutes,
  fnCurrentDateTime,
  fnDateTime,
  fnAddMonths,
  fnAddYears,
  fnAddSeconds,
  fnFormatTime,
  fnFormatDate,
  fnDaysBetween,
  fnUnknown
};

// An integer argument, or def when it is not one.
long long IntegerOr(std::string_view text, long long def) {
  long long value = 0;
  return TextToInteger(text, value) ? value : def;
}

// Both bounds are included. Callers use it before narrowing to int or multiplying, so that a huge
// argument can neither wrap nor overflow.
long long Clamp(long long v, long long lo, long long hi) { return v < lo ? lo : v > hi ? hi : v; }

// A date-time value that FormatDateTime can write (years 1..9999).
bool IsValidDateTime(TDateTime value) {
  int year = 0, month = 0, day = 0;
  DecodeDate(value, year, month, day);
  // Year 0 is taken as the sign that DecodeDate found no date it can express; AddMonths relies on
  // the same sign.
  return year != 0;
}

// The time of day plus a number of milliseconds, wrapped into one day.
TDateTime AddToTimeOfDay(TDateTime time, long long msecs) {
  // floor rather than trunc, so that a negative value also leaves a fraction from 0 up to 1: -0.25
  // gives 0.75.
  const double fraction = time - std::floor(time);
  long long ms = std::llround(fraction * double(kMSecsPerDay)) + msecs % kMSecsPerDay;
  ms %= kMSecsPerDay;
  // The remainder takes the sign of the dividend, so going back past midnight leaves a negative
  // number here. 01:00 less two hours is 3600000 - 7200000 = -3600000, and one day more makes it
  // 82800000, which is 23:00.
  if (ms < 0) ms += kMSecsPerDay;
  return double(ms) / double(kMSecsPerDay);
}

// Counts in months since year 0 and cuts the day to the length of the new month. One month after
// 31 January 2024 is 2024 * 12 + 0 + 1 = 24289, which divides into year 2024 and month index 1, so
// February, and the day becomes 29. Returns false, with out untouched, when the result leaves the
// years 1 to 9999.
bool AddMonths(TDateTime value, long long months, TDateTime& out) {
  int year = 0, month = 0, day = 0;
  DecodeDate(value, year, month, day);
  if (year == 0) return false;
  // The limit of 200000 months is over 16000 years, more than the whole valid range, so a clamped
  // number still ends outside it and is refused below.
  const long long total = (long long)year * 12 + (month - 1) + Clamp(months, -200000, 200000);
  long long newYear = total / 12, newMonth = total % 12;
  // Integer division rounds toward zero, so a negative total leaves a negative month; it is moved
  // into 0..11 at the cost of one year.
  if (newMonth < 0) {
    newMonth += 12;
    --newYear;
  }
  if (newYear < 1 || newYear > 9999) return false;
  const int y = int(newYear), m = int(newMonth) + 1;
  const int d = day < DaysInAMonth(y, m) ? day : DaysInAMonth(y, m);
  TDateTime date = 0;
  if (!EncodeDate(y, m, d, date)) return false;
  out = CombineDateTime(date, value);
  return true;
}

void AppendInteger(std::string& out, long long value) {
  // The longest long long takes 20 characters with its sign, so to_chars cannot run out of room
  // and its error code needs no test.
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

}  // namespace

// Gives the position of the name, compared without regard to case, over all four lists, or -1. The
// result is used as a TFunction.
int FunctionCode(std::string_view name) {
  // Every name has 3 to 15 letters.
  if (name.size() < 3 || name.size() > 15) return -1;
  // The lists are numbered one after the other.
  int index = 0;
  // index is shared between the calls: a list searched in vain leaves it advanced by the length of
  // that list, and the next list counts on from there.
  const auto in = [&](const auto& list) {
    for (std::string_view n : list) {
      if (SameText(n, name)) return true;
      ++index;
    }
    return false;
  };
  // The order of the lists must be that of TFunction. The || stops at the first hit, which leaves
  // index at the name found.
  if (in(kNumericFunctionNames) || in(kStringFunctionNames) || in(kOtherFunctionNames) ||
      in(kDateFunctionNames))
    return index;
  return -1;
}

bool IsFunctionName(std::string_view name) { return FunctionCode(name) >= 0; }

// Sorts a list of its own, because FunctionCode depends on the order of the name lists themselves.
std::vector<std::string_view> FunctionNamesByName() {
  std::vector<std::string_view> names;
  names.insert(names.end(), std::begin(kNumericFunctionNames), std::end(kNumericFunctionNames));
  names.insert(names.end(), std::begin(kStringFunctionNames), std::end(kStringFunctionNames));
  names.insert(names.end(), std::begin(kOtherFunctionNames), std::end(kOtherFunctionNames));
  names.insert(names.end(), std::begin(kDateFunctionNames), std::end(kDateFunctionNames));
  std::sort(names.begin(), names.end(),
            [](std::string_view a, std::string_view b) { return CompareText(a, b) < 0; });
  return names;
}

// ---- Function calls ----------------------------------------------------------------

bool TFormulaEngine::CallFunction(std::string_view name, std::string_view argText, TValue& out,
                                  const TCompiledCall* compiled) {
  // Arguments: split at commas outside strings and nested parentheses, each
  // evaluated as an expression.
  std::vector<std::string_view> argTexts;
  // A compiled call brings its argument texts already split, so argTexts then stays empty.
  if (!compiled) formulascan::SplitArguments(argText, argTexts);
  const std::vector<std::string_view>& texts = compiled ? compiled->argTexts : argTexts;
  std::vector<TValue> values(texts.size());
  // Arguments are evaluated from left to right, and the first failure ends the call before the
  // function is looked at. compiled->args must have an entry for each of the texts.
  for (size_t i = 0; i < texts.size(); ++i)
    if (!EvaluateExpression(texts[i], values[i], compiled ? compiled->args[i].get() : nullptr))
      return false;
  std::vector<TArgument> args(values.size());
  for (size_t i = 0; i < values.size(); ++i) args[i] = {values[i].text, values[i].kind};
  // Without a roundNumber, Round evaluates its number again from argText. An unknown name comes
  // through as -1 and ends in the default branch.
  return ApplyFunction(FunctionCode(name), name, argText, args, nullptr, compiled, out);
}

// The cases test the number of arguments before they touch args, since kindIs, isNull and arg
// index it without a check of their own. Where a kind is required, it is normally tested before
// null, so a null of the wrong kind is still an error. argText is needed by Round alone.
bool TFormulaEngine::ApplyFunction(int fn, std::string_view name, std::string_view argText,
                                   std::span<const TArgument> args, const TArgument* roundNumber,
                                   const TCompiledCall* compiled, TValue& out) {
  const size_t n = args.size();
  // Names the function in the error detail, as NAME(). Cases that want the offending text there
  // call Fail directly.
  const auto fail = [&](int code) {
    std::string detail(name);
    detail += "()";
    return Fail(code, detail);
  };
  const auto count = [&](size_t lo, size_t hi) {
    if (n < lo) return fail(feMissingParameters);
    if (n > hi) return fail(feTooManyParameters);
    return true;
  };
  const auto kindIs = [&](size_t i, TValueKind kind, int code) {
    return args[i].kind == kind || fail(code);
  };
  // The null test: a "null" argument makes the result "null" of the kind.
  const auto isNull = [&](size_t i, TValueKind kind) {
    // True means that out is already filled and the case has to return; false means that the
    // argument holds a value.
    if (!IsNullText(args[i].text)) return false;
    out.text = "null";
    out.kind = kind;
    return true;
  };
  // Returns true, so that a case can set its result and report success in one statement.
  const auto result = [&](std::string text, TValueKind kind) {
    out.text = std::move(text);
    out.kind = kind;
    return true;
  };
  const auto quotedResult = [&](std::string_view text) { return result(Quoted(text), vkString); };
  const auto integerResult = [&](long long value) {
    // AppendInteger adds to what is there, and out may still hold an older text.
    out.text.clear();
    AppendInteger(out.text, value);
    out.kind = vkNumeric;
    return true;
  };
  // The text as evaluated: a string still has its quotes, so cases that look at its content go
  // through Unquoted first.
  const auto arg = [&](size_t i) -> std::string_view { return args[i].text; };

  switch (fn) {
    // ---- Numbers ----
    case fnRound: {
      if (n == 0) return fail(feMissingParameters);
      if (!kindIs(0, vkNumeric, feIntegerExpected)) return false;
      if (isNull(0, vkNumeric)) return true;
      // The raw argument text is split at its first comma.
      const size_t comma = argText.find(',');
      const std::string_view xPart = comma == npos ? argText : argText.substr(0, comma);
      const std::string_view d =
          comma == npos ? std::string_view() : Trim(argText.substr(comma + 1));
      // The number part is read again from the raw text (or given, the
      // value of the first argument when that is the same text).
      TValue x;
      // Points either into the raw text or into x.text, which is why x is declared outside the
      // branch that fills it.
      std::string_view xText;
      if (IsNumberLiteral(xPart)) {
        xText = Trim(xPart);
      } else {
        if (roundNumber) {
          x.text.assign(roundNumber->text);
          x.kind = roundNumber->kind;
        } else if (!EvaluateExpression(xPart, x,
                                       compiled ? compiled->roundNumber.get() : nullptr)) {
          return false;
        }
        // The kind tested at the top was that of args[0]. The text before the first comma has been
        // evaluated on its own, so its kind is tested again.
        if (x.kind != vkNumeric) return Fail(feInternalException, "Round()");
        xText = x.text;
      }
      double value = 0;
      if (Trim(xText).empty() || !TextToFloat(xText, value))
        return Fail(feFunctionParameters, "Round()");
      // Without decimals, or with exactly 0, the result is a plain integer. Other numbers go
      // through a picture with thousands separators: 2 makes #,##0.00, while a negative number
      // adds no places and leaves #,##0.
      if (!d.empty() && d != "0") {
        long long decimals = 0;
        if (!TextToInteger(d, decimals)) return Fail(feInternalException, "Round()");
        std::string picture = "#,##0";
        if (decimals > 0) {
          picture += '.';
          picture.append(size_t(Clamp(decimals, 0, 18)), '0');
        }
        return result(FormatFloat(picture, value), vkNumeric);
      }
      // Halves go to the even neighbour.
      const double rounded = std::nearbyint(value);
      // Beyond about 9.22e18 the conversion to long long would be undefined. The test is written
      // negated so that a NaN, for which each comparison is false, is refused too.
      if (!(std::fabs(rounded) < 9.2e18)) return Fail(feFunctionParameters, "Round()");
      return integerResult((long long)rounded);
    }
    case fnTruncate: {
      if (!count(1, 1) || !kindIs(0, vkNumeric, feIntegerExpected)) return false;
      if (isNull(0, vkNumeric)) return true;
      double value = 0;
      if (!TextToFloat(arg(0), value)) return Fail(feInternalException, arg(0));
      // Cuts toward zero, so -2.7 gives -2. The limit below guards the conversion as in Round.
      const double whole = std::trunc(value);
      if (!(std::fabs(whole) < 9.2e18)) return Fail(feInternalException, arg(0));
      return integerResult((long long)whole);
    }
    case fnAbs: {
      if (!count(1, 1) || !kindIs(0, vkNumeric, feIntegerExpected)) return false;
      if (isNull(0, vkNumeric)) return true;
      double value = 0;
      if (!TextToFloat(arg(0), value)) return Fail(feInternalException, arg(0));
      // FormatNumber writes at most 15 significant digits and drops trailing zeros, so -2.50 gives
      // 2.5.
      return result(FormatNumber(std::fabs(value)), vkNumeric);
    }
    case fnString:
      if (!count(1, 1) || !kindIs(0, vkNumeric, feIntegerExpected)) return false;
      if (isNull(0, vkString)) return true;
      return quotedResult(arg(0));

    // ---- Strings ----
    case fnNumber: {
      if (!count(1, 1) || !kindIs(0, vkString, feStringExpected)) return false;
      if (isNull(0, vkNumeric)) return true;
      // Check mode still reports a wrong number or kind of arguments, but does not convert the
      // text, so its content cannot fail the check.
      if (checkMode_) return result("1", vkNumeric);
      const std::string_view text = Unquoted(arg(0));
      long long value = 0;
      if (!TextToInteger(text, value)) {
        std::string detail(name);
        detail.append("(").append(text).append(")");
        return Fail(feConversion, detail);
      }
      // The conversion above served as a test alone. The result keeps the characters of the
      // string, so "007" gives 007.
      return result(std::string(text), vkNumeric);
    }
    case fnLength: {
      if (!count(1, 1) || !kindIs(0, vkString, feStringExpected)) return false;
      if (isNull(0, vkNumeric)) return true;
      const std::string_view text = Unquoted(arg(0));
      // Counted in characters, not bytes. The size test below matters because IsStringLiteral
      // accepts a single quote character as a literal, which would otherwise count as 1 - 2 = -1.
      long long length = (long long)CharacterCount(text);
      // A quoted text inside the string counts without its quotes.
      if (text.size() >= 2 && IsStringLiteral(text)) length -= 2;
      return integerResult(length);
    }
    case fnUpper:
    case fnLower: {
      if (!count(1, 1) || !kindIs(0, vkString, feStringExpected)) return false;
      if (isNull(0, vkString)) return true;
      // The quotes can stay on during the conversion, as they have no case; the result is
      // therefore already a quoted string.
      return result(fn == fnUpper ? UnicodeUpperCase(arg(0)) : UnicodeLowerCase(arg(0)), vkString);
    }
    case fnLeftStr:
    case fnRightStr: {
      if (!count(2, 2) || !kindIs(0, vkString, feStringExpected)) return false;
      if (isNull(0, vkString)) return true;
      long long chars = 0;
      if (!TextToInteger(arg(1), chars)) return Fail(feInternalException, arg(1));
      // Characters, never bytes: a cut never splits one.
      const std::string_view text = Unquoted(arg(0));
      // Also keeps a negative number from becoming a huge one in the casts to size_t below.
      if (chars <= 0) return quotedResult({});
      if (fn == fnLeftStr) return quotedResult(LeftCharacters(text, size_t(chars)));
      const size_t length = CharacterCount(text);
      // Asking for more characters than there are gives the whole text. With 5 characters and 2
      // wanted, the cut is at the offset of character 3, counted from 0.
      const size_t take = size_t(chars) < length ? size_t(chars) : length;
      return quotedResult(text.substr(CharacterOffset(text, length - take)));
    }
    case fnMidStr: {
      if (!count(2, 3) || !kindIs(0, vkString, feStringExpected)) return false;
      long long start = 0;
      // Read before the null test, so an unreadable start is an error even when the text is null.
      if (!TextToInteger(arg(1), start)) return Fail(feInternalException, arg(1));
      if (isNull(0, vkString)) return true;
      long long chars = -1;
      if (n == 3 && !TextToInteger(arg(2), chars)) return Fail(feInternalException, arg(2));
      const std::string_view text = Unquoted(arg(0));
      // Positions count from 1, and a smaller start is taken as 1 without shortening the number of
      // characters. Start 3 and length 2 in "abcdef" skip two characters and give "cd".
      if (start < 1) start = 1;
      const size_t from = CharacterOffset(text, size_t(start - 1));
      // A start past the end gives an empty string, not an error. A negative length has to be
      // caught here, before its cast to size_t.
      if (from == text.size() || (n == 3 && chars < 0)) return quotedResult({});
      const std::string_view rest = text.substr(from);
      return quotedResult(n == 3 ? LeftCharacters(rest, size_t(chars)) : rest);
    }
    case fnTrim:
      if (!count(1, 1)) return false;
      // An empty argument without a kind counts as an empty string. This has to come before the
      // kind test, which would refuse it.
      if (arg(0).empty() && args[0].kind == vkNone) return quotedResult({});
      if (!kindIs(0, vkString, feStringExpected)) return false;
      if (isNull(0, vkString)) return true;
      return quotedResult(Trim(Unquoted(arg(0))));
    case fnSpace: {
      // One space is the default, both without an argument and for a number that is not whole.
      long long spaces = 1;
      if (n > 0) {
        if (!(arg(0).empty() && args[0].kind == vkNone) && args[0].kind != vkNumeric)
          return fail(feIntegerExpected);
        spaces = IntegerOr(arg(0), 1);
      }
      if (spaces < 1) return quotedResult({});
      // Tested before the string is built, so an oversized request allocates nothing.
      if (spaces > kMaxGeneratedText) return fail(feFunctionParameters);
      return quotedResult(std::string(size_t(spaces), ' '));
    }
    case fnStringOf: {
      if (!count(2, 2) || !kindIs(0, vkString, feStringExpected) ||
          !kindIs(1, vkNumeric, feIntegerExpected))
        return false;
      if (isNull(0, vkString)) return true;
      const long long times = IntegerOr(arg(1), 1);
      const std::string_view text = Unquoted(arg(0));
      // The empty text must be gone before the next line divides by its size.
      if (times < 1 || text.empty()) return quotedResult({});
      // Dividing the limit avoids a product that could overflow. A text of 3 bytes may be repeated
      // 1048576 / 3 = 349525 times.
      if (times > kMaxGeneratedText / (long long)text.size()) return fail(feFunctionParameters);
      std::string repeated;
      repeated.reserve(size_t(times) * text.size() + 2);
      repeated += '"';
      for (long long k = 0; k < times; ++k) repeated.append(text);
      repeated += '"';
      return result(std::move(repeated), vkString);
    }
    case fnStrPos: {
      if (!count(2, 2)) return false;
      // An empty argument without a kind is a text in which nothing is found, so the answer is 0
      // and not a kind error.
      if (arg(1).empty() && args[1].kind == vkNone) return result("0", vkNumeric);
      if (!kindIs(1, vkString, feStringExpected)) return false;
      if (isNull(0, vkNumeric) || isNull(1, vkNumeric)) return true;
      const std::string_view sub = Unquoted(arg(0)), text = Unquoted(arg(1));
      // find would report an empty search text at the very start; here it counts as not found and
      // gives 0.
      const size_t at = sub.empty() ? npos : text.find(sub);
      // The position in characters. UTF-8 is self-synchronising, so a match
      // of whole characters starts at a character.
      return integerResult(at == npos ? 0 : (long long)CharacterCount(text.substr(0, at)) + 1);
    }
    case fnBoolStr: {
      if (!count(1, 3) || !kindIs(0, vkBoolean, feBooleanExpected)) return false;
      if (n > 1 && !kindIs(1, vkString, feStringExpected)) return false;
      if (n > 2 && !kindIs(2, vkString, feStringExpected)) return false;
      if (isNull(0, vkString)) return true;
      bool truth = false;
      // A boolean whose text cannot be read gives an empty text, not an error.
      if (!TextToBool(arg(0), truth)) return result({}, vkString);
      // The chosen argument still has its quotes and is passed on as it is; the default words
      // carry quotes to match.
      if (truth) return result(n > 1 ? std::string(arg(1)) : std::string("\"True\""), vkString);
      return result(n > 2 ? std::string(arg(2)) : std::string("\"False\""), vkString);
    }

    // ---- Other ----
    case fnBool: {
      if (!count(1, 1)) return false;
      if (args[0].kind != vkString && args[0].kind != vkNumeric) return fail(feStringExpected);
      if (isNull(0, vkBoolean)) return true;
      bool truth = false;
      // Words and numbers both work: a number is true unless it is 0. Text that is neither gives
      // an empty boolean and no error.
      if (!TextToBool(UpperCase(Unquoted(arg(0))), truth)) return result({}, vkBoolean);
      return result(truth ? "t" : "f", vkBoolean);
    }
    case fnIsNull:
      if (!count(1, 1)) return false;
      // Answers the null test instead of passing null on, and takes an argument of whatever kind.
      return result(IsNullText(arg(0)) ? "t" : "f", vkBoolean);
    case fnUrl: {
      if (!count(1, 2)) return false;
      // The quotes of the string also delimit the href value, so an argument that has none gets
      // them here.
      const std::string address = IsQuoted(arg(0)) ? std::string(arg(0)) : Quoted(arg(0));
      std::string link = "<a href=" + address + ">";
      link.append(n == 2 ? Unquoted(arg(1)) : std::string_view(address));
      link += "</a>";
      return result(std::move(link), vkString);
    }

    // ---- Dates and times ----
    case fnCurrentDate:
      // Dates and times travel as text between calls, so the formats written here have to be ones
      // that StrToDate, StrToTime and StrToDateTime read back.
      return result(FormatDateTime("ddddd", Date()), vkDate);
    case fnCurrentTime:
      return result(FormatDateTime("hh:mm:ss", Time()), vkTime);
    case fnCurrentDateTime:
      return result(FormatDateTime("c", Now()), vkDateTime);
    case fnGetDate:
    case fnGetTime: {
      const bool date = fn == fnGetDate;
      if (!count(1, 1) || !kindIs(0, vkDateTime, feDateExpected)) return false;
      if (isNull(0, date ? vkDate : vkTime)) return true;
      TDateTime value = 0;
      if (!StrToDateTime(arg(0), value)) return fail(feDateConversion);
      return date ? result(FormatDateTime("ddddd", value), vkDate)
                  : result(FormatDateTime("t", value), vkTime);
    }
    case fnDateTime: {
      if (!count(2, 2) || !kindIs(0, vkDate, feDateExpected) || !kindIs(1, vkTime, feTimeExpected))
        return false;
      if (isNull(0, vkDateTime) || isNull(1, vkDateTime)) return true;
      TDateTime date = 0, time = 0;
      if (!StrToDate(arg(0), date) || !StrToTime(arg(1), time)) return fail(feDateConversion);
      return result(FormatDateTime("c", CombineDateTime(date, time)), vkDateTime);
    }
    case fnToDate: {
      if (!count(3, 3)) return false;
      long long part[3] = {0, 0, 0};
      for (size_t i = 0; i < 3; ++i)
        if (!TextToInteger(arg(i), part[i])) return fail(feFunctionParameters);
      TDateTime date = 0;
      // The clamps end just outside the valid year, month and day, so a wrong value stays wrong
      // after narrowing. Without them 4294967297 would wrap to 1 and pass as a month.
      if (!EncodeDate(int(Clamp(part[0], -1, 10000)), int(Clamp(part[1], -1, 13)),
                      int(Clamp(part[2], -1, 32)), date))
        return fail(feDateConversion);
      return result(FormatDateTime("ddddd", date), vkDate);
    }
    case fnToTime: {
      if (!count(2, 4)) return false;
      // Seconds and milliseconds that are not given stay 0, since the loop fills the first n parts
      // only.
      long long part[4] = {0, 0, 0, 0};
      for (size_t i = 0; i < n; ++i)
        if (!TextToInteger(arg(i), part[i])) return fail(feFunctionParameters);
      TDateTime time = 0;
      if (!EncodeTime(int(Clamp(part[0], -1, 24)), int(Clamp(part[1], -1, 60)),
                      int(Clamp(part[2], -1, 60)), int(Clamp(part[3], -1, 1000)), time))
        return fail(feTimeConversion);
      return result(FormatDateTime("t", time), vkTime);
    }
    case fnAddDays:
    case fnAddMonths:
    case fnAddYears: {
      if (!count(1, 2) || !kindIs(0, vkDate, feDateExpected)) return false;
      if (isNull(0, vkDate)) return true;
      TDateTime value = 0;
      if (!StrToDateTime(arg(0), value)) return fail(feDateConversion);
      // A missing or unreadable step counts as 1. The limit keeps by * 12 far from overflow, and
      // 100000000 days are still more than the valid years hold, so a clamped step of days is
      // refused below.
      const long long by = Clamp(n > 1 ? IntegerOr(arg(1), 1) : 1, -100000000, 100000000);
      TDateTime moved = 0;
      if (fn == fnAddDays) {
        moved = value + double(by);
        // The sum may have left the years 1 to 9999, for which no date can be written.
        if (!IsValidDateTime(moved)) return fail(feDateConversion);
      } else if (!AddMonths(value, fn == fnAddMonths ? by : by * 12, moved)) {
        return fail(feDateConversion);
      }
      return result(FormatDateTime("ddddd", moved), vkDate);
    }
    case fnAddHours:
    case fnAddMinutes:
    case fnAddSeconds: {
      if (!count(1, 2) || !kindIs(0, vkTime, feDateExpected)) return false;
      if (isNull(0, vkTime)) return true;
      TDateTime time = 0;
      if (!StrToTime(arg(0), time)) return fail(feDateConversion);
      // Even the largest step in hours, 1000000000 * 3600000 = 3.6e15 milliseconds, fits a long
      // long.
      const long long by = Clamp(n > 1 ? IntegerOr(arg(1), 1) : 1, -1000000000, 1000000000);
      const long long unit = fn == fnAddHours ? 3600000 : fn == fnAddMinutes ? 60000 : 1000;
      // The time wraps within its day and no date is carried: 23:30 plus one hour is 00:30.
      const TDateTime moved = AddToTimeOfDay(time, by * unit);
      return result(FormatDateTime(fn == fnAddSeconds ? "hh:mm:ss" : "t", moved), vkTime);
    }
    case fnFormatDate: {
      if (!count(1, 2) || !kindIs(0, vkDate, feDateExpected)) return false;
      if (isNull(0, vkString)) return true;
      TDateTime date = 0;
      if (!StrToDate(arg(0), date)) return fail(feDateConversion);
      return quotedResult(FormatDateTime(n > 1 ? Unquoted(arg(1)) : "ddddd", date));
    }
    case fnFormatTime: {
      if (!count(1, 2) || !kindIs(0, vkTime, feTimeExpected)) return false;
      if (isNull(0, vkString)) return true;
      TDateTime time = 0;
      if (!StrToTime(arg(0), time)) return fail(feTimeConversion);
      return quotedResult(FormatDateTime(n > 1 ? Unquoted(arg(1)) : "t", time));
    }
    case fnDaysBetween: {
      if (!count(2, 2)) return false;
      for (size_t i = 0; i < 2; ++i)
        if (args[i].kind != vkDateTime && args[i].kind != vkDate) return fail(feDateExpected);
      if (isNull(0, vkNumeric) || isNull(1, vkNumeric)) return true;
      TDateTime a = 0, b = 0;
      if (!StrToDateTime(arg(0), a) || !StrToDateTime(arg(1), b)) return fail(feDateConversion);
      // Counts full spans of 24 hours in either direction, not changes of date: from 23:00 to
      // 01:00 the next day gives 0. Rounding to milliseconds first keeps a difference stored as
      // slightly less than 3 days from being cut to 2.
      const long long msecs = std::llround(std::fabs(a - b) * double(kMSecsPerDay));
      return integerResult(msecs / kMSecsPerDay);
    }

    default:
      // Aggregate names that aggregate substitution left alone.
      return result({}, vkNone);
  }
}

// ---- Aggregate calls ------------------------------------------------------------------

int ResolveAggregateCall(const TWrenReport& report, const TFieldCatalog& catalog,
                         std::string_view name, std::string_view argText, TAggregateSource& source,
                         std::string& detail) {
  // Clears what an earlier call left. After a failure source may be partly filled, so the returned
  // code decides; 0 means success.
  source = TAggregateSource();
  const auto fail = [&](int code, std::string_view text) {
    detail.assign(text);
    // With these two codes the text is the function's name, with the others it is the field or
    // formula that was not found.
    if (code == feFunctionParameters || code == feGroupNotFound) detail += "()";
    return code;
  };
  if (argText.empty()) return fail(feFunctionParameters, name);
  const auto stripBraces = [](std::string_view s) {
    if (!s.empty() && s.front() == '{') s.remove_prefix(1);
    if (!s.empty() && s.back() == '}') s.remove_suffix(1);
    return s;
  };
  const size_t comma = argText.find(',');
  if (comma != npos) {
    const std::string_view groupText = stripBraces(Trim(argText.substr(comma + 1)));
    const size_t dot = groupText.find('.');
    // A dotted group is looked up by the part before the first dot and the part after it, an
    // undotted one with an empty second part.
    source.group = dot == npos
                       ? report.groups.Find(groupText, {})
                       : report.groups.Find(groupText.substr(0, dot), groupText.substr(dot + 1));
    if (!source.group) return fail(feGroupNotFound, name);
  }
  const std::string_view text = stripBraces(comma == npos ? argText : argText.substr(0, comma));
  const size_t dot = text.find('.');
  if (dot == npos) {
    // A text without a dot can only be the name of a formula of the report.
    if (report.formulas.IndexOfName(text) < 0) return fail(feInvalidName, text);
    source.formula = true;
    // The formula's name goes into table, because AggregateValue compares it with the table of the
    // summaries.
    source.table = text;
    return 0;
  }
  source.table = text.substr(0, dot);
  source.field = text.substr(dot + 1);
  // FieldTypeOf requires it, but just the existence of the field matters here.
  int typeCode = 0;
  if (!catalog.FieldTypeOf(source.table, source.field, typeCode))
    return fail(feFieldNotFound, text);
  return 0;
}

bool TFormulaEngine::AggregateValue(const TAggregateSource& source, int type, std::string& value) {
  // A check reads no summaries; 1 gives the rest of the formula a number to work with.
  if (checkMode_) {
    value.assign(1, '1');  // (assigning a literal trips a false -Wrestrict in GCC 12)
    return true;
  }
  const auto result = [&](const TWRSummaryField& summary, bool groupValues) {
    // Results supplied through summaryResults_ take precedence over the engine's own.
    if (summaryResults_)
      return groupValues ? summaryResults_->GroupResult(summary)
                         : summaryResults_->ReportResult(summary);
    return groupValues ? GroupResult(summary) : ReportResult(summary);
  };
  if (source.formula) {
    // A formula over a formula: the hidden summary the run adds to the
    // current section for this formula and this kind.
    value.clear();
    // Outside a section there is no such summary. The value stays empty and the call still
    // succeeds.
    if (!currentSection_) return true;
    for (const auto& summary : currentSection_->summaryfields) {
      // An empty name marks the hidden summary, table holds the inner formula's name and OwnerName
      // the formula being evaluated. All of them and the type must match, or another formula's
      // total would be read.
      if (summary->name.empty() && summary->type == type &&
          SameText(summary->table, source.table) &&
          SameText(summary->OwnerName, currentFormulaName_)) {
        value = result(*summary, true);
        break;
      }
    }
    return true;
  }
  const auto find = [&](const TWRReportSection& section) -> const TWRSummaryField* {
    for (const auto& summary : section.summaryfields)
      if (summary->type == type && SameText(summary->table, source.table) &&
          SameText(summary->name, source.field))
        return summary.get();
    return nullptr;
  };
  if (source.group) {
    // The header is searched before the footer, so it wins when both have a matching summary.
    // Without a match the value is 0.
    const TWRSummaryField* summary = find(source.group->header);
    if (!summary) summary = find(source.group->footer);
    value = summary ? result(*summary, true) : "0";
    return true;
  }
  // Without a group the report's own header and footer are searched in the same order, and the
  // total comes from ReportResult.
  const TWRSummaryField* summary = find(report_.header);
  if (!summary) summary = find(report_.footer);
  value = summary ? result(*summary, false) : "0";
  return true;
}

}  // namespace orv
