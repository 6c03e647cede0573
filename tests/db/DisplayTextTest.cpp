// The display text of date, time and date-time columns is made from the
// digits of the forms the server sends; it must be the text the regional
// formats write of the value read from them, byte for byte, for every date
// and time, and every other text must still take the general way.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/RegionalFormats.h"
#include "db/DBAccess.h"

namespace orv {
namespace {

// What the display text was before it was made from the digits.
std::string General(int typeCode, std::string_view text) {
  TDateTime value = 0;
  if (!DateTimeFromText(typeCode, text, value)) return std::string(text);
  return typeCode == 9    ? DateToStr(value)
         : typeCode == 10 ? TimeToStr(value)
                          : DateTimeToStr(value);
}

std::string Shown(int typeCode, std::string_view text) {
  std::string shown = "left over";
  DisplayTextOf(typeCode, text, shown);
  return shown;
}

std::string Iso(int year, int month, int day) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  return buf;
}

std::string Clock(int hour, int minute, int second) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hour, minute, second);
  return buf;
}

TEST(DisplayTextTest, EveryDateAndTimeShowsAsTheRegionalFormatsWriteIt) {
  size_t compared = 0;
  // Every day of the years around the epoch and the leap-year rules, and a
  // day a month through the rest of 1..9999, with days the months lack.
  std::vector<int> years;
  for (int y = 1; y <= 9999; y += (y >= 1880 && y <= 2120) || y % 100 == 0 ? 1 : 37)
    years.push_back(y);
  years.insert(years.end(), {1, 2, 4, 100, 400, 1600, 1899, 1900, 2000, 9999});
  for (const int year : years) {
    for (int month = 0; month <= 13; ++month) {
      const bool everyDay = year >= 1880 && year <= 2120;
      for (int day = 0; day <= 32; day += everyDay || day < 2 || day > 27 ? 1 : 9) {
        const std::string date = Iso(year, month, day);
        ASSERT_EQ(Shown(9, date), General(9, date)) << date;
        ASSERT_EQ(Shown(11, date), General(11, date)) << date;
        const std::string noon = date + " 12:30:05", midnight = date + " 00:00:00";
        ASSERT_EQ(Shown(11, noon), General(11, noon)) << noon;
        ASSERT_EQ(Shown(11, midnight), General(11, midnight)) << midnight;
        compared += 4;
      }
    }
  }
  // Every second of the day, alone and with a date before and after the epoch.
  for (int hour = 0; hour <= 25; ++hour)
    for (int minute = 0; minute <= 60; ++minute)
      for (int second = 0; second <= 60; ++second) {
        const std::string time = Clock(hour, minute, second);
        ASSERT_EQ(Shown(10, time), General(10, time)) << time;
        for (const char* date : {"0001-01-01", "1899-12-29", "1899-12-30", "2024-03-15"}) {
          const std::string dateTime = std::string(date) + " " + time;
          ASSERT_EQ(Shown(11, dateTime), General(11, dateTime)) << dateTime;
        }
        compared += 5;
      }
  EXPECT_GT(compared, 400000u);
}

TEST(DisplayTextTest, OtherTextsTakeTheGeneralWay) {
  const struct {
    int typeCode;
    const char* text;
  } cases[] = {
      {9, "0000-00-00"},
      {9, "2024-02-30"},
      {9, "2024-3-15"},
      {9, "24-03-15"},
      {9, "2024/03/15"},
      {9, "2024-03-15 "},
      {9, "+024-03-15"},
      {9, ""},
      {10, "838:59:59"},
      {10, "-01:00:00"},
      {10, "24:00:00"},
      {10, "14:30:00.5"},
      {10, "14:30:00.000001"},
      {10, "1:30:00"},
      {10, "14:30"},
      {11, "2024-03-15 14:30"},
      {11, "2024-03-15T14:30:00"},
      {11, "2024-03-15 14:30:00.25"},
      {11, "0000-00-00 00:00:00"},
      {11, "2024-03-15  14:30:00"},
      {11, "2024-03-15 24:00:00"},
      {3, "2024-03-15"},
      {1, "14:30:00"},
      {0, "2024-03-15 14:30:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Shown(c.typeCode, c.text), General(c.typeCode, c.text));
  }
  EXPECT_EQ(Shown(9, "2024-03-15"), "15/03/2024");
  EXPECT_EQ(Shown(11, "2024-03-15 00:00:00"), "15/03/2024");
  EXPECT_EQ(Shown(11, "0999-12-31 23:59:59"), "31/12/0999 23:59:59");
  EXPECT_EQ(Shown(10, "838:59:59"), "22:59:59");
}

}  // namespace
}  // namespace orv
