// The texts of date, time and date-time columns as the server sends them:
// read as values, and shown in the regional formats (DBAccess.h).
#include "base/RegionalFormats.h"
#include "db/DBAccess.h"

namespace orv {

namespace {

// Reads a run of exactly count digits at pos; false when they are not there.
bool ReadDigits(std::string_view s, size_t& pos, size_t count, int& value) {
  if (pos + count > s.size()) return false;
  value = 0;
  for (size_t i = 0; i < count; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return true;
}

// "yyyy-mm-dd"
bool ParseDatePart(std::string_view s, size_t& pos, TDateTime& out) {
  int year, month, day;
  if (!ReadDigits(s, pos, 4, year) || pos >= s.size() || s[pos++] != '-' ||
      !ReadDigits(s, pos, 2, month) || pos >= s.size() || s[pos++] != '-' ||
      !ReadDigits(s, pos, 2, day)) {
    return false;
  }
  return EncodeDate(year, month, day, out);
}

// "hh:mm:ss[.frac]"; a time column may hold more than 24 hours (up to 838),
// which counts as whole days; negative times are not date-time values.
bool ParseTimePart(std::string_view s, size_t& pos, TDateTime& out) {
  size_t start = pos;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
  size_t hourDigits = pos - start;
  if (hourDigits < 2 || hourDigits > 3) return false;
  pos = start;
  int hour, minute, second;
  if (!ReadDigits(s, pos, hourDigits, hour) || pos >= s.size() || s[pos++] != ':' ||
      !ReadDigits(s, pos, 2, minute) || pos >= s.size() || s[pos++] != ':' ||
      !ReadDigits(s, pos, 2, second)) {
    return false;
  }
  int msec = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t digits = 0;
    for (; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos, ++digits) {
      if (digits < 3) msec = msec * 10 + (s[pos] - '0');
    }
    if (digits == 0) return false;
    for (; digits < 3; ++digits) msec *= 10;
  }
  TDateTime time;
  if (!EncodeTime(hour % 24, minute, second, msec, time)) return false;
  out = hour / 24 + time;
  return true;
}

// The display text of the forms the server sends ("yyyy-mm-dd",
// "hh:mm:ss", "yyyy-mm-dd hh:mm:ss"), made from their digits: the same text
// as the regional formats write of the value read ("dd/mm/yyyy",
// "hh:nn:ss", and the date with the time unless it is midnight), for every
// report row, without the value. False for any other text.
bool QuickDisplayText(int typeCode, std::string_view text, std::string& shown) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  const auto digits = [&](size_t at, size_t count, int& value) {
    return ReadDigits(text, at, count, value);
  };
  const auto date = [&](size_t at) {
    return text[at + 4] == '-' && text[at + 7] == '-' && digits(at, 4, year) &&
           digits(at + 5, 2, month) && digits(at + 8, 2, day) && year >= 1 && month >= 1 &&
           month <= 12 && day >= 1 && day <= DaysInAMonth(year, month);
  };
  const auto time = [&](size_t at) {
    return text[at + 2] == ':' && text[at + 5] == ':' && digits(at, 2, hour) &&
           digits(at + 3, 2, minute) && digits(at + 6, 2, second) && hour < 24 && minute < 60 &&
           second < 60;
  };
  const auto appendDate = [&](size_t at) {
    const char* d = text.data() + at;
    const char out[10] = {d[8],           d[9], kDateSeparator, d[5], d[6],
                          kDateSeparator, d[0], d[1],           d[2], d[3]};
    shown.append(out, sizeof out);
  };
  const auto appendTime = [&](size_t at) {
    const char* t = text.data() + at;
    const char out[8] = {t[0], t[1], kTimeSeparator, t[3], t[4], kTimeSeparator, t[6], t[7]};
    shown.append(out, sizeof out);
  };
  if (typeCode == 9 || (typeCode == 11 && text.size() == 10)) {
    if (text.size() != 10 || !date(0)) return false;
    shown.clear();
    appendDate(0);
    return true;
  }
  if (typeCode == 10) {
    if (text.size() != 8 || !time(0)) return false;
    shown.clear();
    appendTime(0);
    return true;
  }
  if (typeCode == 11) {
    if (text.size() != 19 || text[10] != ' ' || !date(0) || !time(11)) return false;
    shown.clear();
    appendDate(0);
    if (hour != 0 || minute != 0 || second != 0) {
      shown += ' ';
      appendTime(11);
    }
    return true;
  }
  return false;
}

}  // namespace

bool DateTimeFromText(int typeCode, std::string_view text, TDateTime& value) {
  size_t pos = 0;
  TDateTime date = 0, time = 0;
  switch (typeCode) {
    case 9:
      if (!ParseDatePart(text, pos, date)) return false;
      break;
    case 10:
      if (!ParseTimePart(text, pos, time)) return false;
      break;
    case 11:
      if (!ParseDatePart(text, pos, date)) return false;
      if (pos < text.size()) {
        if (text[pos++] != ' ' || !ParseTimePart(text, pos, time)) return false;
      }
      break;
    default:
      return false;
  }
  if (pos != text.size()) return false;
  value = typeCode == 10 ? time : CombineDateTime(date, time);
  return true;
}

void DisplayTextOf(int typeCode, std::string_view text, std::string& shown) {
  if (QuickDisplayText(typeCode, text, shown)) return;
  TDateTime value = 0;
  if (DateTimeFromText(typeCode, text, value)) {
    shown = typeCode == 9    ? DateToStr(value)
            : typeCode == 10 ? TimeToStr(value)
                             : DateTimeToStr(value);
    return;
  }
  shown.assign(text);
}

}  // namespace orv
