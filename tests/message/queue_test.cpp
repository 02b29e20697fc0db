/*
 * Sends queued mail from Out to servers on the loopback interface and checks what became of the
 * messages, the alerts and the servers' records. The fixture stores compositions with a chosen
 * status and time; a sending test points the SMTP setting at a local port, calls
 * SendQueuedMessages and compares the statuses left behind. Smtp fills its records from inside the
 * server's callback, so tests ask the server for its lines or connections before reading them.
 * Environment variables, the token source and the account hooks are process-wide: they are set
 * before a run and put back after it.
 */
#include <QCoreApplication>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <unistd.h>

#include "app/alerts.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "mailtext/message_options.h"
#include "message/composition.h"
#include "message/own_address.h"
#include "message/queue.h"
#include "net/imap_account.h"
#include "net/imap_hooks.h"
#include "net/secret_store.h"
#include "net/server_security.h"
#include "net/sign_in.h"
#include "net/smtp.h"
#include "resources/string_ids.h"
#include "store/toc.h"
#include "tests/message/queued_redirect.h"
#include "tests/net/real_servers.h"
#include "tests/net/script_server.h"
#include "tests/net/scripted_tokens.h"
#include "tests/net/test_certificates.h"
#include "tests/net/tls_front.h"
#include "tests/message/queue_fixture.h"

namespace {

// An SMTP server that takes every message, or refuses one recipient; it
// offers XOAUTH2 and refuses every token.
struct Smtp {
  // Matched as a substring of the whole RCPT line; empty means that every recipient is taken.
  std::string refused;
  std::mutex mutex;
  // Set by AUTH and cleared by the line after it, which is an answer to the 334 and not a command.
  bool inAuth = false;
  std::vector<std::string> data;
  // Recorded when MAIL arrives, before any recipient or data, so a message that fails later still
  // leaves its line here but none in data.
  std::vector<std::string> senders;  // the MAIL FROM lines
  void Serve(Peer& peer) {
    peer.Send("220 ready\r\n");
    std::string line;
    while (peer.ReadLine(line)) {
      // The verb ends at the first space or colon, so "MAIL FROM:<a@x>" gives "MAIL". A bare
      // "DATA" has neither, and substr with npos then takes the whole line.
      std::string verb = line.substr(0, line.find_first_of(" :"));
      // This has to come before the verbs: whatever the client answers to the 334 is refused, even
      // if it looks like a command.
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
        // A connection that ends inside the message leaves no record, so data holds complete
        // messages only.
        if (!peer.ReadData(received)) return;
        std::lock_guard<std::mutex> lock(mutex);
        // Stored before the 250 goes out, so a client that has seen the reply can count on the
        // message being recorded.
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
    // Taken once, so that the dates given to messages and the time passed to the flag and mode
    // functions are measured from the same moment.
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
    // Status and date are set after the storing, so the values the caller asked for are the ones
    // that remain. A date of 0 means no scheduled time: the message is due at the next run.
    SetStatus(summary, status);
    summary->date = when;
    return summary;
  }
  void TearDown() override {
    // Passwords held in memory belong to the run: none reaches the next test.
    for (const ImapAccount& account : ImapAccounts()) RemoveImapAccount(account.id);
    QueueStoreTest::TearDown();
  }
  std::vector<std::string> AlertTexts() {
    std::vector<std::string> texts;
    for (auto& alert : ui().alerts) texts.push_back(alert.text);
    return texts;
  }
  Toc* out_ = nullptr;
  int32_t now_ = 0;
};

// The queue sorts by distance in time: 13 hours ahead counts as later, 5 hours as soon, and no
// date or a past one as due. The flags are the union over the queued messages of the mailbox, and
// 0 for an empty one.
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
  // The modes are nested: what kSendDue takes, kSendSoon takes too, and kSendAll takes every
  // queued message. The one 5 hours ahead is therefore left out by kSendDue alone, and the saved
  // one by all three, although its date is 0.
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
  // A message without a recipient can't be queued: the flag reports it to the caller and the
  // status stays as it was.
  ApplyQueueChoice(noRecipient, kChoiceRightNow, 0, notQueued, nullptr);
  EXPECT_TRUE(notQueued);
  EXPECT_EQ(noRecipient->status, kStatusUnsendable);
  // Cleared by hand, so that the check after the next call speaks for that call alone.
  notQueued = false;
  ApplyQueueChoice(saved, kChoiceOnOrAfter, now_ + 3600, notQueued, nullptr);
  EXPECT_FALSE(notQueued);
  EXPECT_EQ(saved->status, kStatusQueued);
  EXPECT_EQ(saved->date, now_ + 3600);
  EXPECT_NE(saved->DateText()[0], '\0');
  // Next time means a date of 0, which also empties the date text that the scheduled time had
  // filled in.
  ApplyQueueChoice(saved, kChoiceNextTime, 0, notQueued, nullptr);
  EXPECT_EQ(saved->date, 0);
  EXPECT_EQ(saved->DateText()[0], '\0');
  ApplyQueueChoice(saved, kChoiceDontSend, 0, notQueued, nullptr);
  EXPECT_EQ(saved->status, kStatusSendable);
  // Taking a message off the queue must not make it sendable: one without a recipient keeps its
  // status, while the saved one above went from queued back to sendable.
  ApplyQueueChoice(noRecipient, kChoiceDontSend, 0, notQueued, nullptr);
  EXPECT_EQ(noRecipient->status, kStatusUnsendable);
  // A message open in a window is queued by its window.
  int asked = 0;
  // The comma expression counts the call and returns 0. The lambda queues nothing itself, so the
  // status must be unchanged afterwards.
  ApplyQueueChoice(noRecipient, kChoiceRightNow, 0, notQueued, [&asked](Summary*) { return ++asked, 0; });
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(noRecipient->status, kStatusUnsendable);
}

TEST_F(QueueTest, SendsDueMessagesInTableOrder) {
  Smtp smtp;
  // Two runs are made against this server, first with kSendDue and then with kSendAll; the tests
  // with a single run leave the last argument out.
  ScriptServer server([&smtp](Peer& peer, int) { smtp.Serve(peer); }, 2);
  SetSettingText(kSettingSmtpServer, ("127.0.0.1:" + std::to_string(server.port())).c_str());
  Summary* first = Stored("ann@x.org", "first", kStatusQueued, 0);                      // to Trash
  Summary* later = Stored("ben@x.org", "later", kStatusQueued, now_ + 13 * 3600, kOptionKeepCopy);
  Summary* kept = Stored("carl@x.org", "kept", kStatusQueued, now_ - 10, kOptionKeepCopy);
  Stored("dora@x.org", "not queued", kStatusSendable, 0);
  std::vector<Summary*> shown;
  SendCallbacks callbacks;
  callbacks.showFailed = [&shown](Summary* s) { shown.push_back(s); };
  // The result says that the run went through and is no count of messages: two go out here, and it
  // is 1.
  EXPECT_EQ(SendQueuedMessages(kSendDue, callbacks), 1);
  // The old pointer is only searched for, not followed, because the message has left Out. Its
  // status is read from the summary in the Trash instead.
  EXPECT_EQ(SummaryIndex(out_, first), -1);  // moved to the Trash
  Toc* trash = SystemMailbox(kMailboxTrash);
  ASSERT_EQ(trash->summaries.size(), 1u);
  EXPECT_EQ(trash->summaries[0]->status, kStatusSent);
  EXPECT_EQ(kept->status, kStatusSent);
  EXPECT_EQ(later->status, kStatusQueued);
  // kSendAll passes over the schedule, so the message set for 13 hours ahead goes now.
  EXPECT_EQ(SendQueuedMessages(kSendAll, callbacks), 1);
  EXPECT_EQ(later->status, kStatusSent);
  EXPECT_TRUE(shown.empty());
  // The records are read below without the mutex, so this call comes first.
  server.Lines();
  // Ann and Carl from the first run, then Ben from the second. Ben stands between them in Out,
  // which shows that a message not yet due is stepped over without stopping the run.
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
  // Stored ahead of the good message, so that a run which carried on after the failure would be
  // seen to send the second one.
  Summary* bad = Stored("nobody@x.org", "bad", kStatusQueued, 0, kOptionKeepCopy);
  Summary* after = Stored("ann@x.org", "after", kStatusQueued, 0, kOptionKeepCopy);
  std::vector<Summary*> shown;
  SendCallbacks callbacks;
  callbacks.showFailed = [&shown](Summary* s) { shown.push_back(s); };
  EXPECT_EQ(SendQueuedMessages(kSendDue, callbacks), 0);
  EXPECT_EQ(shown, std::vector<Summary*>{bad});
  // No longer queued, so the next run won't try the same refused address again; the message behind
  // it keeps its place in the queue.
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
  // OpenSSL takes its trusted roots from this variable, which makes the test's own authority
  // acceptable; it must be set before the first connection.
  setenv("SSL_CERT_FILE", certificates.caFile.c_str(), 1);
  ServerSignIn signIn{SignInMethod::OAuth2, *ProviderPreset("microsoft")};
  ASSERT_TRUE(StoreSignIn(MailServer::Smtp, signIn));
  ASSERT_TRUE(StoreSecurity(MailServer::Smtp, {TlsMode::Implicit, false}));
  // With no token the sign-in fails before anything can be offered to the server. With two, the
  // first is refused, a renewed one is tried and refused as well, and the alert quotes the
  // server's reply.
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
    // The scripted server speaks plain text while the setting asks for TLS from the first byte, so
    // the client is pointed at the front's port and not at the server's.
    TlsFront front(cert.certFile, cert.keyFile, server.port());
    SetSettingText(kSettingSmtpServer, ("127.0.0.1:" + std::to_string(front.port())).c_str());
    Summary* waiting = Stored("ann@x.org", c.name, kStatusQueued, 0, kOptionKeepCopy);
    EXPECT_EQ(SendQueuedMessages(kSendDue, SendCallbacks{}), 0) << c.name;
    // The source is registered by address and lives only for this turn of the loop, so it is taken
    // out before it goes away.
    SetAccessTokenSource(nullptr);
    EXPECT_GE(SummaryIndex(out_, waiting), 0) << c.name;
    EXPECT_EQ(waiting->status, kStatusQueued) << c.name;
    // In the second turn the first case's message is still queued in Out, so two messages wait for
    // the same sign-in, and still there is one alert.
    ASSERT_EQ(ui().alerts.size(), 1u) << c.name;
    EXPECT_EQ(ui().alerts[0].text, c.alert) << c.name;
    server.Lines();
    // The sign-in comes before any message, so not even a MAIL line may have been sent.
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
  // Drops an own address remembered from before, so that the name just set is used; the call at
  // the end does the same for the tests that follow.
  ForgetOwnAddress();
  WriteFile("IN.MBX", Separator(1994, 3, 1) +
                          "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: Minutes\r\n"
                          "Date: Tue, 1 Mar 1994 10:00:00 +0100\r\nMessage-ID: <m.1@example.org>\r\n\r\n"
                          "The minutes.\r\n");
  // Not empty, yet without an address. The helper sets the status to queued regardless, so the
  // lack shows only on sending, and being stored first it is the first to be tried.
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
  // The blank message became unsendable in the first run, so this one passes over it and reaches
  // the good one.
  EXPECT_EQ(SendQueuedMessages(kSendDue, SendCallbacks{}), 1);
  EXPECT_EQ(sent->status, kStatusSent);
  server.Lines();
  ASSERT_EQ(smtp.data.size(), 1u);
  // Two MAIL lines for one delivered message: the first belongs to the blank redirect, which got
  // no further than its sender.
  EXPECT_EQ(smtp.senders, (std::vector<std::string>{"MAIL FROM:<me@localhost>", "MAIL FROM:<me@localhost>"}));
  const std::string& data = smtp.data[0];
  // Position 0 is required, since the resent fields have to stand above the original header.
  EXPECT_EQ(data.find("Resent-From: Me Myself <me@localhost>\r\nResent-To: carl@example.org\r\n"), 0u) << data;
  // The leading line break ties each pattern to the start of a line; without it "From: Ann" or
  // "To: bob" could also match inside a longer field name.
  for (const char* line : {"\r\nFrom: Ann <ann@example.org>\r\n", "\r\nTo: bob@example.org\r\n",
                           "\r\nDate: Tue, 1 Mar 1994 10:00:00 +0100\r\n", "\r\nMessage-ID: <m.1@example.org>\r\n",
                           "\r\nSubject: Minutes\r\n", "\r\n\r\nThe minutes.\r\n"})
    EXPECT_NE(data.find(line), std::string::npos) << line << data;
  EXPECT_EQ(data.find("by way of"), std::string::npos) << data;
  ForgetOwnAddress();
}

TEST_F(QueueTest, NoServerSendsNothing) {
  // Nothing listens on this port, so the connection itself fails. That says nothing against the
  // message, which stays queued, unlike one whose recipient was refused.
  SetSettingText(kSettingSmtpServer, ("127.0.0.1:" + std::to_string(FreeLoopbackPort())).c_str());
  Summary* queued = Stored("ann@x.org", "q", kStatusQueued, 0);
  EXPECT_EQ(SendQueuedMessages(kSendDue, SendCallbacks{}), 0);
  EXPECT_EQ(queued->status, kStatusQueued);
  EXPECT_FALSE(ui().alerts.empty());
}

// Mail from an IMAP account's address goes through the account's own SMTP
// server, signing in as the account over STARTTLS, in one conversation for
// all of it; the rest goes through the Configuration's server. Each message
// that went out from an account is handed on as sent for its Sent folder,
// unless the account keeps none.
TEST_F(QueueTest, MailFromAnAccountGoesThroughItsServerAndIsHandedOnForItsSentFolder) {
  if (!ScriptedTlsSmtpServer::Available()) GTEST_SKIP() << "python3 with its ssl module is missing";
  TestCertificates certificates;
  ASSERT_TRUE(certificates.Make());
  TestCertificates::Server cert = certificates.MakeServer("smtp", "IP:127.0.0.1");
  setenv("SSL_CERT_FILE", certificates.caFile.c_str(), 1);
  // Keeps the accounts stored below inside the test's own directory, so it must be set before the
  // first of them is stored.
  setenv("XDG_CONFIG_HOME", (dir_ + "config").c_str(), 1);
  ScriptedTlsSmtpServer own;
  ASSERT_TRUE(own.Start(std::string(VANTOR_NET_TEST_DIR) + "/tls_smtp_server.py", cert.certFile, cert.keyFile,
                        "jo.smtp", "work-pw", "PLAIN", false));
  Smtp plain;
  ScriptServer server([&plain](Peer& peer, int) { plain.Serve(peer); });
  SetSettingText(kSettingSmtpServer, ("127.0.0.1:" + std::to_string(server.port())).c_str());

  ImapAccount work;
  work.name = "Work";
  work.address = "jo@work.example";
  work.host = "imap.work.example";
  work.smtpHost = "127.0.0.1:" + std::to_string(own.port());
  work.smtpUser = "jo.smtp";
  ASSERT_TRUE(StoreImapAccount(work));
  // The server was started with this same password for jo.smtp and no separate SMTP secret is
  // stored, so the account's IMAP password has to serve for SMTP too.
  ASSERT_TRUE(StoreAccountSecret(work, AccountSecret::ImapPassword, "work-pw"));
  ImapAccount shared;  // no SMTP server of its own
  shared.name = "Shared";
  shared.address = "jo@shared.example";
  shared.host = "imap.shared.example";
  ASSERT_TRUE(StoreImapAccount(shared));
  ImapAccount gmail;  // keeps sent mail itself
  gmail.name = "Gmail";
  gmail.address = "jo@gmail.example";
  gmail.host = "imap.gmail.com:993";
  ASSERT_TRUE(StoreImapAccount(gmail));

  std::vector<std::pair<int, std::string>> handedOn;
  ImapHooksInUse().sentThroughAccount = [&handedOn](const ImapAccount& account, std::string_view text) {
    // The text arrives as a view, so it is copied to be readable after the run.
    handedOn.emplace_back(account.id, std::string(text));
  };
  // Stored always writes me@localhost as the sender, so the composition is loaded, changed and
  // stored again. The body line that begins with a dot is there because SMTP doubles such a dot on
  // the wire.
  auto from = [this](const std::string& sender, const std::string& subject) {
    Summary* summary = Stored("ann@x.org", subject, kStatusQueued, 0, kOptionKeepCopy);
    std::optional<CompositionText> text = LoadCompositionText(summary);
    text->fields[kFieldFrom] = sender;
    text->body = "Body of " + subject + "\r\n.a line with a dot\r\n";
    EXPECT_EQ(StoreComposition(summary, *text, false, false, kOptionKeepCopy), 1);
    return summary;
  };
  // The Work address appears once with a comment and once in capitals, and both must lead to the
  // account's server. The mail for the two servers is interleaved, so sending strictly in table
  // order would need to switch between them.
  std::vector<Summary*> queued = {from("me@localhost", "pop"), from("jo@work.example (Jo at work)", "work 1"),
                                  from("Jo <jo@shared.example>", "shared"), from("jo@gmail.example", "gmail"),
                                  from("JO@WORK.EXAMPLE", "work 2")};
  EXPECT_EQ(SendQueuedMessages(kSendDue, SendCallbacks{}), 1);
  // The hook holds a reference to handedOn, so it is removed before that vector ends.
  ImapHooksInUse() = ImapHooks{};
  EXPECT_TRUE(AlertTexts().empty()) << AlertTexts()[0];
  for (Summary* summary : queued) EXPECT_EQ(summary->status, kStatusSent);

  std::vector<std::string> delivered;
  // Delivery is polled every 20 ms, at most 1500 times, so a missing message fails the test after
  // about 30 seconds.
  for (int i = 0; i < 1500 && (delivered = own.Delivered()).size() < 2; ++i) usleep(20000);
  ASSERT_EQ(delivered.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    std::string subject = "Subject: work " + std::to_string(i + 1) + "\n";
    EXPECT_NE(delivered[i].find(subject), std::string::npos) << delivered[i];
    EXPECT_NE(delivered[i].find("X-Sender: jo@work.example\n"), std::string::npos) << delivered[i];
  }
  std::vector<std::vector<std::string>> connections = server.PerConnection();
  ASSERT_EQ(connections.size(), 1u) << "one conversation for the Configuration's server";
  EXPECT_EQ(plain.senders, (std::vector<std::string>{"MAIL FROM:<me@localhost>", "MAIL FROM:<jo@shared.example>",
                                                      "MAIL FROM:<jo@gmail.example>"}));
  // Smtp offers XOAUTH2, so an account's sign-in carried over to the wrong server would show up
  // here as an AUTH line.
  for (const std::string& line : connections[0]) EXPECT_EQ(line.find("AUTH"), std::string::npos) << line;

  // Handed on: both of Work's, Shared's (sent elsewhere, still its own), not Gmail's.
  ASSERT_EQ(handedOn.size(), 3u);
  // Shared comes first although "work 1" stands before it in Out: the mail for the Configuration's
  // server went out before the account's own.
  EXPECT_EQ(handedOn[0].first, shared.id);
  EXPECT_EQ(handedOn[1].first, work.id);
  EXPECT_EQ(handedOn[2].first, work.id);
  const std::string& text = handedOn[1].second;
  EXPECT_NE(text.find("\r\nSubject: work 1\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nFrom: Jo at work <jo@work.example>\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\n\r\nBody of work 1\r\n.a line with a dot\r\n"), std::string::npos) << text;
  // A doubled dot would mean that the copy was taken after the escaping for SMTP; nothing else in
  // this message holds two dots in a row.
  EXPECT_EQ(text.find(".."), std::string::npos) << "the copy is the message, not its transfer";
  EXPECT_EQ(text.find("\r\n.\r\n"), std::string::npos);
  unsetenv("SSL_CERT_FILE");
  unsetenv("XDG_CONFIG_HOME");
}

// An account's Require TLS holds for its own server: no password in clear,
// told once, the mail stays queued; mail of other servers still goes.
TEST_F(QueueTest, AnAccountsServerWithoutTlsGetsNoPassword) {
  setenv("XDG_CONFIG_HOME", (dir_ + "config").c_str(), 1);
  // Neither server offers STARTTLS in its EHLO reply, so the account's requirement can't be met.
  Smtp accountServer, plain;
  ScriptServer own([&accountServer](Peer& peer, int) { accountServer.Serve(peer); });
  ScriptServer server([&plain](Peer& peer, int) { plain.Serve(peer); });
  SetSettingText(kSettingSmtpServer, ("127.0.0.1:" + std::to_string(server.port())).c_str());
  ImapAccount work;
  work.address = "jo@work.example";
  work.host = "imap.work.example";
  work.smtpHost = "127.0.0.1:" + std::to_string(own.port());
  ASSERT_TRUE(StoreImapAccount(work));
  ASSERT_TRUE(StoreAccountSecret(work, AccountSecret::ImapPassword, "work-pw"));
  Summary* stays = Stored("ann@x.org", "work", kStatusQueued, 0, kOptionKeepCopy);
  std::optional<CompositionText> text = LoadCompositionText(stays);
  text->fields[kFieldFrom] = "jo@work.example";
  ASSERT_EQ(StoreComposition(stays, *text, false, false, kOptionKeepCopy), 1);
  Summary* goes = Stored("ann@x.org", "pop", kStatusQueued, 0, kOptionKeepCopy);
  // The run reports 0 because one message stayed, even though the other was sent: a server that
  // can't be used holds back its own mail only.
  EXPECT_EQ(SendQueuedMessages(kSendDue, SendCallbacks{}), 0);
  EXPECT_EQ(stays->status, kStatusQueued);
  EXPECT_EQ(goes->status, kStatusSent);
  ASSERT_EQ(AlertTexts().size(), 1u);
  EXPECT_NE(AlertTexts()[0].find("Require TLS is set for it"), std::string::npos) << AlertTexts()[0];
  // The client may greet the server to learn what it offers, but must leave before signing in or
  // naming a sender.
  for (const std::string& line : own.Lines()) {
    EXPECT_EQ(line.find("AUTH"), std::string::npos) << line;
    EXPECT_EQ(line.find("MAIL"), std::string::npos) << line;
  }
  server.Lines();
  EXPECT_EQ(plain.data.size(), 1u);
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
