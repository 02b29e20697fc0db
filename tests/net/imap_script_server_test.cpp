// The scripted IMAP server the protocol tests stand on: it must hold the
// client to its script, read literals as IMAP sends them and say what went
// otherwise.
#include "tests/net/imap_script_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "net/imap_response.h"

namespace {

using Lines = std::vector<std::string>;

// A bare client on the test's thread: sends bytes, reads whole responses.
class Client : public ImapResponseHandler {
 public:
  // The parser is given this object as its handler while it is still being built: parser_ is
  // declared before responses_, so no response may be delivered before the constructor's body
  // runs.
  explicit Client(int port) : parser_(*this) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A gtest ASSERT returns from its function and cannot stand in a constructor, so the outcome
    // is kept for the test to assert through connected().
    connected_ = connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  }
  ~Client() override { Close(); }
  void Close() {
    // The descriptor is set to -1 so that a Close by the test and the one in the destructor close
    // it once; a second close could hit a number that a server thread of this process has been
    // given since.
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool connected() const { return connected_; }
  void Send(const std::string &bytes) {
    // MSG_NOSIGNAL turns a write to a connection the server has hung up into a failed assertion;
    // without it SIGPIPE would end the test program.
    ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }
  // The next response as the parser shows it ("" when none comes within
  // `milliseconds`, "closed" when the server hung up).
  std::string Next(int milliseconds = 5000) {
    // One recv can complete several responses, which wait in responses_; the socket is read when
    // none is left. So what came before a hang-up is handed out before "closed". The time limit
    // starts anew at each poll and bounds one silence, not the whole wait for a large response.
    while (responses_.empty()) {
      pollfd entry{fd_, POLLIN, 0};
      if (poll(&entry, 1, milliseconds) <= 0) return "";
      char chunk[65536];
      ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return "closed";
      if (parser_.Feed(chunk, static_cast<size_t>(n)) < 0) return "error: " + parser_.Error();
    }
    std::string next = responses_.front();
    responses_.erase(responses_.begin());
    return next;
  }
  std::string body;

 private:
  void Response(ImapResponse &&response) override {
    // The short form the tests compare with: a mark, then status, name and text as far as they are
    // there, then the number. "* 2 EXISTS" shows as "* EXISTS #2"; "a2 OK [APPENDUID 1 7]
    // appended" shows as "a2 OK appended", without the bracketed code.
    std::string shown = response.kind == ImapResponse::Kind::Continuation ? "+"
                        : response.kind == ImapResponse::Kind::Tagged     ? response.tag
                                                                          : "*";
    for (const std::string *part : {&response.status, &response.name, &response.text})
      if (!part->empty()) shown += " " + *part;
    if (response.numbered) shown += " #" + std::to_string(response.number);
    responses_.push_back(shown);
  }
  bool BodyBegin(uint32_t, std::string_view, uint64_t, const std::vector<ImapValue> &) override { return true; }
  bool BodyData(const char *bytes, size_t size) override {
    body.append(bytes, size);
    return true;
  }
  void BodyEnd() override {}

  int fd_ = -1;
  bool connected_ = false;
  ImapResponseParser parser_;
  Lines responses_;
};

TEST(ImapScriptServer, FollowsItsScriptWithLiteralsBothWays) {
  // 3 << 20 is 3145728 bytes, 48 times the 65536 that Next reads at once, so this body has to be
  // put together from many reads.
  std::string big(3 << 20, 'm');
  ImapScriptServer server(
      ImapScript()
          .Send({"* OK [CAPABILITY IMAP4rev1 LITERAL+ IDLE] ready"})
          .Expect("a1 LOGIN jo secret", {"a1 OK signed in"})
          .Expect("a2 APPEND Sent {5}\r\nhello", {"a2 OK [APPENDUID 1 7] appended"})
          .Expect("a3 APPEND Sent (\\Seen) {3+}\r\nabc {2+}\r\nde", {"a3 OK appended"})
          .Expect("a4 UID FETCH 7 BODY.PEEK[]",
                  {"* 1 FETCH (UID 7 BODY[] {" + std::to_string(big.size()) + "}\r\n" + big + ")", "a4 OK fetched"})
          .Expect("a5 IDLE", {"+ idling"})
          .Wait(50)
          .Send({"* 2 EXISTS"})
          .Expect("DONE", {"a5 OK idle done"})
          .ExpectStart("a6 APPEND INBOX \"", {"a6 OK appended"}));
  Client client(server.port());
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.Next(), "* OK ready");
  client.Send("a1 LOGIN jo secret\r\n");
  EXPECT_EQ(client.Next(), "a1 OK signed in");
  // A synchronizing literal waits for the server's go-ahead.
  client.Send("a2 APPEND Sent {5}\r\n");
  EXPECT_EQ(client.Next(), "+ OK");
  client.Send("hello\r\n");
  EXPECT_EQ(client.Next(), "a2 OK appended");
  // LITERAL+ ones do not.
  client.Send("a3 APPEND Sent (\\Seen) {3+}\r\nabc {2+}\r\nde\r\n");
  EXPECT_EQ(client.Next(), "a3 OK appended");
  client.Send("a4 UID FETCH 7 BODY.PEEK[]\r\n");
  EXPECT_EQ(client.Next(), "* FETCH #1");
  EXPECT_EQ(client.body, big);
  EXPECT_EQ(client.Next(), "a4 OK fetched");
  client.Send("a5 IDLE\r\n");
  EXPECT_EQ(client.Next(), "+ idling");
  EXPECT_EQ(client.Next(), "* EXISTS #2");
  client.Send("DONE\r\n");
  EXPECT_EQ(client.Next(), "a5 OK idle done");
  client.Send("a6 APPEND INBOX \"04-Jan-2027 16:00:00 +0000\" {1+}\r\nx\r\n");
  EXPECT_EQ(client.Next(), "a6 OK appended");
  // The script's end: the server hangs up.
  EXPECT_EQ(client.Next(), "closed");
  EXPECT_EQ(server.Faults(), Lines{});
  EXPECT_EQ(server.Commands(),
            (std::vector<Lines>{{"a1 LOGIN jo secret", "a2 APPEND Sent {5}\r\nhello",
                                 "a3 APPEND Sent (\\Seen) {3+}\r\nabc {2+}\r\nde", "a4 UID FETCH 7 BODY.PEEK[]",
                                 "a5 IDLE", "DONE", "a6 APPEND INBOX \"04-Jan-2027 16:00:00 +0000\" {1+}\r\nx"}}));
}

TEST(ImapScriptServer, HangsUpAtTheFirstUnscriptedCommandAndSaysWhy) {
  ImapScriptServer server(ImapScript()
                              .Send({"* OK ready"})
                              .Expect("a1 SELECT INBOX", {"a1 OK selected"})
                              .Expect("a2 LOGOUT", {"* BYE", "a2 OK"}));
  Client client(server.port());
  EXPECT_EQ(client.Next(), "* OK ready");
  client.Send("a1 SELECT Inbox\r\n");
  EXPECT_EQ(client.Next(), "closed");
  // Steps are counted from 1 and the greeting's Send is one, so the first Expect is step 2. The
  // commands differ only in the case of INBOX: the comparison is exact.
  EXPECT_EQ(server.Faults(), Lines{"connection 1, step 2: expected \"a1 SELECT "
                                   "INBOX\", got \"a1 SELECT Inbox\""});
}

TEST(ImapScriptServer, SaysWhenTheClientLeavesEarly) {
  ImapScriptServer server(
      std::vector<ImapScript>{ImapScript().Send({"* OK one"}).Expect("a1 NOOP", {"a1 OK"}),
                              ImapScript().Send({"* OK two"}).Expect("b1 NOOP", {"b1 OK"}).Expect("b2 LOGOUT")});
  {
    Client first(server.port());
    EXPECT_EQ(first.Next(), "* OK one");
    first.Send("a1 NOOP\r\n");
    EXPECT_EQ(first.Next(), "a1 OK");
  }
  Client second(server.port());
  EXPECT_EQ(second.Next(), "* OK two");
  second.Send("b1 NOOP\r\n");
  EXPECT_EQ(second.Next(), "b1 OK");
  // Faults waits for both conversations to end, and the client's destructor would run after it, so
  // the connection is closed by hand first. The greeting and "b1 NOOP" are steps 1 and 2, the
  // missing LOGOUT is step 3.
  second.Close();
  EXPECT_EQ(server.Faults(), Lines{"connection 2, step 3: expected \"b2 LOGOUT\", the client "
                                   "closed the connection"});
}

// A stalled server answers nothing, not even a literal's go-ahead, until the
// client gives up; a refused literal gets the scripted answer instead.
TEST(ImapScriptServer, StallsAndRefusesLiteralsWhenScripted) {
  ImapScriptServer server(std::vector<ImapScript>{ImapScript().Send({"* OK ready"}).Expect("a1 SELECT INBOX").Stall(),
                                                  ImapScript()
                                                      .LiteralAnswer("$tag NO [TOOBIG] too big")
                                                      .Send({"* OK ready"})
                                                      .Expect("a1 APPEND INBOX {900000000}")
                                                      .AwaitClose()});
  {
    Client client(server.port());
    EXPECT_EQ(client.Next(), "* OK ready");
    client.Send("a1 SELECT INBOX\r\n");
    EXPECT_EQ(client.Next(300), "");
    client.Send("a2 APPEND INBOX {3}\r\n");
    EXPECT_EQ(client.Next(300), "");
  }
  // The scripts are served one after the other, so the first client had to go out of scope, which
  // ends the stall, before this one is greeted.
  Client client(server.port());
  EXPECT_EQ(client.Next(), "* OK ready");
  client.Send("a1 APPEND INBOX {900000000}\r\n");
  // "$tag" has become a1. None of the 900000000 bytes is sent, and the server reads the next line
  // as a new command.
  EXPECT_EQ(client.Next(), "a1 NO too big");
  client.Send("a2 NOOP\r\n");
  client.Close();
  EXPECT_EQ(server.Faults(), Lines{});
  // A command sent into the stall is not recorded: "a2 APPEND" is missing from the first list,
  // while AwaitClose records "a2 NOOP" in the second.
  EXPECT_EQ(server.Commands(), (std::vector<Lines>{{"a1 SELECT INBOX"}, {"a1 APPEND INBOX {900000000}", "a2 NOOP"}}));
}

}  // namespace
