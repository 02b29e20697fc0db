#include "store/shown_date.h"

#include <cctype>
#include <cstring>
#include <string_view>

#include "app/settings.h"
#include "mailtext/display_text.h"
#include "resources/string_ids.h"
#include "store/summary.h"

namespace {

// The zone after the date text's last blank, as minutes east of UTC; false
// when there is none the program knows.
bool ZoneOffset(const char* dateText, int& minutes) {
  std::string_view text(dateText ? dateText : "");
  size_t blank = text.rfind(' ');
  if (blank == std::string_view::npos) return false;
  std::string_view zone = text.substr(blank + 1);
  if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-')) {
    for (size_t i = 1; i < 5; ++i)
      if (!std::isdigit(static_cast<unsigned char>(zone[i]))) return false;
    int hours = (zone[1] - '0') * 10 + (zone[2] - '0');
    int mins = (zone[3] - '0') * 10 + (zone[4] - '0');
    if (hours > 23 || mins > 59) return false;
    minutes = (zone[0] == '-' ? -1 : 1) * (hours * 60 + mins);
    return true;
  }
  // The names of RFC 5322's obsolete zones.
  static constexpr struct {
    const char* name;
    int hours;
  } kNamed[] = {{"UT", 0},   {"UTC", 0},  {"GMT", 0},  {"Z", 0},    {"EST", -5}, {"EDT", -4},
                {"CST", -6}, {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
  for (const auto& named : kNamed)
    if (zone.size() == strlen(named.name) && strncasecmp(zone.data(), named.name, zone.size()) == 0) {
      minutes = named.hours * 60;
      return true;
    }
  return false;
}

QString Time(const QDateTime& local, const QLocale& locale) { return locale.toString(local.time(), QLocale::ShortFormat); }

QString Filled(int id, const QString& value) {
  return QString::fromUtf8(Text(id).c_str()).replace(QLatin1String("%s"), value);
}

}  // namespace

DateColumnStyle DateColumnStyleSetting() {
  switch (GetSettingNumber(kSettingDateColumn)) {
    case 1: return DateColumnStyle::Locale;
    case 2: return DateColumnStyle::Relative;
    default: return DateColumnStyle::AsStored;
  }
}

QDateTime MessageMoment(int32_t date, const char* dateText) {
  if (date == 0) return QDateTime();
  QDateTime asLocal = QDateTime::fromSecsSinceEpoch(date, Qt::LocalTime);
  int minutes = 0;
  if (!ZoneOffset(dateText, minutes)) return asLocal.toUTC();
  // The sender's clock, which the date holds as if it were local.
  QDateTime senderClock(asLocal.date(), asLocal.time(), Qt::UTC);
  return senderClock.addSecs(-60LL * minutes);
}

QString ShownDate(const Summary& summary, DateColumnStyle style, const QDateTime& now, const QLocale& locale) {
  QDateTime moment = MessageMoment(summary.date, summary.DateText());
  if (style == DateColumnStyle::AsStored || !moment.isValid()) return TextFromStored(summary.DateText());
  QDateTime local = moment.toLocalTime();
  if (style == DateColumnStyle::Relative) {
    const QDate today = now.toLocalTime().date();
    const qint64 daysAgo = local.date().daysTo(today);
    if (daysAgo == 0) return Filled(kTextDateToday, Time(local, locale));
    if (daysAgo == 1) return Filled(kTextDateYesterday, Time(local, locale));
    if (daysAgo > 1 && daysAgo < 7) return locale.dayName(local.date().dayOfWeek(), QLocale::LongFormat) + u' ' + Time(local, locale);
  }
  return locale.toString(local.date(), QLocale::ShortFormat) + u' ' + Time(local, locale);
}

QStringList ShownDateSamples(DateColumnStyle style, const QLocale& locale) {
  if (style == DateColumnStyle::AsStored) return {};
  const QDateTime sample(QDate(2028, 12, 28), QTime(23, 58), Qt::LocalTime);
  QStringList samples{locale.toString(sample.date(), QLocale::ShortFormat) + u' ' + Time(sample, locale)};
  if (style == DateColumnStyle::Relative) {
    for (int day = 1; day <= 7; ++day) samples << locale.dayName(day, QLocale::LongFormat) + u' ' + Time(sample, locale);
    samples << Filled(kTextDateToday, Time(sample, locale)) << Filled(kTextDateYesterday, Time(sample, locale));
  }
  return samples;
}
