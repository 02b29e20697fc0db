// A forward with the source's attachments, queued and sent through a real
// OpenSMTPD on the loopback interface, read back with Python's email package
// under its strict policy; and a forward whose file went away before it was
// sent, which stays queued whole.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "app/alerts.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "mailtext/message_options.h"
#include "message/answer_text.h"
#include "message/composition.h"
#include "message/message_text.h"
#include "message/queue.h"
#include "message/shown_text.h"
#include "resources/string_ids.h"
#include "store/toc.h"
#include "tests/message/queue_fixture.h"

namespace {

// Bytes a mail path must not touch: NUL, bare CR and LF, lines of a lone
// "." and lines starting with one, every byte value.
std::string Awkward(const std::string& start) {
  static constexpr char kEdges[] = "\r\n.\r\n.x\n\r\0\r";
  std::string bytes = start + std::string(kEdges, sizeof kEdges - 1);
  for (int round = 0; round < 40; ++round)
    for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
  return bytes;
}

class ForwardOpenSmtpdTest : public QueueSmtpdTest {
 protected:
  void SetUp() override {
    QueueSmtpdTest::SetUp();
    if (IsSkipped()) return;
    received_ = PathOf("Received");
    mkdir(received_.c_str(), 0700);
    SetSettingText(kSettingAutoReceiveDirectory, received_.c_str());
    received_ = std::filesystem::canonical(received_).string() + "/";
    ASSERT_TRUE(server_.Start());
    SetSettingText(kSettingSmtpServer, ("127.0.0.1:" + std::to_string(server_.port())).c_str());
  }
  // Forwards the one message of the In mailbox to Ann, as the Forward
  // command makes it, and queues it to go out with MIME attachments.
  Summary* QueueForwardOf(const std::string& body) {
    WriteFile("IN.MBX", Separator(2026, 12, 1) +
                            "From: =?UTF-8?Q?J=C3=BCrgen?= <j@example.org>\r\nSubject: Figures\r\n\r\n" + body);
    Toc* in = SystemMailbox(kMailboxIn);
    EXPECT_EQ(in->summaries.size(), 1u);
    std::optional<ShownMessage> shown = ReadShownMessage(in->summaries[0], -1);
    std::optional<std::string> header = ReadMessageText(in->summaries[0], 1);
    EXPECT_TRUE(shown && header);
    if (!shown || !header) return nullptr;
    AnswerSource source{shown->shown.Utf8(), *header, "", ""};
    AnswerChoices choices;
    choices.type = kAnswerForward;
    AnswerText forward = BuildAnswer(source, choices);
    EXPECT_TRUE(forward.attachmentsLeft.empty());
    forward.composition.fields[kFieldTo] = "ann@example.org";
    forward.composition.fields[kFieldFrom] = "me@localhost";
    Summary* queued = NewCompositionSummary(forward.composition);
    EXPECT_EQ(StoreComposition(queued, forward.composition, false, false, kOptionMime), 1);
    SetStatus(queued, kStatusQueued);
    return queued;
  }
  std::vector<std::string> AwaitDeliveries(size_t count) {
    std::vector<std::string> delivered;
    for (int i = 0; i < 1500 && (delivered = server_.Delivered()).size() < count; ++i) usleep(20000);
    return delivered;
  }
  // The attached files of a delivered message as Python's strict reader
  // finds them: name and bytes.
  std::vector<std::pair<std::string, std::string>> StrictFiles(const std::string& message, std::string& text) {
    std::string out = dir_ + "strict";
    std::filesystem::remove_all(out);
    mkdir(out.c_str(), 0755);
    WriteFile("delivered.eml", message);
    std::string listing;
    EXPECT_EQ(RunProgram({"python3", std::string(VANTOR_NET_TEST_DIR) + "/sent_text_parts.py", PathOf("delivered.eml"),
                          out},
                         &listing),
              0)
        << listing;
    std::vector<std::pair<std::string, std::string>> files;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> f;
      std::istringstream fields(line);
      for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
      if (f.size() == 3 && f[0] == "F") files.emplace_back(f[2], ReadWholeFile(out + "/file" + f[1]));
      if (f.size() >= 2 && f[0] == "T" && text.empty()) text = ReadWholeFile(out + "/text" + f[1]);
    }
    return files;
  }
  SmtpdServer server_;
  std::string received_;
};

TEST_F(ForwardOpenSmtpdTest, AForwardArrivesWithTheSourcesPdfAndPngByteForByte) {
  const std::string pdf = Awkward("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"), png = Awkward("\x89PNG\r\n\x1A\n");
  WriteFile("Received/Quarterly report.pdf", pdf);
  WriteFile("Received/chart.png", png);
  const std::string label = Text(kTextAttachmentConverted);
  Summary* queued = QueueForwardOf("See the figures.\r\n" + label + received_ + "Quarterly report.pdf\r\n" + label +
                                   received_ + "chart.png\r\nBye\r\n");
  ASSERT_NE(queued, nullptr);
  ASSERT_EQ(SendQueuedMessages(kSendDue, SendCallbacks{}), 1);
  std::vector<std::string> delivered = AwaitDeliveries(1);
  ASSERT_EQ(delivered.size(), 1u);
  std::string text;
  std::vector<std::pair<std::string, std::string>> files = StrictFiles(delivered[0], text);
  ASSERT_EQ(files.size(), 2u) << delivered[0];
  EXPECT_EQ(files[0].first, "Quarterly report.pdf");
  EXPECT_TRUE(files[0].second == pdf) << "the PDF arrived changed";
  EXPECT_EQ(files[1].first, "chart.png");
  EXPECT_TRUE(files[1].second == png) << "the PNG arrived changed";
  // The quoted text no longer names where the files lay here.
  EXPECT_NE(text.find(">From: J\xC3\xBCrgen <j@example.org>\n"), std::string::npos) << text;
  EXPECT_NE(text.find(">See the figures.\n>Bye\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(label), std::string::npos) << text;
  EXPECT_EQ(delivered[0].find(received_), std::string::npos);
  EXPECT_TRUE(ui().alerts.empty()) << ui().alerts[0].text;
}

// The file is gone when the queue is sent: the user is told which, the
// message stays queued with its text and attachment list, nothing of it is
// delivered, and once the file is back it goes out.
TEST_F(ForwardOpenSmtpdTest, AnAttachmentGoneBeforeSendingKeepsTheMessageQueuedWhole) {
  const std::string pdf = Awkward("%PDF-1.4\n");
  WriteFile("Received/notes.pdf", pdf);
  const std::string path = received_ + "notes.pdf";
  Summary* queued = QueueForwardOf("Notes attached.\r\n" + Text(kTextAttachmentConverted) + path + "\r\n");
  ASSERT_NE(queued, nullptr);
  std::optional<CompositionText> before = LoadCompositionText(queued);
  ASSERT_TRUE(before.has_value());
  ASSERT_EQ(before->fields[kFieldAttachments], path + ";");
  ASSERT_EQ(unlink(path.c_str()), 0);

  EXPECT_EQ(SendQueuedMessages(kSendDue, SendCallbacks{}), 0);
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text, FormatText(kTextCannotOpen, path.c_str()));
  EXPECT_EQ(queued->status, kStatusQueued);
  ASSERT_EQ(SystemMailbox(kMailboxOut)->summaries.size(), 1u);
  std::optional<CompositionText> after = LoadCompositionText(queued);
  ASSERT_TRUE(after.has_value());
  for (int field = 0; field < kFieldCount; ++field) EXPECT_EQ(after->fields[field], before->fields[field]) << field;
  EXPECT_EQ(after->body, before->body);

  WriteFile("Received/notes.pdf", pdf);
  ASSERT_EQ(SendQueuedMessages(kSendDue, SendCallbacks{}), 1);
  std::vector<std::string> delivered = AwaitDeliveries(1);
  // Only the complete message: the one cut short was never delivered.
  ASSERT_EQ(delivered.size(), 1u);
  std::string text;
  std::vector<std::pair<std::string, std::string>> files = StrictFiles(delivered[0], text);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].second == pdf);
  EXPECT_EQ(ui().alerts.size(), 1u);
}

}  // namespace
