// Forward takes the source's received attachments along: the files still in
// the attachment directory go into the Attachments field and their lines
// leave the quoted text; the rest stay named there and are told at once.
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "app/settings.h"
#include "app/text_format.h"
#include "message/answer_commands.h"
#include "message/composition_window.h"
#include "message/message_window.h"
#include "resources/string_ids.h"
#include "store/toc.h"
#include "tests/message/windows_fixture.h"

namespace {

class ForwardAttachmentsTest : public WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    received_ = PathOf("Received");
    mkdir(received_.c_str(), 0700);
    SetSettingText(kSettingAutoReceiveDirectory, received_.c_str());
    received_ = std::filesystem::canonical(received_).string() + "/";
  }
  // One source each in the In mailbox, their senders and subjects in encoded
  // words (the subject folded, in two charsets).
  // `sources`: each one's Content-Type line (or "") and body.
  std::vector<Summary*> Sources(const std::vector<std::pair<std::string, std::string>>& sources) {
    std::string mailbox;
    for (const auto& [contentType, body] : sources)
      mailbox += Separator(2026, 12, 1) + "From: =?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <j@x.org>\r\n"
                 "Subject: =?UTF-8?Q?Gr=C3=BC?=\r\n =?ISO-8859-1?B?3w==?=e and files\r\n" + contentType + "\r\n" + body;
    WriteFile("IN.MBX", mailbox);
    Toc* in = SystemMailbox(kMailboxIn);
    EXPECT_NE(in, nullptr);
    return in ? in->summaries : std::vector<Summary*>{};
  }
  std::string received_;
};

const std::string kQuotedHeader =
    ">From: J\xC3\xBCrgen M\xC3\xBCller <j@x.org>\r\n>Subject: Gr\xC3\xBC\xC3\x9F" "e and files\r\n>\r\n";

TEST_F(ForwardAttachmentsTest, CarriesTheFilesStillThereAndTellsOnceOfTheRest) {
  const std::string label = Text(kTextAttachmentConverted);
  auto line = [&](const std::string& path) { return label + path + "\r\n"; };
  auto gone = [](const std::string& path) { return FormatText(kTextForwardAttachmentGone, path.c_str()); };
  struct Row {
    const char* name;
    std::vector<std::string> files;  // made in the attachment directory before forwarding
    std::string body;                // the source's body; "@" stands for the attachment directory
    std::string attachments;         // the composition's Attachments field
    std::string quotedBody;          // what the forward quotes after its header lines
    std::string alert;               // "" for none; else the entries of the one alert
    std::string contentType = "";    // the source's Content-Type line, when it has one
  };
  const std::string outside = PathOf("secret.txt");
  WriteFile("secret.txt", "not for anyone\r\n");
  const std::vector<Row> rows = {
      {"all present", {"report.pdf", "photo.png"},
       "See the files.\r\n" + line("@report.pdf") + line("@photo.png") + "Bye\r\n",
       "@report.pdf;@photo.png;", ">See the files.\r\n>Bye\r\n>", ""},
      {"one missing", {"report.pdf"},
       line("@report.pdf") + line("@old.pdf") + "Bye\r\n",
       "@report.pdf;", ">" + line("@old.pdf") + ">Bye\r\n>", gone("@old.pdf")},
      {"all missing, told in one alert", {},
       line("@old.pdf") + line("@older.png"),
       "", ">" + line("@old.pdf") + ">" + line("@older.png") + ">", gone("@old.pdf") + gone("@older.png")},
      {"none", {}, "Just text.\r\n", "", ">Just text.\r\n>", ""},
      {"a path with spaces", {"Quarterly report 2026.pdf"},
       line("@Quarterly report 2026.pdf") + "End\r\n", "@Quarterly report 2026.pdf;", ">End\r\n>", ""},
      // The list separates its paths by ";": such a file cannot be named in it.
      {"a path with a semicolon", {"a;b.pdf"},
       line("@a;b.pdf"), "", ">" + line("@a;b.pdf") + ">",
       FormatText(kTextForwardAttachmentSemicolon, "@a;b.pdf")},
      // The quoted text is the text as shown: UTF-8, flowed lines joined.
      {"flowed text in Latin-1", {"report.pdf"},
       "Caf\xE9 at ten, \r\nor later.\r\n" + line("@report.pdf"), "@report.pdf;",
       ">Caf\xC3\xA9 at ten, or later.\r\n>", "",
       "Content-Type: text/plain; charset=iso-8859-1; format=flowed\r\n"},
      // Nor does a file go that is named like the program's own data.
      {"a file named like a mailbox", {"IN.MBX"},
       line("@IN.MBX"), "", ">" + line("@IN.MBX") + ">",
       FormatText(kTextForwardAttachmentElsewhere, "@IN.MBX")},
      // The letter's own text can look like an attachment line and name any file.
      {"a file outside the attachment directory", {},
       line(outside), "", ">" + line(outside) + ">",
       FormatText(kTextForwardAttachmentElsewhere, outside.c_str())},
  };
  auto at = [&](std::string text) {
    for (size_t found; (found = text.find('@')) != std::string::npos;) text.replace(found, 1, received_);
    return text;
  };
  SetSettingNumber(kSwitchJoinFlowedText, 1);
  std::vector<std::pair<std::string, std::string>> bodies;
  for (const Row& row : rows) {
    bodies.emplace_back(row.contentType, at(row.body));
    for (const std::string& file : row.files) WriteFile("Received/" + file, "bytes of " + file);
  }
  std::vector<Summary*> sources = Sources(bodies);
  ASSERT_EQ(sources.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    std::string alert = row.alert.empty() ? "" : FormatText(kTextForwardAttachmentsLeft, at(row.alert).c_str());
    // From the mailbox and from the open message window alike.
    for (bool fromWindow : {false, true}) {
      SCOPED_TRACE(fromWindow ? "from the message window" : "from the mailbox");
      if (fromWindow) {
        ASSERT_EQ(OpenMessage(0, 0, sources[i]), 1);
        Pump();
      }
      size_t alertsBefore = ui().alerts.size();
      ASSERT_EQ(BuildFromMessage(sources[i], kAnswerForward, std::nullopt, false), 1);
      Pump();
      CompositionWindow* forward = CompositionWindows().front();
      EXPECT_EQ(HeaderFieldText(forward, kFieldSubject), "Gr\xC3\xBC\xC3\x9F" "e and files");
      EXPECT_EQ(HeaderFieldText(forward, kFieldAttachments), at(row.attachments));
      EXPECT_EQ(forward->CurrentText().body, kQuotedHeader + at(row.quotedBody));
      ASSERT_EQ(ui().alerts.size(), alertsBefore + (alert.empty() ? 0 : 1));
      if (!alert.empty()) {
        EXPECT_EQ(ui().alerts.back().text, alert);
      }
    }
  }
}

}  // namespace
