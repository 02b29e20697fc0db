// A redirect made from a received message, queued and sent through a real
// OpenSMTPD on the loopback interface, read with Python's strict policy.
#include <QCoreApplication>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "app/alerts.h"
#include "app/settings.h"
#include "mailtext/message_options.h"
#include "message/answer_text.h"
#include "message/composition.h"
#include "message/message_text.h"
#include "message/own_address.h"
#include "message/queue.h"
#include "net/smtp.h"
#include "resources/string_ids.h"
#include "store/toc.h"
#include "tests/net/real_servers.h"
#include "tests/store/store_fixture.h"

namespace {

// Takes one redirect through a real mail server and a strict parser, so that both the envelope and
// the header are judged by programs other than this one.
class RedirectOpenSmtpdTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // Skipping here keeps the test body from running, but GoogleTest still calls TearDown, which
    // therefore runs without the rest of this set-up.
    if (!SmtpdServer::Available()) GTEST_SKIP() << "OpenSMTPD is not installed (or not root)";
    if (!QCoreApplication::instance()) {
      // Qt keeps references to argc and argv for as long as the application object lives, so they
      // are static. The object is made once and found again by instance() in a later test.
      static int argc = 1;
      static char name[] = "redirect_test";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);
    }
    RegisterSystemMailboxes();
    SetSettingText(kSettingPopAccount, "me@localhost");
    // The accented letter forces the name to be encoded in the header, so the parser must decode
    // it back to the same text.
    SetSettingText(kSettingRealName, "M\xc3\xa9lanie Rousseau");
    // In the POSIX notation the sign is reversed: CET-1 is one hour ahead of UTC. No summer time
    // is named, so the offset checked below is +01:00 all year.
    SetSettingText(kSettingTimeZone, "CET-1");
    ForgetOwnAddress();
  }
  void TearDown() override {
    ForgetOwnAddress();
    ProgressClose();
    StoreTest::TearDown();
  }
  // The header fields of the message as Python's strict policy reads them.
  std::multimap<std::string, std::string> Fields(const std::string& message) {
    WriteFile("delivered.eml", message);
    std::string out = PathOf("parts");
    // Clears what an earlier call left, so that the script gets an empty directory.
    std::filesystem::remove_all(out);
    mkdir(out.c_str(), 0755);
    std::string text;
    EXPECT_EQ(RunProgram({"python3", std::string(VANTOR_NET_TEST_DIR) + "/sent_header_fields.py",
                          PathOf("delivered.eml"), out},
                         &text),
              0)
        << text << message;
    // A multimap keeps repeated fields apart, which lets the test notice one that was written
    // twice.
    std::multimap<std::string, std::string> fields;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (!line.starts_with("F\t")) continue;
      // The search starts behind the "F" and its tab. In "F\tSubject\tMinutes" it finds position
      // 9, so the name is the 7 characters from 2 and the value starts at 10. Without a second tab
      // the rest of the line is the name and the value is empty.
      size_t tab = line.find('\t', 2);
      fields.emplace(line.substr(2, tab - 2), tab == std::string::npos ? "" : line.substr(tab + 1));
    }
    return fields;
  }
};

TEST_F(RedirectOpenSmtpdTest, ARedirectArrivesFromTheUserWithTheOriginalHeader) {
  SmtpdServer server;
  ASSERT_TRUE(server.Start());
  SetSettingText(kSettingSmtpServer, ("127.0.0.1:" + std::to_string(server.port())).c_str());
  WriteFile("IN.MBX", Separator(1994, 3, 1) +
                          "From: =?UTF-8?Q?J=C3=BCrgen_Ha=C3=9F?= <juergen@example.org>\r\n"
                          "To: Ann <ann@example.org>, bob@example.org\r\nSubject: Minutes\r\n"
                          "Date: Tue, 1 Mar 1994 10:00:00 +0100\r\nMessage-ID: <minutes.1@example.org>\r\n\r\n"
                          "The minutes.\r\n");
  Toc* in = SystemMailbox(kMailboxIn);
  ASSERT_EQ(in->summaries.size(), 1u);
  std::optional<std::string> header = ReadMessageText(in->summaries[0], 1);
  ASSERT_TRUE(header.has_value());
  AnswerChoices choices;
  choices.type = kAnswerRedirect;
  choices.ownAddress = OwnAddress().value_or("");
  AnswerText redirect = BuildAnswer(AnswerSource{*header, *header, "", ""}, choices);
  // The redirect is built without a recipient, so the new one is filled in before the composition
  // is stored and queued.
  redirect.composition.fields[kFieldTo] = "carl@example.org";
  Summary* queued = NewCompositionSummary(redirect.composition);
  ASSERT_EQ(StoreComposition(queued, redirect.composition, false, false, 0), 1);
  SetStatus(queued, kStatusQueued);
  ASSERT_EQ(SendQueuedMessages(kSendDue, SendCallbacks{}), 1);
  std::vector<std::string> delivered;
  // The server accepts a message first and delivers it afterwards, so the mailbox is polled every
  // 20 ms for up to about 30 seconds.
  for (int i = 0; i < 1500 && (delivered = server.Delivered()).empty(); ++i) usleep(20000);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_TRUE(ui().alerts.empty()) << ui().alerts[0].text;

  std::multimap<std::string, std::string> fields = Fields(delivered[0]);
  // Demands exactly one such field, then returns its value. A missing field gives an empty string,
  // so the comparison fails without reading past the end of the map.
  auto one = [&fields](const std::string& name) {
    EXPECT_EQ(fields.count(name), 1u) << name;
    auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
  };
  // The envelope sender the server recorded is the user.
  EXPECT_EQ(one("Return-Path"), "<me@localhost>");
  // The script writes an address as name, bar, address, with nothing before the bar when there is
  // no name, and puts "; " between several.
  EXPECT_EQ(one("Resent-From"), "M\xc3\xa9lanie Rousseau|me@localhost");
  EXPECT_EQ(one("Resent-To"), "|carl@example.org");
  EXPECT_TRUE(one("Resent-Date").ends_with("+01:00")) << fields.find("Resent-Date")->second;
  EXPECT_TRUE(one("Resent-Message-ID").ends_with("@localhost>")) << fields.find("Resent-Message-ID")->second;
  // The resent copy needs an identifier of its own, while the original's stays in Message-ID.
  EXPECT_NE(one("Resent-Message-ID"), "<minutes.1@example.org>");
  EXPECT_EQ(one("From"), "J\xc3\xbcrgen Ha\xc3\x9f|juergen@example.org");
  EXPECT_EQ(one("To"), "Ann|ann@example.org; |bob@example.org");
  EXPECT_EQ(one("Date"), "1994-03-01T10:00:00+01:00");
  EXPECT_EQ(one("Message-ID"), "<minutes.1@example.org>");
  EXPECT_EQ(one("Subject"), "Minutes");
  // The resent block is on top, above everything this program writes.
  size_t resent = delivered[0].find("Resent-From:"), sender = delivered[0].find("X-Sender:");
  ASSERT_NE(resent, std::string::npos);
  EXPECT_LT(resent, sender);
  // The delivered file has bare LF line ends, unlike the CR LF of the stored message.
  EXPECT_NE(delivered[0].find("\n\nThe minutes.\n"), std::string::npos) << delivered[0];
}

}  // namespace
