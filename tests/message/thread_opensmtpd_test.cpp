// A conversation answered through the Message menu, queued and sent to a
// real OpenSMTPD on the loopback interface, each delivery read back with
// Python's email package under its strict policy: the replies thread, the
// From line names the user, and the kept copy holds what went out.
#include <QPushButton>
#include <QTextEdit>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "app/settings.h"
#include "message/composition.h"
#include "message/composition_window.h"
#include "message/message_text.h"
#include "message/queue.h"
#include "message/queue_commands.h"
#include "nickname/nickname_database.h"
#include "resources/string_ids.h"
#include "store/mailbox_window.h"
#include "store/toc.h"
#include "tests/message/windows_fixture.h"
#include "tests/net/real_servers.h"

namespace {

constexpr const char* kRealName = "J\xc3\xbcrgen Gro\xc3\x9f";

// What the strict reader found: the header values by name, the From names and addresses.
struct Delivered {
  std::map<std::string, std::string> header;
  std::vector<std::pair<std::string, std::string>> from;
};

class ThreadOpenSmtpdTest : public WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    if (!SmtpdServer::Available()) GTEST_SKIP() << "OpenSMTPD is not installed (or not root)";
    ASSERT_TRUE(server_.Start());
    SetSettingText(kSettingSmtpServer, ("127.0.0.1:" + std::to_string(server_.port())).c_str());
    SetSettingText(kSettingPopAccount, "me@localhost");
    SetSettingText(kSettingRealName, kRealName);
    SetSettingNumber(kSwitchImmediateSend, 0);
    SetSettingNumber(kSwitchKeepCopies, 1);
    ForgetOwnAddress();
    FreeNicknames();
    ASSERT_EQ(SaveNicknames(), 1);  // an empty nickname file to expand the recipients with
  }
  void TearDown() override {
    FreeNicknames();
    WindowsTest::TearDown();
  }
  // Answers the message through the Message menu on its mailbox window,
  // then sends the answer.
  Delivered AnswerAndSend(Summary* source, Command command, const std::string& to = "") {
    MailboxWindow* mailbox = OpenMailboxWindow(source->toc, 0);
    Pump();
    SetAllSelected(source->toc, true, false);
    source->selected = true;
    UpdateSelectionKind(source->toc);
    UpdateCommandStates(false);
    EXPECT_TRUE(ChooseCommand(command));
    Pump();
    std::vector<CompositionWindow*> made = CompositionWindows();
    if (made.empty()) {
      ADD_FAILURE() << "no composition";
      return {};
    }
    mailbox->close();
    Pump();
    if (!to.empty()) made.front()->Field(kFieldTo)->setPlainText(QString::fromStdString(to));
    return Send(made.front());
  }
  // Sends the shown composition with its Send button and Send Queued
  // Messages: the delivered copy, read back.
  Delivered Send(CompositionWindow* window) {
    last_ = window->MessageSummary();
    window->SendButton()->click();
    Pump();
    EXPECT_EQ(last_->status, kStatusQueued);
    std::vector<std::string> before = server_.Delivered();
    EXPECT_EQ(SendQueued(kSendAll), 1);
    std::vector<std::string> delivered;
    for (int i = 0; i < 1500 && (delivered = server_.Delivered()).size() <= before.size(); ++i) usleep(20000);
    // The new one: the server's order is not the order of arrival.
    for (const std::string& message : before) delivered.erase(std::find(delivered.begin(), delivered.end(), message));
    if (delivered.size() != 1) {
      ADD_FAILURE() << "not delivered";
      return {};
    }
    return Read(delivered.front());
  }
  Delivered Read(const std::string& message) {
    WriteFile("delivered.eml", message);
    std::string text;
    EXPECT_EQ(RunProgram({"python3", std::string(VANTOR_TEST_DIR) + "/thread_headers.py", PathOf("delivered.eml")}, &text),
              0)
        << text << message;
    Delivered read;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> f;
      std::istringstream fields(line);
      for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
      if (f.size() == 3 && f[0] == "H") read.header[f[1]] = f[2];
      if (f.size() == 3 && f[0] == "F") read.from.emplace_back(f[1], f[2]);
    }
    return read;
  }
  Summary* Received(const std::string& header) {
    return AppendMessage(SystemMailbox(kMailboxIn),
                         "From: Ann <ann@example.org>\r\nTo: me@localhost\r\nSubject: Lunch\r\n" + header +
                             "\r\nNoon?\r\n",
                         0);
  }

  SmtpdServer server_;
  Summary* last_ = nullptr;  // the composition sent last
};

TEST_F(ThreadOpenSmtpdTest, ARepliedConversationThreadsAndTheKeptCopyHoldsWhatWentOut) {
  // A first message, its Message-ID without brackets and a blank in it, as some clients send.
  Delivered first = AnswerAndSend(Received("Message-ID: a1 @example.org\r\n"), Command::Reply);
  EXPECT_EQ(first.header["In-Reply-To"], "<a1@example.org>");
  EXPECT_EQ(first.header["References"], "<a1@example.org>");
  std::string ownId = first.header["Message-ID"];
  ASSERT_EQ(ownId.rfind("<", 0), 0u) << ownId;
  ASSERT_EQ(first.from.size(), 1u);
  EXPECT_EQ(first.from[0].first, kRealName);
  EXPECT_EQ(first.from[0].second, "me@localhost");

  // The kept copy carries the header lines that went out.
  ASSERT_EQ(last_->status, kStatusSent);
  std::optional<CompositionText> kept = LoadCompositionText(last_);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->fixed.messageId, ownId);
  EXPECT_EQ(kept->fixed.inReplyTo, "<a1@example.org>");
  EXPECT_EQ(kept->fixed.references, "<a1@example.org>");
  EXPECT_EQ(kept->fixed.date, first.header["Date"]);
  Summary* sentCopy = last_;

  // Ann answers; the reply to her reply carries the whole chain.
  Delivered second = AnswerAndSend(
      Received("Message-ID: <a2@example.org>\r\nIn-Reply-To: " + ownId + "\r\nReferences: <a1@example.org>\r\n " +
               ownId + "\r\n"),
      Command::ReplyToAll);
  EXPECT_EQ(second.header["In-Reply-To"], "<a2@example.org>");
  EXPECT_EQ(second.header["References"], "<a1@example.org> " + ownId + " <a2@example.org>");
  EXPECT_NE(second.header["Message-ID"], ownId);

  // A forward of one's own kept copy threads under it too.
  Delivered own = AnswerAndSend(sentCopy, Command::Forward, "carl@example.org");
  EXPECT_EQ(own.header["In-Reply-To"], "-");
  EXPECT_EQ(own.header["References"], "<a1@example.org> " + ownId);

  // A forward continues the conversation without answering anyone.
  Delivered forward = AnswerAndSend(Received("Message-ID: <a3@example.org>\r\nReferences: <a1@example.org>\r\n"),
                                    Command::Forward, "carl@example.org");
  EXPECT_EQ(forward.header["In-Reply-To"], "-");
  EXPECT_EQ(forward.header["References"], "<a1@example.org> <a3@example.org>");
  EXPECT_TRUE(ui().alerts.empty()) << ui().alerts[0].text;
}

TEST_F(ThreadOpenSmtpdTest, AHugeOrBrokenChainGoesOutTrimmedAndSound) {
  std::string references = "References:";
  for (int i = 1; i <= 300; ++i) references += " <id" + std::to_string(i) + ".chain@example.org>";
  references += " <broken id> <@nothing>\r\n";
  Delivered reply = AnswerAndSend(Received("Message-ID: <last@example.org>\r\n" + references), Command::Reply);
  std::istringstream ids(reply.header["References"]);
  std::vector<std::string> chain;
  for (std::string id; ids >> id;) chain.push_back(id);
  ASSERT_EQ(chain.size(), 20u) << reply.header["References"];
  EXPECT_EQ(chain.front(), "<id1.chain@example.org>");
  EXPECT_EQ(chain[1], "<id283.chain@example.org>");
  EXPECT_EQ(chain[18], "<id300.chain@example.org>");
  EXPECT_EQ(chain.back(), "<last@example.org>");

  // Without a Message-ID there is nothing to thread by.
  Delivered unthreaded = AnswerAndSend(Received("References: <a1@example.org>\r\n"), Command::Reply);
  EXPECT_EQ(unthreaded.header["In-Reply-To"], "-");
  EXPECT_EQ(unthreaded.header["References"], "-");
  EXPECT_NE(unthreaded.header["Message-ID"], "-");
}

TEST_F(ThreadOpenSmtpdTest, TheFromLineGivesTheRealNameAndTheAddress) {
  const char* const names[] = {kRealName, "Jo Smith", "Smith, Jo", "Jo \"the boss\" Smith", "J. R. Smith (Jr.)",
                               "\xce\x91\xce\xbd\xce\xbd\xce\xb1 Gr\xc3\xbc\xc3\x9f, Esq."};
  for (const char* name : names) {
    SetSettingText(kSettingRealName, name);
    ForgetOwnAddress();
    Delivered sent = Send(ShowNewComposition("ann@example.org"));
    ASSERT_EQ(sent.from.size(), 1u) << name;
    EXPECT_EQ(sent.from[0].first, name);
    EXPECT_EQ(sent.from[0].second, "me@localhost") << name;
  }
  // Without a name the bare address.
  SetSettingText(kSettingRealName, "");
  ForgetOwnAddress();
  Delivered bare = Send(ShowNewComposition("ann@example.org"));
  ASSERT_EQ(bare.from.size(), 1u);
  EXPECT_EQ(bare.from[0].first, "");
  EXPECT_EQ(bare.from[0].second, "me@localhost");
  EXPECT_TRUE(ui().alerts.empty()) << ui().alerts[0].text;
}

}  // namespace
