/*
 * Turns a summary's stored date into the text of the date column. ShownDate gets a UTC moment from
 * MessageMoment, moves it to local time and words it by the style, or falls back to the stored
 * text when there is no valid moment. ShownDateSamples builds its strings from the same formats,
 * so a change to one must be made in the other.
 */
#include "store/shown_date.h"


#include "app/settings.h"
#include "mailtext/display_text.h"
#include "resources/string_ids.h"
#include "store/dates.h"
#include "store/summary.h"

namespace {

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
  // With a zone only the clock reading is kept and relabelled: where local time is UTC+2, a
  // reading of 23:06 becomes 23:06 UTC, which ShownDate shows as 01:06 the next day.
  if (!DateTextHasZone(dateText)) return asLocal.toUTC();
  // The sender's zone was taken off when the date was read: its clock is UTC's.
  return QDateTime(asLocal.date(), asLocal.time(), Qt::UTC);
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
    // Stops at 6 because seven days ago has today's weekday name. A date after today gives a
    // negative count and gets the full date below.
    if (daysAgo > 1 && daysAgo < 7) return locale.dayName(local.date().dayOfWeek(), QLocale::LongFormat) + u' ' + Time(local, locale);
  }
  return locale.toString(local.date(), QLocale::ShortFormat) + u' ' + Time(local, locale);
}

QStringList ShownDateSamples(DateColumnStyle style, const QLocale& locale) {
  if (style == DateColumnStyle::AsStored) return {};
  // Day, month, hour and minute all have two digits, the hour on a 12-hour clock too (11:58).
  const QDateTime sample(QDate(2028, 12, 28), QTime(23, 58), Qt::LocalTime);
  QStringList samples{locale.toString(sample.date(), QLocale::ShortFormat) + u' ' + Time(sample, locale)};
  if (style == DateColumnStyle::Relative) {
    for (int day = 1; day <= 7; ++day) samples << locale.dayName(day, QLocale::LongFormat) + u' ' + Time(sample, locale);
    samples << Filled(kTextDateToday, Time(sample, locale)) << Filled(kTextDateYesterday, Time(sample, locale));
  }
  return samples;
}
