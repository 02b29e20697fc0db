#include "store/dates.h"

#include <QLocale>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>

#include "app/settings.h"
#include "mailtext/date_names.h"
#include "resources/string_ids.h"
#include "store/separator.h"
#include "store/summary.h"

namespace {

int dateOrderOverride = -1;

int MonthIndex(const char* name) {
  for (int i = 0; i < 12; ++i)
    if (strncasecmp(name, kMonthNames[i], 3) == 0 && strlen(name) >= 3) return i;
  return -1;
}

const char* SkipWord(const char* p) {
  while (*p && !isspace(static_cast<unsigned char>(*p))) ++p;
  while (*p && isspace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// mktime reads the zone file at every call, which costs more than the rest
// of indexing a message; within one hour of a day the offset from local time
// is the same, so whole hours are remembered (for as long as TZ stays).
// mktime of a broken-down local time, daylight saving decided by the library.
time_t Local(int year, int month, int day, int hour, int minute, int second) {
  struct tm broken = {};
  broken.tm_year = year;
  broken.tm_mon = month;
  broken.tm_mday = day;
  broken.tm_hour = hour;
  broken.tm_min = minute;
  broken.tm_sec = second;
  broken.tm_isdst = -1;
  return mktime(&broken);
}

time_t LocalHour(int year, int month, int day, int hour) {
  static std::string zone;
  static bool hadZone = false;
  static std::unordered_map<int64_t, time_t> hours;
  const char* tz = getenv("TZ");
  if ((tz != nullptr) != hadZone || (tz && zone != tz)) {
    hours.clear();
    hadZone = tz != nullptr;
    zone = tz ? tz : "";
  }
  int64_t key = ((static_cast<int64_t>(year) * 12 + month) * 32 + day) * 24 + hour;
  auto found = hours.find(key);
  if (found != hours.end()) return found->second;
  time_t value = Local(year, month, day, hour, 0, 0);
  hours.emplace(key, value);
  return value;
}

int32_t ToDate(int year, int month, int day, int hour, int minute, int second) {
  if (year < 70) year += 100;
  if (year > 1900) year -= 1900;
  if (year >= 0 && year < 300 && day >= 1 && day <= 31 && hour >= 0 && hour < 24 && minute >= 0 && minute < 60 &&
      second >= 0 && second <= 60) {
    time_t hourStart = LocalHour(year, month, day, hour);
    if (hourStart == -1) return 0;
    int64_t value = static_cast<int64_t>(hourStart) + minute * 60 + second;
    return value < 0 || value > INT32_MAX ? 0 : static_cast<int32_t>(value);
  }
  time_t value = Local(year, month, day, hour, minute, second);
  if (value < 0 || value > INT32_MAX) return 0;
  return static_cast<int32_t>(value);
}

// The zone offset as a decimal number (-500 for "-0500"); false when it does
// not scan or the name is not in the table.
bool ZoneOffset(const char* zone, int& offset) {
  if (*zone == '+' || *zone == '-' || isdigit(static_cast<unsigned char>(*zone)))
    return sscanf(zone, "%d", &offset) == 1;
  size_t length = 0;
  while (zone[length] && isalpha(static_cast<unsigned char>(zone[length]))) ++length;
  if (length == 0) return false;
  std::string name(zone, length);
  int index = FindTextNoCase(kTextGmt0000, kTextNzd1300, name.c_str(), static_cast<int>(length));
  if (index < 0) {
    offset = 0;
    return true;
  }
  const char* entry = LoadText(kTextGmt0000 + index);
  const char* sign = strpbrk(entry + length, "+-");
  return sign && sscanf(sign, "%d", &offset) == 1;
}

}  // namespace

bool ReadSeparatorDate(const char* text, int32_t& date) {
  date = 0;
  if (!text || strncmp(text, kSeparatorStart, kSeparatorStartLength) != 0) return false;
  char month[4] = {};
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  const char* p = SkipWord(SkipWord(text + kSeparatorStartLength));
  if (sscanf(p, LoadText(kTextDateScanFormat1), month, &day, &hour, &minute, &second, &year) != 6) return false;
  int monthIndex = MonthIndex(month);
  if (monthIndex < 0) return false;
  date = ToDate(year, monthIndex, day, hour, minute, second);
  return true;
}

int32_t ReadDate(const char* text, bool separatorForm) {
  if (!text) return 0;
  if (separatorForm) {
    int32_t date;
    return ReadSeparatorDate(text, date) ? date : 0;
  }
  char month[4] = {};
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  {
    const char* p = text;
    while (*p && !isdigit(static_cast<unsigned char>(*p))) ++p;
    if (!*p) return 0;
    int fields = sscanf(p, LoadText(kTextDateScanFormat2), &day, month, &year, &hour, &minute, &second);
    if (fields < 5) {
      int hundredths = 0;
      second = 0;
      if (sscanf(p, LoadText(kTextDateScanFormat3), &day, month, &year, &hour, &minute, &second, &hundredths) != 7)
        return 0;
    }
  }
  int monthIndex = MonthIndex(month);
  if (monthIndex < 0) return 0;
  return ToDate(year, monthIndex, day, hour, minute, second);
}

int DateOrder() {
  if (dateOrderOverride >= 0) return dateOrderOverride;
  QLocale locale = QLocale::system();
  if (locale.language() == QLocale::C) return 0;
  QString format = locale.dateFormat(QLocale::ShortFormat);
  for (QChar c : format) {
    if (c == u'd') return 1;
    if (c == u'y') return 2;
    if (c == u'M') return 0;
  }
  return 0;
}

void SetDateOrderForTesting(int order) { dateOrderOverride = order; }

void MakeDateText(Summary* summary, const char* headerLine) {
  if (summary->date == 0) {
    SetDateText(summary, nullptr);
    return;
  }
  const char* zone = nullptr;
  if (headerLine) {
    const char* blank = strrchr(headerLine, ' ');
    if (blank) {
      unsigned char next = static_cast<unsigned char>(blank[1]);
      if (next == '+' || next == '-' || isalpha(next)) zone = blank;
    }
  }
  time_t value = summary->date;
  struct tm broken;
  if (!localtime_r(&value, &broken)) {
    SetDateText(summary, nullptr);
    return;
  }
  int hour = broken.tm_hour % 12;
  if (hour == 0) hour = 12;
  int month = broken.tm_mon + 1, day = broken.tm_mday, year = broken.tm_year % 100;
  int first = month, second = day, third = year;
  switch (DateOrder()) {
    case 1: first = day; second = month; break;
    case 2: first = year; second = month; third = day; break;
    default: break;
  }
  char text[96];
  snprintf(text, sizeof text, LoadText(kTextDateFormat), hour, broken.tm_min,
           LoadText(broken.tm_hour < 12 ? kTextAm : kTextPm), first, second, third, zone ? zone : "");
  SetDateText(summary, text);
  int offset = 0;
  if (zone && ZoneOffset(zone + 1, offset)) {
    int64_t moved = static_cast<int64_t>(summary->date) - (offset / 100) * 3600 - (offset % 100) * 60;
    if (moved > 0 && moved <= INT32_MAX) summary->date = static_cast<int32_t>(moved);
  }
}
