/*
 * Checks how mail dates are read, shown and moved between zones. ReadDate turns a separator line
 * or a header value into 32-bit seconds, taking the clock time as local and leaving the zone
 * aside; MakeDateText then writes the shown text and shifts the stored date by the zone in the
 * header, so it has to run after ReadDate. Time zone and date order are settings outside the
 * Summary, and several tests change them before calling these functions. The later tests hold
 * quick readers against general ones and DateTextFormat against snprintf.
 */
#include "store/dates.h"

#include <cstdio>
#include <tuple>

#include "mailtext/separator_line.h"
#include "store/summary.h"
#include "tests/store/store_fixture.h"

namespace {

using DatesTest = StoreTest;

// The separator flag picks the reading: true for a From line, false for the value of a Date
// header. An expected 0 means the text was refused.
struct DateCase {
  const char* text;
  bool separator;
  int32_t expected;
};

// The zone in a text is not applied here: -0800 still gives 10:05:02. The comparison with Utc
// holds only while the local zone is UTC. Short years are completed, 94 to 1994 and 5 to 2005.
TEST_F(DatesTest, ReadDateForms) {
  const DateCase cases[] = {
      {"From ???@??? Tue Mar 15 10:05:02 1994", true, Utc(1994, 3, 15, 10, 5, 2)},
      {"From someone@host Tue Mar 15 10:05:02 1994", true, Utc(1994, 3, 15, 10, 5, 2)},
      {"From x Tue mar 15 10:05:02 94", true, Utc(1994, 3, 15, 10, 5, 2)},
      {"From x Tue Mar 15 10:05:02 5", true, Utc(2005, 3, 15, 10, 5, 2)},
      {"From x Tue Foo 15 10:05:02 1994", true, 0},
      {"from x Tue Mar 15 10:05:02 1994", true, 0},  // case-sensitive
      {"From x Tue Mar 15 10:05", true, 0},          // six fields needed
      {"Tue, 15 Mar 94 10:05:02 -0800", false, Utc(1994, 3, 15, 10, 5, 2)},
      {"Tue, 15 Mar 1994 17:30 EST", false, Utc(1994, 3, 15, 17, 30, 0)},  // five fields suffice
      {"15-Mar-94 10:05:02.00", false, Utc(1994, 3, 15, 10, 5, 2)},       // VMS style
      {"  15 MAR 1994 01:02:03", false, Utc(1994, 3, 15, 1, 2, 3)},
      {"no digits here", false, 0},
      {"15 Xyz 1994 10:00:00", false, 0},
      {"15 Mar 1994", false, 0},
      {"1 Jan 2040 10:00:00", false, 0},  // beyond the 32-bit range
  };
  for (const auto& c : cases) EXPECT_EQ(ReadDate(c.text, c.separator), c.expected) << c.text;
}

// Order 0 writes month/day/year, 1 day/month/year and 2 year/month/day. The shift has the opposite
// sign of the zone: a clock at -0800 is eight hours behind UTC, so 8 * 3600 seconds are added.
struct TextCase {
  const char* header;
  int order;
  const char* text;
  int32_t shift;  // seconds added to the local reading
};

// The digits of a zone are read as one number whose last two digits are minutes: +01000 is 1000,
// ten hours, and gives -36000, while +1 is one minute and gives -60. Letters after the digits are
// passed over, so -0130x gives 3600 + 1800 = 5400.
TEST_F(DatesTest, MakeDateTextWithZones) {
  const TextCase cases[] = {
      {"Date: Tue, 15 Mar 94 10:05:02 -0800", 0, "10:05 AM 3/15/1994 -0800", 8 * 3600},
      {"Date: Tue, 15 Mar 1994 17:30 EST", 0, "05:30 PM 3/15/1994 EST", 5 * 3600},
      {"Date: Tue, 15 Mar 1994 17:30:00 (PST)", 0, "05:30 PM 3/15/1994", 0},
      {"Date: Tue, 15 Mar 1994 17:30:00 BT", 0, "05:30 PM 3/15/1994 BT", 11 * 3600},  // first entry: BT-1100
      {"Date: Tue, 15 Mar 1994 17:30:00 +0530", 0, "05:30 PM 3/15/1994 +0530", -(5 * 3600 + 30 * 60)},
      {"Date: Tue, 15 Mar 1994 17:30:00 XYZ", 0, "05:30 PM 3/15/1994 XYZ", 0},  // unknown name: no shift
      {"Date: Tue, 15 Mar 1994 00:10:00 +0000", 1, "12:10 AM 15/3/1994 +0000", 0},
      {"Date: Tue, 15 Mar 1994 12:10:00 +0000", 2, "12:10 PM 1994/3/15 +0000", 0},
      // Numbers no zone can have move nothing (they overflowed the reckoning).
      {"Date: Tue, 15 Mar 1994 17:30:00 +99999999999", 0, "05:30 PM 3/15/1994 +99999999999", 0},
      {"Date: Tue, 15 Mar 1994 17:30:00 -2147483648", 0, "05:30 PM 3/15/1994 -2147483648", 0},
      {"Date: Tue, 15 Mar 1994 17:30:00 +2400", 0, "05:30 PM 3/15/1994 +2400", 0},
      // Zone numbers of every length and ending the reading of "+hhmm" must agree with.
      {"Date: Tue, 15 Mar 1994 17:30:00 +2359", 0, "05:30 PM 3/15/1994 +2359", -(23 * 3600 + 59 * 60)},
      {"Date: Tue, 15 Mar 1994 17:30:00 -0000", 0, "05:30 PM 3/15/1994 -0000", 0},
      {"Date: Tue, 15 Mar 1994 17:30:00 -0130x", 0, "05:30 PM 3/15/1994 -0130x", 3600 + 30 * 60},
      {"Date: Tue, 15 Mar 1994 17:30:00 +01000", 0, "05:30 PM 3/15/1994 +01000", -10 * 3600},
      {"Date: Tue, 15 Mar 1994 17:30:00 +00100", 0, "05:30 PM 3/15/1994 +00100", -3600},
      {"Date: Tue, 15 Mar 1994 17:30:00 +100", 0, "05:30 PM 3/15/1994 +100", -3600},
      {"Date: Tue, 15 Mar 1994 17:30:00 +1", 0, "05:30 PM 3/15/1994 +1", -60},
      {"Date: Tue, 15 Mar 1994 17:30:00 +", 0, "05:30 PM 3/15/1994 +", 0},
      {"Date: Tue, 15 Mar 1994 17:30:00 +-100", 0, "05:30 PM 3/15/1994 +-100", 0},
      {"Date: Tue, 15 Mar 1994 17:30:00 -+100", 0, "05:30 PM 3/15/1994 -+100", 0},
  };
  for (const auto& c : cases) {
    SetDateOrderForTesting(c.order);
    Summary summary;
    // Skips the five characters of "Date:", because ReadDate takes the value alone, while
    // MakeDateText below is given the full line.
    const char* value = c.header + 5;
    summary.date = ReadDate(value, false);
    // Kept before MakeDateText changes summary.date, so that the difference afterwards is the
    // zone's shift alone.
    int32_t local = summary.date;
    MakeDateText(&summary, c.header);
    EXPECT_STREQ(summary.DateText(), c.text) << c.header;
    EXPECT_EQ(summary.date - local, c.shift) << c.header;
  }
}

TEST_F(DatesTest, DateZeroClearsText) {
  Summary summary;
  // An old text is put in first, so an empty result shows that it was cleared and not merely
  // unset.
  SetDateText(&summary, "old");
  MakeDateText(&summary, nullptr);
  EXPECT_STREQ(summary.DateText(), "");
}

TEST_F(DatesTest, ZoneFromTheLocalClockInAnotherZone) {
  setenv("TZ", "EST5EDT", 1);
  tzset();
  Summary summary;
  summary.date = ReadDate("15 Mar 1994 10:05:02 -0800", false);
  // 10:05:02 at five hours behind UTC is 15:05:02; the -0800 has no part in it yet. MakeDateText
  // then adds eight hours, which gives 23:05:02.
  EXPECT_EQ(summary.date, Utc(1994, 3, 15, 15, 5, 2));  // read as local (EST) time
  MakeDateText(&summary, "Date: 15 Mar 1994 10:05:02 -0800");
  EXPECT_STREQ(summary.DateText(), "10:05 AM 3/15/1994 -0800");
  // Moved by the zone's offset from the local reading, so it sorts with dates of other zones.
  EXPECT_EQ(summary.date, Utc(1994, 3, 15, 23, 5, 2));
}

// Tables written when years had two digits: the year is written out where
// the date order puts it; anything else stays.
TEST_F(DatesTest, TwoDigitYearsOfStoredTextsAreWrittenOut) {
  struct Case {
    int order;
    const char* stored;
    const char* shown;
  } const cases[] = {
      {0, "10:05 AM 3/15/94 -0800", "10:05 AM 3/15/1994 -0800"},
      {0, "11:13 AM 4/20/1", "11:13 AM 4/20/2001"},
      {0, "11:13 AM 4/20/69", "11:13 AM 4/20/2069"},
      {1, "12:10 AM 15/3/70 +0000", "12:10 AM 15/3/1970 +0000"},
      {2, "12:10 PM 94/3/15", "12:10 PM 1994/3/15"},
      {0, "10:05 AM 3/15/1994 -0800", "10:05 AM 3/15/1994 -0800"},  // already written out
      {0, "", ""},
      {0, "3/1/94 10:00 AM", "3/1/94 10:00 AM"},                   // not a date text of this program
      {0, "10:05 AM 3/15/94 +9999999999999", "10:05 AM 3/15/94 +9999999999999"},  // would not fit 31 characters
  };
  for (const Case& c : cases) {
    SetDateOrderForTesting(c.order);
    char text[kDateTextSize] = {};
    snprintf(text, sizeof text, "%s", c.stored);
    // Works in place and can lengthen the text by up to three characters, as when 1 becomes 2001,
    // so it is given the full size of the buffer. The century turns between 69, which becomes
    // 2069, and 70, which becomes 1970.
    WidenDateTextYear(text, kDateTextSize);
    EXPECT_STREQ(text, c.shown) << c.stored;
  }
}

// Dates are read as local time with the library's daylight saving, also in
// the hours around the changes.
TEST_F(DatesTest, LocalTimeAroundDaylightSavingChanges) {
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int changes[][2] = {{3, 8}, {3, 29}, {10, 25}, {11, 1}};  // 2020, America and Europe
  for (const char* zone : {"EST5EDT", "Europe/Berlin", "UTC"}) {
    setenv("TZ", zone, 1);
    tzset();
    for (const auto& change : changes) {
      // Goes through the whole day, so in a zone that changes on it the loop meets an hour that
      // clocks skip or one they show twice. There the reader has to choose what mktime chooses.
      for (int hour = 0; hour < 24; ++hour) {
        struct tm broken = {};
        broken.tm_year = 2020 - 1900;
        broken.tm_mon = change[0] - 1;
        broken.tm_mday = change[1];
        broken.tm_hour = hour;
        broken.tm_min = 30;
        broken.tm_sec = 15;
        // A negative value leaves it to the library to decide whether daylight saving applies; 0
        // would claim standard time in summer as well.
        broken.tm_isdst = -1;
        time_t expected = mktime(&broken);
        char text[64];
        // Built from the table and not from broken, because mktime may have rewritten its fields
        // for an hour that does not exist.
        snprintf(text, sizeof text, "%d %s 2020 %02d:30:15", change[1], months[change[0] - 1], hour);
        EXPECT_EQ(ReadDate(text, false), static_cast<int32_t>(expected)) << zone << " " << text;
      }
    }
  }
}

// The shown date is the library's local time, also on the days daylight
// saving starts or ends and in zones whose offsets are not whole hours.
TEST_F(DatesTest, DateTextFollowsLocalTimeAcrossOffsetChanges) {
  SetDateOrderForTesting(0);
  // St_Johns lies a half hour off the whole hours, Lord_Howe moves its clocks by half an hour, and
  // Kolkata stays at five and a half hours.
  const char* zones[] = {"EST5EDT", "Europe/Berlin", "America/St_Johns", "Australia/Lord_Howe", "Asia/Kolkata"};
  const int days[][2] = {{3, 8}, {3, 29}, {4, 5}, {10, 4}, {10, 25}, {11, 1}};  // 2020's changes
  for (const char* zone : zones) {
    setenv("TZ", zone, 1);
    tzset();
    for (const auto& day : days) {
      struct tm noon = {};
      noon.tm_year = 2020 - 1900;
      noon.tm_mon = day[0] - 1;
      noon.tm_mday = day[1];
      noon.tm_hour = 12;
      noon.tm_isdst = -1;
      time_t middle = mktime(&noon);
      // Covers 36 hours on both sides of noon in steps of 7 minutes, 618 readings for one zone and
      // day, so a change during that day lies well inside the span.
      for (time_t t = middle - 36 * 3600; t <= middle + 36 * 3600; t += 7 * 60) {
        struct tm local;
        ASSERT_TRUE(localtime_r(&t, &local));
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
        char expected[96];
        snprintf(expected, sizeof expected, "%02d:%02d %s %d/%d/%d", hour, local.tm_min,
                 local.tm_hour < 12 ? "AM" : "PM", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
        Summary summary;
        summary.date = static_cast<int32_t>(t);
        // Without a header line there is no zone to add, so the text is local time and nothing
        // more.
        MakeDateText(&summary, nullptr);
        ASSERT_STREQ(summary.DateText(), expected) << zone << " at " << t;
      }
    }
  }
}

}  // namespace

namespace {

// Puts the six fields in a tuple so that two readings compare in one step. Being a template, it
// serves both header and separator fields.
template <typename Fields>
auto Values(const Fields& f) {
  return std::tuple(f.year, f.month, f.day, f.hour, f.minute, f.second);
}

// Texts of every shape the readers meet: the common forms, each field bent
// one way, and what only the general reader takes or nobody takes.
const char* const kHeaderDateTexts[] = {
    "Tue, 10 Dec 2024 00:06:12 +0100", "10 Dec 2024 00:06:12 +0100", "Tue, 1 Dec 2024 00:06:12 GMT",
    "Tue, 01 Dec 2024 23:59:60 -0000", "Tue, 10 dec 2024 00:06:12", "Tue, 10 DEC 2024 00:06:12 (CET)",
    "Tue, 10 Dec 2024 00:06:12", "Tue, 10 Dec 2024 00:06", "Tue, 10 Dec 2024 00:06 EST",
    "Tue, 10 Dec 24 00:06:12 +0100", "Tue, 10 Dec 69 00:06:12", "Tue, 10 Dec 70 00:06:12", "Tue, 10 Dec 5 1:2:3",
    "Tue, 10  Dec 2024 00:06:12", "Tue, 10 Dec  2024 00:06:12", "Tue, 10 Dec 2024  00:06:12",
    "Tue, 10\tDec\t2024\t00:06:12", "Tue, 10 Dec 2024 00: 06:12", "Tue, 10 Dec 2024 00:06: 12",
    "Tue, 10 Dec 2024 0:6:1", "Tue, 10 Dec 2024 00:06:123", "Tue, 10 Dec 2024 00:06:12.5", "Tue, 10 Dec 20245 00:06:12",
    "Tue, 100 Dec 2024 00:06:12", "Tue, 32 Dec 2024 00:06:12", "Tue, 0 Dec 2024 00:06:12", "Tue, 10 Dec 2024 24:00:00",
    "Tue, 10 Dec 2024 23:60:00", "Tue, 10 December 2024 00:06:12", "Tue, 10 Decx 2024 00:06:12",
    "Tue, 10 De 2024 00:06:12", "Tue, 10 Dex 2024 00:06:12", "Tue, 10 Dec2024 00:06:12", "Tue, 10Dec 2024 00:06:12",
    "Tue, 10 Dec -2024 00:06:12", "Tue, 10 Dec +2024 00:06:12", "Tue, 10 Dec 2024 -1:06:12",
    "Tue, 10-Dec-2024 00:06:12.00", "10-Dec-24 00:06:12.00", "10-Dec-24 00:06:12", "Tue, 10 Dec 2024",
    "Tue, 10 Dec", "Tue, 10", "", "no digits", "(comment) 10 Dec 2024 00:06:12", "Tue, 10 Dec 2024 00:06:12\xe9",
    "Tue, 10 \xe9\xe9\xe9 2024 00:06:12", "Di, 10 Dez 2024 00:06:12 +0100", "Tue, 10 Dec 2024 00:06:12 +0100 (CET)",
    "Tue, 10 Dec 1901 00:06:12", "Tue, 10 Dec 2040 00:06:12", "Tue, 10 Dec 99999999999 00:06:12",
    "Tue, 9 Dec 2024 00:06:1", "Tue, 9 Dec 2024 00:06:12", "Tue, 9 Dec 2024 00:06:12x",
};

// The quick reader may refuse a text that the general one takes. Where it accepts one, the general
// reader has to accept it too and give the same six values.
TEST_F(DatesTest, HeaderDateReadersAgree) {
  int common = 0;
  for (const char* text : kHeaderDateTexts) {
    HeaderDateFields fast, general;
    bool tookFast = ScanHeaderDateCommonForm(text, fast);
    bool tookGeneral = ScanHeaderDateAnyForm(text, general);
    if (!tookFast) continue;
    ++common;
    EXPECT_TRUE(tookGeneral) << text;
    EXPECT_EQ(Values(fast), Values(general)) << text;
  }
  // Without this, a quick reader that refuses everything would pass the loop with nothing
  // compared.
  EXPECT_GE(common, 10);  // the common form is met, not passed over
  HeaderDateFields fields;
  EXPECT_TRUE(ScanHeaderDateCommonForm("Tue, 10 Dec 2024 00:06:12 +0100", fields));
  EXPECT_FALSE(ScanHeaderDateCommonForm("Tue, 10 Dec 24 00:06:12 +0100", fields));  // left to the general reader
  // The two-digit year refused by the quick reader still gets its date: 24 must give the same
  // seconds as 2024.
  EXPECT_EQ(ReadDate("Tue, 10 Dec 24 00:06:12 +0100", false), ReadDate("Tue, 10 Dec 2024 00:06:12 +0100", false));
}

const char* const kSeparatorTexts[] = {
    "From ???@??? Tue Dec 10 00:06:12 2024", "From ???@??? Tue Dec  1 00:06:12 2024",
    "From ???@??? Tue Dec 1 00:06:12 2024", "From a@b Tue dec 10 00:06:12 2024 remote from x",
    "From a@b Tue DEC 10 00:06:12 2024", "From a@b  Tue  Dec 10 00:06:12 2024", "From a@b Tue Dec   1 00:06:12 2024",
    "From a@b Tue Dec 10  00:06:12 2024", "From a@b Tue Dec 10 00:06:12  2024", "From a@b Tue Dec 10 0:6:1 2024",
    "From a@b Tue Dec 10 00:06:12 24", "From a@b Tue Dec 10 00:06:12 5", "From a@b Tue Dec 10 00:06:12 20245",
    "From a@b Tue Dec 10 00:06:12 2024x", "From a@b Tue Dec 10 00:06:12 -2024", "From a@b Tue Dec 10 00:06 2024",
    "From a@b Tue Dec 100 00:06:12 2024", "From a@b Tue Dec 32 25:61:61 2024", "From a@b Tue Decx 10 00:06:12 2024",
    "From a@b Tue De 10 00:06:12 2024", "From a@b Tue Xyz 10 00:06:12 2024", "From a@b Tue\tDec\t10\t00:06:12\t2024",
    "From a@b Tue Dec 10 00: 06:12 2024", "From a@b Tue Dec 10 00:06:12", "From a@b Tue", "From ", "From",
    "from a@b Tue Dec 10 00:06:12 2024", ">From a@b Tue Dec 10 00:06:12 2024", "From a@b Tue Dec 10 00:06:12 2024\xe9",
    "From \xe9@b Tue \xe9\xe9\xe9 10 00:06:12 2024", "From a@b Tue Dec 10 00:06:12 1901", "",
};

TEST_F(DatesTest, SeparatorReadersAgree) {
  int common = 0;
  for (const char* text : kSeparatorTexts) {
    SeparatorDateFields fast, general, whole;
    bool tookFast = ScanSeparatorLineCommonForm(text, fast);
    bool tookGeneral = ScanSeparatorLineAnyForm(text, general);
    EXPECT_EQ(ScanSeparatorLine(text, whole), tookGeneral) << text;
    // Compared for refused texts as well, so both readers have to leave the same values in the
    // fields when they return false.
    EXPECT_EQ(Values(whole), Values(general)) << text;
    if (!tookFast) continue;
    ++common;
    EXPECT_TRUE(tookGeneral) << text;
    EXPECT_EQ(Values(fast), Values(general)) << text;
  }
  EXPECT_GE(common, 8);
}

}  // namespace

// The date text's format read once must write what snprintf writes, for
// the numbers a date text has and for the edges of widths, signs and room.
TEST(DateTextFormatTest, WritesWhatSnprintfWrites) {
  const char* const formats[] = {"%02d:%02d %s %d/%d/%d%s", "%d.%d.%d %02d:%02d%s%s", "%2d|%3d|%03d|%1d|%0d %s%s",
                                 "%% %d %d %d %d %d %s %s %%",  "plain text"};
  const int numberSets[][5] = {{12, 5, 3, 15, 1994}, {0, 0, 1, 1, 1970}, {9, 59, 31, 12, 2038},
                               {-5, -10, 100, 999, -2147483647}, {7, 10, 99, 1000, 65536}};
  const char* const textSets[][2] = {{"AM", " -0800"}, {"", ""}, {"PM", " a zone much longer than the field it goes in"}};
  // 96 is the full buffer, and 1 leaves room for the ending NUL alone. At size 6 the first format
  // with 12 and 5 is cut to 12:05.
  const size_t sizes[] = {96, 32, 6, 1};
  for (const char* format : formats) {
    // The 5 and 2 say how many numbers and texts Write will be given. A format may use fewer, as
    // "plain text" uses none.
    DateTextFormat compiled(format, 5, 2);
    ASSERT_TRUE(compiled.Usable()) << format;
    for (const auto& n : numberSets)
      for (const auto& t : textSets)
        for (size_t size : sizes) {
          char ours[96], theirs[96];
          compiled.Write(ours, size, n, t);
          // Every format above names its numbers before their texts but one:
          // each gives snprintf its arguments in the order it names them.
          if (format == formats[0])
            snprintf(theirs, size, format, n[0], n[1], t[0], n[2], n[3], n[4], t[1]);
          else if (format == formats[4])
            snprintf(theirs, size, "%s", format);
          else
            snprintf(theirs, size, format, n[0], n[1], n[2], n[3], n[4], t[0], t[1]);
          EXPECT_STREQ(ours, theirs) << format << " size " << size << " first number " << n[0];
        }
  }
}

// Left alignment, hexadecimal, widths on texts, long values, precisions and unfinished directives
// make a format unusable. The counts matter too: six %d exceed the five numbers, and three %s
// exceed the two texts.
TEST(DateTextFormatTest, FormatsItCannotWriteAreLeftToSnprintf) {
  for (const char* format : {"%-5d", "%x", "%5s", "%ld", "%", "%0", "%d %d %d %d %d %d", "%s %s %s", "%.2d"})
    EXPECT_FALSE(DateTextFormat(format, 5, 2).Usable()) << format;
}
