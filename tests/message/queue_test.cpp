#include <QCoreApplication>

#include <cstdlib>
#include <ctime>
#include <mutex>

#include "app/alerts.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "mailtext/message_options.h"
#include "message/composition.h"
#include "message/own_address.h"
#include "message/queue.h"
#include "net/server_security.h"
#include "net/sign_in.h"
#include "net/smtp.h"
#include "resources/string_ids.h"
#include "store/toc.h"
#include "tests/message/queued_redirect.h"
#include "tests/net/script_server.h"
#include "tests/net/scripted_tokens.h"
#include "tests/net/test_certificates.h"
#include "tests/net/tls_front.h"
#include "tests/message/queue_fixture.h"

namespace {

// An SMTP server that takes every message, or refuses one recipient; it
// offers XOAUTH2 and refuses every token.
struct Smtp {
  std::string refused;
  std::mutex mutex;
  bool inAuth = false;
  std::vector<std::string> data;
  std::vector<std::string> senders;  // the MAIL FROM lines
  void Serve(Peer& peer) {
    peer.Send("220 ready\r\n");
    std::string line;
    while (peer.ReadLine(line)) {
      std::string verb = line.substr(0, line.find_first_of(" :"));
      if (inAuth) {
        inAuth = false;
        peer.Send("535 5.7.3 Authentication unsuccessful\r\n");
      } else if (verb == "EHLO") {
        peer.Send("250-ready\r\n250 AUTH XOAUTH2\r\n");
      } else if (verb == "AUTH") {
        inAuth = true;
        peer.Send("334 \r\n");
      } else if (verb == "RCPT" && !refused.empty() && line.find(refused) != std::string::npos) {
        peer.Send("550 5.1.1 no such user\r\n");
      } else if (verb == "MAIL") {
        std::lock_guard<std::mutex> lock(mutex);
        senders.push_back(line);
        peer.Send("250 ok\r\n");
      } else if (verb == "DATA") {
        peer.Send("354 go ahead\r\n");
        std::string received;
        if (!peer.ReadData(received)) return;
        std::lock_guard<std::mutex> lock(mutex);
        data.push_back(received);
        peer.Send("250 queued\r\n");
      } else if (verb == "QUIT") {
        peer.Send("221 bye\r\n");
        return;
      } else {
        peer.Send("250 ok\r\n");
      }
    }
  }
};

class QueueTest : public QueueStoreTest {
 protected:
  void SetUp() override {
    QueueStoreTest::SetUp();
    out_ = SystemMailbox(kMailboxOut);
    ASSERT_NE(out_, nullptr);
    now_ = static_cast<int32_t>(std::time(nullptr));
  }
  // A stored composition with the status, scheduled time and options given.
  Summary* Stored(const std::string& to, const std::string& subject, int status, int32_t when,
                  unsigned short options = 0) {
    CompositionText text;
    text.fields[kFieldTo] = to;
    text.fields[kFieldFrom] = "me@localhost";
    text.fields[kFieldSubject] = subject;
    text.body = "Body of " + subject + "\r\n";
    Summary* summary = NewCompositionSummary(text);
    EXPECT_EQ(StoreComposition(summary, text, false, false, options), 1);
    SetStatus(summary, status);
    summary->date = when;
    return summary;
  }
  Toc* out_ = nullptr;
  int32_t now_ = 0;
};

TEST_F(QueueTest, FlagsAndModes) {
  EXPECT_EQ(ComputeQueuedFlags(out_, now_), 0);
  Summary* later = Stored("a@x", "later", kStatusQueued, now_ + 13 * 3600);
  EXPECT_EQ(ComputeQueuedFlags(out_, now_), kQueuedLater);
  Summary* soon = Stored("a@x", "soon", kStatusQueued, now_ + 5 * 3600);
  Summary* due = Stored("a@x", "due", kStatusQueued, 0);
  Summary* past = Stored("a@x", "past", kStatusQueued, now_ - 60);
  Summary* notQueued = Stored("a@x", "saved", kStatusSendable, 0);
  EXPECT_EQ(ComputeQueuedFlags(out_, now_), kQueuedLater | kQueuedSoon | kQueuedDue);
  struct Case {
    Summary* summary;
    bool all, soonMode, dueMode;
  } cases[] = {
      {later, true, false, false},
      {soon, true, true, false},
      {due, true, true, true},
      {past, true, true, true},
      {notQueued, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDueForMode(c.summary, kSendAll, now_), c.all) << c.summary->Subject();
    EXPECT_EQ(IsDueForMode(c.summary, kSendSoon, now_), c.soonMode) << c.summary->Subject();
    EXPECT_EQ(IsDueForMode(c.summary, kSendDue, now_), c.dueMode) << c.summary->Subject();
  }
}

TEST_F(QueueTest, ApplyingChoices) {
  Summary* noRecipient = Stored("", "none", kStatusUnsendable, 0);
  Summary* saved = Stored("a@x", "saved", kStatusSendable, 0);
  bool notQueued = false;
  ApplyQueueChoice(noRecipient, kChoiceRightNow, 0, notQueued, nullptr);
  EXPECT_TRUE(notQueued);
  EXPECT_EQ(noRecipient->status, kStatusUnsendable);
  notQueued = false;
  ApplyQueueChoice(saved, kChoiceOnOrAfter, now_ + 3600, notQueued, nullptr);
  EXPECT_FALSE(notQueued);
  EXPECT_EQ(saved->status, kStatusQueued);
  EXPECT_EQ(saved->date, now_ + 3600);
  EXPECT_NE(saved->DateText()[0], '\0');
  ApplyQueueChoice(saved, kChoiceNextTime, 0, notQueued, nullptr);
  EXPECT_EQ(saved->date, 0);
  EXPECT_EQ(saved->DateText()[0], '\0');
  ApplyQueueChoice(saved, kChoiceDontSend, 0, notQueued, nullptr);
  EXPECT_EQ(saved->status, kStatusSendable);
  ApplyQueueChoice(noRecipient, kChoiceDontSend, 0, notQueued, nullptr);
  EXPECT_EQ(noRecipient->status, kStatusUnsendable);
  // A message open in a window is queued by its window.
  int asked = 0;
  ApplyQueueChoice(noRecipient, kChoiceRightNow, 0, notQueued, [&asked](Summary*) { return ++asked, 0; });
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(noRecipient->status, kStatusUnsendable);
}

TEST_F(QueueTest, SendsDueMessagesInTableOrder) {
  Smtp smtp;
  ScriptServer server([&smtp](Peer& peer, int) { smtp.Serve(peer); }, 2);
  SetSettingText(kSettingSmtpServer, ("127.0.0.1:" + std::to_string(server.port())).c_str());
  Summary* first = Stored("ann@x.org", "first", kStatusQueued, 0);                      // to Trash
  Summary* later = Stored("ben@x.org", "later", kStatusQueued, now_ + 13 * 3600, kOptionKeepCopy);
  Summary* kept = Stored("carl@x.org", "kept", kStatusQueued, now_ - 10, kOptionKeepCopy);
  Stored("dora@x.org", "not queued", kStatusSendable, 0);
  std::vector<Summary*> shown;
  SendCallbacks callbacks;
  callbacks.showFailed = [&shown](Summary* s) { shown.push_back(s); };
  EXPECT_EQ(SendQueuedMessages(kSendDue, callbacks), 1);
  EXPECT_EQ(SummaryIndex(out_, first), -1);  // moved to the Trash
  Toc* trash = SystemMailbox(kMailboxTrash);
  ASSERT_EQ(trash->summaries.size(), 1u);
  EXPECT_EQ(trash->summaries[0]->status, kStatusSent);
  EXPECT_EQ(kept->status, kStatusSent);
  EXPECT_EQ(later->status, kStatusQueued);
  EXPECT_EQ(SendQueuedMessages(kSendAll, callbacks), 1);
  EXPECT_EQ(later->status, kStatusSent);
  EXPECT_TRUE(shown.empty());
  server.Lines();
  ASSERT_EQ(smtp.data.size(), 3u);
  EXPECT_NE(smtp.data[0].find("To: ann@x.org"), std::string::npos);
  EXPECT_NE(smtp.data[1].find("To: carl@x.org"), std::string::npos);
  EXPECT_NE(smtp.data[2].find("Body of later"), std::string::npos);
  EXPECT_FALSE(out_->dirty);  // written at the end
}

TEST_F(QueueTest, AFailedMessageStopsTheRunAndIsShown) {
  Smtp smtp;
  smtp.refused = "nobody@x.org";
  ScriptServer server([&smtp](Peer& peer, int) { smtp.Serve(peer); });
  SetSettingText(kSettingSmtpServer, ("127.0.0.1:" + std::to_string(server.port())).c_str());
  Summary* bad = Stored("nobody@x.org", "bad", kStatusQueued, 0, kOptionKeepCopy);
  Summary* after = Stored("ann@x.org", "after", kStatusQueued, 0, kOptionKeepCopy);
  std::vector<Summary*> shown;
  SendCallbacks callbacks;
  callbacks.showFailed = [&shown](Summary* s) { shown.push_back(s); };
  EXPECT_EQ(SendQueuedMessages(kSendDue, callbacks), 0);
  EXPECT_EQ(shown, std::vector<Summary*>{bad});
  EXPECT_EQ(bad->status, kStatusUnsendable);  // a refused recipient
  EXPECT_EQ(after->status, kStatusQueued);
  EXPECT_FALSE(ui().alerts.empty());
  server.Lines();
  EXPECT_TRUE(smtp.data.empty());
}

// Signing in with OAuth 2.0 without a token, or with one refused also when
// renewed: told once, and the mail stays in Out, queued for the next run.
TEST_F(QueueTest, MailThatCannotSignInStaysQueued) {
  TestCertificates certificates;
  ASSERT_TRUE(certificates.Make());
  TestCertificates::Server cert = certificates.MakeServer("smtp", "IP:127.0.0.1");
  setenv("SSL_CERT_FILE", certificates.caFile.c_str(), 1);
  ServerSignIn signIn{SignInMethod::OAuth2, *ProviderPreset("microsoft")};
  ASSERT_TRUE(StoreSignIn(MailServer::Smtp, signIn));
  ASSERT_TRUE(StoreSecurity(MailServer::Smtp, {TlsMode::Implicit, false}));
  struct Case {
    const char* name;
    std::vector<std::string> tokens;
    std::string alert;
  } cases[] = {
      {"no token", {}, ScriptedTokens::kSignInAgain},
      {"refused twice", {"tok-stale", "tok-other"},
       "The SMTP server refused the OAuth 2.0 sign-in through Microsoft, also with a renewed access token:\r\n"
       "535 5.7.3 Authentication unsuccessful"},
  };
  for (const Case& c : cases) {
    ui().alerts.clear();
    ScriptedTokens tokens(c.tokens);
    SetAccessTokenSource(&tokens);
    Smtp smtp;
    ScriptServer server([&smtp](Peer& peer, int) { smtp.Serve(peer); });
    TlsFront front(cert.certFile, cert.keyFile, server.port());
    SetSettingText(kSettingSmtpServer, ("127.0.0.1:" + std::to_string(front.port())).c_str());
    Summary* waiting = Stored("ann@x.org", c.name, kStatusQueued, 0, kOptionKeepCopy);
    EXPECT_EQ(SendQueuedMessages(kSendDue, SendCallbacks{}), 0) << c.name;
    SetAccessTokenSource(nullptr);
    EXPECT_GE(SummaryIndex(out_, waiting), 0) << c.name;
    EXPECT_EQ(waiting->status, kStatusQueued) << c.name;
    ASSERT_EQ(ui().alerts.size(), 1u) << c.name;
    EXPECT_EQ(ui().alerts[0].text, c.alert) << c.name;
    server.Lines();
    EXPECT_TRUE(smtp.senders.empty()) << c.name;
    EXPECT_TRUE(smtp.data.empty()) << c.name;
  }
  unsetenv("SSL_CERT_FILE");
}

// A redirect made from a received message and queued goes out from the
// user, not from the original's author (whom a server with logins refuses
// as sender); one whose recipients hold no address stays in Out, whole.
TEST_F(QueueTest, ARedirectIsSentFromTheUserAndOneWithoutRecipientIsKept) {
  SetSettingText(kSettingRealName, "Me Myself");
  ForgetOwnAddress();
  WriteFile("IN.MBX", Separator(1994, 3, 1) +
                          "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: Minutes\r\n"
                          "Date: Tue, 1 Mar 1994 10:00:00 +0100\r\nMessage-ID: <m.1@example.org>\r\n\r\n"
                          "The minutes.\r\n");
  Summary* blank = QueueRedirectOfIn(" , ", kOptionKeepCopy);
  Summary* sent = QueueRedirectOfIn("carl@example.org", kOptionKeepCopy);
  ASSERT_TRUE(blank && sent);
  Smtp smtp;
  ScriptServer server([&smtp](Peer& peer, int) { smtp.Serve(peer); }, 2);
  SetSettingText(kSettingSmtpServer, ("127.0.0.1:" + std::to_string(server.port())).c_str());
  EXPECT_EQ(SendQueuedMessages(kSendDue, SendCallbacks{}), 0);  // the run stops at the blank one
  EXPECT_EQ(blank->status, kStatusUnsendable);
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text, FormatText(kTextNoRecipientToSend, "Minutes"));
  std::optional<CompositionText> kept = LoadCompositionText(blank);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->body, "The minutes.\r\n");
  EXPECT_EQ(kept->redirected.size(), 4u);
  EXPECT_EQ(SendQueuedMessages(kSendDue, SendCallbacks{}), 1);
  EXPECT_EQ(sent->status, kStatusSent);
  server.Lines();
  ASSERT_EQ(smtp.data.size(), 1u);
  EXPECT_EQ(smtp.senders, (std::vector<std::string>{"MAIL FROM:<me@localhost>", "MAIL FROM:<me@localhost>"}));
  const std::string& data = smtp.data[0];
  EXPECT_EQ(data.find("Resent-From: Me Myself <me@localhost>\r\nResent-To: carl@example.org\r\n"), 0u) << data;
  for (const char* line : {"\r\nFrom: Ann <ann@example.org>\r\n", "\r\nTo: bob@example.org\r\n",
                           "\r\nDate: Tue, 1 Mar 1994 10:00:00 +0100\r\n", "\r\nMessage-ID: <m.1@example.org>\r\n",
                           "\r\nSubject: Minutes\r\n", "\r\n\r\nThe minutes.\r\n"})
    EXPECT_NE(data.find(line), std::string::npos) << line << data;
  EXPECT_EQ(data.find("by way of"), std::string::npos) << data;
  ForgetOwnAddress();
}

TEST_F(QueueTest, NoServerSendsNothing) {
  SetSettingText(kSettingSmtpServer, ("127.0.0.1:" + std::to_string(FreeLoopbackPort())).c_str());
  Summary* queued = Stored("ann@x.org", "q", kStatusQueued, 0);
  EXPECT_EQ(SendQueuedMessages(kSendDue, SendCallbacks{}), 0);
  EXPECT_EQ(queued->status, kStatusQueued);
  EXPECT_FALSE(ui().alerts.empty());
}

}  // namespace
