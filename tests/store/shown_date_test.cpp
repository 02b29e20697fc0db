// The date column as the user reads it: the stored text, the moment in the
// user's locale and zone, or told relative to today, for senders in other
// zones and for the corners (no zone, no date).
#include "store/shown_date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "app/settings.h"
#include "resources/string_ids.h"
#include "store/dates.h"
#include "store/summary.h"

namespace {

// The process in `zone` for a test's lifetime.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    const char* tz = getenv("TZ");
    had_ = tz != nullptr;
    saved_ = tz ? tz : "";
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedZone() {
    had_ ? setenv("TZ", saved_.c_str(), 1) : unsetenv("TZ");
    tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

// A summary as the parser makes one from the header line "Date: `value`".
Summary Received(const std::string& value) {
  Summary summary;
  const std::string line = "Date: " + value;
  int32_t date = ReadDate(value.c_str(), false);
  std::string text;
  MakeDateText(date, line.c_str(), text);
  summary.date = date;
  summary.AssignTexts(text, "sender", "subject");
  return summary;
}

TEST(ShownDateTest, TheMomentIsShownInTheUsersZoneAndLocale) {
  ScopedZone berlin("Europe/Berlin");
  const QDateTime now(QDate(2024, 12, 10), QTime(15, 0), Qt::LocalTime);  // a Tuesday
  const QLocale german(QLocale::German, QLocale::Germany), american(QLocale::English, QLocale::UnitedStates),
      british(QLocale::English, QLocale::UnitedKingdom);
  struct Case {
    Summary summary;
    DateColumnStyle style;
    QLocale locale;
    const char* shown;
  };
  const Case cases[] = {
      {Received("Tue, 10 Dec 2024 00:06:12 +0100"), DateColumnStyle::AsStored, german, "12:06 AM 12/10/2024 +0100"},
      {Received("Tue, 10 Dec 2024 00:06:12 +0100"), DateColumnStyle::Locale, german, "10.12.24 00:06"},
      {Received("Tue, 10 Dec 2024 00:06:12 +0100"), DateColumnStyle::Locale, american, "12/10/24 12:06 AM"},
      // New York's evening is Berlin's night, and already today.
      {Received("Mon, 9 Dec 2024 20:00:00 -0500"), DateColumnStyle::Locale, german, "10.12.24 02:00"},
      {Received("Mon, 9 Dec 2024 20:00:00 EST"), DateColumnStyle::Relative, british, "Today 02:00"},
      {Received("Mon, 9 Dec 2024 10:00:00 +0000"), DateColumnStyle::Relative, british, "Yesterday 11:00"},
      {Received("Fri, 6 Dec 2024 10:00:00 +0100"), DateColumnStyle::Relative, german, "Freitag 10:00"},
      {Received("Tue, 3 Dec 2024 10:00:00 +0100"), DateColumnStyle::Relative, german, "03.12.24 10:00"},
      // No zone (or one that cannot be): the clock is taken as the user's own.
      {Received("Fri, 1 Nov 2024 10:00:00"), DateColumnStyle::Locale, german, "01.11.24 10:00"},
      {Received("Fri, 1 Nov 2024 10:00:00 +9999"), DateColumnStyle::Locale, german, "01.11.24 10:00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShownDate(c.summary, c.style, now, c.locale).toStdString(), QString::fromUtf8(c.shown).toStdString())
        << c.summary.DateText();
  // A message without a date keeps its text whatever the style.
  Summary undated;
  undated.AssignTexts("no date", "s", "t");
  EXPECT_EQ(ShownDate(undated, DateColumnStyle::Relative, now, german), "no date");
}

TEST(ShownDateTest, TheSettingChoosesTheStyleAndSamplesCoverTheWidestText) {
  SetSettingNumber(kSettingDateColumn, 2);
  EXPECT_EQ(DateColumnStyleSetting(), DateColumnStyle::Relative);
  SetSettingNumber(kSettingDateColumn, 7);
  EXPECT_EQ(DateColumnStyleSetting(), DateColumnStyle::AsStored);
  SetSettingNumber(kSettingDateColumn, 0);
  EXPECT_TRUE(ShownDateSamples(DateColumnStyle::AsStored).isEmpty());
  const QLocale german(QLocale::German, QLocale::Germany);
  QStringList samples = ShownDateSamples(DateColumnStyle::Relative, german);
  EXPECT_TRUE(samples.contains("Donnerstag 23:58"));
  EXPECT_TRUE(samples.contains("28.12.28 23:58"));
}

}  // namespace
