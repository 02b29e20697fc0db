/*
 * Checks how messages are read from a mailbox file and how compositions are stored in one,
 * comparing returned text, bytes on disk, Summary fields and raised alerts. The reading tests
 * write IN.MBX first and then open the In mailbox, whose summaries are the handles for reading
 * text. The composing tests go from NewCompositionSummary to StoreComposition and back through
 * LoadCompositionText. Throughout, a summary's offset and length must agree with the file, and the
 * failure tests check what remains when file and record no longer match or a write breaks off.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "app/settings.h"
#include "message/composition.h"
#include "message/message_text.h"
#include "resources/string_ids.h"
#include "store/toc.h"
#include "tests/store/store_fixture.h"

namespace {

class MessageStoreTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    RegisterSystemMailboxes();
  }
  // The file has to exist before the mailbox is asked for, because the summaries the tests use
  // describe this content.
  Toc* InWith(const std::string& content) {
    WriteFile("IN.MBX", content);
    Toc* in = SystemMailbox(kMailboxIn);
    EXPECT_NE(in, nullptr);
    return in;
  }
};

// The Received header is folded over three lines, so a filter that drops its first line but keeps
// the indented ones would show up in the comparison.
const char kHeader[] =
    "Received: from a.example\r\n\tby b.example\r\n\twith SMTP\r\n"
    "X-Mailer: Something\r\n"
    "From: ann@x.org\r\n"
    "Subject: Hello\r\n"
    "\r\n"
    "Body line\r\n";

TEST_F(MessageStoreTest, ReadMessageTextFiltersTheHeader) {
  Toc* in = InWith(Separator(1994, 3, 1) + kHeader + Separator(1994, 3, 2) + "Subject: second\r\n\r\nx\r\n");
  ASSERT_EQ(in->summaries.size(), 2u);
  Summary* first = in->summaries[0];
  // The second argument picks the view: 0 filters the header, 1 gives the text as stored, and -1
  // follows kSwitchShowAllHeaders. The "<null>" default turns a missing result into a readable
  // mismatch.
  EXPECT_EQ(ReadMessageText(first, 0).value_or("<null>"),
            "From: ann@x.org\r\nSubject: Hello\r\n\r\nBody line\r\n");
  EXPECT_EQ(ReadMessageText(first, 1).value_or("<null>"), kHeader);
  // The two defaults differ on purpose: if both reads gave nothing, "<null>" against "" would
  // still fail.
  EXPECT_EQ(ReadMessageText(first, -1).value_or("<null>"), ReadMessageText(first, 0).value_or(""));
  SetSettingNumber(kSwitchShowAllHeaders, 1);
  EXPECT_EQ(ReadMessageText(first, -1).value_or("<null>"), kHeader);
  SetSettingNumber(kSwitchShowAllHeaders, 0);
  // A list in the setting replaces the built-in one instead of adding to it: with "From" set,
  // Received and X-Mailer come back and From goes.
  SetSettingText(kSettingTabooHeaders, "From");
  EXPECT_EQ(ReadMessageText(first, 0).value_or("<null>"),
            "Received: from a.example\r\n\tby b.example\r\n\twith SMTP\r\nX-Mailer: Something\r\n"
            "Subject: Hello\r\n\r\nBody line\r\n");
  EXPECT_EQ(ReadMessageText(in->summaries[1], 0).value_or("<null>"), "Subject: second\r\n\r\nx\r\n");
  EXPECT_TRUE(ui().alerts.empty());
}

TEST_F(MessageStoreTest, MailboxChangedBehindOurBackIsReported) {
  std::string content = Separator(1994, 3, 1) + kHeader + Separator(1994, 3, 2) + "Subject: second\r\n\r\nx\r\n";
  Toc* in = InWith(content);
  ASSERT_EQ(in->summaries.size(), 2u);
  const std::string expected = "Error in reading file '" + PathOf("IN.MBX") + "'.";
  // Cut short.
  WriteFile("IN.MBX", content.substr(0, content.size() - 5));
  // The five missing bytes are "\r\nx\r\n", so the length recorded for the second message now runs
  // past the end of the file.
  EXPECT_FALSE(ReadMessageText(in->summaries[1], 0).has_value());
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text, expected);
  // Rewritten: the second message no longer starts where the index says.
  WriteFile("IN.MBX", "X" + content);
  // One byte in front moves the whole content, so the recorded offset points one byte before the
  // second separator.
  EXPECT_FALSE(ReadMessageText(in->summaries[1], 0).has_value());
  EXPECT_EQ(ui().alerts.size(), 2u);
  // Gone.
  unlink(PathOf("IN.MBX").c_str());
  EXPECT_FALSE(ReadMessageText(in->summaries[0], 1).has_value());
  EXPECT_EQ(ui().alerts.size(), 3u);
  EXPECT_FALSE(std::ifstream(PathOf("IN.MBX")).good());  // nothing written
}

// The fields hold the awkward cases: recipients broken by both CRLF and a bare LF, a body line in
// the form of a separator, one that merely begins with "From ", and a last line without a line
// end.
CompositionText Sample() {
  CompositionText c;
  c.fields[kFieldTo] = "ann@x.org,\r\nben@y.org,\ncarl@z.org";
  c.fields[kFieldFrom] = "me@home.org (Me)";
  c.fields[kFieldSubject] = "Plans";
  c.body =
      "First line\r\n"
      "From someone@x.org Mon Mar 01 10:00:00 1994\r\n"
      "From me to you\r\n"
      "last";
  return c;
}

TEST_F(MessageStoreTest, StoreCompositionWritesTheMessageAndSummary) {
  Toc* out = SystemMailbox(kMailboxOut);
  ASSERT_NE(out, nullptr);
  CompositionText text = Sample();
  Summary* summary = NewCompositionSummary(text);
  ASSERT_NE(summary, nullptr);
  EXPECT_EQ(summary->status, kStatusUnsendable);
  EXPECT_EQ(out->summaries.size(), 1u);
  // For an outgoing message Sender() holds the recipients, with the line breaks between them
  // turned into single spaces.
  EXPECT_STREQ(summary->Sender(), "ann@x.org, ben@y.org, carl@z.org");
  ASSERT_EQ(StoreComposition(summary, text, false, false, 0x0004), 1);
  std::string stored = ReadFile("OUT.MBX");
  // The separator line is checked by its form alone; what follows it is compared byte for byte.
  // The 2 is the length of the CRLF, which IsSeparatorLine is not given.
  size_t firstLine = stored.find("\r\n") + 2;
  EXPECT_TRUE(IsSeparatorLine(stored.data(), static_cast<int>(firstLine - 2)));
  // Just the body line that could pass for a separator gets a ">", "From me to you" stays as
  // typed, empty fields are still written, and the last line gains its CRLF.
  EXPECT_EQ(stored.substr(firstLine),
            "To: ann@x.org, ben@y.org, carl@z.org\r\n"
            "From: me@home.org (Me)\r\n"
            "Subject: Plans\r\n"
            "Cc: \r\n"
            "Bcc: \r\n"
            "X-Attachments: \r\n"
            "\r\n"
            "First line\r\n"
            ">From someone@x.org Mon Mar 01 10:00:00 1994\r\n"
            "From me to you\r\n"
            "last\r\n");
  EXPECT_EQ(summary->offset, 0);
  // The length counts the separator line too, so a single message starting at offset 0 spans the
  // whole file.
  EXPECT_EQ(summary->length, static_cast<int32_t>(stored.size()));
  EXPECT_EQ(summary->status, kStatusSendable);
  EXPECT_STREQ(summary->Subject(), "Plans");
  EXPECT_EQ(summary->options, 0x0004);
  EXPECT_EQ(out->needsCompaction, 0);
  EXPECT_FALSE(out->dirty);  // written

  // Read back as the composition window loads it.
  std::optional<CompositionText> back = LoadCompositionText(summary);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->fields[kFieldTo], "ann@x.org, ben@y.org, carl@z.org");
  EXPECT_EQ(back->fields[kFieldFrom], "me@home.org (Me)");
  // Loading does not take the added ">" or the final CRLF away again, so the text differs from
  // Sample() in these two places.
  EXPECT_EQ(back->body, "First line\r\n>From someone@x.org Mon Mar 01 10:00:00 1994\r\nFrom me to you\r\nlast\r\n");

  // Saved again with only a Cc: a new copy at the end, the old one dead.
  text.fields[kFieldTo].clear();
  text.fields[kFieldCc] = "dora@w.org";
  text.fields[kFieldAttachments] = "/tmp/a;";
  ASSERT_EQ(StoreComposition(summary, text, false, true, 0x0004), 1);
  // The new copy begins where the file used to end. The bytes of the first one stay in place,
  // which is why needsCompaction goes from 0 to 1 below.
  EXPECT_EQ(summary->offset, static_cast<int32_t>(stored.size()));
  EXPECT_EQ(summary->status, kStatusUnsendable);
  EXPECT_STREQ(summary->Sender(), "dora@w.org");
  // The 0x8000 bit is added while storing; the caller passed just 0x0004.
  EXPECT_EQ(summary->options, 0x0004 | 0x8000);
  EXPECT_EQ(out->needsCompaction, 1);
}

TEST_F(MessageStoreTest, NeverSavedCompositionLeavesNoSummary) {
  Toc* out = SystemMailbox(kMailboxOut);
  ASSERT_NE(out, nullptr);
  // Even an empty composition gets its entry in Out at once, so closing it unsaved has to remove
  // that entry.
  Summary* summary = NewCompositionSummary(CompositionText{});
  ASSERT_EQ(out->summaries.size(), 1u);
  DiscardCompositionSummary(summary);
  EXPECT_TRUE(out->summaries.empty());
}

TEST_F(MessageStoreTest, FullDiskKeepsThePreviousCopy) {
  Toc* out = SystemMailbox(kMailboxOut);
  ASSERT_NE(out, nullptr);
  CompositionText text = Sample();
  Summary* summary = NewCompositionSummary(text);
  ASSERT_EQ(StoreComposition(summary, text, false, false, 0), 1);
  std::string before = ReadFile("OUT.MBX");
  int32_t offset = summary->offset, length = summary->length;

  // The disk fills up after a few more bytes.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  // Writing past RLIMIT_FSIZE raises SIGXFSZ, which would end the process by default; ignored, it
  // makes the write fail instead. The 40 spare bytes let an append begin, but the body of 8002
  // bytes cannot fit. Lowering just the soft limit allows it to be raised again.
  small.rlim_cur = before.size() + 40;
  setrlimit(RLIMIT_FSIZE, &small);
  text.body = std::string(8000, 'x') + "\r\n";
  int result = StoreComposition(summary, text, false, true, 0);
  // The limit covers the whole process, so it is lifted before the checks; an assertion that ends
  // the test early then cannot leave it in force for later tests.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);

  EXPECT_EQ(result, -1);
  EXPECT_FALSE(ui().alerts.empty());
  // Whatever part of the new copy reached the disk must be gone again, and the summary must still
  // point at the old copy.
  EXPECT_EQ(ReadFile("OUT.MBX"), before);
  EXPECT_EQ(summary->offset, offset);
  EXPECT_EQ(summary->length, length);
  std::optional<CompositionText> back = LoadCompositionText(summary);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->fields[kFieldSubject], "Plans");
}

}  // namespace
