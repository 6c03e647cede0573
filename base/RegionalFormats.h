// The server's regional settings and the conversions that use them: dates,
// times and numbers to text and back.
//
// The settings are fixed constants (day-month-year dates, 24-hour times, "."
// as decimal separator), so a text produced here reads back the same on every
// machine. Every function is pure apart from Now/Date/Time: no locale object,
// no settings look-up, no shared mutable state; any thread may call them.
//
// Date-time format letters (letters compared without regard to case):
//   d dd         day of month without / with leading zero
//   ddd dddd     short / long day name ("Sun", "Sunday")
//   ddddd        short date (kShortDateFormat)
//   dddddd       long date (kLongDateFormat)
//   m mm         month without / with leading zero; minutes instead when the
//                previous letter of the format was h (so "hh:mm" is a time)
//   mmm mmmm     short / long month name ("Jan", "January")
//   yy yyyy      two-digit / four-digit year
//   h hh         hour without / with leading zero (12-hour clock when the
//                format holds am/pm, a/p or ampm)
//   n nn         minutes;  s ss  seconds;  z zzz  milliseconds (zzz: 3 digits)
//   am/pm a/p    "am"/"pm" or "a"/"p", in the letter case written in the format
//   ampm         kTimeAMString / kTimePMString
//   t tt         short / long time (kShortTimeFormat / kLongTimeFormat)
//   c            short date, then a space and the long time unless the time is
//                exactly midnight
//   "..." '...'  copied without the quotes
// Every other character is copied as it stands.
#pragma once

#include <string>
#include <string_view>

namespace orv {

// Days since 1899-12-30; the fraction is the time of day. Before that day the
// whole part counts days backwards and the fraction is still the time of day
// (-1.25 is 1899-12-29 06:00).
using TDateTime = double;

inline constexpr std::string_view kShortDateFormat = "dd/mm/yyyy";
inline constexpr std::string_view kLongDateFormat = "dddd, d mmmm yyyy";
inline constexpr std::string_view kShortTimeFormat = "hh:nn";
inline constexpr std::string_view kLongTimeFormat = "hh:nn:ss";
inline constexpr char kDateSeparator = '/';
inline constexpr char kTimeSeparator = ':';
inline constexpr char kDecimalSeparator = '.';
inline constexpr char kThousandSeparator = ',';
inline constexpr std::string_view kTimeAMString = "AM";
inline constexpr std::string_view kTimePMString = "PM";

inline constexpr std::string_view kShortMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
inline constexpr std::string_view kLongMonthNames[12] = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
// Sunday first, as DayOfWeek counts.
inline constexpr std::string_view kShortDayNames[7] = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
inline constexpr std::string_view kLongDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                      "Thursday", "Friday", "Saturday"};

// ---- Dates and times -------------------------------------------------------

[[nodiscard]] bool IsLeapYear(int year);
// 0 for a month outside 1..12.
[[nodiscard]] int DaysInAMonth(int year, int month);

// False for a date outside 1/1/0001..31/12/9999 or a day the month lacks.
[[nodiscard]] bool EncodeDate(int year, int month, int day, TDateTime& out);
// False unless 0 <= hour < 24, minute and second < 60, msec < 1000.
[[nodiscard]] bool EncodeTime(int hour, int minute, int second, int msec, TDateTime& out);
// A date and a time of day as one value (the time counts backwards before
// 1899-12-30, as TDateTime does).
[[nodiscard]] TDateTime CombineDateTime(TDateTime date, TDateTime time);

// The value is rounded to the nearest millisecond first. A value that is not
// finite or lies outside the years 1..9999 decodes as all zeros.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
// 1 = Sunday .. 7 = Saturday; 0 for a value DecodeDate cannot decode.
[[nodiscard]] int DayOfWeek(TDateTime value);

// Local time of this machine, to the millisecond.
[[nodiscard]] TDateTime Now();
[[nodiscard]] TDateTime Date();
[[nodiscard]] TDateTime Time();

[[nodiscard]] std::string FormatDateTime(std::string_view format, TDateTime value);
// "ddddd", "tt" and "c".
[[nodiscard]] std::string DateToStr(TDateTime value);
[[nodiscard]] std::string TimeToStr(TDateTime value);
[[nodiscard]] std::string DateTimeToStr(TDateTime value);

// Reading accepts what the formats above write and refuses anything else;
// spaces around the text are ignored. On failure out is left unchanged.
//
// A date is day/month/year: one or two digits each for day and month, two or
// four for the year; a two-digit year 00-49 means 20xx, 50-99 means 19xx.
[[nodiscard]] bool StrToDate(std::string_view text, TDateTime& out);
// hour:minute[:second[.msec]] with one or two digits each (one to three for
// msec), optionally followed by AM or PM (any case, spaces before it allowed),
// which then needs an hour of 1..12.
[[nodiscard]] bool StrToTime(std::string_view text, TDateTime& out);
// A date, optionally followed by spaces and a time.
[[nodiscard]] bool StrToDateTime(std::string_view text, TDateTime& out);

// ---- Numbers ---------------------------------------------------------------

// The shortest text that reads back as the same double, with "." as decimal
// separator and no thousands separators; whole numbers have no fraction. Plain
// decimals for magnitudes from 1e-5 to below 1e15, otherwise mantissa and
// exponent ("1.5E-7", "1E20"). Not-a-number and infinities give "NAN", "INF"
// and "-INF", which do not read back.
[[nodiscard]] std::string FloatToStr(double value);

// An optional sign, digits with at most one ".", at least one digit, and an
// optional exponent (e or E, optional sign, digits); spaces around it are
// ignored. Refuses thousands separators, any other character, and values
// beyond the range of double. On failure out is left unchanged.
[[nodiscard]] bool TextToFloat(std::string_view text, double& out);

// A number written with a picture:
//   0  a digit, always written      #  a digit, written when significant
//   .  the decimal point (the first one counts)
//   ,  anywhere: thousands separators in the whole part
//   ;  separates sections: positive;negative;zero. The negative section writes
//      no minus sign of its own; the zero section is used when the value rounds
//      to zero. An empty or missing section falls back to the first.
//   "..." '...' copied without the quotes; every other character as it stands.
// The whole part is always written in full. Values are taken to 15 significant
// digits (the rest is noise of the binary form), then rounded half away from
// zero to the decimals the picture has, so 1.005 with "0.00" gives "1.01". An
// empty picture gives FloatToStr; a value that is not finite gives its
// FloatToStr text.
[[nodiscard]] std::string FormatFloat(std::string_view format, double value);

}  // namespace orv
