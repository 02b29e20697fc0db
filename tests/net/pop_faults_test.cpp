// POP servers that misbehave, one row each: what the client said, what the
// user was told (exactly one alert per failure, none after a cancel), what
// reached the In mailbox and what the id file keeps for the next check.
#include <QTimer>
#include <atomic>

#include "net/password.h"
#include "net/pop.h"
#include "net/uid_file.h"
#include "resources/string_ids.h"
#include "tests/net/fake_mail_drop.h"
#include "tests/net/fake_pop_server.h"
#include "tests/net/net_fixture.h"

namespace {

using Lines = std::vector<std::string>;

const char kClosedAlert[] = "Error reading from network\r\n\r\nCause: the server closed the connection.";
const char kTimeoutAlert[] = "Error reading from network\r\n\r\nCause: timeout (10060)";
const char kNewMail[] = "You have new mail.";

// How the server misbehaves when it is sent `on`.
enum class Fault {
  kNone,
  kCloseAfterPart,   // the start of the answer, then the connection closed
  kStallAfterPart,   // the start of the answer, then silence
  kSilence,          // no answer at all
  kCloseWithoutReply,
  kRefuse,           // "-ERR not now" instead of the answer
};

// How the user ends a stalled wait.
enum class Ending { kWaitForTimeout, kEscape };

struct FaultCase {
  const char* name;
  Fault fault;
  std::string on;  // the command line that meets the fault
  Ending ending = Ending::kWaitForTimeout;
  bool skipBig = false;
  std::vector<std::string> messages;
  std::vector<long> listedSizes;
  Lines afterGreeting;            // the exact commands the server received
  Lines alerts;
  std::vector<std::string> inIn;  // subjects stored in In, in order
  std::string uidsAfter;          // the id file's ids; "-" no file
  std::set<int> deleted;
  bool truncationWarning = false;
  // The server's UIDL listing by message (empty: "u1", "u2", ...), the id
  // file before the check ("-": none; sizes given as "# size N" marks), and
  // whether mail is left on the server.
  std::vector<std::string> uids = {};
  std::string uidsBefore = "-";
  bool leaveOnServer = false;
  // Messages deleted that this check never fetched: only those it knew as
  // stored already.
  std::set<int> deletedUnfetched = {};
};

// The messages `lines` deleted without a RETR or TOP of them before.
std::set<int> DeletedUnfetched(const Lines& lines) {
  std::set<int> fetched, unfetched;
  for (const std::string& line : lines) {
    int number = 0;
    if (sscanf(line.c_str(), "RETR %d", &number) == 1 || sscanf(line.c_str(), "TOP %d 20", &number) == 1)
      fetched.insert(number);
    else if (sscanf(line.c_str(), "DELE %d", &number) == 1 && !fetched.count(number))
      unfetched.insert(number);
  }
  return unfetched;
}

std::string Subject(const std::string& subject, int lines = 3) { return MakeMessage(subject, lines); }

Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

const Lines kLogin{"CAPA", "USER jo", "PASS secret", "STAT", "UIDL"};

class PopFaultsTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    PopPassword() = "secret";
    MailCheckHooks() = CheckMailHooks{};
    MailCheckHooks().mailDrop = [this] { return std::make_unique<FakeMailDrop>(PathOf("IN.MBX"), record); };
  }
  void TearDown() override {
    MailCheckHooks() = CheckMailHooks{};
    PopPassword().reset();
    NetTest::TearDown();
  }
  // The subjects of the messages in In, in order.
  std::vector<std::string> StoredSubjects() {
    std::string text = ReadFile("IN.MBX");
    std::vector<std::string> subjects;
    for (size_t p = 0; (p = text.find("\r\nSubject: ", p)) != std::string::npos; ++p)
      subjects.push_back(text.substr(p + 11, text.find("\r\n", p + 11) - p - 11));
    return subjects;
  }
  DropRecord record;
};

TEST_F(PopFaultsTest, EachMisbehaviourIsToldOnceAndLosesOrDuplicatesNothing) {
  std::string big2(200, 'x');
  std::string longLines = "From: a@b\r\nSubject: wide\r\n\r\n";
  for (int i = 0; i < 3; ++i) longLines += std::string(20000, 'w') + "\r\n";
  FaultCase cases[] = {
      {"server closes in the middle of RETR", Fault::kCloseAfterPart, "RETR 2", Ending::kWaitForTimeout, false,
       {Subject("one"), Subject("two", 200)}, {},
       Join({kLogin, {"LIST 1", "RETR 1", "DELE 1", "LIST 2", "RETR 2"}}), {kClosedAlert}, {"one"}, "u1\n", {}},
      {"greeting then silence, Escape", Fault::kSilence, "USER jo", Ending::kEscape, false, {Subject("one")}, {},
       {"CAPA", "USER jo"}, {}, {}, "-", {}},
      {"greeting then silence, the time limit", Fault::kSilence, "USER jo", Ending::kWaitForTimeout, false,
       {Subject("one")}, {}, {"CAPA", "USER jo"}, {kTimeoutAlert}, {}, "-", {}},
      {"stall in the middle of RETR, Escape", Fault::kStallAfterPart, "RETR 2", Ending::kEscape, false,
       {Subject("one"), Subject("two", 200)}, {},
       Join({kLogin, {"LIST 1", "RETR 1", "DELE 1", "LIST 2", "RETR 2"}}), {kNewMail}, {"one"}, "u1\n", {}},
      {"stall in the middle of RETR, the time limit", Fault::kStallAfterPart, "RETR 2", Ending::kWaitForTimeout,
       false, {Subject("one"), Subject("two", 200)}, {},
       Join({kLogin, {"LIST 1", "RETR 1", "DELE 1", "LIST 2", "RETR 2"}}), {kTimeoutAlert}, {"one"}, "u1\n", {}},
      {"no answer to QUIT", Fault::kCloseWithoutReply, "QUIT", Ending::kWaitForTimeout, false,
       {Subject("one"), Subject("two")}, {},
       Join({kLogin, {"LIST 1", "RETR 1", "DELE 1", "LIST 2", "RETR 2", "DELE 2", "QUIT"}}), {kClosedAlert},
       {"one", "two"}, "u1\nu2\n", {}},
      {"TOP of a small message whose LIST size claims 50 MB", Fault::kNone, "", Ending::kWaitForTimeout, true,
       {Subject("liar")}, {50000000},
       Join({kLogin, {"LIST 1", "TOP 1 1", "TOP 1 20", "RETR 1", "DELE 1", "QUIT"}}), {kNewMail}, {"liar"}, "",
       {1}},
      {"TOP of a big message in few long lines", Fault::kNone, "", Ending::kWaitForTimeout, true, {longLines}, {},
       Join({kLogin, {"LIST 1", "TOP 1 1", "TOP 1 20", "DELE 1", "QUIT"}}), {kNewMail}, {"wide"}, "",
       {1}},  // whole, as any long message while no split limit is set
      {"TOP of a big message cut at 20 lines", Fault::kNone, "", Ending::kWaitForTimeout, true,
       {Subject("big", 50000 / 14)}, {}, Join({kLogin, {"LIST 1", "TOP 1 1", "TOP 1 20", "QUIT"}}), {kNewMail},
       {"big"}, "", {}, true},  // the file holds the check's marks, and no id
  };
  // UIDL listings that go wrong. Four messages; the first check left the
  // ids of 1 and 4 (mail left on the server). None adds a Status line, so
  // the guess made without ids takes every message for unread: only the
  // messages whose ids are bad are fetched again, never those known.
  const std::vector<std::string> four{Subject("one"), Subject("two"), Subject("three"), Subject("four")};
  const Lines guess{"TOP 4 1", "TOP 2 1", "TOP 1 1"};
  const Lines fetch2and3{"LIST 2", "RETR 2", "LIST 3", "RETR 3", "QUIT"};
  const std::string size1 = std::to_string(four[0].size());
  const FaultCase uidlCases[] = {
      {"UIDL gives two messages one id", Fault::kNone, "", Ending::kWaitForTimeout, false, four, {},
       Join({kLogin, guess, fetch2and3}), {kNewMail}, {"two", "three"}, "u1\nu4\n", {}, false,
       {"u1", "dup", "dup", "u4"}, "u1\nu4\n", true},
      {"UIDL gives an id with a NUL in it", Fault::kNone, "", Ending::kWaitForTimeout, false, four, {},
       Join({kLogin, guess, fetch2and3}), {kNewMail}, {"two", "three"},
       "u1\nu4\nu3\n", {}, false, {"u1", std::string("u2\0x", 4), "u3", "u4"}, "u1\nu4\n", true},
      {"UIDL gives an id of 200 bytes", Fault::kNone, "", Ending::kWaitForTimeout, false, four, {},
       Join({kLogin, guess, fetch2and3}), {kNewMail}, {"two", "three"}, "u1\nu4\nu3\n", {}, false,
       {"u1", std::string(200, 'L'), "u3", "u4"}, "u1\nu4\n", true},
      {"UIDL lists fewer messages than there are", Fault::kNone, "", Ending::kWaitForTimeout, false, four, {},
       Join({kLogin, guess, {"LIST 3", "RETR 3", "LIST 4", "RETR 4", "QUIT"}}), {kNewMail}, {"three", "four"},
       "u1\nu2\nu3\n", {}, false, {"u1", "u2", "u3"}, "u1\nu2\n", true},
      // Without mail left on the server, a message without a usable id is
      // fetched and deleted as without UIDL; the one known is deleted.
      {"UIDL gives two messages one id, mail not left", Fault::kNone, "", Ending::kWaitForTimeout, false, four, {},
       Join({kLogin, {"DELE 1", "LIST 2", "RETR 2", "DELE 2", "LIST 3", "RETR 3", "DELE 3", "LIST 4", "RETR 4",
                      "DELE 4", "QUIT"}}),
       {kNewMail}, {"two", "three", "four"}, "", {1, 2, 3, 4}, false, {"u1", "dup", "dup", "u4"}, "u1\n", false,
       {1}},
      // Ids that come again: the file knows "u1" with the size its message had.
      {"a known id with its recorded size: stored already, deleted", Fault::kNone, "", Ending::kWaitForTimeout,
       false, {four[0]}, {}, Join({kLogin, {"LIST", "DELE 1", "QUIT"}}), {}, {}, "", {1}, false, {"u1"},
       "# size " + size1 + "\nu1\n", false, {1}},
      {"a known id with another size: a new message", Fault::kNone, "", Ending::kWaitForTimeout, false,
       {Subject("reused", 5)}, {}, Join({kLogin, {"LIST", "LIST 1", "RETR 1", "DELE 1", "QUIT"}}), {kNewMail},
       {"reused"}, "", {1}, false, {"u1"}, "# size " + size1 + "\nu1\n"},
      {"a known id with another size, mail left: fetched, its size recorded", Fault::kNone, "",
       Ending::kWaitForTimeout, false, {Subject("reused", 5)}, {}, Join({kLogin, {"LIST", "LIST 1", "RETR 1", "QUIT"}}),
       // The id is appended again: the later one counts.
       {kNewMail}, {"reused"}, "u1\nu1\n", {}, false, {"u1"}, "# size " + size1 + "\nu1\n", true},
      // The ids of messages deleted go once the QUIT is accepted, and stay
      // when it is not (the messages are still there, stored already).
      {"deleted, the QUIT refused: the ids stay", Fault::kRefuse, "QUIT", Ending::kWaitForTimeout, false,
       {Subject("one"), Subject("two")}, {}, Join({kLogin, {"LIST 1", "RETR 1", "DELE 1", "LIST 2", "RETR 2", "DELE 2",
                                                           "QUIT"}}),
       {"There has been an error transferring your mail.  I said:\r\n    QUIT\r\n\r\nand then the POP server "
        "said:\r\n    ERR not now"},
       {"one", "two"}, "u1\nu2\n", {}},
  };
  std::vector<FaultCase> all(std::begin(cases), std::end(cases));
  all.insert(all.end(), std::begin(uidlCases), std::end(uidlCases));
  for (const FaultCase& c : all) {
    SCOPED_TRACE(c.name);
    SetSettingNumber(kSwitchSkipBigMessages, c.skipBig ? 1 : 0);
    SetSettingNumber(kSwitchLeaveMailOnServer, c.leaveOnServer ? 1 : 0);
    SetSettingNumber(kSettingNetworkTimeout, 1);  // a stalled read gives up after 4 seconds
    record = DropRecord{};
    ui().alerts.clear();
    WriteFile("IN.MBX", "");
    FakePop pop;
    pop.messages = c.messages;
    pop.listedSizes = c.listedSizes;
    pop.uids = c.uids;
    for (size_t i = 0; c.uids.empty() && i < c.messages.size(); ++i) pop.uids.push_back("u" + std::to_string(i + 1));
    std::atomic<bool> stalled{false};
    pop.intercept = [&](Peer& peer, const std::string& line) {
      if (c.fault == Fault::kNone || line != c.on) return false;
      if (c.fault == Fault::kRefuse) return peer.Send("-ERR not now\r\n"), true;
      std::string answer = line.rfind("RETR", 0) == 0 ? "+OK\r\n" + pop.messages[1].substr(0, 300) : "";
      if (!answer.empty()) peer.Send(answer);
      if (c.fault == Fault::kCloseAfterPart || c.fault == Fault::kCloseWithoutReply) {
        peer.Close();
        return true;
      }
      stalled = true;
      std::string rest;
      while (peer.ReadLine(rest)) {
      }  // until the client goes away; anything it says is recorded
      return true;
    };
    ScriptServer server([&](Peer& peer, int) { pop.Serve(peer); });
    SetSettingText(kSettingPopAccount, ("jo@" + Loopback(server.port())).c_str());
    remove(UidFile::PathFor(Text(kSettingPopAccount)).c_str());
    if (c.uidsBefore != "-")
      WriteWholeFile(UidFile::PathFor(Text(kSettingPopAccount)), "# vantor pop uids 1\n" + c.uidsBefore);
    // Escape, pressed once the server has stalled, reaches the wait through
    // the user interface as the key filter of the windows would send it.
    QTimer escape;
    QObject::connect(&escape, &QTimer::timeout, [&] {
      if (c.ending == Ending::kEscape && stalled.exchange(false)) ui().cancelRequested = true;
    });
    escape.start(20);
    CheckMail();
    escape.stop();
    Lines lines = server.Lines();
    EXPECT_EQ(lines, c.afterGreeting);
    EXPECT_EQ(AlertTexts(), c.alerts);
    EXPECT_EQ(StoredSubjects(), c.inIn);
    EXPECT_EQ(StoredPopUids(), c.uidsAfter);
    EXPECT_EQ(pop.deleted, c.deleted);
    EXPECT_EQ(DeletedUnfetched(lines), c.deletedUnfetched);
    EXPECT_EQ(ReadFile("IN.MBX").find(Text(kTextNotTransferred)) != std::string::npos, c.truncationWarning);
    EXPECT_FALSE(ui().watchingForCancel);
    EXPECT_EQ(ClaimedConnection(), nullptr);
  }
}

}  // namespace
