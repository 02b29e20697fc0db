/*
 * Runs mailbox texts through the message parser and checks the summaries that come out. A test
 * builds its text from separators, headers and bodies; Parse writes it to a file, calls
 * ParseNextMessage until it reports the end and returns the summaries in file order. ExpectCovers
 * then checks that their offsets and lengths tile the file, so that no byte is lost or counted
 * twice. Several tests shrink the read buffer, because results must not depend on where a window
 * ends. One test also feeds the same headers line by line to HeaderSummary and expects equal
 * texts.
 */
#include "store/message_parser.h"

#include <memory>

#include "app/files.h"
#include "store/summary.h"
#include "tests/store/store_fixture.h"

namespace {

// Parse rewrites the same T.MBX on each call, so a test can parse many texts in turn; nothing
// carries over, as the Toc, the file holder and the ParseState are made anew each time.
class ParserTest : public StoreTest {
 protected:
  // Parses the whole text as a mailbox file of the given kind.
  std::vector<Summary> Parse(const std::string& text, short kind = kMailboxUser, int bufferSize = 1 << 18) {
    WriteFile("T.MBX", text);
    Toc toc;
    toc.kind = kind;
    FileHolder file(FileCreate(4096, true));
    // EXPECT rather than ASSERT: the fatal macros return without a value, which a function
    // returning a vector can't do.
    EXPECT_GE(FileOpen(file, kReadOnly, PathOf("T.MBX")), 0);
    ParseState state;
    // The size has to be in the state before ResetParseState and the first read, or the
    // small-window tests would not test their window.
    state.bufferSize = bufferSize;
    ResetParseState(state);
    std::vector<Summary> result;
    while (true) {
      Summary summary;
      summary.toc = &toc;
      int got = ParseNextMessage(&summary, file, state);
      // 1 means a summary was filled. Anything else ends the loop, but only 0, the regular end,
      // passes; an error code fails the test instead of looking like a short mailbox.
      if (got != 1) {
        EXPECT_EQ(got, 0);
        break;
      }
      EXPECT_EQ(summary.toc, &toc);
      // The toc is a local of this call, so the pointer is cleared before the summary is copied
      // out; otherwise the returned summaries would point to a dead object.
      summary.toc = nullptr;
      result.push_back(summary);
    }
    return result;
  }
  // The offsets and lengths cover the file without gaps.
  static void ExpectCovers(const std::vector<Summary>& summaries, size_t size) {
    // Each summary must start where the one before ended: lengths 50 and 30 need offsets 0 and 50
    // and a file of 80 bytes. An empty list passes only for an empty file.
    int64_t at = 0;
    for (const auto& s : summaries) {
      EXPECT_EQ(s.offset, at);
      at += s.length;
    }
    EXPECT_EQ(at, static_cast<int64_t>(size));
  }
};

// The first Subject wins and is trimmed, while a later Reply-To replaces From. Status with an R
// means read, a lone O unread. X-Priority 2 is kept, but 9 is out of range and gives 3. Header
// names after the blank line have no effect.
TEST_F(ParserTest, HeadersFillTheSummary) {
  std::string text = Separator(1994, 3, 15, 10, 5, 2) +
                     "From: Alice Smith <alice@example.org>\r\n"
                     "Subject:   Lunch today  \r\n"
                     "X-Priority: 2\r\n"
                     "Status: RO\r\n"
                     "Subject: second subject ignored\r\n"
                     "\r\n"
                     "Status: R in the body is ignored\r\n" +
                     Separator(1994, 3, 16) +
                     "From: bob@example.org (Bob Jones)\r\n"
                     "Reply-To: \"Carol\" <carol@example.org>\r\n"
                     "Status: O\r\n"
                     "X-Priority: 9\r\n"
                     "\r\nbody\r\n";
  auto s = Parse(text);
  ASSERT_EQ(s.size(), 2u);
  ExpectCovers(s, text.size());
  EXPECT_STREQ(s[0].Sender(), "Alice Smith");
  EXPECT_STREQ(s[0].Subject(), "Lunch today");
  EXPECT_EQ(s[0].priority, 2);
  EXPECT_EQ(s[0].status, kStatusRead);
  EXPECT_EQ(s[0].date, Utc(1994, 3, 15, 10, 5, 2));
  EXPECT_STREQ(s[0].DateText(), "10:05 AM 3/15/1994");
  EXPECT_STREQ(s[1].Sender(), "Carol");  // the later Reply-To wins
  EXPECT_EQ(s[1].status, kStatusUnread);
  EXPECT_EQ(s[1].priority, 3);
  EXPECT_EQ(SummaryTitle(&s[1]), "Carol, 10:00 AM 3/16/1994, No Subject");
}

// An unreadable Date does not block a later good one. The text keeps the sender's local time and
// zone, while the date field is in UTC: 10:05:02 at -0800 is 18:05:02.
TEST_F(ParserTest, DateHeaderWinsOverSeparator) {
  std::string text = Separator(1994, 3, 1) + "Date: Garbage\r\nDate: Tue, 15 Mar 94 10:05:02 -0800\r\n\r\nx\r\n";
  auto s = Parse(text);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_STREQ(s[0].DateText(), "10:05 AM 3/15/1994 -0800");
  EXPECT_EQ(s[0].date, Utc(1994, 3, 15, 18, 5, 2));
}

// In an Out mailbox the sender field holds the recipient from To, not From or Cc. A message with a
// recipient is sendable, one without is unsendable.
TEST_F(ParserTest, OutMailboxTakesRecipients) {
  std::string text = Separator(1994, 3, 1) + "From: me@here\r\nTo: Dan <dan@example.org>\r\nCc: eve@x\r\n\r\nx\r\n" +
                     Separator(1994, 3, 2) + "Subject: draft\r\n\r\n";
  auto s = Parse(text, kMailboxOut);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_STREQ(s[0].Sender(), "Dan");
  EXPECT_EQ(s[0].status, kStatusSendable);
  EXPECT_STREQ(s[0].DateText(), "");  // outgoing: no date text from the separator
  EXPECT_EQ(s[1].status, kStatusUnsendable);
  EXPECT_EQ(SummaryTitle(&s[1]), "No Recipient, draft");
}

TEST_F(ParserTest, TitleWithoutAnything) {
  auto s = Parse("no separator\r\n\r\n");
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(SummaryTitle(&s[0]), "No Sender, No Subject");
}

// Odd mailbox files: every message is indexed and the summaries cover every byte.
TEST_F(ParserTest, OddFilesLoseNothing) {
  std::string longLine(3000, 'x');
  // The strings with NUL bytes are built with explicit lengths, since a plain literal would stop
  // at the first NUL.
  struct Case {
    const char* what;
    std::string text;
    size_t messages;
  } cases[] = {
      {"no separator at the start", "Subject: a\r\n\r\nbody\r\n" + Message("b@x", "b"), 2},
      {"empty file", "", 0},
      {"last line without CR LF", Message("a@x", "a", "no end"), 1},
      {"bare LF", "From x Tue Mar 15 10:05:02 1994\nSubject: lf\n\nbody\nFrom y Tue Mar 15 10:05:02 1994\nSubject: two\n", 2},
      {"NUL bytes", Message("a@x", std::string("a\0b", 3), std::string("bo\0dy\r\n", 7)) + Message("b@x", "b"), 2},
      {"long lines", Message("a@x", "a", longLine + "\r\n" + longLine + "\r\n") + Message("b@x", longLine), 2},
      {"separator before the header's end", Separator(1994, 3, 1) + "Subject: cut\r\n" + Message("b@x", "b"), 2},
      {"file ends in the header", Message("a@x", "a") + Separator(1994, 3, 2) + "Subject: cut", 2},
      {"file ends after a separator", Message("a@x", "a") + Separator(1994, 3, 2), 2},
      {"body lines that only look like separators",
       Message("a@x", "a", "From the desk of a@x\r\n>From x Tue Mar 15 10:05:02 1994\r\n") + Message("b@x", "b"), 2},
      {"consecutive separators", Separator(1994, 3, 1) + Separator(1994, 3, 2) + Separator(1994, 3, 3), 3},
  };
  for (const auto& c : cases) {
    // The same count must come out when the whole file fits the buffer, when lines outgrow it (64)
    // and when even a separator line spans several windows (7).
    for (int bufferSize : {1 << 18, 64, 7}) {
      auto s = Parse(c.text, kMailboxUser, bufferSize);
      EXPECT_EQ(s.size(), c.messages) << c.what << " buffer " << bufferSize;
      ExpectCovers(s, c.text.size());
    }
  }
}

// The body scan looks for the separator's first letter across the window:
// a separator must be found wherever a window boundary cuts it, and letters
// that only look like its start must not stop the scan.
TEST_F(ParserTest, SeparatorsFoundWhereverTheWindowCutsThem) {
  // Each step moves the following separators on by one byte; 80 steps are more than the 64-byte
  // window, so the cut falls at each place within them.
  for (int pad = 0; pad < 80; ++pad) {
    std::string body = std::string(static_cast<size_t>(pad), 'F') + "\r\nFrom the desk\r\nFFrom x\r\n";
    std::string text = Message("a@x", "a", body) + Message("b@x", "b") + Message("c@x", "c");
    auto s = Parse(text, kMailboxUser, 64);
    ASSERT_EQ(s.size(), 3u) << "pad " << pad;
    EXPECT_STREQ(s[1].Subject(), "b") << "pad " << pad;
    ExpectCovers(s, text.size());
  }
}

// Senders and subjects are shown as they were written: encoded words
// decoded, a value folded over lines joined. The parse of a stored file and
// the summary made while a message is stored agree.
TEST_F(ParserTest, EncodedSendersAndSubjectsAreDecoded) {
  // Whitespace between two encoded words is dropped, but kept before plain text: a, b and c give
  // "ab c". Unfolding removes only the line break, so the three spaces of the folded plain subject
  // stay.
  struct Case {
    std::string header;
    const char* sender;
    const char* subject;
  } const cases[] = {
      {"From: =?UTF-8?Q?J=C3=B6rg_M=C3=BCller?= <jm@example.org>\r\nSubject: =?UTF-8?B?R3LDvMOfZQ==?=\r\n",
       "J\xc3\xb6rg M\xc3\xbcller", "Gr\xc3\xbc\xc3\x9f" "e"},
      {"From: \"=?iso-8859-1?q?Andr=E9?=\" <a@example.org>\r\nSubject: Re: =?windows-1251?B?zOjw?= again\r\n",
       "Andr\xc3\xa9", "Re: \xd0\x9c\xd0\xb8\xd1\x80 again"},
      {"From: x@example.org (=?ISO-8859-2?Q?=A3ukasz?=)\r\nSubject:\r\n =?UTF-8?Q?a?=\r\n\t=?UTF-8?Q?b?= c\r\n",
       "\xc5\x81ukasz", "ab c"},
      // A character split over two folded words survives.
      {"Subject: =?UTF-8?B?w6k=?=\r\n =?UTF-8?Q?=C3?=\r\n =?UTF-8?Q?=A9?=\r\nFrom: =?utf-8?q?Zo=C3=AB?=\r\n"
       "\t<z@example.org>\r\n",
       "Zo\xc3\xab", "\xc3\xa9\xc3\xa9"},
      // Plain folded subjects are joined too; undecodable words stay.
      {"Subject: a folded\r\n   subject\r\nFrom: =?x-none?q?a?= <a@x>\r\n", "=?x-none?q?a?=", "a folded   subject"},
  };
  for (const Case& c : cases) {
    std::string separator = Separator(1994, 3, 15);
    std::string text = separator + c.header + "\r\nbody\r\n";
    auto s = Parse(text);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_STREQ(s[0].Sender(), c.sender) << c.header;
    EXPECT_STREQ(s[0].Subject(), c.subject) << c.header;
    // The separator goes in without its CR LF, and feeding starts after it, one whole line at a
    // time with its line end. The loop stops once the blank line has ended the header.
    HeaderSummary fed(false, separator.substr(0, separator.size() - 2));
    size_t at = separator.size();
    while (!fed.HeaderEnded() && at < text.size()) {
      size_t end = text.find('\n', at) + 1;
      fed.Feed(text.data() + at, end - at);
      at = end;
    }
    std::unique_ptr<Summary> made(fed.NewSummary(0, static_cast<int32_t>(text.size())));
    EXPECT_STREQ(made->Sender(), c.sender) << c.header;
    EXPECT_STREQ(made->Subject(), c.subject) << c.header;
  }
  // The decoded text fills the fields up to their size, never splitting a character.
  std::string long_subject;
  // 40 two-byte characters make 80 bytes against a limit of 63. 31 of them take 62; the 63rd byte
  // would be half a character, so it stays unused.
  for (int i = 0; i < 40; ++i) long_subject += "=?UTF-8?Q?=C3=A9?=\r\n ";
  auto s = Parse(Separator(1994, 3, 15) + "Subject: " + long_subject + "\r\n\r\n");
  ASSERT_EQ(s.size(), 1u);
  std::string expected;
  for (int i = 0; i < 31; ++i) expected += "\xc3\xa9";
  EXPECT_EQ(std::string(s[0].Subject()), expected);
}

// The subject line is longer than the 64-byte window as well as the field, so it is read in pieces
// and still must give its first 63 bytes and a single message.
TEST_F(ParserTest, LongHeaderLineIsCut) {
  std::string subject(600, 's');
  auto s = Parse(Message("a@x", subject), kMailboxUser, 64);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(std::string(s[0].Subject()), std::string(63, 's'));
}

}  // namespace
