#include "store/toc_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "store/dates.h"
#include "store/summary.h"

namespace {

// A text field as a reader of the format takes it, byte by byte: up to a
// NUL, a carriage return ends it too, a line feed in it is damage (false);
// at most size - 1 bytes.
bool ReferenceText(const char* in, int size, std::string& out) {
  size_t n = strnlen(in, static_cast<size_t>(size));
  if (memchr(in, '\n', n)) return false;
  if (const void* cr = memchr(in, '\r', n)) n = static_cast<size_t>(static_cast<const char*>(cr) - in);
  out.assign(in, std::min(n, static_cast<size_t>(size - 1)));
  return true;
}

// Random bytes for a field of `size`: mostly the bytes that decide where a
// text ends or whether a date is widened, then NULs and leftovers.
void FillField(std::mt19937& random, char* field, int size) {
  static const char kBytes[] = {'\0', '\r', '\n', '/', ' ', '1', '9', '4', 'a', 'M', '\t', '\x01', '\x0D' + 1,
                                '\xC3', '\xBC', '\xFF'};
  static const char* kDates[] = {"10:05 AM 3/15/94 -0800", "10:05 AM 3/15/1994 -0800", "10:05 AM 94/3/15",
                                 "1:05 PM 3/5/9", "1:05 PM 3/5/ x", "10:05 AM 3/15/1994 a/b", "9:00 AM 1/2/03 a/bcd",
                                 "10:05 AM 12/31/99"};
  int length = static_cast<int>(random() % static_cast<unsigned>(size + 1));
  int mode = static_cast<int>(random() % 4);
  for (int i = 0; i < size; ++i) {
    if (i < length)
      field[i] = mode == 0 ? static_cast<char>('a' + random() % 26) : kBytes[random() % sizeof kBytes];
    else
      field[i] = i == length || random() % 2 ? '\0' : kBytes[random() % sizeof kBytes];
  }
  if (size == kDateTextSize && mode == 1) {  // a date, perhaps with a short year
    const char* date = kDates[random() % std::size(kDates)];
    memcpy(field, date, strlen(date));
    if (random() % 2) field[strlen(date)] = '\0';
  }
}

// Records of random bytes decode as the byte-by-byte reading of the format
// says, years widened as WidenDateTextYear widens them, and encode back into
// the same fields NUL-padded: the fast reading of the fields changes nothing.
TEST(TocFileTest, RecordTextsDecodeAsTheFormatReadsThemAndEncodeBack) {
  std::mt19937 random(30);
  int damaged = 0, widened = 0, whole = 0;
  for (int order : {0, 2}) {
    SetDateOrderForTesting(order);
    for (int round = 0; round < 20000; ++round) {
      char record[kSummaryRecordSize];
      for (char& byte : record) byte = static_cast<char>(random());
      record[12] = 1;
      record[13] = 0;
      FillField(random, record + 18, kDateTextSize);
      FillField(random, record + 50, kSenderSize);
      FillField(random, record + 114, kSubjectSize);

      std::string date, sender, subject;
      bool readable = ReferenceText(record + 18, kDateTextSize, date) && ReferenceText(record + 50, kSenderSize, sender) &&
                      ReferenceText(record + 114, kSubjectSize, subject);
      char widenedDate[kDateTextSize] = {};
      memcpy(widenedDate, date.data(), date.size());
      WidenDateTextYear(widenedDate, kDateTextSize);
      widened += readable && date != widenedDate;

      Summary summary;
      ASSERT_EQ(DecodeSummaryRecord(record, summary), readable) << round;
      if (!readable) {
        ++damaged;
        continue;
      }
      ASSERT_STREQ(summary.DateText(), widenedDate) << round;
      ASSERT_EQ(summary.Sender(), sender) << round;
      ASSERT_EQ(summary.Subject(), subject) << round;
      whole += sender.size() == kSenderSize - 1;

      char encoded[kSummaryRecordSize];
      EncodeSummaryRecord(summary, encoded);
      std::string fields(encoded + 18, encoded + 178);
      std::string want(160, '\0');
      memcpy(&want[0], widenedDate, strlen(widenedDate));
      memcpy(&want[32], sender.data(), sender.size());
      memcpy(&want[96], subject.data(), subject.size());
      ASSERT_EQ(fields, want) << round;
      ASSERT_EQ(memcmp(encoded, record, 12), 0) << round;
    }
  }
  SetDateOrderForTesting(-1);
  // The table reached every kind of field.
  EXPECT_GT(damaged, 100);
  EXPECT_GT(widened, 100);
  EXPECT_GT(whole, 100);
}

}  // namespace
