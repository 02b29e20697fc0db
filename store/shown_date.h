#pragma once
// The date column as the user reads it. The TOC keeps each message's date
// text as it always has ("12:06 AM 12/10/2024 +0100": the sender's clock and
// zone); the DateColumn setting chooses what the mailbox window shows from
// it: that text, the moment in the user's own locale and time zone, or the
// moment told relative to today ("Today 14:05", "Yesterday 09:12", the
// weekday within the last week, the date beyond).
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstdint>

struct Summary;

enum class DateColumnStyle { AsStored = 0, Locale = 1, Relative = 2 };

// The DateColumn setting; an unknown value counts as AsStored.
DateColumnStyle DateColumnStyleSetting();

// The moment a summary's date stands for, in UTC. A date read with its zone
// (the date text ends in it: "+0100", "EST") was moved by the zone's offset
// when it was read, so it holds the moment's clock in UTC read as local
// time; one without a zone is a local moment. Invalid for date 0.
QDateTime MessageMoment(int32_t date, const char* dateText);

// The date column's text for `summary`. AsStored: its date text. Otherwise
// its moment in `locale`'s short date and time formats (24-hour where the
// locale writes times so) in the local time zone, and for Relative told
// against `now`. A summary without a date shows its date text.
QString ShownDate(const Summary& summary, DateColumnStyle style, const QDateTime& now = QDateTime::currentDateTime(),
                  const QLocale& locale = QLocale());

// Texts as wide as any ShownDate gives in `style` for `locale` (two-digit
// fields, every weekday name for Relative), to measure the column with;
// none for AsStored.
QStringList ShownDateSamples(DateColumnStyle style, const QLocale& locale = QLocale());
