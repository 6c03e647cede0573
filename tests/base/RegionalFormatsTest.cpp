/*
 * Checks the conversion of dates, times and numbers to text and back, mostly with tables of cases
 * run in a loop. A date is a double that counts days from 30/12/1899, with the time of day as its
 * fraction; most tests build it from its parts, write it with FormatDateTime and read it with the
 * StrTo functions. The readers are judged by formatting what they return, so a failure in
 * FormatLetters or FormatEdges can show up in their tests too. A reader that refuses a text must
 * leave its result untouched, which the tests see from an odd number put there beforehand. Numbers
 * are also tried with many random values from fixed seeds.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include "base/RegionalFormats.h"

namespace orv {
namespace {

// Builds a value from calendar parts. A part that cannot be encoded fails the calling test but
// does not stop it. Date and time are joined by CombineDateTime and not by a plain sum, because
// before day 0 the fraction counts away from zero: 06:00 on 29/12/1899 is -1.25, not -0.75.
TDateTime MakeDateTime(int y, int mo, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
  TDateTime date = 0, time = 0;
  EXPECT_TRUE(EncodeDate(y, mo, d, date));
  EXPECT_TRUE(EncodeTime(h, n, s, ms, time));
  return CombineDateTime(date, time);
}

TEST(RegionalFormatsTest, FormatLetters) {
  // The parts differ from each other, so that a mixed-up letter shows, and day, month, minute and
  // second have one digit, so that padding shows.
  const TDateTime v = MakeDateTime(2024, 3, 5, 14, 7, 9, 45);  // a Tuesday
  struct Case {
    // The letter m has two meanings: after an hour it is the minute, elsewhere the month. So
    // "hh:mm:ss" gives 14:07:09, while in "hh:nn mm" the minute is already written and mm is the
    // month 03. An am/pm mark changes the hour even though it stands after it: "hh am/pm" gives 02
    // pm. Text in quotes is copied, and a quote left open runs to the end.
    const char* format;
    const char* expected;
  } cases[] = {
      {"d", "5"},
      {"dd", "05"},
      {"ddd", "Tue"},
      {"dddd", "Tuesday"},
      {"ddddd", "05/03/2024"},
      {"dddddd", "Tuesday, 5 March 2024"},
      {"m", "3"},
      {"mm", "03"},
      {"mmm", "Mar"},
      {"mmmm", "March"},
      {"yy", "24"},
      {"yyyy", "2024"},
      {"h", "14"},
      {"hh", "14"},
      {"n", "7"},
      {"nn", "07"},
      {"s", "9"},
      {"ss", "09"},
      {"z", "45"},
      {"zzz", "045"},
      {"hh:mm:ss", "14:07:09"},
      {"h:m", "14:7"},
      {"hh:nn mm", "14:07 03"},
      {"hh am/pm", "02 pm"},
      {"hh:nn AM/PM", "02:07 PM"},
      {"h a/p", "2 p"},
      {"h A/P", "2 P"},
      {"h ampm", "2 PM"},
      {"t", "14:07"},
      {"tt", "14:07:09"},
      {"c", "05/03/2024 14:07:09"},
      {"DD/MM/YYYY", "05/03/2024"},
      {"yyyy-mm-dd", "2024-03-05"},
      {"\"dd\" dd", "dd 05"},
      {"'mm' mm", "mm 03"},
      {"dd 'unterminated", "05 unterminated"},
      {"x.", "x."},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(FormatDateTime(c.format, v), c.expected);
  }
}

TEST(RegionalFormatsTest, FormatEdges) {
  struct Case {
    const char* name;
    // 45356.9999999995 lies about 0.04 milliseconds before midnight. Rounded to the millisecond it
    // must carry into the date and become 06/03/2024 with no time, not 05/03/2024 with 24 hours.
    // Not-a-number and days outside the years 1 to 9999 are written as zeros.
    TDateTime value;
    const char* format;
    const char* expected;
  } cases[] = {
      {"c at midnight has no time", MakeDateTime(2024, 3, 5), "c", "05/03/2024"},
      {"c one millisecond past", MakeDateTime(2024, 3, 5, 0, 0, 0, 1), "c", "05/03/2024 00:00:00"},
      {"midnight on a 12-hour clock", MakeDateTime(2024, 3, 5, 0, 30), "h:nn am/pm", "12:30 am"},
      {"noon on a 12-hour clock", MakeDateTime(2024, 3, 5, 12, 0), "h:nn am/pm", "12:00 pm"},
      {"before 1899", MakeDateTime(1850, 6, 15, 10, 30), "dd/mm/yyyy hh:nn ddd",
       "15/06/1850 10:30 Sat"},
      {"epoch", 0, "dddd dd/mm/yyyy", "Saturday 30/12/1899"},
      {"first day", MakeDateTime(1, 1, 1), "ddddd", "01/01/0001"},
      {"last day", MakeDateTime(9999, 12, 31, 23, 59, 59, 999), "c", "31/12/9999 23:59:59"},
      {"rounds to the next day", 45356.9999999995, "c", "06/03/2024"},
      {"not a number", std::nan(""), "ddddd", "00/00/0000"},
      {"out of range", 1e9, "yyyy", "0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatDateTime(c.format, c.value), c.expected);
  }
  // The value has a time of one o'clock, which DateToStr drops; TimeToStr in turn drops the date.
  EXPECT_EQ(DateToStr(MakeDateTime(2024, 3, 5, 1)), "05/03/2024");
  EXPECT_EQ(TimeToStr(MakeDateTime(2024, 3, 5, 1, 2, 3)), "01:02:03");
  EXPECT_EQ(DateTimeToStr(MakeDateTime(2024, 3, 5, 1, 2, 3)), "05/03/2024 01:02:03");
}

TEST(RegionalFormatsTest, DaySerials) {
  struct Case {
    int y, m, d;
    // Whole days from 30/12/1899, which is 0; earlier dates are negative, down to -693593 for the
    // first day of year 1.
    double serial;
    // Counts from 1 for Sunday to 7 for Saturday. Day 0 is a Saturday, and day -1 must give 6, so
    // the remainder of a negative serial has to be brought back into range.
    int dow;
  } cases[] = {
      {1899, 12, 30, 0, 7},       {1899, 12, 29, -1, 6},     {1900, 1, 1, 2, 2},
      {2000, 1, 1, 36526, 7},     {2024, 3, 5, 45356, 3},    {1, 1, 1, -693593, 2},
      {9999, 12, 31, 2958465, 6}, {1600, 2, 29, -109512, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
    TDateTime v = 0;
    ASSERT_TRUE(EncodeDate(c.y, c.m, c.d, v));
    // Equality is exact here because whole numbers of this size have an exact double.
    EXPECT_EQ(v, c.serial);
    EXPECT_EQ(DayOfWeek(v), c.dow);
  }
}

TEST(RegionalFormatsTest, EveryDayDecodesToItsDate) {
  TDateTime first = 0, last = 0;
  // The range is longer than the 400 years after which the calendar repeats. It takes in 1600,
  // 2000 and 2400, which are leap years, the centuries between them, which are not, and serials on
  // both sides of day 0.
  ASSERT_TRUE(EncodeDate(1590, 1, 1, first));
  ASSERT_TRUE(EncodeDate(2410, 12, 31, last));
  // The day before the first one, so that the first round already passes as a change of year.
  int prevY = 1589, prevM = 12, prevD = 31;
  for (double day = first; day <= last; ++day) {
    int y, m, d;
    // The time of 18:00 must not move the date, not even before day 0, where the fraction makes
    // the serial more negative: day -1 with 0.75 is -1.75 and still 29/12/1899.
    DecodeDate(CombineDateTime(day, 0.75), y, m, d);
    // Each day follows the previous one in the calendar.
    const bool nextDay = y == prevY && m == prevM && d == prevD + 1;
    // The length of the month comes from DaysInAMonth, so this also checks that it agrees with
    // DecodeDate about every month's end, February in leap years included.
    const bool nextMonth =
        y == prevY && m == prevM + 1 && d == 1 && prevD == DaysInAMonth(prevY, prevM);
    const bool nextYear = y == prevY + 1 && m == 1 && d == 1 && prevM == 12 && prevD == 31;
    ASSERT_TRUE(nextDay || nextMonth || nextYear) << y << "-" << m << "-" << d;
    TDateTime back = 0;
    // The way back must give the same serial without the time, so encoding and decoding are each
    // other's inverse over the whole range.
    ASSERT_TRUE(EncodeDate(y, m, d, back));
    ASSERT_EQ(back, day);
    prevY = y, prevM = m, prevD = d;
  }
}

TEST(RegionalFormatsTest, LeapYearsAndImpossibleDates) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  // Centuries are leap years only when 400 divides them: 2000 is one, 1900 and 2100 are not.
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_FALSE(IsLeapYear(2100));
  struct Case {
    int y, m, d;
    bool ok;
  } cases[] = {
      {2024, 2, 29, true},  {2000, 2, 29, true}, {2023, 2, 29, false}, {1900, 2, 29, false},
      {2024, 4, 31, false}, {2024, 4, 30, true}, {2024, 12, 31, true}, {2024, 13, 1, false},
      {2024, 0, 1, false},  {2024, 1, 0, false}, {0, 1, 1, false},     {10000, 1, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
    // Any number that no case would produce will do; it shows below whether a refused date was
    // written anyway.
    TDateTime v = 123;
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d, v), c.ok);
    if (!c.ok) {
      EXPECT_EQ(v, 123);
    }
  }
  TDateTime t = 0;
  // The last millisecond of the day is still good. Each field below goes one past its limit and
  // must be refused, not carried into the next field.
  EXPECT_TRUE(EncodeTime(23, 59, 59, 999, t));
  EXPECT_FALSE(EncodeTime(24, 0, 0, 0, t));
  EXPECT_FALSE(EncodeTime(0, 60, 0, 0, t));
  EXPECT_FALSE(EncodeTime(0, 0, 60, 0, t));
  EXPECT_FALSE(EncodeTime(0, 0, 0, 1000, t));
  EXPECT_FALSE(EncodeTime(-1, 0, 0, 0, t));
}

TEST(RegionalFormatsTest, DecodeTimeRoundsToTheMillisecond) {
  int h, n, s, ms;
  DecodeTime(0.5, h, n, s, ms);
  EXPECT_EQ((std::vector<int>{h, n, s, ms}), (std::vector<int>{12, 0, 0, 0}));
  // Next to a day number as large as 45356 the fraction is not exact, so cutting it off could give
  // 44 milliseconds; rounding gives back 45.
  DecodeTime(MakeDateTime(2024, 3, 5, 14, 7, 9, 45), h, n, s, ms);
  EXPECT_EQ((std::vector<int>{h, n, s, ms}), (std::vector<int>{14, 7, 9, 45}));
  DecodeTime(-1.25, h, n, s, ms);  // 29/12/1899 06:00
  EXPECT_EQ((std::vector<int>{h, n, s, ms}), (std::vector<int>{6, 0, 0, 0}));
}

TEST(RegionalFormatsTest, ReadsWhatTheFormatsWrite) {
  // Whole seconds only, because "c" writes no milliseconds and the comparison below would miss
  // them.
  const TDateTime values[] = {
      MakeDateTime(2024, 3, 5, 14, 7, 9),     MakeDateTime(2024, 2, 29),
      MakeDateTime(1850, 6, 15, 10, 30),      MakeDateTime(1, 1, 1, 0, 0, 1),
      MakeDateTime(9999, 12, 31, 23, 59, 59), MakeDateTime(1999, 12, 31, 12),
  };
  for (TDateTime v : values) {
    SCOPED_TRACE(FormatDateTime("c", v));
    TDateTime back = -1;
    ASSERT_TRUE(StrToDateTime(FormatDateTime("c", v), back));
    EXPECT_EQ(FormatDateTime("c", back), FormatDateTime("c", v));
    // The text is equal, but the double may differ in its last bits; 1e-9 of a day is less than a
    // tenth of a millisecond.
    EXPECT_NEAR(back, v, 1e-9);
    ASSERT_TRUE(StrToDate(FormatDateTime("ddddd", v), back));
    // Cuts towards zero, which is what drops the time on both sides of day 0: for 1850 the serial
    // is negative and its fraction counts downwards.
    EXPECT_EQ(back, std::trunc(v));
    for (const char* f : {"t", "tt", "hh:mm:ss", "h:nn am/pm", "hh:nn:ss.zzz"}) {
      SCOPED_TRACE(f);
      ASSERT_TRUE(StrToTime(FormatDateTime(f, v), back));
      // Compared as text, since "t" and "h:nn am/pm" do not write the seconds. The time read back
      // carries no date, which does not matter because these formats show none.
      EXPECT_EQ(FormatDateTime(f, back), FormatDateTime(f, v));
    }
  }
}

TEST(RegionalFormatsTest, StrToDate) {
  // Day and month take one or two digits, the year two or four; blanks are allowed around the date
  // but not inside it. Years of two digits turn at 50: 49 is 2049 and 50 is 1950. Three digits are
  // refused and not guessed at.
  struct Case {
    const char* text;
    bool ok;
    const char* expected;  // as dd/mm/yyyy
  } cases[] = {
      {"05/03/2024", true, "05/03/2024"},
      {"5/3/2024", true, "05/03/2024"},
      {"05/03/24", true, "05/03/2024"},
      {"05/03/49", true, "05/03/2049"},
      {"05/03/50", true, "05/03/1950"},
      {"05/03/00", true, "05/03/2000"},
      {" 05/03/2024 ", true, "05/03/2024"},
      {"29/02/2024", true, "29/02/2024"},
      {"31/04/2024", false, ""},
      {"29/02/2023", false, ""},
      {"29/02/1900", false, ""},
      {"00/01/2024", false, ""},
      {"01/00/2024", false, ""},
      {"01/01/0000", false, ""},
      {"", false, ""},
      {"ab/cd/efgh", false, ""},
      {"05/03", false, ""},
      {"05-03-2024", false, ""},
      {"05/03/2024x", false, ""},
      {"05/03/202", false, ""},
      {"05/03/20245", false, ""},
      {"005/03/2024", false, ""},
      {"05/03/2024 10:00", false, ""},
      {"-5/03/2024", false, ""},
      {"5 /3/2024", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Stands for "not written": a refused text must leave it as it is.
    TDateTime v = -7;
    EXPECT_EQ(StrToDate(c.text, v), c.ok);
    if (c.ok)
      EXPECT_EQ(FormatDateTime("dd/mm/yyyy", v), c.expected);
    else
      EXPECT_EQ(v, -7);
  }
}

TEST(RegionalFormatsTest, StrToTime) {
  // Hours and minutes are needed, while seconds, milliseconds and the am/pm mark may be left out.
  // With a mark the hour runs from 1 to 12, so 13:00 PM and 0:30 AM are refused; 12:00 AM is
  // midnight and 12:30 pm half past noon.
  struct Case {
    const char* text;
    bool ok;
    const char* expected;  // as hh:nn:ss.zzz
  } cases[] = {
      {"14:07:09", true, "14:07:09.000"},
      {"14:07", true, "14:07:00.000"},
      {"4:7:9", true, "04:07:09.000"},
      {"14:07:09.045", true, "14:07:09.045"},
      {"2:07 PM", true, "14:07:00.000"},
      {"2:07pm", true, "14:07:00.000"},
      {"12:00 AM", true, "00:00:00.000"},
      {"12:30 pm", true, "12:30:00.000"},
      {"11:59:59 am", true, "11:59:59.000"},
      {" 00:00 ", true, "00:00:00.000"},
      {"24:00", false, ""},
      {"14:60", false, ""},
      {"14:07:60", false, ""},
      {"13:00 PM", false, ""},
      {"0:30 AM", false, ""},
      {"14", false, ""},
      {"14:07:", false, ""},
      {"14:07 XM", false, ""},
      {"14:07 AMX", false, ""},
      {"14h07", false, ""},
      {"", false, ""},
      {"1:2:3:4", false, ""},
      {"14:07:09.1234", false, ""},
      {"114:07", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TDateTime v = -7;
    EXPECT_EQ(StrToTime(c.text, v), c.ok);
    if (c.ok)
      EXPECT_EQ(FormatDateTime("hh:nn:ss.zzz", v), c.expected);
    else
      EXPECT_EQ(v, -7);
  }
}

TEST(RegionalFormatsTest, StrToDateTime) {
  // The date comes first and a time may follow after blanks; without one it is midnight. A time
  // alone is refused, and so is a T between the two.
  struct Case {
    const char* text;
    bool ok;
    const char* expected;
  } cases[] = {
      {"05/03/2024 14:07:09", true, "05/03/2024 14:07:09"},
      {"05/03/2024", true, "05/03/2024 00:00:00"},
      {"05/03/2024   2:07 PM ", true, "05/03/2024 14:07:00"},
      {"15/06/1850 10:30", true, "15/06/1850 10:30:00"},
      {"05/03/2024 25:00", false, ""},
      {"14:07", false, ""},
      {"05/03/2024 14:07 x", false, ""},
      {"31/02/2024 10:00", false, ""},
      {"05/03/2024T14:07", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TDateTime v = -7;
    // Both parts must be good before anything is written: in "05/03/2024 25:00" the date is right,
    // yet the value must stay at -7.
    EXPECT_EQ(StrToDateTime(c.text, v), c.ok);
    if (c.ok)
      EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn:ss", v), c.expected);
    else
      EXPECT_EQ(v, -7);
  }
}

TEST(RegionalFormatsTest, NowIsLocalDateAndTime) {
  const TDateTime now = Now();
  int y, m, d;
  DecodeDate(now, y, m, d);
  // The real clock is read, so only a lower bound for the year can be checked.
  EXPECT_GE(y, 2024);
  const TDateTime date = Date(), time = Time();
  // Date has no fraction and Time only a fraction of a day, so the two together make up what Now
  // gives.
  EXPECT_EQ(date, std::trunc(date));
  EXPECT_GE(time, 0.0);
  EXPECT_LT(time, 1.0);
  EXPECT_NEAR(date, std::trunc(now), 1.0);  // a midnight may pass between the calls
}

TEST(RegionalFormatsTest, FloatToStr) {
  // Plain digits are used up to just below 1e15, and from there on a capital E without a plus
  // sign. Small numbers stay plain at 0.00001 and have an exponent at 1.5e-7. A negative zero
  // loses its sign.
  struct Case {
    double value;
    const char* expected;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {1234.5, "1234.5"},
      {1.0 / 3, "0.3333333333333333"},
      {1e14, "100000000000000"},
      {123456789012345.6, "123456789012345.6"},
      {1e15, "1E15"},
      {0.00001, "0.00001"},
      {1.5e-7, "1.5E-7"},
      {-1.25e20, "-1.25E20"},
      {1e300, "1E300"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(FloatToStr(c.value), c.expected);
  }
}

TEST(RegionalFormatsTest, FloatToStrReadsBackExactly) {
  // A fixed seed, so that a failure comes back on the next run.
  std::mt19937_64 bits(20240305);
  std::uniform_real_distribution<double> scale(-300, 300);
  // The smallest normal, the largest and the smallest double of all, then a sum that needs 17
  // digits, and a literal just above 2 to the 53rd that no double holds exactly.
  std::vector<double> values = {
      std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
      std::numeric_limits<double>::denorm_min(), 0.1 + 0.2, 9007199254740993.0};
  for (int i = 0; i < 2000; ++i) {
    // Random bits reach every exponent and sign, where random numbers from a plain range would
    // hardly ever be tiny or huge. Infinities and not-a-numbers are left out, as TextToFloat does
    // not read their texts.
    uint64_t raw = bits();
    double v;
    std::memcpy(&v, &raw, sizeof v);
    if (std::isfinite(v)) values.push_back(v);
    values.push_back(std::pow(10.0, scale(bits)) * (i % 2 ? -1 : 1));
  }
  for (double v : values) {
    const std::string text = FloatToStr(v);
    SCOPED_TRACE(text);
    double back = 0;
    ASSERT_TRUE(TextToFloat(text, back));
    // Exact equality and not nearness: the text must carry enough digits to name this one double.
    EXPECT_EQ(back, v);
    // The text must not depend on a decimal comma, and the exponent is a capital E.
    EXPECT_EQ(text.find_first_of(",e"), std::string::npos);
  }
}

TEST(RegionalFormatsTest, TextToFloat) {
  // Blanks around the number are allowed, and digits may be missing on one side of the point but
  // not on both. A thousands comma, words such as inf and nan, hexadecimal and a number too large
  // for a double, 1e400, are refused.
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"1", true, 1},      {"-1", true, -1},    {"+1.5", true, 1.5},   {".5", true, 0.5},
      {"5.", true, 5},     {"1e3", true, 1000}, {"1E-3", true, 0.001}, {"1.5e+2", true, 150},
      {" 2 ", true, 2},    {"007", true, 7},    {"-0", true, 0},       {"", false, 0},
      {"-", false, 0},     {".", false, 0},     {"1,234", false, 0},   {"1.2.3", false, 0},
      {"1e", false, 0},    {"1e+", false, 0},   {"abc", false, 0},     {"1x", false, 0},
      {"inf", false, 0},   {"nan", false, 0},   {"0x10", false, 0},    {"1e400", false, 0},
      {"--1", false, 0},   {"1 2", false, 0},   {"e5", false, 0},      {"+-1", false, 0},
      {"1e5.5", false, 0}, {"1 ", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    double v = -99;
    EXPECT_EQ(TextToFloat(c.text, v), c.ok);
    // A negative zero equals 0 in this comparison, so the sign in the case "-0" is not seen here;
    // the next test compares the bytes.
    EXPECT_EQ(v, c.ok ? c.value : -99);
  }
}

// Plain decimals are read by a fast path; every text must still give the
// very double the library's correctly rounded reading gives, sign of zero
// included.
TEST(RegionalFormatsTest, TextToFloatEqualsCorrectlyRoundedReading) {
  std::mt19937_64 bits(20270103);
  // Cases at the edges: whole numbers around 2 to the 53rd, where doubles stop holding every
  // integer, zeros with a sign, more digits than a 64-bit integer holds, and very long fractions.
  std::vector<std::string> texts = {"9007199254740991",
                                    "9007199254740992",
                                    "9007199254740993",
                                    "0.9007199254740993",
                                    "-0.0",
                                    "-0",
                                    "+0.5",
                                    "0.1",
                                    "1.0000000000000000000001",
                                    "123456789012345678901234",
                                    "0.0000000000000000000001",
                                    "0.00000000000000000000001"};
  const char digitChars[] = "0123456789";
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    if (bits() % 4 == 0) text += bits() % 2 ? "-" : "+";
    // Up to 17 digits before the point and 25 after it, so that both short texts and ones too long
    // for a double's precision come up. Both counts may be 0, which leaves an empty text, a lone
    // sign or a lone point: these must be refused.
    const int whole = static_cast<int>(bits() % 18);
    const int fraction = static_cast<int>(bits() % 26);
    for (int k = 0; k < whole; ++k) text += digitChars[bits() % 10];
    if (fraction > 0 || bits() % 3 == 0) text += '.';
    for (int k = 0; k < fraction; ++k) text += digitChars[bits() % 10];
    texts.push_back(text);
    uint64_t raw = bits();
    double v;
    std::memcpy(&v, &raw, sizeof v);
    // Adds the writer's own texts, which bring in exponents that the digits above never have.
    if (std::isfinite(v)) texts.push_back(FloatToStr(v));
    char buffer[40];
    // Amounts with up to three decimals, below 100000, such as 1234.5: the plain decimals that the
    // fast path is for. The longest, 99999.999, is far shorter than the buffer.
    std::snprintf(buffer, sizeof buffer, "%.15g", static_cast<double>(bits() % 100000000) / 1000);
    texts.push_back(buffer);
  }
  for (const std::string& text : texts) {
    // std::from_chars takes a minus but no leading plus, which TextToFloat accepts, so the plus is
    // removed for the comparison.
    std::string plain;
    for (char c : text)
      if (c != '+') plain += c;
    double expected = 0;
    const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), expected);
    // from_chars stops at the first character it cannot use and still reports success; only an end
    // at the end of the text means that all of it was read.
    const bool readable = ec == std::errc() && end == plain.data() + plain.size();
    double got = -99;
    SCOPED_TRACE(text);
    ASSERT_EQ(TextToFloat(text, got), readable);
    if (!readable) continue;
    // Compares the bytes because == takes -0.0 and 0.0 for equal, and the sign of zero has to
    // match too.
    ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << got << " != " << expected;
  }
}

TEST(RegionalFormatsTest, FormatFloat) {
  // A 0 always writes a digit and a # only where one is needed: "0.##" gives 1 and 1.5. Halves go
  // away from zero by the decimal digits as written, so 1.005 becomes 1.01 although its double
  // lies slightly below. Rounding comes before grouping: 999.995 becomes 1,000.00.
  struct Case {
    // Sections parted by semicolons serve positive, negative and zero values. The negative section
    // writes its own sign, so -5 gives (5.00); if it is empty, the first serves with a minus. The
    // zero section is chosen after rounding: 0.001 with two decimals is "zero". A semicolon or #
    // inside quotes is plain text.
    const char* format;
    double value;
    // The minus goes before any leading text, as in -$5.00, and is dropped when only zeros remain:
    // -0.001 gives 0.00. Text between digits keeps its place counted from the right, so "00-00"
    // turns 1234 into 12-34.
    const char* expected;
  } cases[] = {
      {"#,##0.00", 1234.5, "1,234.50"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0.00", 0, "0.00"},
      {"#,##0.00", 0.004, "0.00"},
      {"#,##0.00", 999.995, "1,000.00"},
      {"#,##0.00", -1234.5, "-1,234.50"},
      {"#,##0", 123, "123"},
      {"#,##0", 1234567, "1,234,567"},
      {"0.00", 1.005, "1.01"},
      {"0.00", 2.675, "2.68"},
      {"0.00", -1.005, "-1.01"},
      {"0.00", -0.001, "0.00"},
      {"0.00", 1e20, "100000000000000000000.00"},
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"0", 0.4, "0"},
      {"0", 123456, "123456"},
      {"000", 7, "007"},
      {"#", 0, ""},
      {"#.##", 0.5, ".5"},
      {"0.##", 1, "1"},
      {"0.##", 1.5, "1.5"},
      {"0.0#", 1.5, "1.5"},
      {"0.0#", 1.555, "1.56"},
      {"0.000", 1234.5678, "1234.568"},
      {".00", 12.5, "12.50"},
      {"00-00", 1234, "12-34"},
      {"0.00;(0.00)", -5, "(5.00)"},
      {"0.00;(0.00)", 5, "5.00"},
      {"0.00;(0.00);\"zero\"", 0, "zero"},
      {"0.00;(0.00);\"zero\"", 0.001, "zero"},
      {"0.00;;\"zero\"", -2, "-2.00"},
      {"$#,##0.00", -5, "-$5.00"},
      {"0 'kg'", 5, "5 kg"},
      {"\"#0;\"0", 5, "#0;5"},
      {"", 1.5, "1.5"},
      {"0.00", std::numeric_limits<double>::quiet_NaN(), "NAN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + FloatToStr(c.value));
    EXPECT_EQ(FormatFloat(c.format, c.value), c.expected);
  }
}

}  // namespace
}  // namespace orv
