/*
 * Turns dates, times and numbers into text and back. A TDateTime is a double whose whole part
 * counts days from 1899-12-30 and whose fraction is the time of day. Formatting decodes the value
 * into TParts once and then works through the format by runs of letters; reading goes from digit
 * runs through the range checks of EncodeDate and EncodeTime to CombineDateTime. Numbers with a
 * format pass through a choice of section, a rounding to decimal digits and a walk over the
 * picture that places them. The readers return false for text they do not accept and then leave
 * their out parameter unchanged.
 */
#include "base/RegionalFormats.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <vector>

#include "base/FastStringFuncs.h"

namespace orv {

namespace {

constexpr int64_t kMSecsPerDay = 86400000;
// Day numbers of 1/1/0001 and 31/12/9999.
constexpr int64_t kMinDay = -693593;
constexpr int64_t kMaxDay = 2958465;
// 1899-12-30 counted from 1970-01-01.
constexpr int64_t kUnixEpochDay = 25569;

// ASCII only, whatever the locale; the callers compare the result with 'A' to 'Z'.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Only the space character is trimmed; a tab stays and makes the readers refuse the text.
std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // The year is taken to start in March, so the leap day is its last day and the month lengths
  // before it follow one formula.
  y -= m <= 2;
  // Division that rounds down, so a negative year falls into the 400-year block before it.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // With March as month 0, (153 * month + 2) / 5 gives the days before the month: April is 155 / 5
  // = 31, May is 308 / 5 = 61.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years hold 146097 days; 719468 moves the zero point from 0000-03-01 to 1970-01-01.
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, with the same blocks of 400 years and the same years from March; a
// change to one must be matched in the other.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The leap days are taken out before the division by 365. The last day of a block, 146096,
  // becomes 146096 - 100 + 4 - 1 = 145999, which gives year 399 and not 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

// The day number and the millisecond of that day, rounded to the nearest
// millisecond. False for values that are not dates of years 1..9999.
bool SplitDateTime(TDateTime v, int64_t& day, int64_t& msec) {
  // Tested before the conversions to integers, which have no defined result for NaN or huge
  // values. The bounds leave a day of slack because rounding may still move the day; the last line
  // decides exactly.
  if (!std::isfinite(v) || v < double(kMinDay - 1) || v > double(kMaxDay + 1)) return false;
  if (v >= 0) {
    // Day and time are rounded as one number, so a carry reaches the day by itself: 1.9999999999
    // becomes 172800000 ms, which is day 2 at midnight.
    const int64_t total = std::llround(v * double(kMSecsPerDay));
    day = total / kMSecsPerDay;
    msec = total % kMSecsPerDay;
  } else {
    // Before the epoch the fraction is still the time of day, counted forward.
    const double whole = std::trunc(v);
    day = static_cast<int64_t>(whole);
    // For -1.25 the whole part is -1 and this gives 0.25 of a day, so the value means 06:00 on
    // 1899-12-29.
    msec = std::llround((whole - v) * double(kMSecsPerDay));
    if (msec >= kMSecsPerDay) {
      msec -= kMSecsPerDay;
      --day;
    }
  }
  return day >= kMinDay && day <= kMaxDay;
}

// Everything a format letter may need, decoded once.
struct TParts {
  int year = 0, month = 0, day = 0, dow = 0;  // dow 1 = Sunday, 0 unknown
  int hour = 0, minute = 0, second = 0, msec = 0;
  bool midnight = true;
};

// A value that SplitDateTime refuses gives the default parts: zeros, weekday 0 and midnight. There
// is no error result, so users of month and dow must check them before indexing the name tables.
TParts DecodeParts(TDateTime v) {
  TParts p;
  int64_t day = 0, ms = 0;
  if (!SplitDateTime(v, day, ms)) return p;
  CivilFromDays(day - kUnixEpochDay, p.year, p.month, p.day);
  // Day 0 was a Saturday.
  p.dow = static_cast<int>(((day + 6) % 7 + 7) % 7) + 1;
  p.midnight = ms == 0;
  p.hour = static_cast<int>(ms / 3600000);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.msec = static_cast<int>(ms % 1000);
  return p;
}

void AppendNumber(std::string& out, int value, int width) {
  char buf[16];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  // The width is a minimum: 7 with width 2 is "07", and a longer number is written whole.
  for (int pad = width - static_cast<int>(end - buf); pad > 0; --pad) out += '0';
  out.append(buf, end);
}

// Whether the format holds an am/pm marker outside quotes (12-hour clock).
bool HasAmPm(std::string_view fmt) {
  for (size_t i = 0; i < fmt.size(); ++i) {
    const char c = fmt[i];
    if (c == '"' || c == '\'') {
      const size_t end = fmt.find(c, i + 1);
      // An unclosed quote makes the rest of the format literal, as in AppendFormat, so no marker
      // can follow.
      if (end == std::string_view::npos) return false;
      i = end;
    } else if (Upper(c) == 'A' &&
               (StartsText(fmt.substr(i), "am/pm") || StartsText(fmt.substr(i), "a/p") ||
                StartsText(fmt.substr(i), "ampm"))) {
      return true;
    }
  }
  return false;
}

// Appends the value to out as fmt describes. Quoted text and characters other than letters are
// copied; a run of one letter, in either case, is one field whose length picks the form. Nested
// formats get the same parts and a depth one higher.
void AppendFormat(std::string& out, std::string_view fmt, const TParts& p, int depth) {
  // The short and long formats expand once; they hold no nested formats, and
  // the bound keeps a future edit from recursing without end.
  if (depth > 2) return;
  // Decided for this format string alone, so a nested time format switches to the 12-hour clock
  // only by its own marker.
  const bool twelve = HasAmPm(fmt);
  char last = 0;
  size_t i = 0;
  while (i < fmt.size()) {
    const char c = fmt[i];
    if (c == '"' || c == '\'') {
      const size_t end = fmt.find(c, i + 1);
      if (end == std::string_view::npos) {
        out.append(fmt.substr(i + 1));
        return;
      }
      out.append(fmt.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    char u = Upper(c);
    if (u < 'A' || u > 'Z') {
      out += c;
      ++i;
      continue;
    }
    size_t count = 1;
    while (i + count < fmt.size() && Upper(fmt[i + count]) == u) ++count;
    // "m" right after an hour means minutes.
    if (u == 'M' && last == 'H') u = 'N';
    // Punctuation and quoted text leave this unchanged, so the colon in "hh:mm" does not hide the
    // hour. Minutes are remembered as 'N', so in "hh:mm mm" the second "mm" is the month.
    last = u;
    switch (u) {
      case 'Y':
        if (count <= 2)
          AppendNumber(out, p.year % 100, 2);
        else
          AppendNumber(out, p.year, 4);
        break;
      case 'M':
        if (count == 1)
          AppendNumber(out, p.month, 1);
        else if (count == 2)
          AppendNumber(out, p.month, 2);
        else if (p.month >= 1 && p.month <= 12)
          out.append(count == 3 ? kShortMonthNames[p.month - 1] : kLongMonthNames[p.month - 1]);
        break;
      case 'D':
        if (count <= 2)
          AppendNumber(out, p.day, int(count));
        else if (count <= 4) {
          // The weekday is 0 for a value outside the supported years; without the test the index
          // would be -1.
          if (p.dow >= 1)
            out.append(count == 3 ? kShortDayNames[p.dow - 1] : kLongDayNames[p.dow - 1]);
        } else {
          // Five letters give the short date format, six or more the long one.
          AppendFormat(out, count == 5 ? kShortDateFormat : kLongDateFormat, p, depth + 1);
        }
        break;
      case 'H': {
        int h = p.hour;
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        if (twelve) h = (h % 12 == 0) ? 12 : h % 12;
        AppendNumber(out, h, count == 1 ? 1 : 2);
        break;
      }
      case 'N':
        AppendNumber(out, p.minute, count == 1 ? 1 : 2);
        break;
      case 'S':
        AppendNumber(out, p.second, count == 1 ? 1 : 2);
        break;
      case 'Z':
        // 7 ms is "7" for "z" or "zz" and "007" from three letters on.
        AppendNumber(out, p.msec, count <= 2 ? 1 : 3);
        break;
      case 'T':
        AppendFormat(out, count == 1 ? kShortTimeFormat : kLongTimeFormat, p, depth + 1);
        break;
      case 'C':
        AppendFormat(out, kShortDateFormat, p, depth + 1);
        // The time is left out at exactly midnight, so a value that holds only a date prints as
        // one.
        if (!p.midnight) {
          out += ' ';
          AppendFormat(out, kLongTimeFormat, p, depth + 1);
        }
        break;
      case 'A':
        // Markers are matched one at a time, not as a run of letters.
        count = 1;
        if (StartsText(fmt.substr(i), "am/pm")) {
          // The marker is copied from the format itself and so keeps its case: at 15:00 "AM/PM"
          // writes "PM" and "am/pm" writes "pm".
          out.append(fmt.substr(p.hour >= 12 ? i + 3 : i, 2));
          count = 5;
        } else if (StartsText(fmt.substr(i), "a/p")) {
          out += fmt[p.hour >= 12 ? i + 2 : i];
          count = 3;
        } else if (StartsText(fmt.substr(i), "ampm")) {
          out.append(p.hour >= 12 ? kTimePMString : kTimeAMString);
          count = 4;
        } else {
          out += c;
        }
        break;
      default:
        // Letters without a meaning are copied one by one.
        out += c;
        count = 1;
        break;
    }
    i += count;
  }
}

// A run of digits at pos, its length within [minLen, maxLen].
bool ReadNumber(std::string_view s, size_t& pos, size_t minLen, size_t maxLen, int& value,
                size_t* length = nullptr) {
  size_t end = pos;
  while (end < s.size() && IsDigit(s[end])) ++end;
  // The whole run is measured first, so five digits where four are allowed fail instead of leaving
  // one behind. On failure pos and value stay as they were. The callers' limit of four digits
  // keeps value far from overflow.
  const size_t len = end - pos;
  if (len < minLen || len > maxLen) return false;
  value = 0;
  for (size_t k = pos; k < end; ++k) value = value * 10 + (s[k] - '0');
  if (length) *length = len;
  pos = end;
  return true;
}

bool Expect(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

bool ParseDate(std::string_view s, TDateTime& out) {
  size_t pos = 0, yearLen = 0;
  int d = 0, m = 0, y = 0;
  // The order is day, month, year, and nothing may follow the year. A year has two or four digits;
  // three are refused.
  if (!ReadNumber(s, pos, 1, 2, d) || !Expect(s, pos, kDateSeparator) ||
      !ReadNumber(s, pos, 1, 2, m) || !Expect(s, pos, kDateSeparator) ||
      !ReadNumber(s, pos, 2, 4, y, &yearLen) || yearLen == 3 || pos != s.size())
    return false;
  // Two-digit years cover 1950 to 2049: 49 is 2049 and 50 is 1950.
  if (yearLen == 2) y += y < 50 ? 2000 : 1900;
  return EncodeDate(y, m, d, out);
}

bool ParseTime(std::string_view s, TDateTime& out) {
  size_t pos = 0;
  int h = 0, n = 0, sec = 0, ms = 0;
  if (!ReadNumber(s, pos, 1, 2, h) || !Expect(s, pos, kTimeSeparator) ||
      !ReadNumber(s, pos, 1, 2, n))
    return false;
  // Seconds are optional, and milliseconds are accepted only after seconds.
  if (pos < s.size() && s[pos] == kTimeSeparator) {
    ++pos;
    if (!ReadNumber(s, pos, 1, 2, sec)) return false;
    if (pos < s.size() && s[pos] == kDecimalSeparator) {
      ++pos;
      if (!ReadNumber(s, pos, 1, 3, ms)) return false;
    }
  }
  std::string_view rest = TrimSpaces(s.substr(pos));
  if (!rest.empty()) {
    // A space is needed only where the marker would join the digits anyway.
    const bool am = SameText(rest, kTimeAMString);
    const bool pm = SameText(rest, kTimePMString);
    if (!am && !pm) return false;
    // With a marker the hour must be one of a 12-hour clock, so "13:00" with a PM marker is
    // refused. The next line makes 12 AM hour 0 and 12 PM hour 12.
    if (h < 1 || h > 12) return false;
    h = (h % 12) + (pm ? 12 : 0);
  }
  return EncodeTime(h, n, sec, ms, out);
}

}  // namespace

// ---- Dates and times -------------------------------------------------------

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInAMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month out of range gives 0 days and does not index the table.
  if (month < 1 || month > 12) return 0;
  return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

bool EncodeDate(int year, int month, int day, TDateTime& out) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInAMonth(year, month))
    return false;
  // The day count is a whole number small enough to be exact in a double, so dates compare
  // exactly.
  out = double(DaysFromCivil(year, month, day) + kUnixEpochDay);
  return true;
}

bool EncodeTime(int hour, int minute, int second, int msec, TDateTime& out) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
      msec > 999)
    return false;
  // The largest count, 86399999 ms, fits an int and gives a fraction below 1, so a time cannot
  // spill into the next day.
  out = double(((hour * 60 + minute) * 60 + second) * 1000 + msec) / double(kMSecsPerDay);
  return true;
}

// Takes the day from date and the time of day from time and ignores their other parts. Before day
// 0 the time is subtracted, as SplitDateTime expects: day -1 with 0.25 gives -1.25, not -0.75.
TDateTime CombineDateTime(TDateTime date, TDateTime time) {
  const double whole = std::trunc(date);
  const double t = std::fabs(time - std::trunc(time));
  return whole >= 0 ? whole + t : whole - t;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  const TParts p = DecodeParts(value);
  year = p.year;
  month = p.month;
  day = p.day;
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
  const TParts p = DecodeParts(value);
  hour = p.hour;
  minute = p.minute;
  second = p.second;
  msec = p.msec;
}

int DayOfWeek(TDateTime value) { return DecodeParts(value).dow; }

TDateTime Now() {
  const auto now = std::chrono::system_clock::now();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Seconds are rounded down, which keeps msec within 0 to 999 for a clock before 1970 too: -1 ms
  // is second -1 and 999 ms.
  const std::time_t secs = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
  const int msec = static_cast<int>(ms - int64_t(secs) * 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  TDateTime date = 0, time = 0;
  if (!EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, date)) return 0;
  // A leap second shows as the last second of its minute.
  if (!EncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec, msec, time)) return date;
  return CombineDateTime(date, time);
}

TDateTime Date() { return std::trunc(Now()); }

TDateTime Time() {
  const TDateTime now = Now();
  return now - std::trunc(now);
}

std::string FormatDateTime(std::string_view format, TDateTime value) {
  std::string out;
  AppendFormat(out, format, DecodeParts(value), 0);
  return out;
}

// "ddddd" selects the short date format, "tt" the long time format, and "c" the short date
// followed by the long time unless that is midnight.
std::string DateToStr(TDateTime value) { return FormatDateTime("ddddd", value); }
std::string TimeToStr(TDateTime value) { return FormatDateTime("tt", value); }
std::string DateTimeToStr(TDateTime value) { return FormatDateTime("c", value); }

bool StrToDate(std::string_view text, TDateTime& out) { return ParseDate(TrimSpaces(text), out); }

bool StrToTime(std::string_view text, TDateTime& out) { return ParseTime(TrimSpaces(text), out); }

bool StrToDateTime(std::string_view text, TDateTime& out) {
  text = TrimSpaces(text);
  const size_t space = text.find(' ');
  TDateTime date = 0, time = 0;
  // Text without a space must be a date alone and means its midnight. Otherwise the first space
  // ends the date, and later spaces, such as one before an AM or PM marker, belong to the time.
  if (space == std::string_view::npos) return ParseDate(text, out);
  if (!ParseDate(text.substr(0, space), date) ||
      !ParseTime(TrimSpaces(text.substr(space + 1)), time))
    return false;
  out = CombineDateTime(date, time);
  return true;
}

// ---- Numbers ---------------------------------------------------------------

std::string FloatToStr(double value) {
  // TextToFloat does not read these names back, because it requires a digit.
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0) return "0";  // also -0
  char buf[64];
  const double a = std::fabs(value);
  // to_chars without a precision writes the shortest digits that read back as the same double. The
  // bounds keep plain notation from growing long runs of zeros.
  if (a >= 1e-5 && a < 1e15) {
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    (void)ec;
    return std::string(buf, end);
  }
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  (void)ec;
  // "1.5e-07" becomes "1.5E-7", "1e+20" becomes "1E20".
  std::string_view s(buf, size_t(end - buf));
  const size_t e = s.find('e');
  std::string out(s.substr(0, e));
  out += 'E';
  size_t k = e + 1;
  if (s[k] == '-') out += '-';
  // to_chars writes at least two exponent digits; the loop below drops leading zeros but keeps the
  // last digit.
  if (s[k] == '-' || s[k] == '+') ++k;
  while (k + 1 < s.size() && s[k] == '0') ++k;
  out.append(s.substr(k));
  return out;
}

// Accepts an optional sign, digits with at most one decimal separator, and an optional exponent.
// The scan checks this grammar itself, then either computes the value directly or hands the text
// to from_chars.
bool TextToFloat(std::string_view text, double& out) {
  text = TrimSpaces(text);
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  bool point = false;
  // The digits as an integer and the decimals after the point, while the
  // integer stays exact in a double (below 2^53).
  constexpr uint64_t kExactMantissa = uint64_t{1} << 53;
  uint64_t mantissa = 0;
  int decimals = 0;
  bool exact = true;
  for (; i < text.size(); ++i) {
    if (IsDigit(text[i])) {
      ++digits;
      if (exact) {
        mantissa = mantissa * 10 + static_cast<uint64_t>(text[i] - '0');
        // The digit that reaches 2^53 ends the exact count, and later digits are no longer added,
        // so mantissa cannot overflow however long the text is.
        exact = mantissa < kExactMantissa;
        if (point) ++decimals;
      }
    } else if (text[i] == kDecimalSeparator && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  // "12.34" becomes 1234 / 100. The limit is 22 because 10^22 is the largest power of ten that a
  // double holds exactly.
  if (i == text.size() && exact && decimals <= 22) {
    // An exact integer divided by an exact power of ten is rounded once, so
    // this is the correctly rounded value from_chars gives, without its cost.
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const double value = static_cast<double>(mantissa) / kPowers[decimals];
    out = negative ? -value : value;
    return true;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != text.size()) return false;
  // from_chars takes neither "+" at the start nor after the exponent mark.
  std::string plain;
  // The grammar has been checked by now, so a "+" can stand only in the two places where dropping
  // it changes nothing.
  plain.reserve(text.size());
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '+') continue;
    plain += text[k];
  }
  double v = 0;
  auto [end, ec] =
      std::from_chars(plain.data(), plain.data() + plain.size(), v, std::chars_format::general);
  // A value outside the range of a double, such as "1e999", is refused here.
  if (ec != std::errc() || end != plain.data() + plain.size()) return false;
  out = v;
  return true;
}

namespace {

// What a picture section asks for.
struct TPicture {
  // A view into the caller's format string, which must outlive the picture.
  std::string_view text;
  int intPlaceholders = 0;  // before the decimal point
  int minInt = 0;           // from the first "0" of the whole part
  int decimals = 0;         // placeholders after the point
  int minDec = 0;           // up to the last "0" after the point
  bool thousands = false;
  bool point = false;
};

// Counts what WritePicture needs to know before it writes the first digit. "#,##0.0#" gives 4
// whole placeholders, minInt 1, 2 decimals, minDec 1 and thousands. Quoted text is skipped, and an
// unclosed quote ends the counting.
TPicture AnalysePicture(std::string_view text) {
  TPicture pic;
  pic.text = text;
  int firstZero = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      const size_t end = text.find(c, i + 1);
      if (end == std::string_view::npos) break;
      i = end;
    } else if (c == '0' || c == '#') {
      if (!pic.point) {
        if (c == '0' && firstZero < 0) firstZero = pic.intPlaceholders;
        ++pic.intPlaceholders;
      } else {
        ++pic.decimals;
        if (c == '0') pic.minDec = pic.decimals;
      }
    } else if (c == '.') {
      pic.point = true;
    } else if (c == ',') {
      pic.thousands = true;
    }
  }
  // Every placeholder from the first "0" to the point demands a digit, so "0#" asks for two, like
  // "00".
  if (firstZero >= 0) pic.minInt = pic.intPlaceholders - firstZero;
  return pic;
}

// |value| taken to 15 significant digits and rounded half away from zero to
// the given decimals: the whole part without leading zeros and the fraction
// with exactly `decimals` digits.
struct TDecimal {
  // whole is empty for a value below 1; the picture's minInt decides whether a "0" stands before
  // the point.
  std::string whole, fraction;
  bool zero = true;
};

// Expects a finite value that is not negative. Going through 15 digits first hides the binary
// error: 1.005 is stored slightly below that, but its digits read 1.00500000000000, so two
// decimals give 1.01.
TDecimal RoundDecimal(double a, int decimals) {
  TDecimal r;
  r.fraction.assign(size_t(decimals), '0');
  if (a == 0) return r;
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 14);
  (void)ec;
  std::string_view s(buf, size_t(end - buf));
  const size_t e = s.find('e');
  std::string sig;
  for (size_t k = 0; k < e; ++k)
    if (IsDigit(s[k])) sig += s[k];
  int exponent = 0;
  std::string_view expText = s.substr(e + 1);
  // from_chars does not accept a leading "+".
  if (!expText.empty() && expText[0] == '+') expText.remove_prefix(1);
  std::from_chars(expText.data(), expText.data() + expText.size(), exponent);
  // Digits kept: those weighing at least 10^-decimals.
  const long keep = long(exponent) + decimals + 1;
  std::string digits;
  // The first digit is more than one place below the last decimal, so it cannot round up: 0.001 at
  // one decimal is zero.
  if (keep < 0) return r;
  if (keep >= long(sig.size())) {
    digits = sig + std::string(size_t(keep) - sig.size(), '0');
  } else {
    digits = sig.substr(0, size_t(keep));
    // The first dropped digit decides, also when none is kept: 0.06 at one decimal has keep 0 and
    // becomes "1", which is 0.1. A carry through nines adds a digit: 9.996 at two decimals goes
    // from "999" to "1000", which is 10.00.
    if (sig[size_t(keep)] >= '5') {
      size_t k = digits.size();
      while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
      if (k == 0)
        digits.insert(digits.begin(), '1');
      else
        ++digits[k - 1];
    }
  }
  r.zero = digits.find_first_not_of('0') == std::string::npos;
  if (r.zero) return r;
  // digits is the value times 10^decimals.
  if (digits.size() > size_t(decimals)) {
    r.whole = digits.substr(0, digits.size() - size_t(decimals));
    r.fraction = digits.substr(digits.size() - size_t(decimals));
  } else {
    // Fewer digits than decimals need zeros after the point: 0.05 at two decimals has the digits
    // "5" and the fraction "05".
    r.fraction = std::string(size_t(decimals) - digits.size(), '0') + digits;
  }
  const size_t lead = r.whole.find_first_not_of('0');
  r.whole.erase(0, lead == std::string::npos ? r.whole.size() : lead);
  return r;
}

void AppendWholeDigits(std::string& out, const std::string& whole, size_t from, size_t to,
                       bool thousands) {
  for (size_t j = from; j < to; ++j) {
    out += whole[j];
    // Counted from the end of the whole number and not of the range, so the groups come out right
    // when the digits are written in several calls.
    const size_t right = whole.size() - 1 - j;
    if (thousands && right > 0 && right % 3 == 0) out += kThousandSeparator;
  }
}

std::string WritePicture(const TPicture& pic, TDecimal num, bool sign) {
  std::string whole = std::move(num.whole);
  // Zeros are added up to minInt, and the next loop trims the fraction's zeros down to minDec: 7.5
  // in "000.0##" gives "007" and "5".
  if (whole.size() < size_t(pic.minInt)) whole.insert(0, size_t(pic.minInt) - whole.size(), '0');
  std::string fraction = std::move(num.fraction);
  while (fraction.size() > size_t(pic.minDec) && fraction.back() == '0') fraction.pop_back();

  std::string out;
  // The sign goes before the whole picture, literal text included: -5 in "$0" is "-$5".
  if (sign) out += '-';
  const long lead = long(whole.size()) - pic.intPlaceholders;  // digits beyond the placeholders
  int intSeen = 0, decSeen = 0;
  bool inFraction = false;
  const std::string_view text = pic.text;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      const size_t end = text.find(c, i + 1);
      if (end == std::string_view::npos) {
        out.append(text.substr(i + 1));
        break;
      }
      out.append(text.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '0' || c == '#') {
      if (!inFraction) {
        // The first placeholder takes every digit the picture has no room for.
        const long j = lead + intSeen;
        // 1234 in "0-00" has lead 1, so the first placeholder writes "12" and the others "3" and
        // "4": "12-34". With fewer digits than placeholders j starts below 0, and placeholders
        // write nothing until it reaches 0.
        if (intSeen == 0) {
          if (j + 1 > 0) AppendWholeDigits(out, whole, 0, size_t(j + 1), pic.thousands);
        } else if (j >= 0) {
          AppendWholeDigits(out, whole, size_t(j), size_t(j + 1), pic.thousands);
        }
        ++intSeen;
      } else {
        if (size_t(decSeen) < fraction.size()) out += fraction[size_t(decSeen)];
        ++decSeen;
      }
    } else if (c == '.') {
      if (inFraction) continue;  // only the first point counts
      inFraction = true;
      // A picture such as ".00" has no placeholder for the whole part, so all its digits go before
      // the point: 12.5 is "12.50".
      if (pic.intPlaceholders == 0) AppendWholeDigits(out, whole, 0, whole.size(), pic.thousands);
      // The point is dropped when no decimals remain: 3 in "0.##" is "3".
      if (!fraction.empty()) out += kDecimalSeparator;
    } else if (c == ',') {
      // Only switches the separators on.
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// The format holds up to three sections, split at ";" outside quotes: for positive, negative and
// zero values. An empty or absent second or third section falls back to the first. An empty
// format, NaN and infinities go to FloatToStr.
std::string FormatFloat(std::string_view format, double value) {
  if (format.empty() || !std::isfinite(value)) return FloatToStr(value);
  std::vector<std::string_view> sections;
  size_t start = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '"' || c == '\'') {
      const size_t end = format.find(c, i + 1);
      if (end == std::string_view::npos) break;
      i = end;
    } else if (c == ';') {
      sections.push_back(format.substr(start, i - start));
      start = i + 1;
    }
  }
  sections.push_back(format.substr(start));

  const bool negative = value < 0;
  // A negative section shows the sign in its own way, so no "-" is added: -1.5 in "0.00;(0.00)" is
  // "(1.50)".
  const bool ownNegative = negative && sections.size() > 1 && !sections[1].empty();
  const TPicture pic = AnalysePicture(sections[ownNegative ? 1 : 0]);
  TDecimal num = RoundDecimal(std::fabs(value), pic.decimals);
  // Zero is judged after rounding to the chosen section's decimals, so 0.001 in "0.00;;none" takes
  // the third section.
  if (num.zero) {
    if (sections.size() > 2 && !sections[2].empty()) {
      const TPicture zeroPic = AnalysePicture(sections[2]);
      return WritePicture(zeroPic, RoundDecimal(0, zeroPic.decimals), false);
    }
    // A negative value that rounds to nothing is written as plain zero.
    const TPicture first = AnalysePicture(sections[0]);
    return WritePicture(first, RoundDecimal(0, first.decimals), false);
  }
  return WritePicture(pic, std::move(num), negative && !ownNegative);
}

}  // namespace orv
