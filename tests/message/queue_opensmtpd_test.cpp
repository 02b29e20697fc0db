// Queued compositions sent through a real OpenSMTPD on the loopback
// interface, nicknames expanded on the way.
#include <QCoreApplication>

#include <unistd.h>

#include "app/alerts.h"
#include "app/settings.h"
#include "mailtext/message_options.h"
#include "message/answer_text.h"
#include "message/composition.h"
#include "message/message_text.h"
#include "message/queue.h"
#include "net/smtp.h"
#include "nickname/expand.h"
#include "nickname/nickname_database.h"
#include "resources/string_ids.h"
#include "store/toc.h"
#include "tests/net/real_servers.h"
#include "tests/message/queue_fixture.h"

namespace {

class QueueOpenSmtpdTest : public QueueSmtpdTest {
 protected:
  void SetUp() override {
    QueueSmtpdTest::SetUp();
    if (IsSkipped()) return;
    SmtpServicesInUse().expandNicknames = [](std::string_view text) { return ExpandNicknames(text); };
    FreeNicknames();
    auto team = NewNickname("team");
    SetNicknameAddresses(*team, "ann@example.org\r\nben@example.org\r\n");
    Nicknames().push_back(std::move(team));
    ASSERT_EQ(SaveNicknames(), 1);
    FreeNicknames();
  }
  void TearDown() override {
    FreeNicknames();
    QueueSmtpdTest::TearDown();
  }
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
};

TEST_F(QueueOpenSmtpdTest, QueuedMessagesArriveAndSentOnesAreFiledAway) {
  SmtpdServer server;
  ASSERT_TRUE(server.Start());
  SetSettingText(kSettingSmtpServer, ("127.0.0.1:" + std::to_string(server.port())).c_str());
  Summary* kept = Queued("team", "to the team", kOptionKeepCopy);
  Queued("carl@example.org", "to carl", 0);
  ASSERT_EQ(SendQueuedMessages(kSendDue, SendCallbacks{}), 1);
  std::vector<std::string> delivered;
  // One delivery per recipient.
  for (int i = 0; i < 1500 && (delivered = server.Delivered()).size() < 3; ++i) usleep(20000);
  ASSERT_EQ(delivered.size(), 3u);
  int toTeam = 0;
  for (const std::string& message : delivered) {
    if (message.find("Subject: to the team") != std::string::npos) {
      ++toTeam;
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
  ASSERT_TRUE(stored.has_value());
  EXPECT_NE(stored->find("To: ann@example.org, ben@example.org\r\n"), std::string::npos);
  EXPECT_EQ(SystemMailbox(kMailboxTrash)->summaries.size(), 1u);
  EXPECT_TRUE(ui().alerts.empty()) << ui().alerts[0].text;
}

TEST_F(QueueOpenSmtpdTest, AReplyToAllArrivesWithReQuotedBodyAndTheOthers) {
  SmtpdServer server;
  ASSERT_TRUE(server.Start());
  SetSettingText(kSettingSmtpServer, ("127.0.0.1:" + std::to_string(server.port())).c_str());
  WriteFile("IN.MBX", Separator(1994, 3, 1) +
                          "From: Ann <ann@example.org>\r\nTo: me@localhost, ben@example.org\r\n"
                          "Cc: me@localhost, carl@example.org\r\nSubject: Lunch plans\r\n\r\nNoon?\r\nOr one.\r\n");
  Toc* in = SystemMailbox(kMailboxIn);
  ASSERT_EQ(in->summaries.size(), 1u);
  Summary* source = in->summaries[0];
  std::optional<std::string> header = ReadMessageText(source, 1);
  ASSERT_TRUE(header.has_value());
  AnswerSource answerSource{*header, *header, source->dateText, source->sender};
  AnswerChoices choices;
  choices.replyToAll = true;
  AnswerText reply = BuildAnswer(answerSource, choices);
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
    EXPECT_NE(message.find("To: Ann <ann@example.org>, ben@example.org"), std::string::npos) << message;
    EXPECT_NE(message.find("Cc: carl@example.org"), std::string::npos) << message;
    EXPECT_NE(message.find(">Noon?\n>Or one.\n"), std::string::npos) << message;
    EXPECT_NE(message.find("wrote:"), std::string::npos) << message;
  }
  EXPECT_TRUE(ui().alerts.empty()) << ui().alerts[0].text;
}

}  // namespace
