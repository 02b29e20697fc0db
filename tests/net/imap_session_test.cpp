// The IMAP session against scripted servers on 127.0.0.1: the exact lines
// it sends, what it makes of the answers, and how a conversation ends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QByteArray>

#include "app/log.h"
#include "app/settings.h"
#include "net/imap_session.h"
#include "net/imap_words.h"
#include "net/password.h"
#include "resources/string_ids.h"
#include "tests/net/net_fixture.h"
#include "tests/net/imap_script_server.h"
#include "tests/net/test_certificates.h"
#include "tests/net/tls_front.h"

namespace {

using Lines = std::vector<std::string>;

// One exchange of a conversation: the command the client is to send
// (literals in it), the bytes the server answers it with, and further
// steps of the server after that (`then`: a wait, a stall, more bytes).
struct Step {
  // Not explicit, so the braces in the tables, such as {"A003 NOOP", "A003 OK nothing\r\n"}, make
  // a Step. The reply is sent byte for byte: it must bring its own line ends, and an empty one
  // sends nothing. startOnly has no parameter here and is set on the finished object.
  Step(std::string expectCommand, std::string replyBytes, std::function<void(ImapScript&)> after = nullptr)
      : expect(std::move(expectCommand)), reply(std::move(replyBytes)), then(std::move(after)) {}
  std::string expect;
  std::string reply;
  std::function<void(ImapScript&)> then;
  bool startOnly = false;  // the command begins with `expect` (the rest is the test's to check)
};

// A scripted server that greets and answers each command in turn; by
// default it then reads on until the client closes, so that whatever the
// client sent after the script shows in Sent(). `hangUp`: it closes the
// connection at the script's end instead.
class Conversation {
 public:
  Conversation(std::string greeting, std::vector<Step> steps, bool hangUp = false)
      : expected_(Expectations(steps)), server_(Script(greeting, steps, hangUp)) {}
  int port() const { return server_.port(); }
  // Every command the client sent, after it closed.
  Lines Sent() {
    // Faults and Commands both wait for the conversation to end, and a script with AwaitClose ends
    // when the client closes: the session must be closed, by Close or by its own failure, before a
    // test calls this. A fault is reported as a failure here, beside whatever the caller's
    // comparison says. front() is the one connection the script serves.
    for (const std::string& fault : server_.Faults()) ADD_FAILURE() << "the scripted server: " << fault;
    return server_.Commands().front();
  }
  const Lines& Expected() const { return expected_; }

 private:
  static Lines Expectations(const std::vector<Step>& steps) {
    Lines lines;
    for (const Step& step : steps) lines.push_back(step.expect);
    return lines;
  }
  static ImapScript Script(const std::string& greeting, const std::vector<Step>& steps, bool hangUp) {
    ImapScript script;
    script.SendRaw(greeting);
    for (const Step& step : steps) {
      if (step.startOnly) script.ExpectStart(step.expect);
      else script.Expect(step.expect);
      if (!step.reply.empty()) script.SendRaw(step.reply);
      // `then` gets the whole script, not this step alone: steps it adds come right after the
      // reply, but LiteralAnswer is a property of the script and holds for every synchronizing
      // literal of the conversation.
      if (step.then) step.then(script);
    }
    if (!hangUp) script.AwaitClose();
    return script;
  }
  Lines expected_;
  ImapScriptServer server_;
};

// The sign-in most scripts begin with: capabilities in the greeting, LOGIN,
// and the capabilities after it in the OK.
constexpr char kGreeting[] = "* OK [CAPABILITY IMAP4rev1 LITERAL+] ready\r\n";
// The list in this OK replaces the one in the greeting. kGreeting offers LITERAL+, but after a
// Login whose list leaves it out the session goes back to "{n}" and waits for the go-ahead; the
// APPEND tests rely on that.
Step Login(const std::string& capabilities = "IMAP4rev1 IDLE UIDPLUS MOVE") {
  return {"A001 LOGIN jo secret", "A001 OK [CAPABILITY " + capabilities + "] signed in\r\n"};
}
// Signing in to a server with QRESYNC, and enabling it (A001, A002).
std::vector<Step> QresyncSignIn() {
  return {Login("IMAP4rev1 ENABLE QRESYNC CONDSTORE"), {"A002 ENABLE QRESYNC", "* ENABLED QRESYNC\r\nA002 OK\r\n"}};
}
// Those steps followed by `more`.
std::vector<Step> After(std::vector<Step> first, const std::vector<Step>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}
// Builds the session's three-digit tag for numbers from 1 to 99: 4 gives "A004", 12 gives "A012".
// The number must be one more than the count of tagged commands before it; lines without a tag,
// such as DONE, take none.
Step Logout(int tag) {
  std::string t = "A" + std::string(tag < 10 ? "00" : "0") + std::to_string(tag);
  return {t + " LOGOUT", "* BYE see you\r\n" + t + " OK bye\r\n"};
}

// What a FETCH brought to the sink, in order.
struct RecordingSink : ImapMessageSink {
  struct Message {
    uint32_t beginUid = 0;
    uint64_t size = 0;
    std::string text;
    int pieces = 0;
    size_t largestPiece = 0;
    bool ended = false;
    ImapMessageFlags end;
    bool hadText = false;
  };
  std::vector<Message> messages;
  int abandoned = 0;
  size_t stopAfterBytes = SIZE_MAX;  // MessageBytes says stop once this many came
  bool endAnswer = true;             // what EndMessage says
  size_t received = 0;

  bool BeginMessage(uint32_t uid, uint64_t size) override {
    Message message;
    message.beginUid = uid;
    message.size = size;
    messages.push_back(message);
    return true;
  }
  // The count in `received` runs over all messages of the sink, and the piece that reaches the
  // limit is still recorded. With stopAfterBytes at 1 a first piece of 10 bytes is kept whole and
  // then answered with false; the SIZE_MAX default is not reached.
  bool MessageBytes(const char* bytes, size_t size) override {
    Message& m = messages.back();
    m.text.append(bytes, size);
    ++m.pieces;
    m.largestPiece = std::max(m.largestPiece, size);
    received += size;
    return received < stopAfterBytes;
  }
  // For a message without text an entry is added here, and its beginUid stays 0; otherwise the
  // entry to finish is the last one, made by BeginMessage.
  bool EndMessage(const ImapMessageFlags& message, bool hadText) override {
    if (!hadText) messages.push_back(Message());
    messages.back().ended = true;
    messages.back().end = message;
    messages.back().hadText = hadText;
    return endAnswer;
  }
  void AbandonMessage() override { ++abandoned; }
};

class ImapSessionTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    // What is looked up under XDG_CONFIG_HOME comes from the test's own directory, not from that
    // of the user who runs the tests.
    setenv("XDG_CONFIG_HOME", (dir_ + "config").c_str(), 1);
    // Stands in for the password dialog: it counts the question, hands over `typed` and answers 1,
    // or 0 when `typed` is empty. The lambda holds `this`, so TearDown has to take it out before
    // the fixture is gone.
    SetPasswordPrompter([this](const std::string&, const std::string&, const std::string&, std::string& entered) {
      ++asks;
      entered = typed;
      return typed.empty() ? 0 : 1;
    });
    account.id = 1;
    account.name = "Work";
    account.address = "jo@example.org";
    account.user = "jo";
    account.tlsMode = TlsMode::Negotiated;
    account.requireTls = false;
    account.savePassword = false;
  }
  void TearDown() override {
    SetPasswordPrompter(nullptr);
    // A password kept from one sign-in would serve the next one in place of `typed`; the tables
    // that try several ways of signing in with a password call this after each case for the same
    // reason.
    ForgetImapPassword(account);
    unsetenv("XDG_CONFIG_HOME");
    NetTest::TearDown();
  }
  // An account on the script's port.
  ImapAccount On(const Conversation& script) {
    ImapAccount a = account;
    a.host = Loopback(script.port());
    return a;
  }
  // Open, then SELECT `name` with nothing known: true when both worked.
  static bool OpenAndSelect(ImapSession& session, const std::string& name = "INBOX") {
    ImapSelected selected;
    return session.Open() == 1 && session.Select(name, {}, selected) == 1;
  }
  bool AlertSays(const std::string& part) {
    for (const std::string& text : AlertTexts())
      if (text.find(part) != std::string::npos) return true;
    return false;
  }

  ImapAccount account;
  std::string typed = "secret";
  int asks = 0;
};

TEST_F(ImapSessionTest, SignsInAsTheServerOffersAndLogsOut) {
  struct Case {
    const char* name;
    std::string greeting;
    std::vector<Step> steps;  // LOGOUT follows
  } cases[] = {
      {"capabilities asked, then LOGIN",
       "* OK ready\r\n",
       {{"A001 CAPABILITY", "* CAPABILITY IMAP4rev1 IDLE\r\nA001 OK done\r\n"},
        {"A002 LOGIN jo secret", "A002 OK signed in\r\n"},
        {"A003 CAPABILITY", "* CAPABILITY IMAP4rev1 IDLE MOVE\r\nA003 OK done\r\n"}}},
      {"PLAIN with the initial response, capabilities in the OK",
       "* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN SASL-IR] ready\r\n",
       {{"A001 AUTHENTICATE PLAIN AGpvAHNlY3JldA==", "A001 OK [CAPABILITY IMAP4rev1 MOVE] in\r\n"}}},
      {"PLAIN after the server's go-ahead",
       "* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n",
       {{"A001 AUTHENTICATE PLAIN", "+ \r\n"},
        {"AGpvAHNlY3JldA==", "A001 OK in\r\n"},
        {"A002 CAPABILITY", "* CAPABILITY IMAP4rev1 MOVE\r\nA002 OK done\r\n"}}},
      {"QRESYNC enabled when offered",
       kGreeting,
       {Login("IMAP4rev1 ENABLE QRESYNC CONDSTORE MOVE"),
        {"A002 ENABLE QRESYNC", "* ENABLED QRESYNC\r\nA002 OK enabled\r\n"}}},
      {"a refused ENABLE leaves the plain resync",
       kGreeting,
       {Login("IMAP4rev1 ENABLE QRESYNC MOVE"), {"A002 ENABLE QRESYNC", "A002 NO not today\r\n"}}},
      {"PREAUTH: no sign-in", "* PREAUTH [CAPABILITY IMAP4rev1 MOVE] welcome\r\n", {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counts the steps that carry a tag, which start with "A0"; the base64 line that answers "+"
    // has none. In "PLAIN after the server's go-ahead" two of three steps count, so LOGOUT is
    // A003; with PREAUTH there are no steps and it is A001.
    int tag = 1 + static_cast<int>(std::count_if(c.steps.begin(), c.steps.end(),
                                                 [](const Step& s) { return s.expect.rfind("A0", 0) == 0; }));
    c.steps.push_back(Logout(tag));
    Conversation script(c.greeting, c.steps);
    ImapSession session(On(script));
    EXPECT_EQ(session.Open(), 1);
    EXPECT_TRUE(session.IsOpen());
    // MOVE stands in the last list each conversation sends and in none before it, so this holds
    // only if the session took up the newest list, asking with CAPABILITY where the sign-in's OK
    // brought none.
    EXPECT_TRUE(session.Capabilities().move);
    EXPECT_EQ(session.Close(), 1);
    EXPECT_EQ(script.Sent(), script.Expected());
    EXPECT_EQ(AlertTexts(), Lines{});
    ForgetImapPassword(account);
  }
}

TEST_F(ImapSessionTest, PasswordsThatAreNoAtomGoQuotedOrAsALiteral) {
  struct Case {
    // The first password needs quotes for its space and a backslash before its quotation mark. The
    // second is "s", the two bytes c3 a9, and "same": 1 + 2 + 4 = 7, the number in "{7+}", which
    // counts bytes and not characters.
    std::string password;
    std::vector<Step> steps;
  } cases[] = {
      {"se\"c ret", {{"A001 LOGIN jo \"se\\\"c ret\"", "A001 OK [CAPABILITY IMAP4rev1] in\r\n"}}},
      // A byte above 127 cannot be quoted; LITERAL+ sends it at once.
      {"s\xc3\xa9same", {{"A001 LOGIN jo {7+}\r\ns\xc3\xa9same", "A001 OK [CAPABILITY IMAP4rev1] in\r\n"}}},
  };
  for (Case& c : cases) {
    typed = c.password;
    c.steps.push_back(Logout(2));
    Conversation script(kGreeting, c.steps);
    ImapSession session(On(script));
    EXPECT_EQ(session.Open(), 1);
    session.Close();
    EXPECT_EQ(script.Sent(), script.Expected());
    ForgetImapPassword(account);
  }
}

TEST_F(ImapSessionTest, ARefusedSignInIsToldAndTheConversationClosed) {
  Conversation script(kGreeting, {{"A001 LOGIN jo secret", "A001 NO [AUTHENTICATIONFAILED] Invalid credentials\r\n"}});
  ImapSession session(On(script));
  EXPECT_EQ(session.Open(), -1);
  EXPECT_FALSE(session.IsOpen());
  EXPECT_EQ(script.Sent(), script.Expected());  // nothing after the refusal, no LOGOUT
  ASSERT_EQ(AlertTexts().size(), 1u);
  EXPECT_TRUE(AlertSays("refused the sign-in of jo"));
  EXPECT_TRUE(AlertSays("Invalid credentials"));
  EXPECT_EQ(session.Noop(), -1);
  EXPECT_EQ(AlertTexts().size(), 1u);
}

TEST_F(ImapSessionTest, WithRequireTlsNoPasswordCrossesInClear) {
  account.requireTls = true;
  struct Case {
    const char* name;
    std::string greeting;
    std::vector<Step> steps;
    const char* told;
  } cases[] = {
      {"no STARTTLS offered", kGreeting, {Logout(1)}, "offers no secure connection"},
      {"STARTTLS refused",
       "* OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] ready\r\n",
       {{"A001 STARTTLS", "A001 NO [UNAVAILABLE] TLS is broken today\r\n"}},
       "TLS is broken today"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui().alerts.clear();
    Conversation script(c.greeting, c.steps);
    ImapSession session(On(script));
    EXPECT_EQ(session.Open(), -1);
    // The two failures end differently: where STARTTLS is not on offer the session says LOGOUT,
    // after a refused STARTTLS it closes without a further command. In neither conversation does a
    // sign-in appear.
    EXPECT_EQ(script.Sent(), script.Expected());
    EXPECT_EQ(AlertTexts().size(), 1u);
    EXPECT_TRUE(AlertSays(c.told));
  }
}

// A test authority the client trusts (through SSL_CERT_FILE) and a
// certificate of 127.0.0.1 for the TLS in front of a script.
class ImapTlsTest : public ImapSessionTest {
 protected:
  void SetUp() override {
    ImapSessionTest::SetUp();
    ASSERT_TRUE(certificates_.Make());
    certificate_ = certificates_.MakeServer("imap", "IP:127.0.0.1");
    ASSERT_FALSE(certificate_.certFile.empty());
    // Has to be set before a session opens its connection: OpenSSL takes the file from the
    // environment when it loads its default authorities, so the test authority is trusted without
    // a change to the machine's own.
    setenv("SSL_CERT_FILE", certificates_.caFile.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("SSL_CERT_FILE");
    ImapSessionTest::TearDown();
  }
  // The front speaks TLS to the client and passes the plain text on to the script's port, so
  // Sent() compares the same command lines as without TLS.
  std::unique_ptr<TlsFront> Front(const Conversation& script) {
    return std::make_unique<TlsFront>(certificate_.certFile, certificate_.keyFile, script.port());
  }
  // The account on `front`, with TLS from the first byte.
  ImapAccount Behind(const TlsFront& front) {
    ImapAccount a = account;
    a.host = Loopback(front.port());
    a.tlsMode = TlsMode::Implicit;
    a.requireTls = true;
    return a;
  }
  TestCertificates certificates_;
  TestCertificates::Server certificate_;
};

TEST_F(ImapTlsTest, ImplicitTlsCarriesTheWholeConversation) {
  Conversation script(kGreeting, {Login(), {"A002 SELECT INBOX", "* 3 EXISTS\r\nA002 OK [READ-WRITE] in\r\n"},
                                  {"A003 IDLE", "+ idling\r\n",
                                   [](ImapScript& more) { more.Wait(100).SendRaw("* 4 EXISTS\r\n"); }},
                                  {"DONE", "A003 OK done\r\n"}, Logout(4)});
  std::unique_ptr<TlsFront> front = Front(script);
  ImapSession session(Behind(*front));
  ASSERT_TRUE(OpenAndSelect(session));
  ASSERT_EQ(session.StartIdle(), 1);
  // The news comes through TLS: only OpenSSL knows the bytes are there.
  ImapEvents events;
  // Polls at most 500 times with 10 ms between, about 5 seconds. PollIdle answers 1 with or
  // without news, so TakeEvents decides. The EXISTS 3 of the SELECT is no news; the first events
  // that are not empty bring the 4 sent 100 ms into IDLE.
  for (int i = 0; i < 500 && events.Empty(); ++i) {
    ASSERT_EQ(session.PollIdle(), 1);
    events = session.TakeEvents();
    if (events.Empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(events.existsChanged);
  EXPECT_EQ(events.exists, 4u);
  // Nothing more comes until DONE: a poll gives nothing, and does not wait for it.
  EXPECT_EQ(session.PollIdle(), 1);
  EXPECT_TRUE(session.TakeEvents().Empty());
  // Close while idling ends the IDLE first: the script expects DONE, which carries no tag, and
  // then LOGOUT as A004.
  EXPECT_EQ(session.Close(), 1);
  EXPECT_EQ(script.Sent(), script.Expected());
  EXPECT_EQ(AlertTexts(), Lines{});
}

// STARTTLS through tests/net/starttls_front.py: the scripted server sees the
// conversation before and after TLS, and what it sends with its OK to
// STARTTLS reaches the client in clear, as a meddler could send it.
TEST_F(ImapTlsTest, StartTlsSecuresTheConversationBeforeThePassword) {
  account.requireTls = true;
  // The list that comes in clear behind the OK offers SASL-IR, the one sent over TLS does not. A
  // session that kept the first would skip A002 CAPABILITY and send its response along with
  // AUTHENTICATE. The script expects the capabilities asked anew and the response after "+", so
  // what was received before the handshake must be thrown away.
  Conversation script(
      "* OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] ready\r\n",
      {{"A001 STARTTLS", "A001 OK Begin TLS negotiation now\r\n* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN SASL-IR] in clear\r\n"},
       {"A002 CAPABILITY", "* CAPABILITY IMAP4rev1 AUTH=PLAIN IDLE\r\nA002 OK\r\n"},
       {"A003 AUTHENTICATE PLAIN", "+ \r\n"},
       {"AGpvAHNlY3JldA==", "A003 OK [CAPABILITY IMAP4rev1 IDLE MOVE] in\r\n"},
       Logout(4)});
  std::string command = "python3 " + std::string(VANTOR_TEST_DIR) + "/starttls_front.py " + certificate_.certFile +
                        " " + certificate_.keyFile + " " + std::to_string(script.port());
  FILE* front = popen(command.c_str(), "r");
  ASSERT_NE(front, nullptr);
  int port = 0;
  // The front runs as a process of its own and prints its port; fscanf waits for that output, so
  // the session does not connect before the port is known.
  ASSERT_EQ(fscanf(front, "%d", &port), 1);
  ImapAccount a = account;
  a.host = Loopback(port);
  ImapSession session(a);
  EXPECT_EQ(session.Open(), 1);
  EXPECT_TRUE(session.Capabilities().move);
  EXPECT_EQ(session.Close(), 1);
  pclose(front);
  EXPECT_EQ(script.Sent(), script.Expected());
  EXPECT_EQ(AlertTexts(), Lines{});
}

// Records without data on a secured connection (a session ticket sent
// late) are no input: an idle poll that took them for some would wait in
// a read for data that is not coming.
TEST_F(ImapTlsTest, ATicketWithoutDataIsNoInputWaiting) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in `address` is still 0, so the system picks a free one; getsockname reads it back
  // for the Open below.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // Keeps the two threads in order: 1, the client has read the greeting; 2, the ticket is sent; 3,
  // the client has looked and data may come; 4, the data has been read and the server may close.
  std::atomic<int> step{0};
  auto waitFor = [&](int wanted) {
    // Gives up after 1000 times 5 ms, so when one side fails the other goes on after about 5
    // seconds and does not wait for good.
    for (int i = 0; i < 1000 && step < wanted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  std::thread server([&] {
    int client = accept(listener, nullptr, nullptr);
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    // SSL_new_session_ticket needs a TLS 1.3 connection, where a server can send a ticket at any
    // time after the handshake; with an older version the test would have no such record to send.
    SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION);
    SSL_CTX_use_certificate_chain_file(context, certificate_.certFile.c_str());
    SSL_CTX_use_PrivateKey_file(context, certificate_.keyFile.c_str(), SSL_FILETYPE_PEM);
    SSL* tls = SSL_new(context);
    SSL_set_fd(tls, client);
    if (SSL_accept(tls) == 1) {
      SSL_write(tls, "* OK hello\r\n", 12);
      waitFor(1);
      // This call only notes that a ticket is due; it goes out with the next write or handshake
      // call. SSL_write would put data behind it, SSL_do_handshake sends the ticket alone.
      SSL_new_session_ticket(tls);
      SSL_do_handshake(tls);  // sends it: a record without data
      step = 2;
      waitFor(3);
      SSL_write(tls, "* 4 EXISTS\r\n", 12);
      waitFor(4);
    }
    SSL_free(tls);
    SSL_CTX_free(context);
    close(client);
  });
  std::unique_ptr<Connection> connection = MakeSecurableConnection();
  ASSERT_EQ(connection->Open(Loopback(ntohs(address.sin_port)).c_str(), nullptr, 993, true), 1);
  ASSERT_EQ(connection->StartTls(), 1);
  char line[64];
  EXPECT_EQ(connection->ReadLine(line, 60), 12);
  step = 1;
  waitFor(2);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the ticket is on the socket
  EXPECT_FALSE(connection->InputWaiting());
  step = 3;
  bool waiting = false;
  // The same call must turn true once data follows the ticket; otherwise the check above would
  // also pass with an InputWaiting that sees nothing at all.
  for (int i = 0; i < 500 && !(waiting = connection->InputWaiting()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(waiting);
  EXPECT_EQ(connection->ReadSome(line, sizeof line), 12);
  step = 4;
  server.join();
  close(listener);
  EXPECT_EQ(AlertTexts(), Lines{});
}

// Access tokens handed out in turn; a renewal moves on to the next.
struct ScriptedImapTokens : ImapTokenSource {
  std::vector<std::string> tokens;
  size_t next = 0;
  int renewals = 0;
  bool renewalRefused = false;
  // `next` is the token in use and moves with a renewal alone: asking again gives the same token,
  // and once the list is used up there is none.
  std::optional<std::string> AccessToken(const ImapAccount&) override {
    if (next >= tokens.size()) return std::nullopt;
    return tokens[next];
  }
  bool RenewAfterRefusal(const ImapAccount&) override {
    ++renewals;
    if (renewalRefused) return false;
    ++next;
    return true;
  }
};

std::string Base64(const std::string& text) {
  return QByteArray::fromStdString(text).toBase64().toStdString();
}

TEST_F(ImapTlsTest, OAuthSignsInWithTheAccountsTokenRenewedOnceAfterARefusal) {
  // The literal is split before "auth" because a hex escape takes all hex digits that follow it:
  // in "\x01auth" the "a" would become part of the escape.
  const std::string xoauth1 = Base64("user=jo\x01" "auth=Bearer tok1\x01\x01");
  // OAUTHBEARER's response names the port the client connected to, known
  // only once the TLS front is up: the script expects its start (27 bytes,
  // whole base64 groups), the test then checks the whole.
  Step bearer(Base64("n,a=jo,\x01host=127.0.0.1\x01port"), "+ " + Base64("{\"status\":\"invalid_token\"}") + "\r\n");
  // 27 bytes make 36 base64 characters without padding, so the encoding of the full response
  // starts with just these. Were the count no multiple of 3, the last group would depend on the
  // bytes that follow and the start would not match.
  bearer.startOnly = true;
  Step renewedBearer = bearer;
  // Copied after startOnly was set, so this one is matched by its start too. Its OK carries no
  // capabilities, which is why the row has the session ask for them with A003.
  renewedBearer.reply = "A002 OK in\r\n";
  struct Case {
    const char* name;
    std::string greeting;
    // In the OAUTHBEARER row the server answers the first token with a continuation that holds an
    // error, not with NO. The client must send one more line before the tagged refusal comes, and
    // then tries the renewed token under the tag A002.
    std::vector<Step> steps;
    bool renewalRefused;
    int result;
    const char* told;  // "" none
  } cases[] = {
      {"XOAUTH2 with the initial response",
       "* OK [CAPABILITY IMAP4rev1 AUTH=XOAUTH2 SASL-IR] hi\r\n",
       {{"A001 AUTHENTICATE XOAUTH2 " + xoauth1, "A001 OK [CAPABILITY IMAP4rev1 IDLE] in\r\n"}, Logout(2)},
       false, 1, ""},
      {"OAUTHBEARER refused, then renewed",
       "* OK [CAPABILITY IMAP4rev1 AUTH=OAUTHBEARER AUTH=XOAUTH2] hi\r\n",
       {{"A001 AUTHENTICATE OAUTHBEARER", "+ \r\n"},
        bearer,
        {"AQ==", "A001 NO [AUTHENTICATIONFAILED] token expired\r\n"},
        {"A002 AUTHENTICATE OAUTHBEARER", "+ \r\n"},
        renewedBearer,
        {"A003 CAPABILITY", "* CAPABILITY IMAP4rev1 IDLE\r\nA003 OK\r\n"},
        Logout(4)},
       false, 1, ""},
      {"refused twice",
       "* OK [CAPABILITY IMAP4rev1 AUTH=XOAUTH2 SASL-IR] hi\r\n",
       {{"A001 AUTHENTICATE XOAUTH2 " + xoauth1, "A001 NO token expired\r\n"},
        {"A002 AUTHENTICATE XOAUTH2 " + Base64("user=jo\x01" "auth=Bearer tok2\x01\x01"), "A002 NO revoked\r\n"}},
       false, -1, "also with a renewed access token"},
      {"renewal refused: told by the source",
       "* OK [CAPABILITY IMAP4rev1 AUTH=XOAUTH2 SASL-IR] hi\r\n",
       {{"A001 AUTHENTICATE XOAUTH2 " + xoauth1, "A001 NO token expired\r\n"}},
       true, -1, ""},
      {"no token mechanism offered",
       "* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] hi\r\n",
       {},
       false, -1, "offers no OAuth 2.0 sign-in"},
  };
  account.signIn.method = SignInMethod::OAuth2;
  account.signIn.provider.name = "Example";
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui().alerts.clear();
    ScriptedImapTokens tokens;
    tokens.tokens = {"tok1", "tok2"};
    tokens.renewalRefused = c.renewalRefused;
    // The session gets its tokens through this pointer to a local; it is set back to nullptr
    // below, before `tokens` goes out of scope.
    SetImapTokenSource(&tokens);
    Conversation script(c.greeting, c.steps);
    std::unique_ptr<TlsFront> front = Front(script);
    // The OAUTHBEARER response names the port the client connected to.
    Lines expected = script.Expected();
    // Puts the full response in place of each start, now that the front's port is known. The
    // tokens are used in order: the first match gets "tok1", the second, after the renewal,
    // "tok2".
    int bearers = 0;
    for (std::string& line : expected)
      if (line == bearer.expect)
        line = Base64("n,a=jo,\x01host=127.0.0.1\x01port=" + std::to_string(front->port()) +
                      "\x01" "auth=Bearer tok" + std::to_string(++bearers) + "\x01\x01");
    ImapSession session(Behind(*front));
    EXPECT_EQ(session.Open(), c.result);
    session.Close();
    SetImapTokenSource(nullptr);
    EXPECT_EQ(script.Sent(), expected);
    EXPECT_EQ(asks, 0);  // never a password
    if (*c.told) {
      ASSERT_EQ(AlertTexts().size(), 1u);
      EXPECT_TRUE(AlertSays(c.told)) << AlertTexts()[0];
    } else {
      EXPECT_EQ(AlertTexts(), Lines{});
    }
  }
}

TEST_F(ImapSessionTest, OAuthNeedsTlsAndATokenSource) {
  account.signIn.method = SignInMethod::OAuth2;
  {
    // Told before anything is connected.
    ImapAccount a = account;
    // Nothing is set up to listen on this port, so an attempt to connect would bring another
    // alert; the one expected shows that the missing token source is noticed first.
    a.host = Loopback(FreeLoopbackPort());
    ImapSession session(a);
    EXPECT_EQ(session.Open(), -1);
  }
  ASSERT_EQ(AlertTexts().size(), 1u);
  EXPECT_TRUE(AlertSays("cannot do for IMAP accounts"));

  ScriptedImapTokens tokens;
  tokens.tokens = {"tok1"};
  SetImapTokenSource(&tokens);
  // requireTls is false in the fixture's account, and still the token is held back: the session
  // says LOGOUT and nothing else, though the server offers XOAUTH2. The alerts are not cleared in
  // between, so the count below is two.
  Conversation inClear("* OK [CAPABILITY IMAP4rev1 AUTH=XOAUTH2 SASL-IR] hi\r\n", {Logout(1)});
  ImapSession session(On(inClear));
  EXPECT_EQ(session.Open(), -1);
  SetImapTokenSource(nullptr);
  EXPECT_EQ(inClear.Sent(), inClear.Expected());
  ASSERT_EQ(AlertTexts().size(), 2u);
  EXPECT_TRUE(AlertSays("sent only over TLS"));
}

TEST_F(ImapSessionTest, SelectResyncsWithQresyncOrCondstoreOrPlainly) {
  const std::string qresyncOffer = "IMAP4rev1 ENABLE QRESYNC CONDSTORE";
  // The same answer goes to each form of SELECT, resync data included. In the rows where
  // `resynced` is false the VANISHED and FETCH lines come all the same and have to be left out of
  // `selected`.
  const std::string answer =
      "* 20 EXISTS\r\n* 1 RECENT\r\n* FLAGS (\\Seen \\Deleted)\r\n* OK [UIDVALIDITY 7] ok\r\n"
      "* OK [UIDNEXT 25] next\r\n* OK [HIGHESTMODSEQ 120] modseq\r\n* VANISHED (EARLIER) 3:5,9\r\n"
      "* 2 FETCH (UID 2 FLAGS (\\Seen \\Flagged) MODSEQ (110))\r\n";
  struct Case {
    const char* name;
    std::string offer;
    ImapKnownMailbox known;
    std::string select;
    // True for the rows where QRESYNC is enabled, a state is known and its UIDVALIDITY is the 7
    // the server names. With 6 known the command still asks for a resync, but UIDs from before the
    // change say nothing about the mailbox now, so the answer must not count as one.
    bool resynced;
    bool enableRefused = false;
  } cases[] = {
      {"QRESYNC with the known UIDs", qresyncOffer, {7, 100, "1:20"}, "SELECT INBOX (QRESYNC (7 100 1:20))", true},
      {"QRESYNC, all known", qresyncOffer, {7, 100, ""}, "SELECT INBOX (QRESYNC (7 100))", true},
      {"UIDVALIDITY changed", qresyncOffer, {6, 100, ""}, "SELECT INBOX (QRESYNC (6 100))", false},
      {"nothing known yet", qresyncOffer, {}, "SELECT INBOX (CONDSTORE)", false},
      {"CONDSTORE only", "IMAP4rev1 CONDSTORE", {7, 100, ""}, "SELECT INBOX (CONDSTORE)", false},
      {"neither", "IMAP4rev1", {7, 100, ""}, "SELECT INBOX", false},
      {"ENABLE QRESYNC refused", qresyncOffer, {7, 100, ""}, "SELECT INBOX (CONDSTORE)", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Step> steps{Login(c.offer)};
    // ENABLE takes a tag of its own, also when it is refused: SELECT is then A003 and LOGOUT A004,
    // without it they are A002 and A003.
    bool enables = c.offer.find("ENABLE") != std::string::npos;
    if (enables)
      steps.push_back({"A002 ENABLE QRESYNC", c.enableRefused ? "A002 NO not now\r\n" : "* ENABLED QRESYNC\r\nA002 OK\r\n"});
    std::string tag = enables ? "A003" : "A002";
    steps.push_back({tag + " " + c.select, answer + tag + " OK [READ-WRITE] selected\r\n"});
    steps.push_back(Logout(enables ? 4 : 3));
    Conversation script(kGreeting, steps);
    ImapSession session(On(script));
    ASSERT_EQ(session.Open(), 1);
    ImapSelected selected;
    ASSERT_EQ(session.Select("INBOX", c.known, selected), 1);
    EXPECT_EQ(selected.uidValidity, 7u);
    EXPECT_EQ(selected.uidNext, 25u);
    EXPECT_EQ(selected.exists, 20u);
    EXPECT_EQ(selected.highestModSeq, 120u);
    EXPECT_FALSE(selected.readOnly);
    EXPECT_EQ(selected.resynced, c.resynced);
    if (c.resynced) {
      EXPECT_EQ(selected.vanished, (std::vector<uint32_t>{3, 4, 5, 9}));
      ASSERT_EQ(selected.changed.size(), 1u);
      EXPECT_EQ(selected.changed[0].uid, 2u);
      EXPECT_EQ(selected.changed[0].flags, kImapSeen | kImapFlagged);
      EXPECT_EQ(selected.changed[0].modSeq, 110u);
    } else {
      EXPECT_TRUE(selected.vanished.empty());
      EXPECT_TRUE(selected.changed.empty());
    }
    // What SELECT itself says is no news.
    EXPECT_TRUE(session.TakeEvents().Empty());
    EXPECT_EQ(session.SelectedFolder(), "INBOX");
    session.Close();
    EXPECT_EQ(script.Sent(), script.Expected());
  }
}

TEST_F(ImapSessionTest, FlagsComeWithChangedSinceAndVanished) {
  Conversation script(
      kGreeting,
      After(QresyncSignIn(),
            {{"A003 SELECT Work/Old (CONDSTORE)", "* OK [UIDVALIDITY 3]\r\n* OK [HIGHESTMODSEQ 50]\r\nA003 OK\r\n"},
             {"A004 UID FETCH 1:* (UID FLAGS MODSEQ RFC822.SIZE) (CHANGEDSINCE 40 VANISHED)",
              "* VANISHED (EARLIER) 7\r\n* 1 FETCH (UID 4 FLAGS (\\Answered) MODSEQ (45) RFC822.SIZE 300)\r\n"
              "* 2 FETCH (FLAGS (\\Seen) UID 8 MODSEQ (49) RFC822.SIZE 12)\r\n* 9 EXISTS\r\nA004 OK\r\n"},
             Logout(5)}));
  ImapSession session(On(script));
  ASSERT_TRUE(OpenAndSelect(session, "Work/Old"));
  std::vector<ImapMessageFlags> messages;
  std::vector<uint32_t> vanished;
  ASSERT_EQ(session.FetchFlags("1:*", 40, true, messages, &vanished), 1);
  // The two FETCH lines give the UID in different places, and their sequence numbers 1 and 2 are
  // not the UIDs 4 and 8: a message is known by its UID item.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].uid, 4u);
  EXPECT_EQ(messages[0].flags, kImapAnswered);
  EXPECT_EQ(messages[0].modSeq, 45u);
  EXPECT_EQ(messages[0].size, 300u);
  EXPECT_EQ(messages[1].uid, 8u);
  EXPECT_EQ(messages[1].flags, kImapSeen);
  EXPECT_EQ(vanished, std::vector<uint32_t>{7});
  // The EXISTS that came in the middle of the FETCH answer goes to the events, while VANISHED
  // (EARLIER) goes to the caller's list. Taking the events empties them, so the second call finds
  // none.
  ImapEvents events = session.TakeEvents();
  EXPECT_TRUE(events.existsChanged);
  EXPECT_EQ(events.exists, 9u);
  EXPECT_TRUE(session.TakeEvents().Empty());
  session.Close();
  EXPECT_EQ(script.Sent(), script.Expected());
}

TEST_F(ImapSessionTest, BodiesGoToTheSinkAndNewsToTheEvents) {
  Conversation script(
      kGreeting,
      {Login(), {"A002 SELECT INBOX", "* 3 EXISTS\r\nA002 OK\r\n"},
       {"A003 UID FETCH 5,7 (UID FLAGS RFC822.SIZE BODY.PEEK[])",
        "* 1 FETCH (UID 5 FLAGS (\\Seen) RFC822.SIZE 12 BODY[] {12}\r\nHello\r\nWorld)\r\n"
        "* 3 FETCH (UID 9 FLAGS (\\Deleted))\r\n* XSTRANGE 4 (not (known)) here\r\n* OK [XCODE 1 2] odd\r\n"
        "* 2 FETCH (UID 7 RFC822.SIZE 3 FLAGS () BODY[] \"a\\\"b\")\r\n* 2 EXPUNGE\r\nA003 OK done\r\n"},
       {"A004 UID FETCH 12 (UID FLAGS RFC822.SIZE BODY.PEEK[]<0.2048>)",
        "* 3 FETCH (UID 12 RFC822.SIZE 90000 FLAGS (\\Flagged) BODY[]<0> {4}\r\nFrom)\r\nA004 OK\r\n"},
       Logout(5)});
  ImapSession session(On(script));
  ASSERT_TRUE(OpenAndSelect(session));
  RecordingSink sink;
  // The UIDs are asked for in ascending order whatever the caller's, so {7, 5} becomes "5,7"; the
  // sink gets the messages in the order the server sends them.
  ASSERT_EQ(session.FetchMessages({7, 5}, 0, sink), 1);
  ASSERT_EQ(sink.messages.size(), 2u);
  EXPECT_EQ(sink.messages[0].beginUid, 5u);
  EXPECT_EQ(sink.messages[0].size, 12u);
  EXPECT_EQ(sink.messages[0].text, "Hello\r\nWorld");
  EXPECT_TRUE(sink.messages[0].ended && sink.messages[0].hadText);
  EXPECT_EQ(sink.messages[0].end.uid, 5u);
  EXPECT_EQ(sink.messages[0].end.flags, kImapSeen);
  EXPECT_EQ(sink.messages[0].end.size, 12u);
  EXPECT_EQ(sink.messages[1].beginUid, 7u);
  // The second body comes as a quoted string and not as a literal: the backslash is taken out,
  // which leaves the three bytes RFC822.SIZE names.
  EXPECT_EQ(sink.messages[1].text, "a\"b");
  EXPECT_EQ(sink.messages[1].end.uid, 7u);
  ImapEvents events = session.TakeEvents();
  // The FETCH for UID 9, which carries no body and was not asked for, is news; the flags of 5 and
  // 7 went to the sink with EndMessage. The unknown XSTRANGE response and the XCODE code are
  // passed over without an alert.
  ASSERT_EQ(events.flagChanges.size(), 1u);
  EXPECT_EQ(events.flagChanges[0].uid, 9u);
  EXPECT_EQ(events.flagChanges[0].flags, kImapDeleted);
  EXPECT_EQ(events.expungedSequences, std::vector<uint32_t>{2});

  RecordingSink first;
  // A limit of 2048 asks for "<0.2048>", the start of the message; 0 above asked for the whole.
  // The size told at the end stays that of the whole message, 90000, though 4 bytes came.
  ASSERT_EQ(session.FetchMessages({12}, 2048, first), 1);
  ASSERT_EQ(first.messages.size(), 1u);
  EXPECT_EQ(first.messages[0].text, "From");
  EXPECT_EQ(first.messages[0].end.size, 90000u);
  EXPECT_EQ(first.messages[0].end.flags, kImapFlagged);
  EXPECT_EQ(first.abandoned, 0);
  session.Close();
  EXPECT_EQ(script.Sent(), script.Expected());
  EXPECT_EQ(AlertTexts(), Lines{});
}

TEST_F(ImapSessionTest, AMessageOfSeveralMegabytesIsStreamedAsSent) {
  // Every byte value, bare line feeds and NULs among them, as the literal counts them.
  std::string text;
  // 7 has no factor in common with 256, so i * 7 % 256 runs through all 256 values before it
  // repeats. The loop stops at 6 MiB, 6291456 bytes.
  for (size_t i = 0; text.size() < 6 * 1024 * 1024; ++i) text += static_cast<char>(i * 7 % 256);
  // FLAGS stands behind the body here, so the flags cannot be known at BeginMessage and have to
  // arrive with EndMessage.
  std::string reply = "* 1 FETCH (UID 3 RFC822.SIZE " + std::to_string(text.size()) + " BODY[] {" +
                      std::to_string(text.size()) + "}\r\n" + text + " FLAGS (\\Seen))\r\nA003 OK\r\n";
  Conversation script(kGreeting, {Login(), {"A002 SELECT INBOX", "A002 OK\r\n"},
                                {"A003 UID FETCH 3 (UID FLAGS RFC822.SIZE BODY.PEEK[])", reply}, Logout(4)});
  ImapSession session(On(script));
  ASSERT_TRUE(OpenAndSelect(session));
  RecordingSink sink;
  ASSERT_EQ(session.FetchMessages({3}, 0, sink), 1);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_TRUE(sink.messages[0].text == text) << "the text differs";
  EXPECT_EQ(sink.messages[0].size, text.size());
  // Handed on as it came, never held whole.
  EXPECT_GT(sink.messages[0].pieces, 10);
  EXPECT_LE(sink.messages[0].largestPiece, 64u * 1024);
  EXPECT_EQ(sink.messages[0].end.flags, kImapSeen);
  session.Close();
  EXPECT_EQ(script.Sent(), script.Expected());
}

TEST_F(ImapSessionTest, ABodyCutShortIsAbandonedAndTheEndToldOnce) {
  struct Case {
    const char* name;
    std::string cut;  // what the server sends after 100 bytes of a 5000-byte body, then it closes
    const char* told;
  } cases[] = {
      {"a BYE inside the body", "\r\n* BYE shutting down now\r\n", "closed the connection"},
      {"the connection closed", "", "closed the connection"},
  };
  // In the first row the BYE line falls inside the 5000 bytes the literal announced: 100 bytes and
  // its 27 make 127. It is text of the body and not a response, so both rows end alike, with the
  // connection closed too early.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui().alerts.clear();
    Conversation script(kGreeting,
                        {Login(), {"A002 SELECT INBOX", "A002 OK\r\n"},
                         {"A003 UID FETCH 4 (UID FLAGS RFC822.SIZE BODY.PEEK[])",
                          "* 1 FETCH (UID 4 BODY[] {5000}\r\n" + std::string(100, 'x') + c.cut}},
                        true);
    ImapSession session(On(script));
    ASSERT_TRUE(OpenAndSelect(session));
    RecordingSink sink;
    EXPECT_EQ(session.FetchMessages({4}, 0, sink), -1);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_FALSE(sink.messages[0].ended);
    EXPECT_EQ(sink.abandoned, 1);
    EXPECT_EQ(AlertTexts().size(), 1u);
    EXPECT_TRUE(AlertSays(c.told));
    EXPECT_FALSE(session.IsOpen());
    EXPECT_EQ(session.Noop(), -1);
    EXPECT_EQ(session.Close(), 1);
    EXPECT_EQ(AlertTexts().size(), 1u);
    EXPECT_EQ(script.Sent(), script.Expected());
  }
}

TEST_F(ImapSessionTest, AByeBetweenMessagesEndsTheConversationWithItsText) {
  Conversation script(kGreeting,
                      {Login(), {"A002 SELECT INBOX", "A002 OK\r\n"},
                       {"A003 UID FETCH 4:5 (UID FLAGS RFC822.SIZE BODY.PEEK[])",
                        "* 1 FETCH (UID 4 RFC822.SIZE 2 BODY[] {2}\r\nhi)\r\n* BYE maintenance\r\n"}},
                      true);
  ImapSession session(On(script));
  ASSERT_TRUE(OpenAndSelect(session));
  RecordingSink sink;
  // The fetch fails since UID 5 did not come, but message 4 was complete: it stays ended in the
  // sink and is not abandoned. This BYE stands between responses and is read as one, so its text
  // reaches the alert, unlike a BYE inside a body.
  EXPECT_EQ(session.FetchMessages({4, 5}, 0, sink), -1);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_TRUE(sink.messages[0].ended);
  EXPECT_EQ(sink.abandoned, 0);
  EXPECT_TRUE(session.TakeEvents().bye);
  ASSERT_EQ(AlertTexts().size(), 1u);
  EXPECT_TRUE(AlertSays("ended the conversation"));
  EXPECT_TRUE(AlertSays("maintenance"));
}

TEST_F(ImapSessionTest, ASinkThatStopsEndsTheFetchWithoutAWord) {
  Conversation script(kGreeting, {Login(), {"A002 SELECT INBOX", "A002 OK\r\n"},
                                {"A003 UID FETCH 4 (UID FLAGS RFC822.SIZE BODY.PEEK[])",
                                 "* 1 FETCH (UID 4 RFC822.SIZE 10 BODY[] {10}\r\n0123456789)\r\nA003 OK\r\n"}});
  ImapSession session(On(script));
  ASSERT_TRUE(OpenAndSelect(session));
  RecordingSink sink;
  // MessageBytes answers false at the first piece. The session then closes without LOGOUT, as
  // Sent() shows, and without an alert: the stop was the caller's own wish and no failure to tell.
  sink.stopAfterBytes = 1;
  EXPECT_EQ(session.FetchMessages({4}, 0, sink), -1);
  EXPECT_FALSE(session.IsOpen());
  EXPECT_EQ(AlertTexts(), Lines{});
  EXPECT_EQ(script.Sent(), script.Expected());
}

TEST_F(ImapSessionTest, ASinkThatHasHadEnoughGetsNoFurtherMessage) {
  Conversation script(kGreeting, {Login(), {"A002 SELECT INBOX", "A002 OK\r\n"},
                                {"A003 UID FETCH 4:5 (UID FLAGS RFC822.SIZE BODY.PEEK[])",
                                 "* 1 FETCH (UID 4 RFC822.SIZE 2 BODY[] {2}\r\nhi)\r\n"
                                 "* 2 FETCH (UID 5 RFC822.SIZE 2 BODY[] {2}\r\nho)\r\nA003 OK\r\n"}});
  ImapSession session(On(script));
  ASSERT_TRUE(OpenAndSelect(session));
  RecordingSink sink;
  // EndMessage answers false after "hi". The text "ho" is part of the same reply, yet no
  // BeginMessage may follow for it; the session ends without an alert here too.
  sink.endAnswer = false;
  EXPECT_EQ(session.FetchMessages({4, 5}, 0, sink), -1);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0].text, "hi");
  EXPECT_EQ(sink.abandoned, 0);  // what it ended is its own
  EXPECT_FALSE(session.IsOpen());
  EXPECT_EQ(AlertTexts(), Lines{});
}

TEST_F(ImapSessionTest, TheFormerMailboxsNewsNeverReachesTheNextOne) {
  // "* OK [CLOSED]" in the answer to A005 divides the two mailboxes: expunge 4, VANISHED 12 and
  // UID 3 before it belong to INBOX, what follows belongs to Archive.
  Conversation script(
      kGreeting,
      After(QresyncSignIn(),
            {{"A003 SELECT INBOX (CONDSTORE)", "* 9 EXISTS\r\n* OK [UIDVALIDITY 1]\r\n* OK [HIGHESTMODSEQ 5]\r\nA003 OK\r\n"},
             {"A004 NOOP", "* 3 EXPUNGE\r\n* 2 FETCH (UID 8 FLAGS (\\Seen) MODSEQ (6))\r\nA004 OK\r\n"},
             {"A005 SELECT Archive (QRESYNC (4 8))",
              "* 4 EXPUNGE\r\n* VANISHED 12\r\n* 1 FETCH (UID 3 FLAGS () MODSEQ (7))\r\n* OK [CLOSED] INBOX closed\r\n"
              "* FLAGS (\\Seen)\r\n* 2 EXISTS\r\n* OK [UIDVALIDITY 4]\r\n* OK [HIGHESTMODSEQ 9]\r\n"
              "* VANISHED (EARLIER) 20\r\n* 2 FETCH (UID 5 FLAGS (\\Seen) MODSEQ (9))\r\nA005 OK\r\n"},
             Logout(6)}));
  ImapSession session(On(script));
  ASSERT_TRUE(OpenAndSelect(session));
  ASSERT_EQ(session.Noop(), 1);  // news of INBOX, not taken before the next SELECT
  ImapSelected selected;
  ASSERT_EQ(session.Select("Archive", {4, 8, ""}, selected), 1);
  // Both the news the NOOP brought and that from before CLOSED are gone; sequence numbers and UIDs
  // of INBOX would hit other messages if they were applied to Archive.
  EXPECT_TRUE(session.TakeEvents().Empty());
  EXPECT_EQ(selected.exists, 2u);
  EXPECT_EQ(selected.uidValidity, 4u);
  EXPECT_TRUE(selected.resynced);
  EXPECT_EQ(selected.vanished, std::vector<uint32_t>{20});
  ASSERT_EQ(selected.changed.size(), 1u);
  EXPECT_EQ(selected.changed[0].uid, 5u);
  session.Close();
  EXPECT_EQ(script.Sent(), script.Expected());
}

TEST_F(ImapSessionTest, ThePasswordNeverReachesTheLog) {
  // Turns on the logging of sent lines, received lines and the sign-in together, so that the
  // password has every chance to show up in the log.
  SetSettingNumber(kSettingLogLevel, kLogSent | kLogReceived | kLogLogin);
  typed = "hunter2";
  struct Case {
    std::string greeting;
    Step signIn;
  } cases[] = {
      {kGreeting, {"A001 LOGIN jo hunter2", "A001 OK [CAPABILITY IMAP4rev1] in\r\n"}},
      {"* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN SASL-IR] hi\r\n",
       {"A001 AUTHENTICATE PLAIN AGpvAGh1bnRlcjI=", "A001 OK [CAPABILITY IMAP4rev1] in\r\n"}},
      {"* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] hi\r\n", {"A001 AUTHENTICATE PLAIN", "+\r\n"}},
  };
  for (const Case& c : cases) {
    std::vector<Step> steps{c.signIn};
    if (c.signIn.reply == "+\r\n") steps.push_back({"AGpvAGh1bnRlcjI=", "A001 OK [CAPABILITY IMAP4rev1] in\r\n"});
    steps.push_back(Logout(2));
    LogOpen();
    Conversation script(c.greeting, steps);
    ImapSession session(On(script));
    EXPECT_EQ(session.Open(), 1);
    session.Close();
    LogClose();
    EXPECT_EQ(script.Sent(), script.Expected());
    std::string log = ReadFile("vantor.log");
    // Finding LOGOUT proves that the log was written and covers the conversation; without it the
    // two searches for the password would pass on an empty file. They look for the plain and for
    // the encoded form.
    EXPECT_NE(log.find("A002 LOGOUT"), std::string::npos);
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
    EXPECT_EQ(log.find("AGpvAGh1bnRlcjI="), std::string::npos);
    ForgetImapPassword(account);
  }
}

TEST_F(ImapSessionTest, NoIsToldAndTheConversationGoesOnBadOrNonsenseEndIt) {
  struct Case {
    const char* name;
    std::string answer;  // to the SELECT
    const char* told;
    bool goesOn;
  } cases[] = {
      {"NO", "A002 NO [NONEXISTENT] Mailbox doesn't exist: Gone\r\n", "Mailbox doesn't exist", true},
      {"BAD", "A002 BAD Error in IMAP command SELECT\r\n", "did not understand SELECT Gone", false},
      {"malformed", "* 1 FETCH (UID 4 FLAGS (\\Seen)\r\nA002 OK\r\n", "cannot be read", false},
      {"no status", "A002 MAYBE\r\n", "cannot be read", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui().alerts.clear();
    std::vector<Step> steps{Login(), {"A002 SELECT Gone", c.answer}};
    if (c.goesOn) steps.push_back({"A003 NOOP", "A003 OK nothing\r\n"});
    Conversation script(kGreeting, steps);
    ImapSession session(On(script));
    ASSERT_EQ(session.Open(), 1);
    ImapSelected selected;
    EXPECT_EQ(session.Select("Gone", {}, selected), -1);
    EXPECT_EQ(session.SelectedFolder(), "");
    // After a NO the session can still be used, and the script has a step for this NOOP. After BAD
    // or an unreadable answer it is closed: Noop fails, sends nothing and adds no second alert.
    EXPECT_EQ(session.Noop(), c.goesOn ? 1 : -1);
    EXPECT_EQ(session.IsOpen(), c.goesOn);
    ASSERT_EQ(AlertTexts().size(), 1u);
    EXPECT_TRUE(AlertSays(c.told)) << AlertTexts()[0];
    // When the conversation goes on, the session is still open at this point, and Sent() would
    // wait for the client to close.
    if (!c.goesOn) {
      EXPECT_EQ(script.Sent(), script.Expected());  // nothing after the end
    }
  }
}

TEST_F(ImapSessionTest, MoveUsesMoveOrCopiesMarksAndExpunges) {
  const std::string copyUid = "COPYUID 9 4,6:7 20:22";
  struct Case {
    const char* name;
    std::string capabilities;
    // What the server offers decides the steps. MOVE does it in one command; UIDPLUS allows a UID
    // EXPUNGE of just these messages; with neither, SEARCH DELETED comes first, because a plain
    // EXPUNGE removes every message marked deleted. Here the search finds none, so EXPUNGE may be
    // used.
    std::vector<Step> steps;  // after SELECT (A002)
  } cases[] = {
      {"MOVE",
       "IMAP4rev1 MOVE UIDPLUS",
       {{"A003 UID MOVE 4,6:7 Archive", "* OK [" + copyUid + "] moved\r\n* 2 EXPUNGE\r\n* 2 EXPUNGE\r\n"
                                        "* 2 EXPUNGE\r\nA003 OK done\r\n"}}},
      {"COPY and UID EXPUNGE",
       "IMAP4rev1 UIDPLUS",
       {{"A003 UID COPY 4,6:7 Archive", "A003 OK [" + copyUid + "] copied\r\n"},
        {"A004 UID STORE 4,6:7 +FLAGS.SILENT (\\Deleted)", "A004 OK\r\n"},
        {"A005 UID EXPUNGE 4,6:7", "* 2 EXPUNGE\r\n* 2 EXPUNGE\r\n* 2 EXPUNGE\r\nA005 OK\r\n"}}},
      {"COPY and EXPUNGE, no other message marked",
       "IMAP4rev1",
       {{"A003 UID SEARCH DELETED", "* SEARCH\r\nA003 OK\r\n"},
        {"A004 UID COPY 4,6:7 Archive", "A004 OK [" + copyUid + "] copied\r\n"},
        {"A005 UID STORE 4,6:7 +FLAGS.SILENT (\\Deleted)", "A005 OK\r\n"},
        {"A006 EXPUNGE", "* 2 EXPUNGE\r\n* 2 EXPUNGE\r\n* 2 EXPUNGE\r\nA006 OK\r\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Step> steps{Login(c.capabilities), {"A002 SELECT INBOX", "A002 OK\r\n"}};
    steps.insert(steps.end(), c.steps.begin(), c.steps.end());
    steps.push_back(Logout(3 + static_cast<int>(c.steps.size())));
    Conversation script(kGreeting, steps);
    ImapSession session(On(script));
    ASSERT_TRUE(OpenAndSelect(session));
    std::vector<uint32_t> newUids;
    EXPECT_EQ(session.MoveMessages({6, 4, 7}, "Archive", &newUids), 1);
    // COPYUID pairs its two sets in order: 4 became 20, 6 became 21, 7 became 22. The caller gets
    // the new UIDs in the order it passed its own, 6, 4, 7, so 21, 20, 22.
    EXPECT_EQ(newUids, (std::vector<uint32_t>{21, 20, 22}));
    // The number is 2 each time because an EXPUNGE moves the messages behind it up by one: these
    // are the former 2, 3 and 4. The list keeps its order and its duplicates, and has to be
    // applied that way.
    EXPECT_EQ(session.TakeEvents().expungedSequences, (std::vector<uint32_t>{2, 2, 2}));
    EXPECT_EQ(AlertTexts(), Lines{});
    session.Close();
    EXPECT_EQ(script.Sent(), script.Expected());
  }
}

TEST_F(ImapSessionTest, WithoutUidplusOthersMarkedDeletedAreNeverExpunged) {
  // The search finds 2 and 4, of which 2 is not among the messages asked for; a plain EXPUNGE
  // would remove it as well.
  Conversation script(kGreeting,
                    {Login("IMAP4rev1"), {"A002 SELECT INBOX", "A002 OK\r\n"},
                     // Moving: the copies are made, the originals stay marked.
                     {"A003 UID SEARCH DELETED", "* SEARCH 2 4\r\nA003 OK\r\n"},
                     {"A004 UID COPY 4 Trash", "A004 OK copied\r\n"},
                     {"A005 UID STORE 4 +FLAGS.SILENT (\\Deleted)", "A005 OK\r\n"},
                     // Removing: told, nothing marked.
                     {"A006 UID SEARCH DELETED", "* SEARCH 2 4\r\nA006 OK\r\n"}, Logout(7)});
  ImapSession session(On(script));
  ASSERT_TRUE(OpenAndSelect(session));
  std::vector<uint32_t> newUids;
  EXPECT_EQ(session.MoveMessages({4}, "Trash", &newUids), 1);
  EXPECT_EQ(newUids, std::vector<uint32_t>{0});  // no COPYUID
  EXPECT_EQ(AlertTexts(), Lines{});
  EXPECT_EQ(session.ExpungeMessages({4}), -1);
  ASSERT_EQ(AlertTexts().size(), 1u);
  EXPECT_TRUE(AlertSays("nothing was removed"));
  EXPECT_TRUE(session.IsOpen());
  session.Close();
  EXPECT_EQ(script.Sent(), script.Expected());
}

TEST_F(ImapSessionTest, AppendSendsTheLiteralAndTakesTheNewUid) {
  // 13 bytes of "Subject: sent", 4 of line ends and 7 of "Hello" with its own: 24, the count the
  // literal announces.
  const std::string text = "Subject: sent\r\n\r\nHello\r\n";
  // This is 1799053503 seconds since 1970, in UTC. The day is filled to two places with a space,
  // as IMAP's date-time has it.
  const std::string date = "\" 4-Jan-2027 09:05:03 +0000\"";
  struct Case {
    const char* name;
    std::string capabilities;
    std::vector<Step> steps;  // after LOGIN
  } cases[] = {
      {"waiting for the go-ahead",
       "IMAP4rev1 UIDPLUS",
       // The server's "+" comes after "{24}".
       {{"A002 APPEND Sent (\\Seen \\Answered) " + date + " {24}\r\n" + text,
         "A002 OK [APPENDUID 9 31] appended\r\n"}}},
      {"LITERAL+",
       "IMAP4rev1 UIDPLUS LITERAL+",
       {{"A002 APPEND Sent (\\Seen \\Answered) " + date + " {24+}\r\n" + text,
         "A002 OK [APPENDUID 9 31] appended\r\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Step> steps{Login(c.capabilities)};
    steps.insert(steps.end(), c.steps.begin(), c.steps.end());
    steps.push_back(Logout(3));
    Conversation script(kGreeting, steps);
    ImapSession session(On(script));
    ASSERT_EQ(session.Open(), 1);
    uint32_t newUid = 0;
    EXPECT_EQ(session.Append("Sent", text, kImapSeen | kImapAnswered, 1799053503, &newUid), 1);
    EXPECT_EQ(newUid, 31u);
    session.Close();
    EXPECT_EQ(script.Sent(), script.Expected());
  }
}

TEST_F(ImapSessionTest, AnAppendRefusedBeforeItsLiteralSendsNoText) {
  // The refusal takes the place of the "+ OK" the server would send after "{24}". The expected
  // command ends with that count, so text sent after it would show in Sent(). With flags and time
  // 0 neither stands in the command.
  Conversation script(kGreeting, {Login("IMAP4rev1"),
                                {"A002 APPEND \"Sent Items\" {24}", "",
                                 [](ImapScript& more) { more.LiteralAnswer("$tag NO [TRYCREATE] no such mailbox"); }},
                                Logout(3)});
  ImapSession session(On(script));
  ASSERT_EQ(session.Open(), 1);
  uint32_t newUid = 7;
  EXPECT_EQ(session.Append("Sent Items", "Subject: sent\r\n\r\nHello\r\n", 0, 0, &newUid), -1);
  EXPECT_EQ(newUid, 0u);
  EXPECT_TRUE(AlertSays("no such mailbox"));
  EXPECT_TRUE(session.IsOpen());
  session.Close();
  EXPECT_EQ(script.Sent(), script.Expected());
}

TEST_F(ImapSessionTest, FoldersAreListedWithTheirSpecialUse) {
  struct Case {
    const char* name;
    std::string capabilities;
    std::string command;
    // Both answers describe the same five folders, so one set of expectations serves both rows.
    // XLIST may name the inbox in another language and marks it \Inbox, and it says \Spam for
    // \Junk; the session brings these to "INBOX" and "\Junk". In the first row one name comes as a
    // literal.
    std::string answer;
  } cases[] = {
      {"SPECIAL-USE", "IMAP4rev1 SPECIAL-USE", "LIST \"\" \"*\" RETURN (SPECIAL-USE)",
       "* LIST (\\HasNoChildren) \"/\" INBOX\r\n* LIST (\\HasNoChildren \\Sent) \"/\" \"Sent Items\"\r\n"
       "* LIST (\\Noselect \\HasChildren) \"/\" Work\r\n* LIST (\\Junk) \"/\" {4}\r\nSpam\r\n"
       "* LIST () \"/\" \"Entw&APw-rfe\"\r\n"},
      {"XLIST", "IMAP4rev1 XLIST", "XLIST \"\" \"*\"",
       "* XLIST (\\HasNoChildren \\Inbox) \"/\" Posteingang\r\n* XLIST (\\Sent) \"/\" \"Sent Items\"\r\n"
       "* XLIST (\\Noselect) \"/\" Work\r\n* XLIST (\\Spam) \"/\" Spam\r\n* XLIST () \"/\" \"Entw&APw-rfe\"\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Conversation script(kGreeting, {Login(c.capabilities), {"A002 " + c.command, c.answer + "A002 OK\r\n"},
                                  Logout(3)});
    ImapSession session(On(script));
    ASSERT_EQ(session.Open(), 1);
    std::vector<ImapFolder> folders;
    ASSERT_EQ(session.ListFolders(folders), 1);
    ASSERT_EQ(folders.size(), 5u);
    EXPECT_TRUE(folders[0].IsInbox());
    EXPECT_EQ(folders[0].name, "INBOX");
    EXPECT_EQ(folders[0].specialUse, "");
    EXPECT_EQ(folders[0].delimiter, '/');
    EXPECT_EQ(folders[1].name, "Sent Items");
    EXPECT_EQ(folders[1].specialUse, "\\Sent");
    EXPECT_TRUE(folders[2].noSelect);
    EXPECT_EQ(folders[3].name, "Spam");
    EXPECT_EQ(folders[3].specialUse, "\\Junk");
    // `name` keeps the server's spelling, modified UTF-7, in which "&APw-" is a single letter;
    // shownName is the same name in UTF-8, where that letter is the two bytes c3 bc.
    EXPECT_EQ(folders[4].name, "Entw&APw-rfe");
    EXPECT_EQ(folders[4].shownName, "Entw\xc3\xbcrfe");
    session.Close();
    EXPECT_EQ(script.Sent(), script.Expected());
  }
}

TEST_F(ImapSessionTest, FolderCommandsQuoteTheirNames) {
  Conversation script(kGreeting, {Login(), {"A002 CREATE \"Work/New One\"", "A002 OK\r\n"},
                                {"A003 RENAME \"Work/New One\" Work/Old", "A003 OK\r\n"},
                                {"A004 DELETE Work/Old", "A004 NO [INUSE] Mailbox in use\r\n"},
                                {"A005 UID STORE 3:5 -FLAGS.SILENT (\\Seen \\Flagged)", "A005 OK\r\n"}, Logout(6)});
  ImapSession session(On(script));
  ASSERT_EQ(session.Open(), 1);
  EXPECT_EQ(session.CreateFolder("Work/New One"), 1);
  EXPECT_EQ(session.RenameFolder("Work/New One", "Work/Old"), 1);
  EXPECT_EQ(session.DeleteFolder("Work/Old"), -1);
  // The UIDs are sorted and joined to "3:5"; false takes the flags away, hence "-FLAGS".
  EXPECT_EQ(session.StoreFlags({5, 3, 4}, kImapSeen | kImapFlagged, false), 1);
  // An empty list succeeds without a command: LOGOUT is A006, right after the STORE of A005.
  EXPECT_EQ(session.StoreFlags({}, kImapSeen, true), 1);  // nothing to send
  session.Close();
  EXPECT_EQ(script.Sent(), script.Expected());
  EXPECT_TRUE(AlertSays("refused DELETE Work/Old"));
}

TEST_F(ImapSessionTest, ManyScatteredUidsGoInSeveralCommands) {
  std::vector<uint32_t> uids;
  // Counts down from an even number, so uid reaches 0 and the loop ends; from an odd one the
  // unsigned value would pass 0 and wrap around. This gives 2500 UIDs, from 5000 to 2.
  for (uint32_t uid = 2500 * 2; uid > 0; uid -= 2) uids.push_back(uid);  // every other one, backwards
  auto set = [](uint32_t from, uint32_t to) {
    std::string text;
    for (uint32_t uid = from; uid <= to; uid += 2) text += (text.empty() ? "" : ",") + std::to_string(uid);
    return text;
  };
  // No two UIDs are neighbours, so no range can shorten the set. They are sorted and sent 1000 to
  // a command: 2 to 2000, 2002 to 4000, and the last 500 from 4002 to 5000.
  Conversation script(kGreeting, {Login(), {"A002 UID STORE " + set(2, 2000) + " +FLAGS.SILENT (\\Seen)", "A002 OK\r\n"},
                                {"A003 UID STORE " + set(2002, 4000) + " +FLAGS.SILENT (\\Seen)", "A003 OK\r\n"},
                                {"A004 UID STORE " + set(4002, 5000) + " +FLAGS.SILENT (\\Seen)", "A004 OK\r\n"},
                                Logout(5)});
  ImapSession session(On(script));
  ASSERT_EQ(session.Open(), 1);
  EXPECT_EQ(session.StoreFlags(uids, kImapSeen, true), 1);
  session.Close();
  EXPECT_EQ(script.Sent(), script.Expected());
}

TEST_F(ImapSessionTest, AServerThatStallsIsGivenUpAtTheTimeLimit) {
  SetSettingNumber(kSettingNetworkTimeout, 1);  // a stalled read gives up after 4 seconds
  // An empty reply adds no step, so the server takes the SELECT and reads on without an answer.
  // The session has to close by itself at the time limit, and sends no LOGOUT then.
  Conversation script(kGreeting, {Login(), {"A002 SELECT INBOX", ""}});
  ImapSession session(On(script));
  ASSERT_EQ(session.Open(), 1);
  ImapSelected selected;
  EXPECT_EQ(session.Select("INBOX", {}, selected), -1);
  ASSERT_EQ(AlertTexts().size(), 1u);
  EXPECT_TRUE(AlertSays("timeout")) << AlertTexts()[0];
  EXPECT_FALSE(session.IsOpen());
  EXPECT_EQ(script.Sent(), script.Expected());
}

TEST_F(ImapSessionTest, IdleBringsNewsAndACommandEndsItFirst) {
  Conversation script(kGreeting, {Login(), {"A002 SELECT INBOX", "* 3 EXISTS\r\nA002 OK\r\n"},
                                {"A003 IDLE", "+ idling\r\n",
                                 [](ImapScript& more) {
                                   // A response may come in pieces: the poll keeps what it read of it.
                                   more.Wait(100)
                                       .SendRaw("* 4 EXISTS\r\n* 1 FETCH (UID 7 FLAGS (\\Seen))\r\n* 2 EXP")
                                       .Wait(50)
                                       .SendRaw("UNGE\r\n");
                                 }},
                                {"DONE", "A003 OK idle done\r\n"},
                                {"A004 NOOP", "A004 OK\r\n"},
                                {"A005 IDLE", "+ idling\r\n"},
                                {"DONE", "A005 OK idle done\r\n"},
                                Logout(6)});
  ImapSession session(On(script));
  ASSERT_TRUE(OpenAndSelect(session));
  ASSERT_EQ(session.StartIdle(), 1);
  EXPECT_TRUE(session.Idling());
  ImapEvents events;
  for (int i = 0; i < 500 && events.expungedSequences.empty(); ++i) {
    ASSERT_EQ(session.PollIdle(), 1);
    // TakeEvents hands over and clears, so what several polls bring has to be gathered: EXISTS is
    // a state and the latest count replaces the former, while flag changes and expunges are added
    // at the end, in order. The loop waits for the expunge, the last of the news, whose line comes
    // in two parts.
    ImapEvents more = session.TakeEvents();
    if (more.existsChanged) {
      events.existsChanged = true;
      events.exists = more.exists;
    }
    events.flagChanges.insert(events.flagChanges.end(), more.flagChanges.begin(), more.flagChanges.end());
    events.expungedSequences.insert(events.expungedSequences.end(), more.expungedSequences.begin(),
                                    more.expungedSequences.end());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(events.existsChanged);
  EXPECT_EQ(events.exists, 4u);
  ASSERT_EQ(events.flagChanges.size(), 1u);
  EXPECT_EQ(events.flagChanges[0].uid, 7u);
  EXPECT_EQ(events.expungedSequences, std::vector<uint32_t>{2});
  // Nothing more comes until DONE: a poll gives nothing, and does not wait for it.
  EXPECT_EQ(session.PollIdle(), 1);
  EXPECT_TRUE(session.TakeEvents().Empty());
  EXPECT_EQ(session.StopIdle(), 1);
  EXPECT_FALSE(session.Idling());
  EXPECT_EQ(session.Noop(), 1);
  ASSERT_EQ(session.StartIdle(), 1);
  EXPECT_EQ(session.Close(), 1);  // DONE, then LOGOUT
  EXPECT_EQ(script.Sent(), script.Expected());
  EXPECT_EQ(AlertTexts(), Lines{});
}

TEST_F(ImapSessionTest, AServerThatClosesAfterTheByeOfLogoutHasSaidGoodbye) {
  // The reply has no tagged OK: the connection closes right after the BYE. As the client itself
  // asked to leave, Close still answers 1 and nothing is told.
  Conversation script(kGreeting, {Login(), {"A002 LOGOUT", "* BYE see you\r\n"}}, true);
  ImapSession session(On(script));
  ASSERT_EQ(session.Open(), 1);
  EXPECT_EQ(session.Close(), 1);
  EXPECT_EQ(script.Sent(), script.Expected());
  EXPECT_EQ(AlertTexts(), Lines{});
}

TEST_F(ImapSessionTest, AServerWithoutIdleIsToldOnce) {
  Conversation script(kGreeting, {Login("IMAP4rev1"), {"A002 SELECT INBOX", "A002 OK\r\n"}, Logout(3)});
  ImapSession session(On(script));
  ASSERT_TRUE(OpenAndSelect(session));
  // Both calls fail, and no IDLE is sent, as Sent() shows; the second adds no alert. The session
  // stays open for other commands.
  EXPECT_EQ(session.StartIdle(), -1);
  EXPECT_EQ(session.StartIdle(), -1);
  EXPECT_FALSE(session.Idling());
  ASSERT_EQ(AlertTexts().size(), 1u);
  EXPECT_TRUE(AlertSays("does not offer IDLE"));
  EXPECT_TRUE(session.IsOpen());
  session.Close();
  EXPECT_EQ(script.Sent(), script.Expected());
}

TEST_F(ImapSessionTest, InTheBackgroundAnEndInIdleIsKeptNotTold) {
  Conversation script(kGreeting,
                      {Login(), {"A002 SELECT INBOX", "A002 OK\r\n"},
                       {"A003 IDLE", "+ idling\r\n",
                        [](ImapScript& more) { more.Wait(100).SendRaw("* BYE server shutting down\r\n"); }}},
                      true);
  ImapSession session(On(script));
  // With this set a failure is kept for LastFailure and neither shown nor sounded; the checks
  // after the poll has failed look at alerts, beeps and the kept text.
  session.SetBackground(true);
  ASSERT_TRUE(OpenAndSelect(session));
  ASSERT_EQ(session.StartIdle(), 1);
  int polled = 1;
  for (int i = 0; i < 500 && polled == 1; ++i) {
    polled = session.PollIdle();
    if (polled == 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(polled, -1);
  EXPECT_TRUE(session.TakeEvents().bye);
  EXPECT_EQ(AlertTexts(), Lines{});
  EXPECT_EQ(ui().beeps, 0);
  EXPECT_NE(session.LastFailure().find("server shutting down"), std::string::npos) << session.LastFailure();
  EXPECT_EQ(session.PollIdle(), -1);
  EXPECT_EQ(session.StartIdle(), -1);
  EXPECT_EQ(AlertTexts(), Lines{});
}

TEST_F(ImapSessionTest, AGreetingThatIsNoImapOneIsTold) {
  struct Case {
    // The first row is an IMAP greeting that turns the client away, and its own text is told. The
    // other two are no greetings: one carries a tag, the other is untagged but neither OK, PREAUTH
    // nor BYE.
    std::string greeting;
    const char* told;
  } cases[] = {
      {"* BYE too many connections\r\n", "too many connections"},
      {"A1 OK hello\r\n", "does not greet as an IMAP server does"},
      {"* CAPABILITY IMAP4rev1\r\n", "does not greet as an IMAP server does"},
  };
  for (const Case& c : cases) {
    ui().alerts.clear();
    Conversation script(c.greeting, {});
    ImapSession session(On(script));
    EXPECT_EQ(session.Open(), -1);
    ASSERT_EQ(AlertTexts().size(), 1u);
    EXPECT_TRUE(AlertSays(c.told)) << AlertTexts()[0];
    EXPECT_EQ(script.Sent(), Lines{});
  }
}

}  // namespace
