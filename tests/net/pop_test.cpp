#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "app/files.h"
#include "app/log.h"
#include "net/password.h"
#include "net/pop.h"
#include "resources/string_ids.h"
#include "net/server_security.h"
#include "net/uid_file.h"
#include "app/ini_file.h"
#include "resources/strings.h"
#include "tests/net/fake_mail_drop.h"
#include "tests/net/fake_pop_server.h"
#include "tests/net/net_fixture.h"

namespace {

using Lines = std::vector<std::string>;

class PopTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    setenv("XDG_CONFIG_HOME", (dir_ + "config").c_str(), 1);
    PopPassword().reset();
    asks = 0;
    SetPasswordPrompter([this](const std::string&, const std::string& prompt, const std::string& account,
                               std::string& entered) {
      ++asks;
      lastPrompt = prompt + "|" + account;
      entered = typed;
      return typed.empty() ? 0 : 1;
    });
    MailCheckHooks() = CheckMailHooks{};
    MailCheckHooks().mailDrop = [this] { return std::make_unique<FakeMailDrop>(PathOf("IN.MBX"), record); };
  }
  void TearDown() override {
    SetPasswordPrompter(nullptr);
    MailCheckHooks() = CheckMailHooks{};
    PopPassword().reset();
    unsetenv("XDG_CONFIG_HOME");
    NetTest::TearDown();
  }
  // Runs one check against the fake server; returns the lines it was sent.
  Lines Check(FakePop& pop) {
    ScriptServer server([&](Peer& peer, int) { pop.Serve(peer); });
    SetSettingText(kSettingPopAccount, ("jo@" + Loopback(server.port())).c_str());
    CheckMail();
    return server.Lines();
  }
  static Lines Fetch(int n, bool dele = true) {
    Lines lines{"LIST " + std::to_string(n), "RETR " + std::to_string(n)};
    if (dele) lines.push_back("DELE " + std::to_string(n));
    return lines;
  }
  static Lines Join(std::initializer_list<Lines> parts) {
    Lines all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  }
  // Logging in to a mailbox with messages; UIDL is asked once.
  static Lines Login() { return {"CAPA", "USER jo", "PASS secret", "STAT", "UIDL"}; }

  int CountSeparators() {
    std::string text = ReadFile("IN.MBX");
    int n = 0;
    for (size_t p = 0; (p = text.find("From ???@???", p)) != std::string::npos; ++p) ++n;
    return n;
  }

  DropRecord record;
  std::string typed = "secret";
  int asks = 0;
  std::string lastPrompt;
};

TEST_F(PopTest, FiveMessagesAreListedFetchedAndDeletedInOrderThenQuit) {
  FakePop pop;
  for (int i = 1; i <= 5; ++i) pop.messages.push_back(MakeMessage("Message " + std::to_string(i)));
  Lines lines = Check(pop);
  EXPECT_EQ(lines, Join({Login(), Fetch(1), Fetch(2), Fetch(3), Fetch(4), Fetch(5), {"QUIT"}}));
  EXPECT_EQ(pop.deleted, (std::set<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(CountSeparators(), 5);
  EXPECT_EQ(record.added.size(), 5u);
  EXPECT_EQ(record.syncs, 1);  // before QUIT
  EXPECT_EQ(record.shownNewMail, 1);
  EXPECT_EQ(AlertTexts(), Lines{"You have new mail."});
  // Good news: the information icon, and no warning beep.
  EXPECT_TRUE(ui().alerts.back().information);
  EXPECT_EQ(ui().beeps, 0);
  EXPECT_EQ(asks, 1);
  EXPECT_EQ(lastPrompt, "Please enter the password for|jo@" + Text(kSettingPopAccount).substr(3));
  EXPECT_EQ(ClaimedConnection(), nullptr);
}

TEST_F(PopTest, LastTellsWhereTheUnreadMessagesBegin) {
  SetSettingNumber(kSwitchLeaveMailOnServer, 1);
  SetSettingNumber(kSwitchUsePopLast, 1);
  struct Case {
    int last;
    Lines fetched;
  } cases[] = {
      {3, Join({Fetch(4, false), Fetch(5, false)})},
      {0, Join({Fetch(1, false), Fetch(2, false), Fetch(3, false), Fetch(4, false), Fetch(5, false)})},
  };
  for (const Case& c : cases) {
    FakePop pop;
    for (int i = 1; i <= 5; ++i) pop.messages.push_back(MakeMessage("M" + std::to_string(i)));
    pop.last = c.last;
    EXPECT_EQ(Check(pop), Join({Login(), {"LAST "}, c.fetched, {"QUIT"}})) << c.last;
    EXPECT_TRUE(pop.deleted.empty());
  }
}

TEST_F(PopTest, ReadMessagesAreFoundByBinarySearch) {
  SetSettingNumber(kSwitchLeaveMailOnServer, 1);
  FakePop pop;
  for (int i = 1; i <= 8; ++i) {
    // A header line that the client reads in pieces, one ending just before its CR LF.
    std::string m = MakeMessage("M" + std::to_string(i), 3, i <= 5 ? "RO" : "");
    pop.messages.push_back("X-Long: " + std::string(125 - 8, 'l') + "\r\n" + m);
  }
  Lines lines = Check(pop);
  EXPECT_EQ(lines, Join({Login(), {"TOP 8 1", "TOP 4 1", "TOP 6 1", "TOP 5 1"}, Fetch(6, false), Fetch(7, false),
                         Fetch(8, false), {"QUIT"}}));
}

TEST_F(PopTest, EveryMessageReadMeansNothingToFetch) {
  SetSettingNumber(kSwitchLeaveMailOnServer, 1);
  FakePop pop;
  for (int i = 1; i <= 3; ++i) pop.messages.push_back(MakeMessage("M", 3, "RO"));
  EXPECT_EQ(Check(pop), Join({Login(), {"TOP 3 1", "QUIT"}}));
  EXPECT_TRUE(ui().alerts.empty());
}

TEST_F(PopTest, BigMessagesAreFetchedInPartAndLaterSkipped) {
  SetSettingNumber(kSwitchSkipBigMessages, 1);
  FakePop pop;
  pop.messages.push_back(MakeMessage("Big", 50000 / 14));
  ASSERT_GT(pop.messages[0].size(), 40960u);
  Lines lines = Check(pop);
  EXPECT_EQ(lines, Join({Login(), {"LIST 1", "TOP 1 1", "TOP 1 20", "QUIT"}}));
  EXPECT_TRUE(pop.deleted.empty());
  std::string stored = ReadFile("IN.MBX");
  EXPECT_NE(stored.find("Body line 20\r\n"), std::string::npos);
  EXPECT_EQ(stored.find("Body line 21\r\n"), std::string::npos);
  std::string warning = Text(kTextNotTransferred) + "\r\n";
  ASSERT_GE(stored.size(), warning.size());
  EXPECT_EQ(stored.substr(stored.size() - warning.size()), warning);
  EXPECT_EQ(record.noDecodeFlags, std::vector<bool>{true});

  // Once the server marks it with a Status line, it is skipped.
  FakePop seen;
  seen.messages.push_back(MakeMessage("Big", 50000 / 14, "O"));
  record = DropRecord{};
  ui().alerts.clear();
  EXPECT_EQ(Check(seen), Join({Login(), {"LIST 1", "TOP 1 1", "QUIT"}}));
  EXPECT_TRUE(record.added.empty());
  EXPECT_TRUE(ui().alerts.empty());
}

TEST_F(PopTest, ARefusedPasswordIsNeverShownAndIsForgotten) {
  FakePop pop;
  pop.password = "other";
  pop.messages.push_back(MakeMessage("x"));
  SetSettingNumber(kSettingLogLevel, 32 | 64);
  LogOpen();
  Lines lines = Check(pop);
  LogClose();
  EXPECT_EQ(lines, (Lines{"CAPA", "USER jo", "PASS secret", "QUIT"}));
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text,
            "There has been an error transferring your mail.  I said:\r\n    PASS <shhhh!  Don't tell anyone.>\r\n\r\n"
            "and then the POP server said:\r\n    ERR [AUTH] Authentication failed.");
  EXPECT_FALSE(PopPassword().has_value());
  EXPECT_EQ(ReadFile("vantor.log").find("secret"), std::string::npos);
}

TEST_F(PopTest, BannerLinesBeforeTheGreetingAreSkipped) {
  FakePop pop;
  pop.greeting = "Welcome to the mail host\r\n* banner\r\n+OK POP3 ready\r\n";
  pop.messages.push_back(MakeMessage("x"));
  EXPECT_EQ(Check(pop), Join({Login(), Fetch(1), {"QUIT"}}));
}

TEST_F(PopTest, LongStatusLinesAreReadWhole) {
  FakePop pop;
  // Longer than the 128 bytes of a reply; the rest would look like a reply.
  pop.greeting = "+OK " + std::string(122, 'x') + "-ERR trap\r\n";
  pop.messages.push_back(MakeMessage("x"));
  EXPECT_EQ(Check(pop), Join({Login(), Fetch(1), {"QUIT"}}));
  EXPECT_EQ(AlertTexts(), Lines{"You have new mail."});
}

TEST_F(PopTest, ANegativeGreetingIsShown) {
  FakePop pop;
  pop.greeting = "-ERR too busy\r\n";
  EXPECT_EQ(Check(pop), Lines{"QUIT"});
  EXPECT_EQ(AlertTexts(), Lines{"POP command error:\r\n\r\n    ERR too busy"});
}

TEST_F(PopTest, AccountsWithoutAHostAreRefusedBeforeConnecting) {
  SetSettingText(kSettingPopAccount, "jo");
  CheckMail();
  SetSettingText(kSettingPopAccount, "");
  CheckMail();
  EXPECT_EQ(AlertTexts(),
            (Lines{"I can't tell where the machine name is in this POP Account\r\n\r\n    jo",
                   "No POP Account entered.  Please choose the Configuration... item from the Special Menu, and set the POP Account."}));
  EXPECT_EQ(asks, 0);
}

TEST_F(PopTest, CancellingThePasswordDialogEndsQuietly) {
  typed = "";
  SetSettingText(kSettingPopAccount, "jo@127.0.0.1:1");
  CheckMail();
  EXPECT_TRUE(ui().alerts.empty());
  EXPECT_EQ(ClaimedConnection(), nullptr);
}

TEST_F(PopTest, DotsAndSeparatorLikeLinesAreStoredSafely) {
  FakePop pop;
  pop.messages.push_back("Subject: dots\r\n\r\n.\r\n..\r\n.leading\r\nFrom someone Tue Dec 15 01:38:34 1992\r\nend\r\n");
  Check(pop);
  std::string stored = ReadFile("IN.MBX");
  EXPECT_NE(stored.find("\r\n\r\n.\r\n..\r\n.leading\r\n>From someone Tue Dec 15 01:38:34 1992\r\nend\r\n"),
            std::string::npos)
      << stored;
}

TEST_F(PopTest, ThePiecesOfALongLineAreNeverTakenForLines) {
  // The client reads 2045 bytes at a time: what follows a piece is no new line.
  std::string piece(2045, 'x');
  std::string body = piece + ".\r\n" + piece + "From someone Tue Dec 15 01:38:34 1992\r\n" + piece + "..\r\nend\r\n";
  FakePop pop;
  pop.messages = {"Subject: pieces\r\n\r\n" + body, MakeMessage("next")};
  EXPECT_EQ(Check(pop), Join({Login(), Fetch(1), Fetch(2), {"QUIT"}}));
  std::string stored = ReadFile("IN.MBX");
  EXPECT_NE(stored.find("\r\n\r\n" + body), std::string::npos);
  EXPECT_EQ(record.added.size(), 2u);
}

TEST_F(PopTest, RepliesWithoutCarriageReturnsWork) {
  FakePop pop;
  pop.greeting = "+OK bare\n";
  pop.messages.push_back("Subject: lf\r\n\r\nbody\r\n");
  pop.intercept = [&](Peer& peer, const std::string& line) {
    if (line == "RETR 1") return peer.Send("+OK\nSubject: lf\n\nbody\n.\n");
    return false;
  };
  Check(pop);
  EXPECT_EQ(ReadFile("IN.MBX"), "From ???@??? Mon Jan 01 00:00:00 2024\r\nSubject: lf\r\n\r\nbody\r\n");
  EXPECT_EQ(pop.deleted, std::set<int>{1});
}

TEST_F(PopTest, ConversionErrorsFetchTheMessageAgainUndecoded) {
  record.conversionErrors = {2};
  FakePop pop;
  pop.messages.push_back(MakeMessage("bad attachment"));
  EXPECT_EQ(Check(pop), Join({Login(), {"LIST 1", "RETR 1"}, Fetch(1), {"QUIT"}}));
  EXPECT_EQ(record.noDecodeFlags, (std::vector<bool>{false, true}));
  EXPECT_EQ(CountSeparators(), 1);
  EXPECT_EQ(record.added.size(), 1u);
}

// A message arrives whole unless the user set a limit: a 345 KB message is
// one message by default, and a set limit still splits it into parts that
// each repeat the header and together hold the body in order.
TEST_F(PopTest, LongMessagesAreSplitOnlyAboveASetLimit) {
  std::string header = "From: a@b\r\nSubject: Lunch\r\nX-Filler: " + std::string(930, 'h') + "\r\n\r\n";
  std::string body;
  while (body.size() < 345000) body += std::string(70, 'b') + "\r\n";
  struct Case {
    const char* name;
    const char* limit;  // the SplitLimit text; null: not set
    int parts;
  } const cases[] = {
      {"default", nullptr, 1},
      {"zero", "0", 1},
      {"24576", "24576", 15},
      {"100000", "100000", 4},
      // Below the smallest limit a part may have: that smallest limit.
      {"too small", "100", 49},
  };
  const std::string head = "From ???@??? Mon Jan 01 00:00:00 2024\r\n" + header;
  for (const Case& c : cases) {
    std::remove(PathOf("IN.MBX").c_str());
    record = DropRecord{};
    SetSettingText(kSettingSplitLimit, c.limit);
    FakePop pop;
    pop.messages.push_back(header + body);
    Check(pop);
    ASSERT_EQ(record.added.size(), 1u) << c.name;
    EXPECT_EQ(record.added[0].parts, c.parts) << c.name;
    std::string stored = ReadFile("IN.MBX");
    std::vector<size_t> starts;
    for (size_t p = stored.find(head); p != std::string::npos; p = stored.find(head, p + 1)) starts.push_back(p);
    ASSERT_EQ(starts.size(), static_cast<size_t>(c.parts)) << c.name;
    EXPECT_EQ(starts[0], 0u) << c.name;
    starts.push_back(stored.size());
    std::string joined;
    const size_t limit = c.limit ? std::max<size_t>(std::stoul(c.limit), 8192) : 0;
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
      if (c.parts > 1) EXPECT_LE(starts[i + 1] - starts[i], limit) << c.name << " " << i;
      joined += stored.substr(starts[i] + head.size(), starts[i + 1] - starts[i] - head.size());
    }
    EXPECT_EQ(joined, body) << c.name;
  }
}

TEST(NumberedSubject, PadsAndKeepsWithinTheField) {
  EXPECT_EQ(NumberedSubject("Lunch", 3, 12, 64), "Lunch 03/12");
  EXPECT_EQ(NumberedSubject("Lunch", 1, 3, 64), "Lunch 1/3");
  std::string longSubject(63, 's');
  EXPECT_EQ(NumberedSubject(longSubject, 2, 3, 64), std::string(59, 's') + " 2/3");
}

TEST_F(PopTest, AServerThatTalksEndlessNonsenseIsLeft) {
  ScriptServer server([](Peer& peer, int) {
    std::string noise;
    for (int i = 0; i < 2000; ++i) noise += "* chatter " + std::to_string(i) + "\r\n";
    peer.Send(noise);
    std::string line;
    while (peer.ReadLine(line)) {
    }
  });
  SetSettingText(kSettingPopAccount, ("jo@" + Loopback(server.port())).c_str());
  CheckMail();
  EXPECT_EQ(AlertTexts(), Lines{"POP command error:\r\n\r\n    * chatter 1000"});
  EXPECT_EQ(ClaimedConnection(), nullptr);
  EXPECT_TRUE(server.Lines().empty());  // no QUIT to a server that never greeted
}

TEST_F(PopTest, AConnectionDroppedMidMessageKeepsEverythingConsistent) {
  FakePop pop;
  pop.messages = {MakeMessage("one"), MakeMessage("two", 200)};
  pop.intercept = [&](Peer& peer, const std::string& line) {
    if (line != "RETR 2") return false;
    peer.Send("+OK\r\n" + pop.messages[1].substr(0, 500));
    peer.Close();
    return true;
  };
  Lines lines = Check(pop);
  EXPECT_EQ(lines, Join({Login(), Fetch(1), {"LIST 2", "RETR 2"}}));
  // Told once, in plain words, and no new-mail alert after it.
  EXPECT_EQ(AlertTexts(), Lines{"Error reading from network\r\n\r\nCause: the server closed the connection."});
  // The first message is stored and indexed; nothing of the second remains.
  EXPECT_EQ(record.added.size(), 1u);
  EXPECT_EQ(CountSeparators(), 1);
  EXPECT_EQ(ReadFile("IN.MBX").find("two"), std::string::npos);
  EXPECT_TRUE(pop.deleted.empty());  // no QUIT reached the server
}

TEST_F(PopTest, ALyingListSizeDoesNotCutTheMessage) {
  SetSettingNumber(kSwitchSkipBigMessages, 1);
  FakePop pop;
  pop.messages.push_back(MakeMessage("liar", 5000));
  pop.listedSizes = {100};
  Check(pop);
  EXPECT_NE(ReadFile("IN.MBX").find("Body line 5000\r\n"), std::string::npos);
  EXPECT_EQ(pop.deleted, std::set<int>{1});
}

TEST_F(PopTest, AnEndlessLineIsStoredWhole) {
  SetSettingLong(kSettingSplitLimit, 24576);
  FakePop pop;
  std::string line(300000, 'x');
  pop.messages.push_back("Subject: long\r\n\r\n" + line + "\r\nend\r\n");
  Check(pop);
  // The line arrives in pieces and comes out whole; a split the user asked
  // for cuts only at line ends.
  std::string stored = ReadFile("IN.MBX");
  EXPECT_NE(stored.find("\r\n\r\n" + line + "\r\nFrom ???@???"), std::string::npos);
  EXPECT_EQ(record.added.size(), 1u);
  EXPECT_EQ(record.added[0].parts, 2);
}

TEST_F(PopTest, GarbageInsteadOfAGreetingIsToldOnceWhenTheServerLeaves) {
  FakePop pop;
  pop.greeting = "HTTP/1.0 400 Bad Request\r\n\r\n<html>nonsense</html>\r\n";
  pop.intercept = [](Peer& peer, const std::string&) {
    peer.Close();
    return true;
  };
  ScriptServer server([&](Peer& peer, int) {
    peer.Send(pop.greeting);
    peer.Close();
  });
  SetSettingText(kSettingPopAccount, ("jo@" + Loopback(server.port())).c_str());
  CheckMail();
  EXPECT_TRUE(server.Lines().empty());
  EXPECT_TRUE(record.added.empty());
  EXPECT_EQ(ClaimedConnection(), nullptr);
  EXPECT_EQ(AlertTexts(), Lines{"Error reading from network\r\n\r\nCause: the server closed the connection."});
}

TEST_F(PopTest, EscapeDuringAFetchEndsTheCheckQuietly) {
  FakePop pop;
  pop.messages = {MakeMessage("one"), MakeMessage("two")};
  std::atomic<bool> stalled{false};
  pop.intercept = [&](Peer& peer, const std::string& line) {
    if (line != "RETR 2") return false;
    peer.Send("+OK\r\nSubject: two\r\n");
    stalled = true;
    std::string rest;
    peer.ReadLine(rest);  // stalls until the client gives up and says QUIT
    peer.Send("+OK bye\r\n");
    return true;
  };
  ScriptServer server([&](Peer& peer, int) { pop.Serve(peer); });
  SetSettingText(kSettingPopAccount, ("jo@" + Loopback(server.port())).c_str());
  // The user presses Escape once the server has stalled in the middle of message 2.
  QTimer escape;
  QObject::connect(&escape, &QTimer::timeout, [&] {
    if (stalled.exchange(false)) CancelNetworkWaitForTest();  // one key press
  });
  escape.start(20);
  CheckMail();
  escape.stop();
  Lines lines = server.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "DELE 2"), 0);
  // After a cancel nobody waits for an answer to QUIT; message 1, stored,
  // stays on the server (its id, when the server has ids, keeps it from
  // being stored twice).
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "QUIT"), 0);
  EXPECT_EQ(record.added.size(), 1u);
  EXPECT_EQ(AlertTexts(), Lines{"You have new mail."});
}

TEST_F(PopTest, NoQuitWhenTheMailboxCannotBeForcedToDisk) {
  record.failSync = true;
  FakePop pop;
  pop.messages = {MakeMessage("one")};
  Lines lines = Check(pop);
  EXPECT_EQ(lines, Join({Login(), Fetch(1)}));
  EXPECT_TRUE(pop.deleted.empty());
  // The failure was told (by the real mailbox): closing tells nothing more.
  EXPECT_EQ(record.closesAfterToldFailure, 1);
}

TEST_F(PopTest, TheSavedPasswordIsSealedAndUsedNextTime) {
  SetSettingNumber(kSwitchSavePassword, 1);
  FakePop pop;
  Check(pop);
  std::string saved = Text(kSettingSavePasswordText);
  EXPECT_EQ(saved.rfind("$1$", 0), 0u) << saved;
  EXPECT_EQ(saved.find("secret"), std::string::npos);
  EXPECT_EQ(UnscramblePassword(saved), "secret");
  struct stat info {};
  ASSERT_EQ(stat(PasswordKeyPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(PasswordKeyPath(), dir_ + "config/vantor/key");

  PopPassword().reset();
  FakePop again;
  Check(again);
  EXPECT_EQ(asks, 1);  // the saved form served the second check

  // Switched off, the saved form goes.
  SetSettingNumber(kSwitchSavePassword, 0);
  FakePop third;
  Check(third);
  EXPECT_EQ(Text(kSettingSavePasswordText), "");
}

TEST_F(PopTest, ASavedPasswordInTheOlderFormIsUsedAndSealed) {
  SetSettingNumber(kSwitchSavePassword, 1);
  SetSettingText(kSettingSavePasswordText, "c2VjcmV0");
  FakePop pop;
  EXPECT_EQ(Check(pop), (Lines{"CAPA", "USER jo", "PASS secret", "STAT", "QUIT"}));
  EXPECT_EQ(asks, 0);
  EXPECT_TRUE(IsSealedPasswordText(Text(kSettingSavePasswordText)));
  EXPECT_EQ(UnscramblePassword(Text(kSettingSavePasswordText)), "secret");
}

TEST_F(PopTest, TheOlderBase64FormIsStillRead) {
  EXPECT_EQ(UnscramblePassword("c2VjcmV0"), "secret");
  EXPECT_EQ(UnscramblePassword("$1$AAAA"), "");
  EXPECT_EQ(UnscramblePassword("$1$" + std::string(80, 'A')), "");  // sealed with another key
  // Each sealing is different (a fresh nonce), and both open.
  std::string a = ScramblePassword("pw"), b = ScramblePassword("pw");
  EXPECT_NE(a, b);
  EXPECT_EQ(UnscramblePassword(a), "pw");
  EXPECT_EQ(UnscramblePassword(b), "pw");
}

TEST_F(PopTest, ForgetPasswordClearsMemoryAndTheSavedForm) {
  std::vector<bool> told;
  SetPasswordKnownListener([&](bool known) { told.push_back(known); });
  ASSERT_EQ(AskPassword(nullptr, nullptr, nullptr), 1);
  SetSettingText(kSettingSavePasswordText, ScramblePassword("secret").c_str());
  ForgetPassword();
  EXPECT_FALSE(PopPassword().has_value());
  EXPECT_EQ(Text(kSettingSavePasswordText), "");
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
  SetPasswordKnownListener(nullptr);
}

TEST_F(PopTest, QueuedMailWaitsForThePasswordAndGoesAfterTheCheck) {
  SetSettingNumber(kSwitchSendOnCheck, 1);
  Lines events;
  MailCheckHooks().queuedMailDue = [] { return true; };
  MailCheckHooks().sendQueued = [&] { events.push_back("send after " + std::to_string(record.added.size())); };
  FakePop pop;
  pop.messages = {MakeMessage("one")};
  Check(pop);
  EXPECT_EQ(events, Lines{"send after 1"});

  // With no password known and nothing on the server, this check sends nothing.
  events.clear();
  PopPassword().reset();
  record = DropRecord{};
  FakePop nothing;
  Check(nothing);
  EXPECT_TRUE(events.empty());

  // With the password known, queued mail goes first.
  events.clear();
  record = DropRecord{};
  FakePop empty;
  Check(empty);
  EXPECT_EQ(events, Lines{"send after 0"});
}

}  // namespace

// LIST sizes that are not positive 32-bit numbers say nothing: the message
// comes whole through RETR, with no warning, and is deleted.
TEST_F(PopTest, ListSizesThatAreNotPositive32BitNumbersAreIgnored) {
  struct Case {
    long size;
    bool skipBig;
  } cases[] = {{0, false}, {-5, false}, {2147483648L, false}, {4294967396L, false},
               {0, true},  {-5, true},  {2147483648L, true},  {4294967396L, true}};
  for (const Case& c : cases) {
    SetSettingNumber(kSwitchSkipBigMessages, c.skipBig ? 1 : 0);
    record = DropRecord{};
    WriteFile("IN.MBX", "");
    FakePop pop;
    pop.messages.push_back(MakeMessage("sized", 30));
    pop.listedSizes = {c.size};
    std::string what = std::to_string(c.size) + (c.skipBig ? " skip" : "");
    EXPECT_EQ(Check(pop), Join({Login(), Fetch(1), {"QUIT"}})) << what;
    EXPECT_EQ(pop.deleted, std::set<int>{1}) << what;
    std::string stored = ReadFile("IN.MBX");
    EXPECT_NE(stored.find("Body line 30\r\n"), std::string::npos) << what;
    EXPECT_EQ(stored.find(Text(kTextNotTransferred)), std::string::npos) << what;
    EXPECT_EQ(record.noDecodeFlags, std::vector<bool>{false}) << what;
  }
}

// With UIDL, the id file says what is in the mailbox already.
TEST_F(PopTest, UniqueIdsDecideWhatIsFetchedAndDeleted) {
  struct Case {
    const char* name;
    bool leaveOnServer;
    std::vector<std::string> uids;  // the server's; empty: no UIDL
    std::string fileBefore;         // ids before the check; "-": no file
    std::vector<std::string> statuses;
    Lines afterLogin;
    std::set<int> deleted;
    int stored;
    std::string fileAfter;
  } cases[] = {
      // Deleted and the QUIT accepted: the ids go with their messages.
      {"first check", false, {"u1", "u2", "u3"}, "-", {}, Join({Fetch(1), Fetch(2), Fetch(3), {"QUIT"}}),
       {1, 2, 3}, 3, ""},
      {"stored before: deleted, not fetched; ids gone from the server are dropped", false,
       {"u1", "u2", "u3"}, "gone\nu1\n", {}, Join({{"DELE 1"}, Fetch(2), Fetch(3), {"QUIT"}}), {1, 2, 3}, 2,
       ""},
      {"leave on server: only new ids", true, {"u1", "u2", "u3"}, "u1\nu2\ngone\n", {},
       Join({Fetch(3, false), {"QUIT"}}), {}, 1, "u1\nu2\nu3\n"},
      {"leave on server, nothing new", true, {"u1", "u2", "u3"}, "u1\nu2\nu3\n", {}, {"QUIT"}, {}, 0,
       "u1\nu2\nu3\n"},
      {"leave on server, no file yet: the read ones are taken as stored", true, {"u1", "u2", "u3"}, "-",
       {"RO", "RO", ""}, Join({{"TOP 3 1", "TOP 2 1", "TOP 3 1"}, Fetch(3, false), {"QUIT"}}), {}, 1,
       "u1\nu2\nu3\n"},
      {"no UIDL: as without ids", false, {}, "-", {}, Join({Fetch(1), Fetch(2), Fetch(3), {"QUIT"}}), {1, 2, 3}, 3,
       "-"},
      {"no UIDL, leave on server", true, {}, "-", {"RO", "", ""},
       Join({{"TOP 3 1", "TOP 2 1", "TOP 1 1"}, Fetch(2, false), Fetch(3, false), {"QUIT"}}), {}, 2, "-"},
      {"a bad id leaves the other messages their ids", false, {"u1", "bad id", "u3"}, "u1\n", {},
       Join({{"DELE 1"}, Fetch(2), Fetch(3), {"QUIT"}}), {1, 2, 3}, 2, ""},
      {"leave on server, a bad id: that message by the guess, the others by their ids", true,
       {"u1", "bad id", "u3"}, "u1\n", {"RO", "", ""},
       Join({{"TOP 3 1", "TOP 2 1", "TOP 1 1"}, Fetch(2, false), Fetch(3, false), {"QUIT"}}), {}, 2, "u1\nu3\n"},
      {"an id cut short by a crash counts for nothing", false, {"u1", "u2", "u3"}, "u1\nu2", {},
       Join({{"DELE 1"}, Fetch(2), Fetch(3), {"QUIT"}}), {1, 2, 3}, 2, ""},
      {"two messages with one id", false, {"u1", "u1", "u3"}, "-", {},
       Join({Fetch(1), Fetch(2), Fetch(3), {"QUIT"}}), {1, 2, 3}, 3, ""},
  };
  for (const Case& c : cases) {
    SetSettingNumber(kSwitchLeaveMailOnServer, c.leaveOnServer ? 1 : 0);
    record = DropRecord{};
    WriteFile("IN.MBX", "");
    FakePop pop;
    for (int i = 0; i < 3; ++i) {
      std::string status = i < static_cast<int>(c.statuses.size()) ? c.statuses[i] : "";
      pop.messages.push_back(MakeMessage("M" + std::to_string(i + 1), 3, status));
    }
    pop.uids = c.uids;
    ScriptServer server([&](Peer& peer, int) { pop.Serve(peer); });
    SetSettingText(kSettingPopAccount, ("jo@" + Loopback(server.port())).c_str());
    std::string path = UidFile::PathFor(Text(kSettingPopAccount));
    remove(path.c_str());
    if (c.fileBefore != "-") {
      FILE* file = fopen(path.c_str(), "wb");
      ASSERT_NE(file, nullptr);
      fputs(("# vantor pop uids 1\n" + c.fileBefore).c_str(), file);
      fclose(file);
    }
    CheckMail();
    EXPECT_EQ(server.Lines(), Join({Login(), c.afterLogin})) << c.name;
    EXPECT_EQ(pop.deleted, c.deleted) << c.name;
    EXPECT_EQ(CountSeparators(), c.stored) << c.name;
    EXPECT_EQ(StoredPopUids(), c.fileAfter) << c.name;
    EXPECT_EQ(path.find(std::to_string(server.port())), std::string::npos) << c.name;
  }
}

// A check cut off after storing (here: the connection drops at QUIT, so the
// server deletes nothing) leaves the ids recorded; the next check deletes
// those messages instead of storing them twice.
TEST_F(PopTest, MessagesStoredBeforeALostQuitAreDeletedNotFetchedAgain) {
  FakePop cut;
  FakePop next;
  for (FakePop* pop : {&cut, &next}) {
    for (int i = 1; i <= 3; ++i) pop->messages.push_back(MakeMessage("M" + std::to_string(i)));
    pop->uids = {"a1", "a2", "a3"};
  }
  cut.intercept = [](Peer& peer, const std::string& line) {
    if (line != "QUIT") return false;
    peer.Close();
    return true;
  };
  // One server for both checks: the account (and so its id file) stays the same.
  ScriptServer server([&](Peer& peer, int index) { (index == 0 ? cut : next).Serve(peer); }, 2);
  SetSettingText(kSettingPopAccount, ("jo@" + Loopback(server.port())).c_str());
  CheckMail();
  EXPECT_EQ(record.syncs, 1);  // the three messages forced to the disk together, before QUIT
  EXPECT_EQ(StoredPopUids(), "a1\na2\na3\n");  // no QUIT accepted: the ids stay
  ui().alerts.clear();
  CheckMail();
  auto connections = server.PerConnection();
  ASSERT_EQ(connections.size(), 2u);
  EXPECT_EQ(connections[0], Join({Login(), Fetch(1), Fetch(2), Fetch(3), {"QUIT"}}));
  EXPECT_TRUE(cut.deleted.empty());
  // The sizes recorded tell that these are the messages stored.
  EXPECT_EQ(connections[1], Join({Login(), {"LIST", "DELE 1", "DELE 2", "DELE 3", "QUIT"}}));
  EXPECT_EQ(next.deleted, (std::set<int>{1, 2, 3}));
  EXPECT_EQ(CountSeparators(), 3);
  EXPECT_TRUE(ui().alerts.empty());  // no new mail the second time
  EXPECT_EQ(StoredPopUids(), "");  // deleted now: the ids went with them
}

// A server that gives a new message the id of one deleted at the last check
// (RFC 1939 forbids it; some servers do it): the id went with the message
// once the QUIT was accepted, so the new message is fetched before it is
// deleted, though it has the old one's size too.
TEST_F(PopTest, AnIdGivenAgainAfterItsMessageWasDeletedIsANewMessage) {
  FakePop before, after;
  before.messages = {MakeMessage("first")};
  after.messages = {MakeMessage("again")};
  ASSERT_EQ(before.messages[0].size(), after.messages[0].size());
  before.uids = after.uids = {"r1"};
  ScriptServer server([&](Peer& peer, int index) { (index == 0 ? before : after).Serve(peer); }, 2);
  SetSettingText(kSettingPopAccount, ("jo@" + Loopback(server.port())).c_str());
  CheckMail();
  EXPECT_EQ(StoredPopUids(), "");
  CheckMail();
  auto connections = server.PerConnection();
  ASSERT_EQ(connections.size(), 2u);
  EXPECT_EQ(connections[0], Join({Login(), Fetch(1), {"QUIT"}}));
  EXPECT_EQ(connections[1], Join({Login(), Fetch(1), {"QUIT"}}));
  EXPECT_EQ(after.deleted, std::set<int>{1});
  std::string text = ReadFile("IN.MBX");
  EXPECT_NE(text.find("Subject: first"), std::string::npos);
  EXPECT_NE(text.find("Subject: again"), std::string::npos);
  EXPECT_EQ(AlertTexts(), (Lines{"You have new mail.", "You have new mail."}));
}

// What was wrong with a UIDL listing reaches the log once per check, with
// the messages it concerns, however many lines were wrong.
TEST_F(PopTest, WhatIsWrongWithAUidlListingIsLoggedOnce) {
  struct Case {
    const char* name;
    int messages;
    std::string listing;  // the lines of the UIDL answer
    std::string logged;   // "": nothing
  } cases[] = {
      {"a good listing", 3, "1 a\r\n2 b\r\n3 c\r\n", ""},
      {"two share an id", 3, "1 a\r\n2 x\r\n3 x\r\n",
       "UIDL listing at fault: 2 share an id (2, 3); 2 of 3 messages handled as without UIDL"},
      {"a NUL, 200 bytes, one not listed", 3, std::string("1 a\0b\r\n2 ", 9) + std::string(200, 'L') + "\r\n",
       "UIDL listing at fault: 2 have a malformed id or more than one line (1, 2); 1 are not listed (3); 3 of 3 "
       "messages handled as without UIDL"},
      {"a message listed twice, a line for no message", 2, "1 a\r\n1 b\r\n2 c\r\n9 z\r\nnonsense\r\n",
       "UIDL listing at fault: 1 have a malformed id or more than one line (1); 2 lines name no message; 1 of 2 "
       "messages handled as without UIDL"},
      {"many", 12, [] {
         std::string lines;
         for (int i = 1; i <= 12; ++i) lines += std::to_string(i) + " same\r\n";
         return lines;
       }(),
       "UIDL listing at fault: 12 share an id (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, ...); 12 of 12 messages handled as "
       "without UIDL"},
  };
  SetSettingNumber(kSettingLogLevel, kLogReceived);
  for (const Case& c : cases) {
    remove(PathOf("vantor.log").c_str());
    LogOpen();
    FakePop pop;
    for (int i = 1; i <= c.messages; ++i) pop.messages.push_back(MakeMessage("M" + std::to_string(i)));
    pop.intercept = [&c](Peer& peer, const std::string& line) {
      return line == "UIDL" && peer.Send("+OK\r\n" + c.listing + ".\r\n");
    };
    Check(pop);
    LogClose();
    std::string log = ReadFile("vantor.log");
    size_t at = log.find("UIDL listing at fault");
    if (c.logged.empty()) {
      EXPECT_EQ(at, std::string::npos) << c.name << ": " << log;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << c.name << ": " << log;
    EXPECT_EQ(log.substr(at, log.find_first_of("\"\r\n", at) - at), c.logged) << c.name;  // the line as quoted
    EXPECT_EQ(log.find("UIDL listing at fault", at + 1), std::string::npos) << c.name;
  }
}

// A check cut short by a crash left message 2 in the mailbox past the point
// up to which its ids were recorded: it is taken off before the next check
// adds anything, and fetched again, so it is stored once.
TEST_F(PopTest, WhatACutShortCheckLeftUnrecordedIsTakenOffAndFetchedAgain) {
  FakePop pop;
  for (int i = 1; i <= 3; ++i) pop.messages.push_back(MakeMessage("M" + std::to_string(i)));
  pop.uids = {"a1", "b2", "c3"};
  ScriptServer server([&](Peer& peer, int) { pop.Serve(peer); });
  SetSettingText(kSettingPopAccount, ("jo@" + Loopback(server.port())).c_str());
  std::string first = "From ???@??? Mon Jan 01 10:00:00 2024\r\n" + pop.messages[0];
  std::string second = "From ???@??? Mon Jan 01 10:00:01 2024\r\n" + pop.messages[1];
  WriteFile("IN.MBX", first + second);
  {
    std::ofstream out(UidFile::PathFor(Text(kSettingPopAccount)), std::ios::binary | std::ios::trunc);
    out << "# vantor pop uids 1\n# open 0\na1\n# open " << first.size() << "\n";
  }
  CheckMail();
  EXPECT_EQ(record.cutBacks, (std::vector<int64_t>{static_cast<int64_t>(first.size())}));
  EXPECT_EQ(server.Lines(), Join({Login(), {"DELE 1"}, Fetch(2), Fetch(3), {"QUIT"}}));
  EXPECT_EQ(CountSeparators(), 3);
  std::string text = ReadFile("IN.MBX");
  EXPECT_EQ(text.find("Subject: M2"), text.rfind("Subject: M2"));
  EXPECT_EQ(StoredPopUids(), "");  // all deleted, the QUIT accepted
  UidFile ids(UidFile::PathFor(Text(kSettingPopAccount)));
  ASSERT_TRUE(ids.Load());
  EXPECT_EQ(ids.InterruptedAt(), -1);
}

// An id file that cannot be written stops the check before anything is
// fetched: what it stored could not be recorded. Told once, and nothing
// is deleted on the server.
TEST_F(PopTest, AnIdFileThatCannotBeWrittenFetchesNothing) {
  FakePop pop;
  pop.messages = {MakeMessage("M1")};
  pop.uids = {"a1"};
  ScriptServer server([&](Peer& peer, int) { pop.Serve(peer); });
  SetSettingText(kSettingPopAccount, ("jo@" + Loopback(server.port())).c_str());
  std::string path = UidFile::PathFor(Text(kSettingPopAccount));
  std::filesystem::create_directories(path);  // a directory where the file should be
  CheckMail();
  EXPECT_EQ(server.Lines(), Login());
  EXPECT_TRUE(pop.deleted.empty());
  EXPECT_EQ(CountSeparators(), 0);
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_NE(ui().alerts[0].text.find(path), std::string::npos);
  std::filesystem::remove_all(path);
}

// Messages reach the disk in groups, not one by one, and every id is
// recorded by the end of the check.
TEST_F(PopTest, MessagesAreForcedToTheDiskInGroups) {
  FakePop pop;
  constexpr int kMessages = 150;
  for (int i = 1; i <= kMessages; ++i) {
    pop.messages.push_back(MakeMessage("M" + std::to_string(i), 1));
    pop.uids.push_back("id" + std::to_string(i));
  }
  // The ids as the file holds them when the QUIT comes (after it they go
  // with the deleted messages); the client waits for the answer meanwhile.
  std::string ids;
  pop.intercept = [&ids](Peer&, const std::string& line) {
    if (line == "QUIT") ids = StoredPopUids();
    return false;
  };
  Check(pop);
  EXPECT_EQ(CountSeparators(), kMessages);
  EXPECT_EQ(pop.deleted.size(), static_cast<size_t>(kMessages));
  EXPECT_EQ(std::count(ids.begin(), ids.end(), '\n'), kMessages);
  // 64 messages or a second to a group: at least three groups, and far
  // fewer than one per message even on a slow machine.
  EXPECT_GE(record.syncs, 3);
  EXPECT_LE(record.syncs, kMessages / 4);
}

namespace {

// The id file's marks of a check in progress: where the last one stands
// after reading a file, and what a sequence of commits writes.
TEST(UidFileMarks, TheLastWholeMarkTellsWhetherACheckWasCutShort) {
  const struct {
    const char* body;  // after the header line
    int64_t interruptedAt;
  } cases[] = {
      {"u1\nu2\n", -1},
      {"# open 120\nu1\n", 120},
      {"# open 120\nu1\n# closed\n", -1},
      {"# open 120\nu1\n# open 300\n", 300},
      {"# open 120\nu1\n# clo", 120},  // a mark cut by a crash counts for nothing
      {"# open 12x\n", -1},
  };
  std::string dir = testing::TempDir() + "uidmarks/";
  std::filesystem::create_directories(dir);
  for (const auto& c : cases) {
    std::string path = dir + "ids";
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << "# vantor pop uids 1\n" << c.body;
    }
    UidFile ids(path);
    ASSERT_TRUE(ids.Load()) << c.body;
    EXPECT_EQ(ids.InterruptedAt(), c.interruptedAt) << c.body;
    EXPECT_FALSE(ids.Contains("# open 120")) << c.body;
  }

  std::string path = dir + "sequence";
  std::filesystem::remove(path);
  UidFile ids(path, 20000);
  EXPECT_FALSE(ids.Load());
  ASSERT_TRUE(ids.Commit({}, 10));
  ASSERT_TRUE(ids.Commit({{"a"}, {"b"}}, 50));
  ASSERT_TRUE(ids.Commit({{"c"}}, UidFile::kCloseMark));
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "# vantor pop uids 1\n# open 10\n# day 20000\na\nb\n# open 50\n# day 20000\nc\n# closed\n");
  UidFile again(path);
  ASSERT_TRUE(again.Load());
  EXPECT_EQ(again.InterruptedAt(), -1);
  EXPECT_TRUE(again.Contains("a") && again.Contains("b") && again.Contains("c"));
}

// The day an id was first seen survives saving, appending and loading; ids
// of a file without day marks start counting on the day they are loaded.
TEST(UidFileDays, TheFirstDayOfEachIdIsKept) {
  std::string dir = std::filesystem::temp_directory_path().string() + "/vantor-uid-days-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  std::string path = dir + "/ids";
  struct Case {
    const char* name;
    std::string body;  // after the header line
    std::vector<std::pair<std::string, int64_t>> firstSeen;
    bool undated;
  } cases[] = {
      {"no marks: the day of loading", "a\nb\n", {{"a", 500}, {"b", 500}}, true},
      {"marks before the ids", "# day 100\na\n# day 300\nb\n", {{"a", 100}, {"b", 300}}, false},
      {"a day to come counts as today", "# day 900\na\n", {{"a", 500}}, false},
      {"a damaged mark keeps the day before", "# day 100\na\n# day x\nb\n", {{"a", 100}, {"b", 100}}, false},
      {"open marks do not change the day", "# day 100\n# open 5\na\n", {{"a", 100}}, false},
  };
  for (const Case& c : cases) {
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << "# vantor pop uids 1\n" << c.body;
    }
    UidFile ids(path, 500);
    ASSERT_TRUE(ids.Load()) << c.name;
    EXPECT_EQ(ids.HasUndatedIds(), c.undated) << c.name;
    for (const auto& [uid, day] : c.firstSeen) EXPECT_EQ(ids.FirstSeenDay(uid), day) << c.name << " " << uid;
    // Saved and read a later day: the days stay.
    ASSERT_TRUE(ids.Save()) << c.name;
    UidFile later(path, 700);
    ASSERT_TRUE(later.Load()) << c.name;
    EXPECT_FALSE(later.HasUndatedIds()) << c.name;
    for (const auto& [uid, day] : c.firstSeen) EXPECT_EQ(later.FirstSeenDay(uid), day) << c.name << " " << uid;
  }

  UidFile ids(path, 1000);
  ASSERT_TRUE(ids.Load());
  ids.Add("a");  // known: keeps its day
  ASSERT_TRUE(ids.Commit({{"fresh"}}, UidFile::kCloseMark));
  UidFile reread(path, 1030);
  ASSERT_TRUE(reread.Load());
  EXPECT_EQ(reread.FirstSeenDay("a"), 100);
  EXPECT_EQ(reread.FirstSeenDay("fresh"), 1000);
  EXPECT_EQ(reread.FirstSeenDay("unknown"), -1);
  struct Age {
    std::string uid;
    int days;
    bool seenFor;
  } ages[] = {{"fresh", 30, true}, {"fresh", 31, false}, {"a", 930, true}, {"a", 0, false}, {"unknown", 1, false}};
  for (const Age& age : ages) EXPECT_EQ(reread.SeenFor(age.uid, age.days), age.seenFor) << age.uid << " " << age.days;
  std::filesystem::remove_all(dir);
}

// The LIST size of each id: kept through appending, saving and loading as
// a mark before its id, so that a version that knows no size marks still
// reads every id (it skips lines that hold a space); an id of such a
// version's file has no size, and an id recorded again counts as recorded
// last.
TEST(UidFileSizes, EachIdKeepsTheSizeItWasRecordedWith) {
  std::string dir = testing::TempDir() + "uidsizes/";
  std::filesystem::create_directories(dir);
  std::string path = dir + "ids";
  std::filesystem::remove(path);
  {
    UidFile ids(path, 300);
    ASSERT_TRUE(ids.Commit({{"a", 1200}, {"b"}}, 0));
    ASSERT_TRUE(ids.Commit({{"c", 77}}, UidFile::kCloseMark));
  }
  std::string appended = ReadWholeFile(path);
  // The first commit makes the file whole, the next one appends.
  EXPECT_EQ(appended, "# vantor pop uids 1\n# day 300\n# size 1200\na\nb\n# open 0\n# day 300\n# size 77\nc\n"
                      "# closed\n");
  UidFile loaded(path, 310);
  ASSERT_TRUE(loaded.Load());
  EXPECT_EQ(loaded.RecordedSize("a"), 1200);
  EXPECT_EQ(loaded.RecordedSize("b"), -1);
  EXPECT_EQ(loaded.RecordedSize("c"), 77);
  EXPECT_EQ(loaded.RecordedSize("unknown"), -1);
  loaded.Add("a");  // a size unknown leaves the recorded one
  EXPECT_EQ(loaded.RecordedSize("a"), 1200);
  ASSERT_TRUE(loaded.Save());
  std::string saved = ReadWholeFile(path);
  EXPECT_EQ(saved, "# vantor pop uids 1\n# day 300\n# size 1200\na\nb\n# size 77\nc\n");
  // What a version without size marks reads of both files: every line but
  // the header is a mark (it holds a space) or one of the ids.
  for (const std::string& text : {appended, saved}) {
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    std::set<std::string> ids;
    while (std::getline(lines, line)) {
      if (line.find(' ') == std::string::npos) ids.insert(line);
      else EXPECT_EQ(line.rfind("# ", 0), 0u) << line;
    }
    EXPECT_EQ(ids, (std::set<std::string>{"a", "b", "c"}));
  }

  const struct {
    const char* name;
    std::string body;  // after the header line
    int64_t sizeOfA;
  } cases[] = {
      {"an earlier version's file", "# day 100\na\n", -1},
      {"a size mark belongs to the next line only", "# size 9\n# day 100\na\n", -1},
      {"a damaged size mark", "# size 9x\na\n", -1},
      {"recorded again: the later counts", "# size 9\na\n# day 200\n# size 40\na\n", 40},
      {"recorded again without a size", "# size 9\na\na\n", -1},
      {"a size mark cut by a crash", "# size 9\na\n# size 4", 9},
  };
  for (const auto& c : cases) {
    WriteWholeFile(path, "# vantor pop uids 1\n" + c.body);
    UidFile ids(path, 500);
    ASSERT_TRUE(ids.Load()) << c.name;
    EXPECT_TRUE(ids.Contains("a")) << c.name;
    EXPECT_EQ(ids.RecordedSize("a"), c.sizeOfA) << c.name;
    EXPECT_EQ(ids.size(), 1u) << c.name;
  }
  // Forgotten: gone, and known no more after a save.
  UidFile ids(path, 500);
  ASSERT_TRUE(ids.Load());
  EXPECT_FALSE(ids.Forget({"b"}));
  EXPECT_TRUE(ids.Forget({"a", "b"}));
  ASSERT_TRUE(ids.Save());
  UidFile reread(path, 500);
  ASSERT_TRUE(reread.Load());
  EXPECT_FALSE(reread.Contains("a"));
  std::filesystem::remove_all(dir);
}

// Left on the server, a message is deleted there once its id was first
// seen the chosen number of days ago; 0 days never deletes.
TEST_F(PopTest, MailLeftOnTheServerIsDeletedAfterTheChosenDays) {
  SetSettingNumber(kSwitchLeaveMailOnServer, 1);
  int64_t today = UidFile::CurrentDay();
  struct Case {
    const char* days;
    Lines afterLogin;
    std::set<int> deleted;
  } cases[] = {
      {"30", {"DELE 1", "QUIT"}, {1}},
      {"0", {"QUIT"}, {}},
      {"50", {"QUIT"}, {}},
  };
  for (const Case& c : cases) {
    WriteProfileString(SettingsPath(), StringResource(kSectionConfigurations), Text(kTextDeleteAfterDaysKey).c_str(),
                       c.days);
    FakePop pop;
    for (int i = 1; i <= 2; ++i) pop.messages.push_back(MakeMessage("M" + std::to_string(i)));
    pop.uids = {"old", "new"};
    ScriptServer server([&](Peer& peer, int) { pop.Serve(peer); });
    SetSettingText(kSettingPopAccount, ("jo@" + Loopback(server.port())).c_str());
    {
      std::ofstream out(UidFile::PathFor(Text(kSettingPopAccount)), std::ios::binary | std::ios::trunc);
      out << "# vantor pop uids 1\n# day " << today - 40 << "\nold\n# day " << today - 2 << "\nnew\n";
    }
    CheckMail();
    EXPECT_EQ(server.Lines(), Join({Login(), c.afterLogin})) << c.days;
    EXPECT_EQ(pop.deleted, c.deleted) << c.days;
    EXPECT_TRUE(AlertTexts().empty()) << c.days;
  }
}

// The login follows what the server offers: APOP for a greeting with a
// timestamp (RFC 1939's own example), SASL PLAIN where CAPA lists it but not
// USER, USER and PASS otherwise. A refusal shows the command without its secret.
TEST_F(PopTest, TheLoginIsTheOneTheServerOffers) {
  struct Case {
    const char* name;
    std::string greeting;
    std::string capa;  // "" : -ERR
    std::string password;
    Lines login;
    bool accept;
    std::string secret;  // never shown
  } cases[] = {
      {"APOP", "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\r\n", "", "tanstaaf",
       {"CAPA", "APOP jo c4c9334bac560ecc979e58001b3e22fb"}, true, ""},
      {"SASL PLAIN", "+OK ready\r\n", "+OK\r\nSASL PLAIN\r\nTOP\r\n.\r\n", "secret",
       {"CAPA", "AUTH PLAIN AGpvAHNlY3JldA=="}, true, ""},
      {"USER listed beside SASL", "+OK ready\r\n", "+OK\r\nUSER\r\nSASL PLAIN\r\n.\r\n", "secret",
       {"CAPA", "USER jo", "PASS secret"}, true, ""},
      // Read in pieces of 125 bytes: the end of a long line is no capability.
      {"the end of a long line", "+OK ready\r\n", "+OK\r\n" + std::string(125, 'x') + "STLS\r\nUSER\r\n.\r\n",
       "secret", {"CAPA", "USER jo", "PASS secret"}, true, ""},
      {"SASL PLAIN refused", "+OK ready\r\n", "+OK\r\nSASL PLAIN\r\n.\r\n", "secret",
       {"CAPA", "AUTH PLAIN AGpvAHNlY3JldA==", "QUIT"}, false, "AGpvAHNlY3JldA=="},
      {"APOP refused", "+OK ready <1.2@host>\r\n", "", "secret", {"CAPA", "APOP jo", "QUIT"}, false, "secret"},
  };
  for (const Case& c : cases) {
    ui().alerts.clear();
    PopPassword() = c.password;
    FakePop pop;
    pop.greeting = c.greeting;
    pop.intercept = [&c](Peer& peer, const std::string& line) {
      if (line == "CAPA") return peer.Send(c.capa.empty() ? "-ERR unknown\r\n" : c.capa), true;
      if (line.rfind("APOP ", 0) == 0 || line.rfind("AUTH PLAIN ", 0) == 0)
        return peer.Send(c.accept ? "+OK logged in\r\n" : "-ERR [AUTH] Authentication failed.\r\n"), true;
      return false;
    };
    Lines lines = Check(pop);
    if (c.accept) {
      ASSERT_GE(lines.size(), c.login.size()) << c.name;
      EXPECT_EQ(Lines(lines.begin(), lines.begin() + c.login.size()), c.login) << c.name;
      EXPECT_TRUE(AlertTexts().empty()) << c.name;
    } else {
      ASSERT_EQ(lines.size(), 3u) << c.name;
      EXPECT_EQ(lines[0], c.login[0]) << c.name;
      EXPECT_EQ(lines[1].rfind(c.login[1], 0), 0u) << c.name;
      ASSERT_EQ(AlertTexts().size(), 1u) << c.name;
      EXPECT_EQ(AlertTexts()[0].find(c.secret), std::string::npos) << c.name;
      EXPECT_NE(AlertTexts()[0].find(LogPasswordPlaceholder()), std::string::npos) << c.name;
      EXPECT_FALSE(PopPassword().has_value()) << c.name;  // asked for again next time
    }
  }
}

// Require TLS: a server that offers no STLS gets no user name or password.
// A server that offers STLS but then cannot secure the connection gets
// nothing more either: no fall back to plain text.
TEST_F(PopTest, WithoutASecuredConnectionNoLoginIsSent) {
  struct Case {
    const char* name;
    bool requireTls;
    std::string capa;
    Lines sent;
    std::string alert;
  } cases[] = {
      {"Require TLS, nothing offered", true, "", {"CAPA", "QUIT"}, "offers no secure connection (TLS)"},
      {"Require TLS, CAPA without STLS", true, "+OK\r\nUSER\r\n.\r\n", {"CAPA", "QUIT"},
       "offers no secure connection (TLS)"},
      {"STLS offered, the handshake fails", false, "+OK\r\nSTLS\r\nUSER\r\n.\r\n", {"CAPA", "STLS"},
       "The secure connection (TLS) to 127.0.0.1 could not be made"},
  };
  for (const Case& c : cases) {
    ui().alerts.clear();
    ASSERT_TRUE(StoreSecurity(MailServer::Pop, {TlsMode::Automatic, c.requireTls}));
    FakePop pop;
    pop.intercept = [&c](Peer& peer, const std::string& line) {
      if (line == "CAPA") return peer.Send(c.capa.empty() ? "-ERR unknown\r\n" : c.capa), true;
      if (line == "STLS") {
        // Not a TLS server after all: a plain reply where the handshake should be.
        peer.Send("+OK begin TLS\r\n-ERR this is no handshake\r\n");
        // What the client sends now is its handshake, no line of a command.
        peer.Close();
        return true;
      }
      return false;
    };
    EXPECT_EQ(Check(pop), c.sent) << c.name;
    ASSERT_EQ(AlertTexts().size(), 1u) << c.name;
    EXPECT_NE(AlertTexts()[0].find(c.alert), std::string::npos) << c.name << ": " << AlertTexts()[0];
    EXPECT_EQ(ClaimedConnection(), nullptr);
  }
}

// A server that lists PIPELINING; on LIST it reads the next line before it
// answers (a client that waits for the answer sends nothing more, and the
// read gives up after 0.3 seconds), then answers both, LIST with
// `listReply` when given.
struct PipeliningPop : FakePop {
  std::vector<std::string> sentAhead;  // what came before the LIST answer
  std::map<int, std::string> listReplies;
  PipeliningPop() {
    intercept = [this](Peer& peer, const std::string& line) {
      if (line == "CAPA") {
        peer.Send("+OK\r\nUSER\r\nPIPELINING\r\n.\r\n");
        return true;
      }
      if (line.rfind("LIST ", 0) != 0) return false;
      int number = std::stoi(line.substr(5));
      timeval wait{0, 300000};
      setsockopt(peer.fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      std::string next;
      bool ahead = peer.ReadLine(next);
      timeval noLimit{0, 0};
      setsockopt(peer.fd(), SOL_SOCKET, SO_RCVTIMEO, &noLimit, sizeof noLimit);
      auto reply = listReplies.find(number);
      peer.Send(reply != listReplies.end() ? reply->second
                                           : "+OK " + std::to_string(number) + " " +
                                                 std::to_string(ListedSize(number)) + "\r\n");
      if (!ahead) return true;
      sentAhead.push_back(next);
      if (next == "RETR " + std::to_string(number)) peer.Send("+OK\r\n" + Stuffed(messages[number - 1]));
      else peer.Send("-ERR unexpected\r\n");
      return true;
    };
  }
};

TEST_F(PopTest, AServerThatTakesPipelinedCommandsGetsListAndRetrTogether) {
  // Skip Big Messages lets the LIST answer decide between RETR and TOP: the
  // client waits for it then.
  for (bool skipBig : {false, true}) {
    SetSettingNumber(kSwitchSkipBigMessages, skipBig ? 1 : 0);
    PipeliningPop pop;
    for (int i = 1; i <= 3; ++i) pop.messages.push_back(MakeMessage("Piped " + std::to_string(i), 40));
    Lines lines = Check(pop);
    EXPECT_EQ(lines, Join({Login(), Fetch(1), Fetch(2), Fetch(3), {"QUIT"}})) << skipBig;
    EXPECT_EQ(pop.sentAhead, skipBig ? Lines{} : Lines({"RETR 1", "RETR 2", "RETR 3"}));
    EXPECT_EQ(pop.deleted, (std::set<int>{1, 2, 3})) << skipBig;
    EXPECT_EQ(CountSeparators(), 3) << skipBig;
    EXPECT_EQ(AlertTexts(), Lines{"You have new mail."}) << skipBig;
    std::filesystem::remove(PathOf("IN.MBX"));
    ui().alerts.clear();
  }
}

TEST_F(PopTest, APipelinedListThatIsRefusedEndsTheCheckInStepWithTheServer) {
  PipeliningPop pop;
  for (int i = 1; i <= 3; ++i) pop.messages.push_back(MakeMessage("Piped " + std::to_string(i), 40));
  pop.listReplies[2] = "-ERR no such message\r\n";
  Lines lines = Check(pop);
  // The RETR sent with the refused LIST brought a message, read away: the
  // QUIT meets its own answer, and message 1 is deleted there.
  EXPECT_EQ(lines, Join({Login(), Fetch(1), {"LIST 2", "RETR 2", "QUIT"}}));
  EXPECT_EQ(pop.deleted, std::set<int>{1});
  EXPECT_EQ(CountSeparators(), 1);
  Lines alerts = AlertTexts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].find("LIST 2"), std::string::npos) << alerts[0];
  EXPECT_NE(alerts[0].find("no such message"), std::string::npos) << alerts[0];
}


// A server that lists PIPELINING and, before it answers RETR n, waits up to
// 0.3 seconds for the LIST and RETR of message n + 1: a client that sends
// them only once that answer came is noted as not sending ahead. Any line
// of `replies` is answered so instead; the RETR of message `cutIn` sends
// part of the message and then closes the connection, or with `stall`
// waits (the client cancels then) and sets it once every message before
// is stored.
struct AheadPop : FakePop {
  std::set<int> aheadOf;  // RETR n answered after LIST n+1 and RETR n+1 had come
  std::map<std::string, std::string> replies;
  int cutIn = 0;
  std::atomic<bool>* stall = nullptr;
  AheadPop() {
    intercept = [this](Peer& peer, const std::string& line) { return Answer(peer, line); };
  }
  static bool ReadWithin(Peer& peer, std::string& line) {
    timeval wait{0, 300000};
    setsockopt(peer.fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    bool read = peer.ReadLine(line);
    timeval noLimit{0, 0};
    setsockopt(peer.fd(), SOL_SOCKET, SO_RCVTIMEO, &noLimit, sizeof noLimit);
    return read;
  }
  bool Answer(Peer& peer, const std::string& line) {
    if (line == "CAPA") return peer.Send("+OK\r\nUSER\r\nUIDL\r\nPIPELINING\r\n.\r\n");
    if (auto reply = replies.find(line); reply != replies.end()) return peer.Send(reply->second);
    int count = static_cast<int>(messages.size());
    int number = line.rfind("LIST ", 0) == 0 || line.rfind("RETR ", 0) == 0 ? std::stoi(line.substr(5)) : 0;
    if (number < 1 || number > count) return false;
    if (line[0] == 'L') return peer.Send("+OK " + std::to_string(number) + " " + std::to_string(ListedSize(number)) + "\r\n");
    if (number == cutIn) {
      peer.Send("+OK\r\nSubject: cut short\r\n\r\nThe first ");
      // Closed for sending only: the commands still coming are taken, so
      // that no reset takes away what the client has not read yet.
      if (!stall) shutdown(peer.fd(), SHUT_WR);
      // The client tops its window up as it begins a message: once the RETR
      // sent as this one began has come, all before it are stored.
      std::string lastSent = "RETR " + std::to_string(number + static_cast<int>(PopSession::kSendAhead));
      std::string rest;
      while (peer.ReadLine(rest)) {  // until the client gives up
        if (stall && rest == lastSent) *stall = true;
      }
      return true;
    }
    std::string next = std::to_string(number + 1), list, retr;
    bool ahead = number < count && ReadWithin(peer, list) && ReadWithin(peer, retr);
    peer.Send("+OK\r\n" + Stuffed(messages[number - 1]));
    if (!list.empty() && !Answer(peer, list)) peer.Send("-ERR unexpected\r\n");
    if (!retr.empty() && !Answer(peer, retr)) peer.Send("-ERR unexpected\r\n");
    if (ahead && list == "LIST " + next && retr == "RETR " + next) aheadOf.insert(number);
    return true;
  }
};

// With Leave Mail On Server nothing comes between one message's RETR and
// the next one's LIST, so those are sent while a message comes: the same
// commands in the same order, each arriving before the answer before it
// was sent. A refusal, a closed connection or Escape in the middle of what
// was sent ahead keeps the conversation in step: what was stored before
// has its id recorded, the answers still due are read away before QUIT.
TEST_F(PopTest, TheNextMessagesAreAskedForWhileOneComesAndEveryEndStaysInStep) {
  SetSettingNumber(kSwitchLeaveMailOnServer, 1);
  SetSettingNumber(kSettingLeaveMailByIds, kLeaveMailByIds);  // the ids alone decide: no guess first
  constexpr int kCount = 14;
  struct Case {
    const char* name;
    std::map<std::string, std::string> replies;
    int stop;  // the message the check ends at; 0: none
    int cutIn;
    bool cancel;
    size_t stored;
    const char* alert;  // in the one alert; "": none but the new mail
  } const cases[] = {
      {"all", {}, 0, 0, false, kCount, ""},
      {"RETR refused", {{"RETR 5", "-ERR gone meanwhile\r\n"}}, 5, 0, false, 4, "RETR 5"},
      {"LIST refused", {{"LIST 5", "-ERR no such message\r\n"}}, 5, 0, false, 4, "LIST 5"},
      {"RETR refused, last", {{"RETR 14", "-ERR gone meanwhile\r\n"}}, 14, 0, false, 13, "RETR 14"},
      {"connection closed", {}, 5, 5, false, 4, "the server closed the connection"},
      {"Escape", {}, 5, 5, true, 4, ""},
  };
  for (const Case& c : cases) {
    AheadPop pop;
    std::string ids;
    for (int i = 1; i <= kCount; ++i) {
      pop.messages.push_back(MakeMessage("Ahead " + std::to_string(i), 30));
      pop.uids.push_back("u" + std::to_string(i));
      if (static_cast<size_t>(i) <= c.stored) ids += "u" + std::to_string(i) + "\n";
    }
    pop.replies = c.replies;
    pop.cutIn = c.cutIn;
    std::atomic<bool> stalled{false};
    if (c.cancel) pop.stall = &stalled;
    ScriptServer server([&](Peer& peer, int) { pop.Serve(peer); });
    SetSettingText(kSettingPopAccount, ("jo@" + Loopback(server.port())).c_str());
    QTimer escape;
    QObject::connect(&escape, &QTimer::timeout, [&] {
      if (stalled.exchange(false)) CancelNetworkWaitForTest();
    });
    escape.start(20);
    CheckMail();
    escape.stop();
    Lines lines = server.Lines();
    // Sent ahead no further than the window from where the check ended.
    int lastSent = c.stop ? std::min(kCount, c.stop + static_cast<int>(PopSession::kSendAhead)) : kCount;
    Lines expected = Login();
    for (int i = 1; i <= lastSent; ++i) expected = Join({expected, Fetch(i, false)});
    // After a failed read or Escape nobody is there to answer a QUIT.
    if (c.cutIn == 0) expected.push_back("QUIT");
    EXPECT_EQ(lines, expected) << c.name;
    std::set<int> allAhead;
    for (int i = 1; i < lastSent && (c.cutIn == 0 || i < c.cutIn); ++i)
      if (!c.replies.count("RETR " + std::to_string(i))) allAhead.insert(i);
    EXPECT_EQ(pop.aheadOf, allAhead) << c.name;
    EXPECT_EQ(record.added.size(), c.stored) << c.name;
    EXPECT_EQ(CountSeparators(), static_cast<int>(c.stored)) << c.name;
    EXPECT_EQ(StoredPopUids(), ids) << c.name;
    EXPECT_TRUE(pop.deleted.empty()) << c.name;
    Lines alerts = AlertTexts();
    ASSERT_FALSE(alerts.empty()) << c.name;
    if (*c.alert) {
      EXPECT_EQ(alerts.size(), 1u) << c.name;
      EXPECT_NE(alerts[0].find(c.alert), std::string::npos) << c.name << ": " << alerts[0];
    } else {
      EXPECT_EQ(alerts, Lines{"You have new mail."}) << c.name;
    }
    std::filesystem::remove(PathOf("IN.MBX"));
    std::filesystem::remove(UidFile::PathFor(Text(kSettingPopAccount)));
    record = DropRecord{};
    ui().alerts.clear();
  }
}

// A message stored with conversion errors is fetched again undecoded; the
// answers sent ahead of it are read away first, and asked for again after it.
TEST_F(PopTest, AMessageFetchedAgainUndecodedReadsAwayWhatWasSentAhead) {
  SetSettingNumber(kSwitchLeaveMailOnServer, 1);
  SetSettingNumber(kSettingLeaveMailByIds, kLeaveMailByIds);
  record.conversionErrors = {0, 0, 2};
  AheadPop pop;
  for (int i = 1; i <= 5; ++i) {
    pop.messages.push_back(MakeMessage("Again " + std::to_string(i), 30));
    pop.uids.push_back("u" + std::to_string(i));
  }
  Lines lines = Check(pop);
  EXPECT_EQ(lines, Join({Login(), Fetch(1, false), Fetch(2, false), Fetch(3, false), Fetch(4, false), Fetch(5, false),
                         Fetch(3, false), Fetch(4, false), Fetch(5, false), {"QUIT"}}));
  EXPECT_EQ(record.noDecodeFlags, (std::vector<bool>{false, false, false, true, false, false}));
  EXPECT_EQ(CountSeparators(), 5);
  EXPECT_EQ(StoredPopUids(), "u1\nu2\nu3\nu4\nu5\n");
  EXPECT_EQ(AlertTexts(), Lines{"You have new mail."});
}


}  // namespace
