#include "store/dates.h"

#include <QLocale>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/settings.h"
#include "mailtext/date_names.h"
#include "mailtext/date_scanner.h"
#include "mailtext/separator_line.h"
#include "resources/string_ids.h"
#include "resources/strings.h"
#include "store/summary.h"

namespace {

int dateOrderOverride = -1;

// mktime of a broken-down local time, daylight saving decided by the
// library. It reads the zone file at every call, which costs more than the
// rest of indexing a message: LocalDayCache below calls it once a day.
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

// The zone the caches below were filled for. TZ is looked at on every date,
// so that a changed zone is never served from a stale cache, unless a
// DateSettingsHold fixes it for a walk over a mailbox: getenv scans the
// whole environment, which was 7% of indexing.
class ZoneState {
 public:
  // A number that changes whenever TZ did.
  uint64_t Generation() {
    if (holds_ == 0) Look();
    return generation_;
  }
  void Look() {
    const char* tz = getenv("TZ");
    if ((tz != nullptr) == hadZone_ && (!tz || zone_ == tz)) return;
    hadZone_ = tz != nullptr;
    zone_ = tz ? tz : "";
    ++generation_;
  }
  int holds_ = 0;
  int heldOrder_ = -1;

 private:
  std::string zone_;
  bool hadZone_ = false;
  uint64_t generation_ = 0;
};

ZoneState& Zone() {
  static ZoneState state;
  return state;
}

// The start of each local day met, in a direct-mapped table: a mailbox's
// dates crowd into few days, and a lookup must cost next to nothing beside
// the parse of its line. A day whose hours are not evenly spaced (daylight
// saving changes in it) is left to mktime hour by hour.
class LocalDayCache {
 public:
  time_t HourStart(int year, int month, int day, int hour) {
    uint64_t zone = Zone().Generation();
    if (zone != zone_) {
      for (Entry& entry : entries_) entry.key = -1;
      zone_ = zone;
    }
    int64_t key = (static_cast<int64_t>(year) * 12 + month) * 32 + day;
    Entry& entry = entries_[static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull >> (64 - kBits)];
    if (entry.key != key) {
      entry.key = key;
      entry.midnight = Local(year, month, day, 0, 0, 0);
      time_t lastHour = Local(year, month, day, 23, 0, 0);
      entry.even = entry.midnight != -1 && lastHour - entry.midnight == 23 * 3600;
    }
    if (!entry.even) return Local(year, month, day, hour, 0, 0);
    return entry.midnight + static_cast<time_t>(hour) * 3600;
  }

 private:
  static constexpr int kBits = 12;
  struct Entry {
    int64_t key = -1;
    time_t midnight = 0;
    bool even = false;
  };
  Entry entries_[1 << kBits];
  uint64_t zone_ = 0;  // the zone's generation the entries belong to
};

// localtime_r, without its cost: it reads TZ and works through the zone's
// rules at every call, which was a fifth of indexing a message. The offset
// from UTC is kept per day (UTC); a day whose two ends differ, one in which
// daylight saving starts or ends, is left to the library.
class LocalTimeCache {
 public:
  bool Break(time_t value, struct tm& out) {
    uint64_t zone = Zone().Generation();
    if (zone != zone_) {
      for (Entry& entry : entries_) entry.key = kNone;
      zone_ = zone;
    }
    int64_t day = value >= 0 ? value / kDay : (value - kDay + 1) / kDay;
    Entry& entry = entries_[static_cast<uint64_t>(day) * 0x9E3779B97F4A7C15ull >> (64 - kBits)];
    if (entry.key != day) {
      struct tm first, last;
      time_t start = static_cast<time_t>(day * kDay);
      time_t end = start + kDay - 1;
      if (!localtime_r(&start, &first) || !localtime_r(&end, &last)) return localtime_r(&value, &out) != nullptr;
      entry.key = day;
      entry.even = first.tm_gmtoff == last.tm_gmtoff;
      entry.offset = first.tm_gmtoff;
    }
    if (!entry.even) return localtime_r(&value, &out) != nullptr;
    // The fields by calendar arithmetic: gmtime_r takes the library's zone lock.
    using namespace std::chrono;
    sys_seconds shifted{seconds{static_cast<int64_t>(value) + entry.offset}};
    sys_days midnight = floor<days>(shifted);
    year_month_day date{midnight};
    hh_mm_ss<seconds> time{shifted - midnight};
    out = {};
    out.tm_year = static_cast<int>(date.year()) - 1900;
    out.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
    out.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
    out.tm_hour = static_cast<int>(time.hours().count());
    out.tm_min = static_cast<int>(time.minutes().count());
    out.tm_sec = static_cast<int>(time.seconds().count());
    out.tm_wday = static_cast<int>(weekday{midnight}.c_encoding());
    out.tm_gmtoff = entry.offset;
    return true;
  }

 private:
  static constexpr int kBits = 12;
  static constexpr int64_t kDay = 86400;
  static constexpr int64_t kNone = INT64_MIN;
  struct Entry {
    int64_t key = kNone;
    long offset = 0;
    bool even = false;
  };
  Entry entries_[1 << kBits];
  uint64_t zone_ = 0;  // the zone's generation the entries belong to
};

// The caches are each thread's own: a TOC is built by several threads at once.
bool BreakLocal(time_t value, struct tm& out) {
  thread_local LocalTimeCache cache;
  return cache.Break(value, out);
}

}  // namespace

DateTextFormat::DateTextFormat(const std::string& format, int numberCount, int textCount) {
  int numbers = 0, texts = 0;
  auto literal = [&](char c) {
    if (pieces_.empty() || pieces_.back().kind != Piece::kLiteral) pieces_.emplace_back();
    pieces_.back().literal += c;
  };
  for (const char* f = format.c_str(); *f; ++f) {
    if (*f != '%') {
      literal(*f);
      continue;
    }
    ++f;
    if (*f == '%') {
      literal('%');
      continue;
    }
    Piece piece;
    piece.zeros = *f == '0';
    while (isdigit(static_cast<unsigned char>(*f))) piece.width = piece.width * 10 + (*f++ - '0');
    if (*f == 'd' && numbers < numberCount) {
      piece.kind = Piece::kNumber;
      piece.index = numbers++;
    } else if (*f == 's' && piece.width == 0 && texts < textCount) {
      piece.kind = Piece::kText;
      piece.index = texts++;
    } else {
      pieces_.clear();
      usable_ = false;
      return;
    }
    pieces_.push_back(piece);
  }
}

namespace {

// Puts bytes into a buffer of `size` bytes, cut where it is full and always
// ended by a NUL, as snprintf does.
class CutWriter {
 public:
  CutWriter(char* out, size_t size) : p_(out), end_(out + size - 1) {}
  ~CutWriter() { *p_ = '\0'; }
  void Put(char c) {
    if (p_ < end_) *p_++ = c;
  }
  void Put(const std::string& text) {  // a few bytes: no call of memcpy
    for (char c : text) Put(c);
  }
  void Number(int value, int width, bool zeros) {
    if (value >= 0 && value < 100 && width <= 2 && end_ - p_ >= 2) {  // the clock's and the day's numbers
      if (value >= 10 || (width == 2 && zeros)) *p_++ = static_cast<char>('0' + value / 10);
      else if (width == 2) *p_++ = ' ';
      *p_++ = static_cast<char>('0' + value % 10);
      return;
    }
    char digits[16];
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude);
    int length = n + (value < 0 ? 1 : 0);
    if (!zeros)
      for (; length < width; ++length) Put(' ');
    if (value < 0) Put('-');
    if (zeros)
      for (; length < width; ++length) Put('0');
    while (n) Put(digits[--n]);
  }

 private:
  char* p_;
  char* end_;
};

}  // namespace

void DateTextFormat::Write(char* out, size_t size, const int* numbers, const char* const* texts) const {
  CutWriter writer(out, size);
  for (const Piece& piece : pieces_) {
    switch (piece.kind) {
      case Piece::kLiteral: writer.Put(piece.literal); break;
      case Piece::kNumber: writer.Number(numbers[piece.index], piece.width, piece.zeros); break;
      case Piece::kText:
        for (const char* t = texts[piece.index]; *t; ++t) writer.Put(*t);
        break;
    }
  }
}

namespace {

time_t LocalHour(int year, int month, int day, int hour) {
  thread_local LocalDayCache cache;
  return cache.HourStart(year, month, day, hour);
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
// A zone's "hhmm" number: true only for one a zone can have (under 24 hours
// either way); larger numbers are no zone.
bool ZoneNumber(const char* text, int& offset) {
  // "+hhmm", what nearly every message has, without strtol and its locale.
  if ((text[0] == '+' || text[0] == '-') && isdigit(static_cast<unsigned char>(text[1])) &&
      isdigit(static_cast<unsigned char>(text[2])) && isdigit(static_cast<unsigned char>(text[3])) &&
      isdigit(static_cast<unsigned char>(text[4])) && !isdigit(static_cast<unsigned char>(text[5]))) {
    int value = (text[1] - '0') * 1000 + (text[2] - '0') * 100 + (text[3] - '0') * 10 + (text[4] - '0');
    if (value > 2359) return false;
    offset = text[0] == '-' ? -value : value;
    return true;
  }
  char* end = nullptr;
  errno = 0;
  long value = strtol(text, &end, 10);
  if (end == text || errno == ERANGE || value < -2359 || value > 2359) return false;
  offset = static_cast<int>(value);
  return true;
}

bool ZoneOffset(const char* zone, int& offset) {
  if (*zone == '+' || *zone == '-' || isdigit(static_cast<unsigned char>(*zone))) return ZoneNumber(zone, offset);
  size_t length = 0;
  while (zone[length] && isalpha(static_cast<unsigned char>(zone[length]))) ++length;
  if (length == 0) return false;
  std::string name(zone, length);
  int index = FindTextNoCase(kTextGmt0000, kTextNzd1300, name.c_str(), static_cast<int>(length));
  if (index < 0) {
    offset = 0;
    return true;
  }
  const char* entry = StringResource(kTextGmt0000 + index);  // not LoadText's buffers, shared by every thread
  const char* sign = entry && strlen(entry) >= length ? strpbrk(entry + length, "+-") : nullptr;
  return sign && ZoneNumber(sign, offset);
}

// ZoneOffset of the zone written after a date, remembered by name: a
// mailbox names few zones, and looking one up in the text table costs as
// much as the rest of the date.
bool CachedZoneOffset(const char* zone, int& offset) {
  if (*zone == '+' || *zone == '-' || isdigit(static_cast<unsigned char>(*zone))) return ZoneNumber(zone, offset);
  struct Known {
    std::string name;
    bool found;
    int offset;
  };
  thread_local std::vector<Known> known;
  size_t length = 0;
  while (zone[length] && isalpha(static_cast<unsigned char>(zone[length]))) ++length;
  for (const Known& k : known)
    if (k.name.size() == length && memcmp(k.name.data(), zone, length) == 0) {
      offset = k.offset;
      return k.found;
    }
  Known k{std::string(zone, length), false, 0};
  k.found = ZoneOffset(zone, k.offset);
  offset = k.offset;
  if (known.size() < 64) known.push_back(k);
  return k.found;
}

}  // namespace

bool ReadSeparatorDate(const char* text, int32_t& date) {
  date = 0;
  SeparatorDateFields fields;
  if (!ScanSeparatorLine(text, fields)) return false;
  date = ToDate(fields.year, fields.month, fields.day, fields.hour, fields.minute, fields.second);
  return true;
}

namespace {

// The first digit of the text, or nullptr: the weekday before it is passed over.
const char* FirstDigit(const char* text) {
  const char* p = text;
  while (*p && !isdigit(static_cast<unsigned char>(*p))) ++p;
  return *p ? p : nullptr;
}

}  // namespace

bool ScanHeaderDateCommonForm(const char* text, HeaderDateFields& fields) {
  fields = HeaderDateFields{};
  const char* p = text ? FirstDigit(text) : nullptr;
  if (!p) return false;
  // "d[d] Mon yyyy hh:mm:ss"; each number is ended by a byte that is no
  // digit, as the general reader reads a number to its end.
  int dayDigits = IsDateDigit(p[1]) ? 2 : 1;
  DateDigits(p, dayDigits, fields.day);
  p += dayDigits;
  if (p[0] != ' ') return false;
  const char* month = p + 1;
  for (int i = 0; i < 3; ++i)
    if (!month[i] || IsDateSpace(month[i])) return false;
  p = month + 3;
  if (p[0] != ' ' || !DateDigits(p + 1, 4, fields.year) || p[5] != ' ' || !DateDigits(p + 6, 2, fields.hour) ||
      p[8] != ':' || !DateDigits(p + 9, 2, fields.minute) || p[11] != ':' || !DateDigits(p + 12, 2, fields.second) ||
      IsDateDigit(p[14]))
    return false;
  fields.month = MonthIndex(month);
  return fields.month >= 0;
}

bool ScanHeaderDateAnyForm(const char* text, HeaderDateFields& fields) {
  fields = HeaderDateFields{};
  char month[4] = {};
  const char* p = text ? FirstDigit(text) : nullptr;
  if (!p) return false;
  // "15 Mar 1994 10:05:02", the seconds may be missing; else "15-Mar-94 10:05:02.00".
  DateScanner common(p);
  if (!(common.Number(fields.day) && common.Word(month, 3) && common.Number(fields.year) &&
        common.Number(fields.hour) && common.Literal(':') && common.Number(fields.minute))) {
    DateScanner vms(p);
    int hundredths = 0;
    fields = HeaderDateFields{};
    if (!(vms.Number(fields.day) && vms.Literal('-') && vms.Word(month, 3) && vms.Literal('-') &&
          vms.Number(fields.year) && vms.Number(fields.hour) && vms.Literal(':') && vms.Number(fields.minute) &&
          vms.Literal(':') && vms.Number(fields.second) && vms.Literal('.') && vms.Number(hundredths)))
      return false;
  } else if (!(common.Literal(':') && common.Number(fields.second))) {
    fields.second = 0;
  }
  fields.month = MonthIndex(month);
  return fields.month >= 0;
}

int32_t ReadDate(const char* text, bool separatorForm) {
  if (!text) return 0;
  if (separatorForm) {
    int32_t date;
    return ReadSeparatorDate(text, date) ? date : 0;
  }
  HeaderDateFields fields;
  if (!ScanHeaderDateCommonForm(text, fields) && !ScanHeaderDateAnyForm(text, fields)) return 0;
  return ToDate(fields.year, fields.month, fields.day, fields.hour, fields.minute, fields.second);
}

namespace {

int LocaleDateOrder() {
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

}  // namespace

int DateOrder() {
  if (dateOrderOverride >= 0) return dateOrderOverride;
  if (Zone().holds_ > 0) return Zone().heldOrder_;
  return LocaleDateOrder();
}

DateSettingsHold::DateSettingsHold() {
  ZoneState& zone = Zone();
  if (zone.holds_++ > 0) return;
  zone.Look();
  zone.heldOrder_ = LocaleDateOrder();
}

DateSettingsHold::~DateSettingsHold() { --Zone().holds_; }

void SetDateOrderForTesting(int order) { dateOrderOverride = order; }

void WidenDateTextYear(char* text, int size) {
  // "hh:mm AM d/m/y[ zone]": the date is the third word. Every record of a
  // table goes through here when it is read, so a text that needs nothing
  // costs a scan and no allocation.
  const char* first = strchr(text, ' ');
  const char* start = first ? strchr(first + 1, ' ') : nullptr;
  if (!start) return;
  ++start;
  const char* end = strchr(start, ' ');
  if (!end) end = start + strlen(start);
  const char* slash1 = nullptr;
  const char* slash2 = nullptr;
  for (const char* p = start; p < end; ++p) {
    if (*p == '/') {
      if (slash2) return;
      (slash1 ? slash2 : slash1) = p;
    } else if (!isdigit(static_cast<unsigned char>(*p))) {
      return;
    }
  }
  if (!slash2) return;
  size_t firstLength = static_cast<size_t>(slash1 - start), lastLength = static_cast<size_t>(end - slash2 - 1);
  if (firstLength > 2 || lastLength > 2) return;  // a year already written out
  bool yearFirst = DateOrder() == 2;
  const char* yearStart = yearFirst ? start : slash2 + 1;
  size_t yearLength = yearFirst ? firstLength : lastLength;
  if (yearLength < 1) return;
  int year = std::atoi(yearStart);
  std::string widened = std::to_string(year < 70 ? 2000 + year : 1900 + year);
  std::string whole(text);
  whole.replace(static_cast<size_t>(yearStart - text), yearLength, widened);
  if (static_cast<int>(whole.size()) >= size) return;
  memcpy(text, whole.c_str(), whole.size() + 1);
}

void MakeDateText(int32_t& date, const char* headerLine, std::string& dateText) {
  dateText.clear();
  if (date == 0) return;
  const char* zone = nullptr;
  if (headerLine) {
    const char* blank = strrchr(headerLine, ' ');
    if (blank) {
      unsigned char next = static_cast<unsigned char>(blank[1]);
      if (next == '+' || next == '-' || isalpha(next)) zone = blank;
    }
  }
  time_t value = date;
  struct tm broken;
  if (!BreakLocal(value, broken)) return;
  int hour = broken.tm_hour % 12;
  if (hour == 0) hour = 12;
  // Four-digit years: "1/6/1" tells nobody which year it is.
  int month = broken.tm_mon + 1, day = broken.tm_mday, year = broken.tm_year + 1900;
  int first = month, second = day, third = year;
  switch (DateOrder()) {
    case 1: first = day; second = month; break;
    case 2: first = year; second = month; third = day; break;
    default: break;
  }
  static const std::string format = Text(kTextDateFormat), am = Text(kTextAm), pm = Text(kTextPm);
  static const DateTextFormat compiled(format, 5, 2);
  const char* half = broken.tm_hour < 12 ? am.c_str() : pm.c_str();
  char text[96];
  const int numbers[] = {hour, broken.tm_min, first, second, third};
  const char* const texts[] = {half, zone ? zone : ""};
  if (compiled.Usable()) compiled.Write(text, sizeof text, numbers, texts);
  else snprintf(text, sizeof text, format.c_str(), hour, broken.tm_min, half, first, second, third, zone ? zone : "");
  dateText.assign(KeptText(text, kDateTextSize));
  int offset = 0;
  if (zone && CachedZoneOffset(zone + 1, offset)) {
    int64_t moved = static_cast<int64_t>(date) - (offset / 100) * 3600 - (offset % 100) * 60;
    if (moved > 0 && moved <= INT32_MAX) date = static_cast<int32_t>(moved);
  }
}

bool DateTextHasZone(const char* dateText) {
  const char* blank = dateText ? strrchr(dateText, ' ') : nullptr;
  if (!blank) return false;
  unsigned char next = static_cast<unsigned char>(blank[1]);
  int offset = 0;
  return (next == '+' || next == '-' || isalpha(next)) && CachedZoneOffset(blank + 1, offset);
}

void MakeDateText(Summary* summary, const char* headerLine) {
  std::string text;
  MakeDateText(summary->date, headerLine, text);
  SetDateText(summary, text.c_str());
}
