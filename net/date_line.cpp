/*
 * Builds the Date line of a message from the local time and a zone offset in minutes east.
 * MakeDateLine breaks the time down and asks LocalZone for the offset, which comes from the
 * setting, the environment or the C library. POSIX text goes through PosixZoneOffset, which counts
 * hours west, so LocalZone turns the sign round. The first good offset is kept at file level and
 * answers later calls, whatever their date, until ForgetLocalZone.
 */
#include "net/date_line.h"

#include <cctype>
#include <cstdlib>

#include "app/alerts.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "mailtext/date_names.h"
#include "resources/string_ids.h"

namespace {

// The environment variable with the POSIX time-zone text.
constexpr char kTimeZoneVariable[] = "TZ";

bool zoneKnown = false;
int keptMinutesEast = 0;

std::string Trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Daylight-saving time by the United States rule, from the local date alone.
bool DaylightSaving(const std::tm& local) {
  // Runs from the first Sunday of April up to, but not including, the last Sunday of October; the
  // hour plays no part.
  int month = local.tm_mon + 1;
  if (month < 4 || month > 10) return false;
  if (month > 4 && month < 10) return true;
  // The weekday of the 1st of the month.
  int firstWeekday = ((local.tm_wday - (local.tm_mday - 1)) % 7 + 7) % 7;
  if (month == 4) {
    // If the 1st is a Wednesday (3), this gives 1 + 4 = 5; if it is a Sunday, the outer % 7 gives
    // 1 rather than 8.
    int firstSunday = 1 + (7 - firstWeekday) % 7;
    return local.tm_mday >= firstSunday;
  }
  int lastSunday = 1 + (7 - firstWeekday) % 7;
  while (lastSunday + 7 <= 31) lastSunday += 7;
  return local.tm_mday < lastSunday;
}

}  // namespace

bool LooksLikePosixZone(const std::string& text) {
  std::string t = Trimmed(text);
  if (t.size() < 4) return false;
  for (int i = 0; i < 3; ++i)
    if (!isalpha(static_cast<unsigned char>(t[i]))) return false;
  return t[3] == '+' || t[3] == '-' || isdigit(static_cast<unsigned char>(t[3]));
}

int PosixZoneOffset(const std::string& text, const std::tm& local, int& hoursWest) {
  std::string t = Trimmed(text);
  if (t.size() < 4) return 0;
  size_t position = 3;
  bool negative = false;
  if (t[position] == '+' || t[position] == '-') negative = t[position++] == '-';
  if (position >= t.size() || !isdigit(static_cast<unsigned char>(t[position]))) return 0;
  int hours = 0;
  // The bound keeps a long run of digits from overflowing the int; a number that reaches it fails
  // the range test below.
  while (position < t.size() && isdigit(static_cast<unsigned char>(t[position])) && hours < 1000)
    hours = hours * 10 + (t[position++] - '0');
  if (negative) hours = -hours;
  // Text left after the digits counts as a daylight-saving name: "EST5EDT" gives 5 in January and
  // 4 in July.
  if (position < t.size() && DaylightSaving(local)) --hours;
  if (hours == -24) hours = 0;
  if (hours < -23 || hours > 23) return 0;
  hoursWest = hours;
  return 1;
}

int LocalZone(const std::tm& local, int& minutesEast) {
  if (zoneKnown) {
    minutesEast = keptMinutesEast;
    return 1;
  }
  std::string setting = Trimmed(Text(kSettingTimeZone));
  const char* variable = getenv(kTimeZoneVariable);
  std::string text = !setting.empty() ? setting : (variable ? Trimmed(variable) : "");
  // A setting is parsed whatever its form, so "Europe/Berlin" there is reported as malformed; in
  // the variable it falls through to the C library.
  if (!setting.empty() || LooksLikePosixZone(text)) {
    int hoursWest = 0;
    if (!PosixZoneOffset(text, local, hoursWest)) {
      AlertOK(Text(kTextBadZone));
      return 0;
    }
    keptMinutesEast = -hoursWest * 60;
  } else {
    // No POSIX text: the zone lives in the system's time-zone database.
    keptMinutesEast = static_cast<int>(local.tm_gmtoff / 60);
  }
  zoneKnown = true;
  minutesEast = keptMinutesEast;
  return 1;
}

void ForgetLocalZone() { zoneKnown = false; }

int32_t NowSeconds() { return static_cast<int32_t>(std::time(nullptr)); }

std::string MakeDateLine(time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  int minutesEast = 0;
  if (!LocalZone(local, minutesEast)) return "";
  int hours = minutesEast / 60;
  int minutes = std::abs(minutesEast % 60);
  std::string line = FormatText(kTextDateLine, kWeekdayNames[local.tm_wday], local.tm_mday,
                                kMonthNames[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min,
                                local.tm_sec, hours);
  // The zone's minutes (India, Newfoundland) take the place of the "00".
  if (minutes != 0 && line.size() >= 2) {
    // At -30 minutes the hours are 0 and carry no sign, so the minus is put in by hand: "-0030".
    if (minutesEast < 0 && hours == 0) {
      size_t sign = line.size() - 5;
      line[sign] = '-';
    }
    line.replace(line.size() - 2, 2, FormatString("%02d", minutes));
  }
  return line;
}
