/*
 * Tests the parsing of host text, the mapping of system errors to WinSock numbers, and a TCP
 * connection from opening to shared use. Where a peer is needed, a ScriptServer plays the other
 * end with a short script while the test drives the Connection. The server has to exist before the
 * connection is opened, because its port goes into the host text. Alerts and progress texts are
 * collected by the fixture and compared with the expected wording. The last two tests follow the
 * one claimed connection through nested claims and loans.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/log.h"
#include "net/host_text.h"
#include "net/net_errors.h"
#include "net/net_wait.h"
#include "net/tcp_connection.h"
#include "resources/string_ids.h"
#include "tests/net/net_fixture.h"
#include "tests/net/script_server.h"

#include <netdb.h>



namespace {

// A port of -1 means that the text names none. When ok is 0 the other expectations are not looked
// at.
struct HostCase {
  const char* text;
  int ok;
  const char* host;
  bool literal;
  int port;
};

// A colon splits off a port only if a usable number follows: 0, 70000 (beyond 65535) and pop leave
// the text whole as the host. Bare ::1 is kept whole too, as its last colon would otherwise give
// host ":" and port 1.
TEST(HostText, NamesLiteralsAndPorts) {
  const HostCase cases[] = {
      {"mail.example.org", 1, "mail.example.org", false, -1},
      {"mail.example.org:1110", 1, "mail.example.org", false, 1110},
      {"[192.0.2.1]", 1, "192.0.2.1", true, -1},
      {"[192.0.2.1]:2525", 1, "192.0.2.1", true, 2525},
      {"[::1]:995", 1, "::1", true, 995},
      {"::1", 1, "::1", false, -1},            // bare IPv6 keeps its colons
      {"host:0", 1, "host:0", false, -1},      // not a port
      {"host:70000", 1, "host:70000", false, -1},
      {"host:pop", 1, "host:pop", false, -1},
      {"[192.0.2.1", 0, "", false, -1},
  };
  for (const HostCase& c : cases) {
    HostText parsed;
    EXPECT_EQ(ParseHostText(c.text, parsed), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(parsed.host, c.host) << c.text;
    EXPECT_EQ(parsed.literal, c.literal) << c.text;
    EXPECT_EQ(parsed.port, c.port) << c.text;
  }
}

TEST(NetErrors, MapToWinSockNumbers) {
  EXPECT_EQ(WinSockErrorFromErrno(ETIMEDOUT), 10060);
  EXPECT_EQ(WinSockErrorFromErrno(ECONNREFUSED), 10061);
  EXPECT_EQ(WinSockErrorFromErrno(EHOSTUNREACH), 10065);
  EXPECT_EQ(WinSockErrorFromErrno(ENETUNREACH), 10051);
  EXPECT_EQ(WinSockErrorFromErrno(ECONNRESET), 10054);
  EXPECT_EQ(WinSockErrorFromErrno(EPIPE), 10054);
  EXPECT_EQ(WinSockErrorFromAddrInfo(EAI_NONAME, 0), 11001);
  EXPECT_EQ(WinSockErrorFromAddrInfo(EAI_AGAIN, 0), 11002);
  EXPECT_EQ(WinSockErrorFromAddrInfo(EAI_FAIL, 0), 11003);
  // For EAI_SYSTEM the cause lies in errno, so here the second argument decides the result.
  EXPECT_EQ(WinSockErrorFromAddrInfo(EAI_SYSTEM, ECONNREFUSED), 10061);
}

class ConnectionTest : public NetTest {
 protected:
  void TearDown() override {
    connection_.reset();
    NetTest::TearDown();
  }
  // A new connection, kept until the next one or the end of the test.
  Connection* Make() {
    connection_ = MakeTcpConnection();
    return connection_.get();
  }
  // A given host has to carry the port itself, as in "localhost:1110"; the port argument is used
  // only when host is empty. EXPECT is used because ASSERT cannot stand in a function that returns
  // a value.
  Connection* Connect(int port, const std::string& host = "") {
    Connection* c = Make();
    EXPECT_NE(c, nullptr);
    std::string text = host.empty() ? Loopback(port) : host;
    EXPECT_EQ(c->Open(text.c_str(), "pop3", 110, false), 1) << text;
    return c;
  }
  // Paints without text are skipped, so back() is the last text shown even if later paints had
  // none.
  std::vector<std::string> ProgressTexts() {
    std::vector<std::string> texts;
    for (auto& p : ui().progressPaints)
      if (p.hasText) texts.push_back(p.text);
    return texts;
  }
  std::unique_ptr<Connection> connection_;
};

TEST_F(ConnectionTest, ReadLineGivesCrLfWhateverTheServerSent) {
  ScriptServer server([](Peer& peer, int) {
    peer.Send("+OK bare\nsecond\r\nlast without end");
  });
  Connection* c = Connect(server.port());
  char line[64 + 2];
  EXPECT_EQ(c->ReadLine(line, 64), 10);
  EXPECT_STREQ(line, "+OK bare\r\n");
  EXPECT_EQ(c->ReadLine(line, 64), 8);
  EXPECT_STREQ(line, "second\r\n");
  EXPECT_EQ(c->ReadLine(line, 64), -1);  // the stream ended before a line feed
  EXPECT_TRUE(ui().alerts.empty());
}

TEST_F(ConnectionTest, LongLinesComeInPiecesAndASplitCrLfStaysOnePair) {
  std::string longLine(10, 'x');
  ScriptServer server([&](Peer& peer, int) { peer.Send(longLine + "\r\nabcdefghi\r\n"); });
  Connection* c = Connect(server.port());
  char line[16];
  // The limit leaves out the closing NUL: four characters come back and line[4] ends the string,
  // so the array has to be larger than the limit.
  EXPECT_EQ(c->ReadLine(line, 4), 4);
  EXPECT_STREQ(line, "xxxx");
  EXPECT_EQ(c->ReadLine(line, 4), 4);
  // The 12 bytes of the first line come as 4, 4, 3 and 1; the limit of 3 puts the break right
  // between CR and LF.
  EXPECT_EQ(c->ReadLine(line, 3), 3);  // "xx\r": the CR ends this piece
  EXPECT_STREQ(line, "xx\r");
  EXPECT_EQ(c->ReadLine(line, 4), 1);  // its LF alone is not doubled into CR LF
  EXPECT_STREQ(line, "\n");
  EXPECT_EQ(c->ReadLine(line, 13), 11);
  EXPECT_STREQ(line, "abcdefghi\r\n");
}

TEST_F(ConnectionTest, ReadCharTellsNulApart) {
  ScriptServer server([](Peer& peer, int) { peer.Send(std::string("a\0", 2)); });
  Connection* c = Connect(server.port());
  char ch;
  EXPECT_EQ(c->ReadChar(ch), 1);
  EXPECT_EQ(ch, 'a');
  // 0 is a NUL that was received and -1 the end of the stream, so a caller must not take 0 for the
  // end.
  EXPECT_EQ(c->ReadChar(ch), 0);
  EXPECT_EQ(c->ReadChar(ch), -1);
}

TEST_F(ConnectionTest, ReadSomeGivesTheBytesAsSentAndInputWaitingTellsWhenTheyCame) {
  std::atomic<bool> sendNow{false};
  ScriptServer server([&](Peer& peer, int) {
    while (!sendNow) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    peer.Send(std::string("a\nb\0c\r\nd", 8));
    std::string line;
    peer.ReadLine(line);  // then the client says it has read them
    peer.Close();
  });
  Connection* c = Connect(server.port());
  EXPECT_FALSE(c->InputWaiting());  // nothing yet, and no wait for it
  sendNow = true;
  for (int i = 0; i < 500 && !c->InputWaiting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(c->InputWaiting());
  char bytes[16];
  EXPECT_EQ(c->ReadSome(bytes, 3), 3);
  EXPECT_EQ(std::string(bytes, 3), "a\nb");  // a bare LF stays bare
  EXPECT_TRUE(c->InputWaiting());           // the rest is buffered
  EXPECT_EQ(c->ReadSome(bytes, sizeof bytes), 5);
  EXPECT_EQ(std::string(bytes, 5), std::string("\0c\r\nd", 5));
  EXPECT_FALSE(c->InputWaiting());
  // The script closes its end only after it has read this line, so the check just before cannot
  // mistake the close for input.
  c->WriteNow("done\r\n", -1);
  // The server closing is news too: the read that follows tells it.
  for (int i = 0; i < 500 && !c->InputWaiting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(c->InputWaiting());
  EXPECT_EQ(c->ReadSome(bytes, sizeof bytes), -1);
  EXPECT_EQ(c->Ended(), kNetPeerClosed);
}

TEST_F(ConnectionTest, BufferedWritesGoOutOnFlushOrWhenFull) {
  std::string received;
  ScriptServer server([&](Peer& peer, int) {
    std::string line;
    while (peer.ReadLine(line)) received += line + "|";
  });
  char small[8];
  connection_ = MakeTcpConnectionOver(small, sizeof small);
  Connection* c = connection_.get();
  ASSERT_EQ(c->Open(Loopback(server.port()).c_str(), "smtp", 25, true), 1);
  // Of these 12 bytes 4 stay behind in the buffer; the next write adds 4 more, and Flush sends on
  // whatever is still held.
  EXPECT_EQ(c->Write("0123456789\r\n"), 1);  // more than the buffer: the first 8 go out
  EXPECT_EQ(c->Write("ab\r\n", -1), 1);
  EXPECT_EQ(c->Flush(), 1);
  EXPECT_EQ(c->WriteNow("now\r\n", -1), 1);
  EXPECT_EQ(c->WriteNow("", 0), 1);
  c->Close();
  // Close ends the script's read loop, and Lines comes before the look at received because the
  // script fills that string on the server's side.
  server.Lines();
  EXPECT_EQ(received, "0123456789|ab|now|");
}

TEST_F(ConnectionTest, BracketedLiteralsSkipTheLookUp) {
  ScriptServer v4([](Peer& peer, int) { peer.Send("hi\r\n"); });
  Connect(v4.port(), "[127.0.0.1]:" + std::to_string(v4.port()));
  // The two blanks are right: the host name between them is empty, as a literal address is not
  // looked up.
  EXPECT_EQ(ProgressTexts().back(), "Contacting  (127.0.0.1)");
  connection_.reset();

  ScriptServer v6([](Peer& peer, int) { peer.Send("hi\r\n"); }, 1, true);
  Connection* c = Connect(v6.port(), "[::1]:" + std::to_string(v6.port()));
  char line[16];
  EXPECT_EQ(c->ReadLine(line, 14), 4);
  EXPECT_EQ(ProgressTexts().back(), "Contacting  (::1)");
}

TEST_F(ConnectionTest, HostNamesAreLookedUpAndNamed) {
  ScriptServer server([](Peer& peer, int) { peer.Send("hi\r\n"); });
  Connect(server.port(), "localhost:" + std::to_string(server.port()));
  auto texts = ProgressTexts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2], "Resolving address for 'localhost:" + std::to_string(server.port()) + "'");
  EXPECT_EQ(texts.back().rfind("Contacting localhost (", 0), 0u) << texts.back();
}

TEST_F(ConnectionTest, MissingBracketIsReported) {
  Connection* c = Make();
  EXPECT_EQ(c->Open("[192.0.2.1", "pop3", 110, false), -1);
  EXPECT_EQ(AlertTexts(), std::vector<std::string>{"Error in host name.  Missing ']'."});
}

TEST_F(ConnectionTest, RefusedConnectionNamesTheCause) {
  int port = FreeLoopbackPort();
  Connection* c = Make();
  std::string host = Loopback(port);
  EXPECT_EQ(c->Open(host.c_str(), "pop3", 110, false), -1);
  EXPECT_EQ(AlertTexts(), std::vector<std::string>{"Could not connect to '" + host +
                                                   "'\r\n\r\nCause: connection refused (10061)"});
}

TEST_F(ConnectionTest, ConnectTimesOutAfterNetworkTimeout) {
  // A listener with a full backlog drops further SYNs, so connect waits.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free one, and getsockname reads it back for the host text.
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  listen(fd, 0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, because a blocking connect would itself hang once the queue is full.
    int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(f, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(f);
  }
  SetSettingNumber(kSettingNetworkTimeout, 1);
  std::string host = Loopback(ntohs(address.sin_port));
  Connection* c = Make();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(c->Open(host.c_str(), "pop3", 110, false), -1);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The timeout is set to one second; the lower bound leaves some slack for the timer, the upper
  // one for a busy machine.
  EXPECT_GE(seconds, 0.9);
  EXPECT_LT(seconds, 5);
  // Running out of time while connecting is reported as 10004, unlike a stalled read, which gives
  // 10060.
  EXPECT_EQ(AlertTexts(), std::vector<std::string>{"Could not connect to '" + host +
                                                   "'\r\n\r\nCause: connection cancelled (10004)"});
  for (int f : fillers) close(f);
  close(fd);
}

TEST_F(ConnectionTest, EscapeDuringAReadCancelsQuietly) {
  ScriptServer server([](Peer& peer, int) {
    std::string line;
    peer.ReadLine(line);  // waits until the client goes away
  });
  Connection* c = Connect(server.port());
  EscapeAfter(100);
  char line[16];
  EXPECT_EQ(c->ReadLine(line, 14), kNetCancelled);
  EXPECT_TRUE(ui().alerts.empty());
  EXPECT_FALSE(NetworkWaitActive());
  // The fixture keeps the connection until TearDown, after the local server is destroyed; closing
  // here ends the script's ReadLine before that.
  c->Close();
}

TEST_F(ConnectionTest, AStalledReadRunsOutAndALaterEscapeStaysQuiet) {
  SetSettingNumber(kSettingNetworkTimeout, 1);  // a stalled transfer is given up after 4 s
  ScriptServer server([](Peer& peer, int) {
    std::string line;
    peer.ReadLine(line);
  });
  Connection* c = Connect(server.port());
  char line[16];
  EXPECT_EQ(c->ReadLine(line, 14), -1);
  EXPECT_EQ(AlertTexts(), std::vector<std::string>{"Error reading from network\r\n\r\nCause: timeout (10060)"});
  EscapeAfter(100);
  // The timeout did not end the connection for good: a further read waits again, and Escape ends
  // it with its own result and no second alert.
  EXPECT_EQ(c->ReadLine(line, 14), kNetCancelled);
  EXPECT_EQ(ui().alerts.size(), 1u);
  c->Close();
}

TEST_F(ConnectionTest, EscapeOutsideAWaitIsIgnored) {
  // With no wait in progress the cancel must leave nothing behind, or the Open or the read below
  // would end as cancelled.
  CancelNetworkWait();
  ScriptServer server([](Peer& peer, int) { peer.Send("hi\r\n"); });
  Connection* c = Connect(server.port());
  char line[16];
  EXPECT_EQ(c->ReadLine(line, 14), 4);
}

TEST_F(ConnectionTest, PeerResetIsReported) {
  ScriptServer server([](Peer& peer, int) {
    // Lingering switched on with a time of 0 makes the close send a reset instead of an orderly
    // end. The script first waits for a line, so the reset cannot come before the client has
    // connected.
    linger hard{1, 0};
    setsockopt(peer.fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    std::string line;
    peer.ReadLine(line);
  });
  Connection* c = Connect(server.port());
  c->WriteNow("x\r\n", -1);
  server.Lines();  // the server has reset the connection
  char line[16];
  EXPECT_EQ(c->ReadLine(line, 14), -1);
  EXPECT_EQ(AlertTexts(), std::vector<std::string>{
                              "Error reading from network\r\n\r\nCause: connection was reset by remote side (10054)"});
}

TEST_F(ConnectionTest, PasswordLinesAreLoggedAsThePlaceholder) {
  SetSettingNumber(kSettingLogLevel, 32 | 64);
  LogOpen();
  ScriptServer server([](Peer& peer, int) {
    std::string line;
    peer.ReadLine(line);
    peer.Send("+OK\r\n");
  });
  Connection* c = Connect(server.port());
  // The third argument goes to the log in place of the line that is sent.
  c->WriteNow("PASS hunter2\r\n", -1, "PASS <shhhh!  Don't tell anyone.>");
  char line[16];
  c->ReadLine(line, 14);
  // Closed before the file is read, so that no log text is still held back.
  LogClose();
  std::string log = ReadFile("vantor.log");
  EXPECT_EQ(log.find("hunter2"), std::string::npos);
  EXPECT_NE(log.find("Sent: \"PASS <shhhh!  Don't tell anyone.>\""), std::string::npos) << log;
  EXPECT_NE(log.find("Rcvd: \"+OK\\r\\n\""), std::string::npos) << log;
}

TEST_F(ConnectionTest, OneConnectionAtATimeBorrowedByALaterClaim) {
  EXPECT_EQ(ClaimedConnection(), nullptr);
  {
    ConnectionClaim first;
    EXPECT_FALSE(first);
    Connection* made = first.Acquire();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(first.Acquire(), made);  // a second Acquire keeps it
    EXPECT_EQ(ClaimedConnection(), made);
    {
      ConnectionClaim later;
      EXPECT_EQ(later.Acquire(), made);
      // This claim only borrowed the connection, so its Release empties the claim itself and does
      // not destroy what first made.
      later.Release();
      EXPECT_EQ(later.get(), nullptr);
      EXPECT_EQ(ClaimedConnection(), made);  // the borrower leaves it to its maker
    }
    first.Release();
    EXPECT_EQ(ClaimedConnection(), nullptr);
    ConnectionClaim next;
    EXPECT_NE(next.Acquire(), nullptr);
  }
  EXPECT_EQ(ClaimedConnection(), nullptr);  // destroyed with the claim that made it
}

TEST_F(ConnectionTest, ALentConnectionIsBorrowedAndOutlivesItsClaims) {
  std::unique_ptr<Connection> kept = MakeTcpConnection();
  ASSERT_NE(kept, nullptr);
  {
    ConnectionLoan loan(*kept);
    EXPECT_EQ(ClaimedConnection(), kept.get());
    {
      ConnectionClaim claim;
      EXPECT_EQ(claim.Acquire(), kept.get());
    }
    EXPECT_EQ(ClaimedConnection(), kept.get());  // the claim left it to its lender
    std::unique_ptr<Connection> other = MakeTcpConnection();
    {
      // Loans nest: the inner one hides the outer until the block ends, and then kept is the
      // claimed connection again.
      ConnectionLoan inner(*other);
      ConnectionClaim claim;
      EXPECT_EQ(claim.Acquire(), other.get());
    }
    EXPECT_EQ(ClaimedConnection(), kept.get());
  }
  EXPECT_EQ(ClaimedConnection(), nullptr);
  ConnectionClaim claim;
  Connection* made = claim.Acquire();
  EXPECT_NE(made, nullptr);
  // The kept connection is still alive here, so a different address proves that the claim made a
  // new one.
  EXPECT_NE(made, kept.get());
}

}  // namespace
