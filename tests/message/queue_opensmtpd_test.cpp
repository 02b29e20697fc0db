// Queued compositions sent through a real OpenSMTPD on the loopback
// interface, nicknames expanded on the way.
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
#include "nickname/expand.h"
#include "nickname/nickname_database.h"
#include "resources/string_ids.h"
#include "store/toc.h"
#include "tests/message/queued_redirect.h"
#include "tests/net/real_servers.h"
#include "tests/message/queue_fixture.h"

namespace {

// Saves the nickname "team" for two addresses and connects nickname expansion to the sending code.
// Each test starts its own server and puts its port in the SMTP server setting before it sends.
class QueueOpenSmtpdTest : public QueueSmtpdTest {
 protected:
  void SetUp() override {
    QueueSmtpdTest::SetUp();
    // GTEST_SKIP in the base class returns only from the base SetUp, so this one has to stop by
    // itself.
    if (IsSkipped()) return;
    // The base TearDown puts back default services, so the expansion does not carry over to other
    // tests.
    SmtpServicesInUse().expandNicknames = [](std::string_view text) { return ExpandNicknames(text); };
    // Nicknames held in memory are dropped before "team" is added, so that only it is saved. They
    // are dropped again after saving, so that expansion during the send works from the saved file.
    FreeNicknames();
    auto team = NewNickname("team");
    SetNicknameAddresses(*team, "ann@example.org\r\nben@example.org\r\n");
    Nicknames().push_back(std::move(team));
    ASSERT_EQ(SaveNicknames(), 1);
    FreeNicknames();
  }
  // Runs after a skipped SetUp too, and drops the nicknames before the base class tears down the
  // store.
  void TearDown() override {
    FreeNicknames();
    QueueSmtpdTest::TearDown();
  }
  // Stores a composition and marks it queued only after it has been stored. The body holds two
  // lines that mail handling can damage: one starting with a dot, which SMTP must double in
  // transit, and one starting with "From ", which looks like a mailbox separator.
  Summary* Queued(const std::string& to, const std::string& subject, unsigned short options) {
    CompositionText text;
    text.fields[kFieldTo] = to;
    text.fields[kFieldFrom] = "me@localhost";
    text.fields[kFieldSubject] = subject;
    text.body = "Line one\r\n.starts with a dot\r\nFrom the start\r\n";
    Summary* summary = NewCompositionSummary(text);
    EXPECT_EQ(StoreComposition(summary, text, false, false, options), 1);
    SetStatus(summary, kStatusQueued);
    return summary;
  }
  // The header fields of the message as Python's strict policy reads them.
  std::multimap<std::string, std::string> Fields(const std::string& message) {
    WriteFile("delivered.eml", message);
    std::string out = PathOf("parts");
    // Clears the folder first, so that the script starts with an empty one each time Fields is
    // called.
    std::filesystem::remove_all(out);
    mkdir(out.c_str(), 0755);
    std::string text;
    EXPECT_EQ(RunProgram({"python3", std::string(VANTOR_NET_TEST_DIR) + "/sent_header_fields.py",
                          PathOf("delivered.eml"), out},
                         &text),
              0)
        << text << message;
    // A multimap keeps repeated fields, which lets a test notice a header that was written twice.
    std::multimap<std::string, std::string> fields;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      // Only lines marked F describe a field. In "F\tSubject\tMinutes" the second tab is at 9, so
      // the name is the 7 characters from 2 and the value starts at 10. Without a second tab the
      // rest of the line is the name and the value is empty.
      if (!line.starts_with("F\t")) continue;
      size_t tab = line.find('\t', 2);
      fields.emplace(line.substr(2, tab - 2), tab == std::string::npos ? "" : line.substr(tab + 1));
    }
    return fields;
  }
};

TEST_F(QueueOpenSmtpdTest, QueuedMessagesArriveAndSentOnesAreFiledAway) {
  SmtpdServer server;
  ASSERT_TRUE(server.Start());
  // The server's port is known only once it has started, so the setting has to follow Start().
  SetSettingText(kSettingSmtpServer, ("127.0.0.1:" + std::to_string(server.port())).c_str());
  // Differs from the next message in two ways: the nickname stands for two recipients, and
  // kOptionKeepCopy keeps the message in Out after sending.
  Summary* kept = Queued("team", "to the team", kOptionKeepCopy);
  Queued("carl@example.org", "to carl", 0);
  ASSERT_EQ(SendQueuedMessages(kSendDue, SendCallbacks{}), 1);
  // Delivery goes on after the SMTP session has ended, so the server is polled: at most 1500 waits
  // of 20 ms, about 30 seconds. Three are expected, two for the team and one for Carl.
  std::vector<std::string> delivered;
  // One delivery per recipient.
  for (int i = 0; i < 1500 && (delivered = server.Delivered()).size() < 3; ++i) usleep(20000);
  ASSERT_EQ(delivered.size(), 3u);
  int toTeam = 0;
  for (const std::string& message : delivered) {
    if (message.find("Subject: to the team") != std::string::npos) {
      ++toTeam;
      // The header of each copy must list the addresses and not the nickname.
      EXPECT_NE(message.find("To: ann@example.org, ben@example.org"), std::string::npos);
    }
    EXPECT_NE(message.find("\n.starts with a dot"), std::string::npos);  // dot-stuffing undone by the server
  }
  EXPECT_EQ(toTeam, 2);
  // The kept copy shows where it went; the other went to the Trash.
  Toc* out = SystemMailbox(kMailboxOut);
  ASSERT_EQ(out->summaries.size(), 1u);
  EXPECT_EQ(kept->status, kStatusSent);
  std::optional<std::string> stored = ReadMessageText(kept, 1);
  // Has to be fatal, because the next line dereferences the optional.
  ASSERT_TRUE(stored.has_value());
  EXPECT_NE(stored->find("To: ann@example.org, ben@example.org\r\n"), std::string::npos);
  EXPECT_EQ(SystemMailbox(kMailboxTrash)->summaries.size(), 1u);
  // The text after << is evaluated only when the check fails, so alerts[0] is not touched while
  // the list is empty.
  EXPECT_TRUE(ui().alerts.empty()) << ui().alerts[0].text;
}

TEST_F(QueueOpenSmtpdTest, AReplyToAllArrivesWithReQuotedBodyAndTheOthers) {
  SmtpdServer server;
  ASSERT_TRUE(server.Start());
  SetSettingText(kSettingSmtpServer, ("127.0.0.1:" + std::to_string(server.port())).c_str());
  // The user appears in both To and Cc, so the reply has to leave the address out of each list.
  WriteFile("IN.MBX", Separator(1994, 3, 1) +
                          "From: Ann <ann@example.org>\r\nTo: me@localhost, ben@example.org\r\n"
                          "Cc: me@localhost, carl@example.org\r\nSubject: Lunch plans\r\n\r\nNoon?\r\nOr one.\r\n");
  Toc* in = SystemMailbox(kMailboxIn);
  ASSERT_EQ(in->summaries.size(), 1u);
  Summary* source = in->summaries[0];
  std::optional<std::string> header = ReadMessageText(source, 1);
  ASSERT_TRUE(header.has_value());
  AnswerSource answerSource{*header, *header, source->DateText(), source->Sender()};
  AnswerChoices choices;
  choices.replyToAll = true;
  AnswerText reply = BuildAnswer(answerSource, choices);
  // The From field is filled in by the test and has to be set before the composition is stored.
  reply.composition.fields[kFieldFrom] = "me@localhost";
  Summary* queued = NewCompositionSummary(reply.composition);
  ASSERT_EQ(StoreComposition(queued, reply.composition, false, false, 0), 1);
  SetStatus(queued, kStatusQueued);
  ASSERT_EQ(SendQueuedMessages(kSendDue, SendCallbacks{}), 1);
  // Ann, Ben and Carl; never the user.
  std::vector<std::string> delivered;
  for (int i = 0; i < 1500 && (delivered = server.Delivered()).size() < 3; ++i) usleep(20000);
  ASSERT_EQ(delivered.size(), 3u);
  for (const std::string& message : delivered) {
    EXPECT_NE(message.find("Subject: Re: Lunch plans"), std::string::npos);
    // The original sender comes first in To, followed by the other To recipient; the remaining Cc
    // address stays in Cc.
    EXPECT_NE(message.find("To: Ann <ann@example.org>, ben@example.org"), std::string::npos) << message;
    EXPECT_NE(message.find("Cc: carl@example.org"), std::string::npos) << message;
    EXPECT_NE(message.find(">Noon?\n>Or one.\n"), std::string::npos) << message;
    EXPECT_NE(message.find("wrote:"), std::string::npos) << message;
  }
  EXPECT_TRUE(ui().alerts.empty()) << ui().alerts[0].text;
}

// A redirect made from a received message arrives from the user, read with
// Python's strict policy.
TEST_F(QueueOpenSmtpdTest, ARedirectArrivesFromTheUserWithTheOriginalHeader) {
  // A name with a non-ASCII letter, given as UTF-8, so that the Resent-From line has to be encoded
  // and still read back the same.
  SetSettingText(kSettingRealName, "M\xc3\xa9lanie Rousseau");
  // POSIX zone strings count westward, so CET-1 is one hour east of Greenwich. It has no summer
  // time rule, so the +01:00 checked below holds on any day of the year.
  SetSettingText(kSettingTimeZone, "CET-1");
  // Comes after the real name is set, so that an address worked out earlier is not used for the
  // redirect.
  ForgetOwnAddress();
  SmtpdServer server;
  ASSERT_TRUE(server.Start());
  SetSettingText(kSettingSmtpServer, ("127.0.0.1:" + std::to_string(server.port())).c_str());
  WriteFile("IN.MBX", Separator(1994, 3, 1) +
                          "From: =?UTF-8?Q?J=C3=BCrgen_Ha=C3=9F?= <juergen@example.org>\r\n"
                          "To: Ann <ann@example.org>, bob@example.org\r\nSubject: Minutes\r\n"
                          "Date: Tue, 1 Mar 1994 10:00:00 +0100\r\nMessage-ID: <minutes.1@example.org>\r\n\r\n"
                          "The minutes.\r\n");
  ASSERT_NE(QueueRedirectOfIn("carl@example.org"), nullptr);
  ASSERT_EQ(SendQueuedMessages(kSendDue, SendCallbacks{}), 1);
  std::vector<std::string> delivered;
  for (int i = 0; i < 1500 && (delivered = server.Delivered()).empty(); ++i) usleep(20000);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_TRUE(ui().alerts.empty()) << ui().alerts[0].text;

  std::multimap<std::string, std::string> fields = Fields(delivered[0]);
  // Checks that the field occurs exactly once. A missing field gives "" instead of dereferencing
  // end(), so the comparison that follows fails normally.
  auto one = [&fields](const std::string& name) {
    EXPECT_EQ(fields.count(name), 1u) << name;
    auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
  };
  // The envelope sender the server recorded is the user.
  EXPECT_EQ(one("Return-Path"), "<me@localhost>");
  EXPECT_EQ(one("Resent-From"), "M\xc3\xa9lanie Rousseau|me@localhost");
  // Addresses are written as name|address and joined by "; ". Nothing before the bar means that
  // there is no display name.
  EXPECT_EQ(one("Resent-To"), "|carl@example.org");
  EXPECT_TRUE(one("Resent-Date").ends_with("+01:00")) << fields.find("Resent-Date")->second;
  EXPECT_TRUE(one("Resent-Message-ID").ends_with("@localhost>")) << fields.find("Resent-Message-ID")->second;
  // The redirect gets an identifier of its own, while the original Message-ID must stay as it was.
  EXPECT_NE(one("Resent-Message-ID"), "<minutes.1@example.org>");
  EXPECT_EQ(one("From"), "J\xc3\xbcrgen Ha\xc3\x9f|juergen@example.org");
  EXPECT_EQ(one("To"), "Ann|ann@example.org; |bob@example.org");
  // The original date is expected unchanged, shown in ISO form; only Resent-Date tells when the
  // redirect was made.
  EXPECT_EQ(one("Date"), "1994-03-01T10:00:00+01:00");
  EXPECT_EQ(one("Message-ID"), "<minutes.1@example.org>");
  EXPECT_EQ(one("Subject"), "Minutes");
  // The resent block is on top, above everything this program writes.
  size_t resent = delivered[0].find("Resent-From:"), sender = delivered[0].find("X-Sender:");
  ASSERT_NE(resent, std::string::npos);
  EXPECT_LT(resent, sender);
  EXPECT_NE(delivered[0].find("\n\nThe minutes.\n"), std::string::npos) << delivered[0];
  // Keeps the address and name set here from reaching the next test.
  ForgetOwnAddress();
}

}  // namespace
