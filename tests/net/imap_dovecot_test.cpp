// IMAP against a real Dovecot started by the tests, with Python's imaplib
// as the user's other device (tests/net/imap_peer.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/imap_session.h"
#include "net/imap_words.h"
#include "net/password.h"
#include "tests/net/imap_dovecot_fixture.h"
#include "tests/net/real_servers.h"

namespace {

// Compares whole words with their case, so "IDLE" is not satisfied by a longer word that merely
// contains it.
bool Has(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Runs once for each hierarchy delimiter and speaks to the server through the peer alone, with no
// ImapSession involved. A failure here therefore points at the server or the peer script, not at
// the client code.
class ImapServerTest : public ::testing::TestWithParam<char> {
 protected:
  void SetUp() override {
    // A skip or a failed assertion in SetUp keeps the test body from running, so the tests can use
    // peer_ without checking it for null.
    if (!DovecotImapServer::Available()) GTEST_SKIP() << "dovecot-imapd is not installed (or not root)";
    // Set before Start, and the same character builds the folder's name: "Work/Old" for '/',
    // "Work.Old" for '.'.
    server_.delimiter = GetParam();
    std::string work = std::string("Work") + GetParam() + "Old";
    // The tests address these three messages as UIDs 1 to 3, in the order given here. Adding or
    // reordering messages changes what those numbers mean.
    ASSERT_TRUE(server_.Start({{"INBOX", {Message(1), Message(2), Message(3)}}, {work, {Message(1, work)}}}));
    peer_ = std::make_unique<ImapPeer>(PeerScript(), server_.port());
  }
  DovecotImapServer server_;
  std::unique_ptr<ImapPeer> peer_;
};

// What the integration tests rely on: the server offers the extensions the
// mirror uses, holds the messages it was started with, and the peer can
// change every kind of thing another device changes.
TEST_P(ImapServerTest, OffersTheExtensionsAndHoldsTheStartingMail) {
  std::vector<std::string> words = peer_->Capabilities();
  for (const char* extension : {"CONDSTORE", "QRESYNC", "IDLE", "MOVE", "UIDPLUS", "SPECIAL-USE", "ENABLE", "LITERAL+"})
    EXPECT_TRUE(Has(words, extension)) << extension;

  std::vector<std::string> list = peer_->List();
  std::string delimiter(1, GetParam());
  for (const char* special : {"Sent", "Trash", "Drafts", "Junk", "Archive"})
    EXPECT_NE(Attributes(list, special).find(std::string("\\") + special), std::string::npos) << special;
  // Attributes gives "" for a folder that is not listed, so any text at all proves the folder is
  // there.
  EXPECT_NE(Attributes(list, "INBOX"), "");
  EXPECT_NE(Attributes(list, "Work" + delimiter + "Old"), "");
  // "Work" was not among the folders given to Start; it is expected as the parent of "Old". The
  // tab that Attributes looks for after the name keeps "Work" from matching the line of its child.
  EXPECT_NE(Attributes(list, "Work").find("Children"), std::string::npos);

  std::map<uint32_t, std::string> flags = peer_->Flags("INBOX");
  ASSERT_EQ(flags.size(), 3u);
  for (const auto& [uid, set] : flags) EXPECT_EQ(set.find("\\Seen"), std::string::npos) << uid;
  // The map is ordered by UID, so begin() is the first message stored. The comparison is byte for
  // byte, CRLF line ends included.
  EXPECT_EQ(peer_->Text("INBOX", flags.begin()->first), Message(1));
  std::map<uint32_t, std::string> ids = peer_->MessageIds("Work" + delimiter + "Old");
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids.begin()->second, "<Work" + delimiter + "Old.1@example.org>");
}

// The steps build on each other with fixed UIDs: 1 and 2 get flags, 3 is moved and 1 is expunged.
// The flags must be checked before the move and the expunge take their messages away.
TEST_P(ImapServerTest, PeerChangesFlagsMessagesAndFolders) {
  std::map<std::string, uint64_t> before = peer_->Status("INBOX");
  ASSERT_GT(before["UIDVALIDITY"], 0u);
  ASSERT_EQ(before["MESSAGES"], 3u);

  uint32_t added = peer_->Append("INBOX", "Subject: added\nMessage-ID: <added@example.org>\n\nText\n", "\\Flagged");
  // No other client adds mail here, so the new message must get exactly the UIDNEXT that was read
  // just before.
  ASSERT_EQ(added, before["UIDNEXT"]);
  // The text went in with bare LF line ends and comes back with CRLF, so comparing it with the
  // string as appended would fail.
  EXPECT_EQ(peer_->Text("INBOX", added), "Subject: added\r\nMessage-ID: <added@example.org>\r\n\r\nText\r\n");
  ASSERT_TRUE(peer_->Store("INBOX", {1, 2}, true, "\\Seen \\Answered"));
  // Message 2 got both flags in the step before and now loses one, which shows that removing a
  // flag leaves the others alone. The expected strings list flags alphabetically, not in the order
  // they were stored.
  ASSERT_TRUE(peer_->Store("INBOX", {2}, false, "\\Seen"));
  std::map<uint32_t, std::string> flags = peer_->Flags("INBOX");
  EXPECT_EQ(flags[1], "\\Answered \\Seen");
  EXPECT_EQ(flags[2], "\\Answered");
  EXPECT_EQ(flags[3], "");
  EXPECT_EQ(flags[added], "\\Flagged");
  std::map<std::string, uint64_t> after = peer_->Status("INBOX");
  // The append and the flag changes must raise the modification sequence, while the UIDs stay
  // valid and so UIDVALIDITY stays the same.
  EXPECT_GT(after["HIGHESTMODSEQ"], before["HIGHESTMODSEQ"]);
  EXPECT_EQ(after["UIDVALIDITY"], before["UIDVALIDITY"]);

  ASSERT_TRUE(peer_->Move("INBOX", {3}, "Trash"));
  ASSERT_TRUE(peer_->Expunge("INBOX", {1}));
  flags = peer_->Flags("INBOX");
  // Three starting messages and the added one, less the moved and the expunged: UID 2 and the
  // added one remain.
  EXPECT_EQ(flags.size(), 2u);
  EXPECT_FALSE(flags.count(1));
  EXPECT_FALSE(flags.count(3));
  // A message gets a UID of its own in the folder it is moved to, so it is recognised by its
  // Message-ID.
  EXPECT_EQ(peer_->MessageIds("Trash").begin()->second, "<INBOX.3@example.org>");

  std::string delimiter(1, GetParam());
  ASSERT_TRUE(peer_->Create("Projects" + delimiter + "2027"));
  ASSERT_TRUE(peer_->Rename("Projects" + delimiter + "2027", "Projects" + delimiter + "Done"));
  ASSERT_TRUE(peer_->Create("Gone"));
  ASSERT_TRUE(peer_->Delete("Gone"));
  std::vector<std::string> list = peer_->List();
  EXPECT_NE(Attributes(list, "Projects" + delimiter + "Done"), "");
  EXPECT_EQ(Attributes(list, "Projects" + delimiter + "2027"), "");
  EXPECT_EQ(Attributes(list, "Gone"), "");

  // A folder made again is a new one: the mirror must see its UIDVALIDITY change.
  uint64_t validity = peer_->Status("Work" + delimiter + "Old")["UIDVALIDITY"];
  ASSERT_TRUE(peer_->Delete("Work" + delimiter + "Old"));
  ASSERT_TRUE(peer_->Create("Work" + delimiter + "Old"));
  EXPECT_NE(peer_->Status("Work" + delimiter + "Old")["UIDVALIDITY"], validity);

  std::string output;
  // The peer must also report failure; otherwise the ASSERT_TRUE checks on its changes would prove
  // nothing.
  EXPECT_FALSE(peer_->Run("select-nothing\n", &output));
  EXPECT_NE(output.find("unknown command"), std::string::npos);
  EXPECT_FALSE(peer_->Store("No such folder", {1}, true, "\\Seen"));
}

// What a FETCH brought: each message's text and its end.
struct CollectingSink : ImapMessageSink {
  // Inside the sink this name hides the fixture's Message() function.
  struct Message {
    std::string text;
    ImapMessageFlags end;
  };
  std::vector<Message> messages;
  int abandoned = 0;
  // Opens the entry that MessageBytes and EndMessage then reach through back(), so it has to come
  // before the bytes.
  bool BeginMessage(uint32_t, uint64_t) override {
    messages.emplace_back();
    return true;
  }
  // Appends rather than assigns, so a text handed over in several pieces is put together in order.
  bool MessageBytes(const char* bytes, size_t size) override {
    messages.back().text.append(bytes, size);
    return true;
  }
  // Without text no entry was begun, so one is made here; otherwise the flags would land on the
  // previous message, or on an empty vector.
  bool EndMessage(const ImapMessageFlags& message, bool hadText) override {
    if (!hadText) messages.emplace_back();
    messages.back().end = message;
    return true;
  }
  void AbandonMessage() override { ++abandoned; }
};

using ImapSessionDovecotTest = ImapDovecotTest;

TEST_F(ImapSessionDovecotTest, SignsInListsSelectsAndFetchesWhatTheServerHolds) {
  ASSERT_TRUE(StartServer({{"INBOX", {Message(1), Message(2), Message(3)}}, {"Work/Old", {Message(1, "Work/Old")}}}));
  ImapSession session(account_);
  // The session's calls give 1 on success. The checks compare with that value instead of treating
  // the result as a bool.
  ASSERT_EQ(session.Open(), 1);
  const ImapCapabilities& capabilities = session.Capabilities();
  EXPECT_TRUE(capabilities.qresync && capabilities.condstore && capabilities.idle && capabilities.move &&
              capabilities.uidplus && capabilities.specialUse && capabilities.literalPlus);

  std::vector<ImapFolder> folders;
  ASSERT_EQ(session.ListFolders(folders), 1);
  std::map<std::string, ImapFolder> byName;
  // Indexed by name so that the checks do not depend on the order of the server's LIST.
  for (const ImapFolder& folder : folders) byName[folder.name] = folder;
  ASSERT_TRUE(byName.count("INBOX"));
  EXPECT_TRUE(byName["INBOX"].IsInbox());
  EXPECT_EQ(byName["INBOX"].specialUse, "");
  for (const char* special : {"Sent", "Trash", "Drafts", "Junk", "Archive"})
    EXPECT_EQ(byName[special].specialUse, std::string("\\") + special) << special;
  ASSERT_TRUE(byName.count("Work/Old"));
  EXPECT_EQ(byName["Work/Old"].delimiter, '/');

  ImapSelected selected;
  // With {} the client claims to remember nothing, so there is nothing to resynchronise and
  // resynced must be false below.
  ASSERT_EQ(session.Select("INBOX", {}, selected), 1);
  // The peer asks over its own connection, which gives an independent value to hold the session's
  // parsing against.
  std::map<std::string, uint64_t> status = peer_->Status("INBOX");
  EXPECT_EQ(selected.uidValidity, status["UIDVALIDITY"]);
  EXPECT_EQ(selected.uidNext, status["UIDNEXT"]);
  EXPECT_EQ(selected.exists, 3u);
  EXPECT_GT(selected.highestModSeq, 0u);
  EXPECT_FALSE(selected.resynced);

  CollectingSink sink;
  // A limit of 0 asks for whole texts; the later call with 40 asks for a cut one.
  ASSERT_EQ(session.FetchMessages({1, 2, 3}, 0, sink), 1);
  ASSERT_EQ(sink.messages.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sink.messages[i].text, Message(static_cast<int>(i) + 1));
    // Entries count from 0 and UIDs from 1: entry 0 is UID 1 and holds Message(1).
    EXPECT_EQ(sink.messages[i].end.uid, i + 1);
  }
  // BODY.PEEK: fetching marked nothing read.
  for (const auto& [uid, flags] : peer_->Flags("INBOX")) EXPECT_EQ(flags, "") << uid;

  // Only the first bytes of a big one (Skip Big Messages).
  CollectingSink firstBytes;
  // Forty bytes end inside the headers: the From line takes 33 with its CRLF, and "To: ali" makes
  // up the other 7.
  ASSERT_EQ(session.FetchMessages({2}, 40, firstBytes), 1);
  ASSERT_EQ(firstBytes.messages.size(), 1u);
  EXPECT_EQ(firstBytes.messages[0].text, Message(2).substr(0, 40));
  EXPECT_EQ(session.Close(), 1);
}

TEST_F(ImapSessionDovecotTest, QresyncTellsWhatAnotherDeviceChanged) {
  ASSERT_TRUE(StartServer({{"INBOX", {Message(1), Message(2), Message(3)}}}));
  // Outlives the first session, as the state a mirror keeps between two connections does.
  ImapSelected first;
  {
    ImapSession session(account_);
    ASSERT_EQ(session.Open(), 1);
    ASSERT_EQ(session.Select("INBOX", {}, first), 1);
    session.Close();
  }
  // Both changes happen while no session is open, so the next one can learn of them only from the
  // server's resync. Message 3 is left alone and must not be reported.
  ASSERT_TRUE(peer_->Store("INBOX", {1}, true, "\\Seen \\Flagged"));
  ASSERT_TRUE(peer_->Expunge("INBOX", {2}));

  ImapSession session(account_);
  ASSERT_EQ(session.Open(), 1);
  ImapSelected again;
  // Hands back the remembered UIDVALIDITY and modification sequence with the UIDs known then.
  // "1:3" includes the expunged 2, which is the one expected as vanished.
  ASSERT_EQ(session.Select("INBOX", {first.uidValidity, first.highestModSeq, "1:3"}, again), 1);
  EXPECT_TRUE(again.resynced);
  EXPECT_EQ(again.vanished, std::vector<uint32_t>{2});
  ASSERT_EQ(again.changed.size(), 1u);
  EXPECT_EQ(again.changed[0].uid, 1u);
  EXPECT_EQ(again.changed[0].flags, kImapSeen | kImapFlagged);
  EXPECT_GT(again.highestModSeq, first.highestModSeq);

  // Nothing changed since: nothing to tell.
  ImapSession quiet(account_);
  ASSERT_EQ(quiet.Open(), 1);
  ImapSelected same;
  // Starts from the state `again` ended with: UID 2 is gone from the known set, and the flag
  // change lies at or before this modification sequence.
  ASSERT_EQ(quiet.Select("INBOX", {again.uidValidity, again.highestModSeq, "1,3"}, same), 1);
  EXPECT_TRUE(same.resynced);
  EXPECT_TRUE(same.vanished.empty());
  EXPECT_TRUE(same.changed.empty());
  std::vector<ImapMessageFlags> changed;
  // Asked from the older sequence number, the same session does report message 1 again. Message 3
  // has not changed since then and stays out.
  ASSERT_EQ(quiet.FetchFlags("1:*", first.highestModSeq, false, changed), 1);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].uid, 1u);
}

// Each message has its own part: 1 gets flags and is copied, 2 gets flags and loses one, 3 is
// moved and 4 is expunged. The peer then checks the result from its side.
TEST_F(ImapSessionDovecotTest, ChangesReachTheOtherDevice) {
  ASSERT_TRUE(StartServer({{"INBOX", {Message(1), Message(2), Message(3), Message(4)}}}));
  ImapSession session(account_);
  ASSERT_EQ(session.Open(), 1);
  ImapSelected selected;
  ASSERT_EQ(session.Select("INBOX", {}, selected), 1);
  ASSERT_EQ(session.StoreFlags({1, 2}, kImapSeen | kImapAnswered, true), 1);
  ASSERT_EQ(session.StoreFlags({2}, kImapSeen, false), 1);
  std::vector<uint32_t> newUids;
  ASSERT_EQ(session.MoveMessages({3}, "Trash", &newUids), 1);
  ASSERT_EQ(newUids.size(), 1u);
  ASSERT_EQ(session.CopyMessages({1}, "Archive"), 1);
  ASSERT_EQ(session.ExpungeMessages({4}), 1);
  std::string sent = "From: alice@example.org\r\nTo: bob@example.org\r\nSubject: sent\r\n"
                     "Message-ID: <sent.1@example.org>\r\n\r\nHello\r\n";
  uint32_t sentUid = 0;
  ASSERT_EQ(session.Append("Sent", sent, kImapSeen, 1767520800, &sentUid), 1);
  EXPECT_GT(sentUid, 0u);
  session.Close();

  std::map<uint32_t, std::string> flags = peer_->Flags("INBOX");
  // Four messages less the moved 3 and the expunged 4; the copy to Archive leaves 1 in place.
  EXPECT_EQ(flags.size(), 2u);
  EXPECT_EQ(flags[1], "\\Answered \\Seen");
  EXPECT_EQ(flags[2], "\\Answered");
  std::map<uint32_t, std::string> trash = peer_->MessageIds("Trash");
  ASSERT_EQ(trash.size(), 1u);
  // The UID the move reported must be the one the other device sees in Trash.
  EXPECT_EQ(trash.begin()->first, newUids[0]);
  EXPECT_EQ(trash.begin()->second, "<INBOX.3@example.org>");
  EXPECT_EQ(peer_->MessageIds("Archive").begin()->second, "<INBOX.1@example.org>");
  EXPECT_EQ(peer_->Text("Sent", sentUid), sent);
  EXPECT_EQ(peer_->Flags("Sent")[sentUid], "\\Seen");
}

TEST_F(ImapSessionDovecotTest, IdleHearsTheOtherDeviceAtOnce) {
  ASSERT_TRUE(StartServer({{"INBOX", {Message(1), Message(2)}}}));
  ImapSession session(account_);
  ASSERT_EQ(session.Open(), 1);
  ImapSelected selected;
  ASSERT_EQ(session.Select("INBOX", {}, selected), 1);
  ASSERT_EQ(session.StartIdle(), 1);
  EXPECT_TRUE(session.Idling());
  // The peer's changes come only after StartIdle, so the session has to learn of them from the
  // idling connection.
  ASSERT_GT(peer_->Append("INBOX", Message(3)), 0u);
  ASSERT_TRUE(peer_->Store("INBOX", {1}, true, "\\Seen"));
  ASSERT_TRUE(peer_->Expunge("INBOX", {2}));
  // Polled as the program's timer polls; Dovecot tells within its own
  // notification interval (a second or two).
  ImapEvents events;
  // At most 300 rounds with a 50 ms pause, about 15 seconds of waiting, before the checks below
  // fail.
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(session.PollIdle(), 1);
    // The three changes may arrive in different rounds, so each round's lists are added to the
    // total. The message count is overwritten, because the latest one replaces those before it.
    ImapEvents more = session.TakeEvents();
    if (more.existsChanged) {
      events.existsChanged = true;
      events.exists = more.exists;
    }
    events.expungedSequences.insert(events.expungedSequences.end(), more.expungedSequences.begin(),
                                    more.expungedSequences.end());
    events.vanishedUids.insert(events.vanishedUids.end(), more.vanishedUids.begin(), more.vanishedUids.end());
    events.flagChanges.insert(events.flagChanges.end(), more.flagChanges.begin(), more.flagChanges.end());
    // Either form of expunge ends the wait, though the check below accepts UIDs only. The wrong
    // form thus fails at once instead of after the full wait.
    if (events.existsChanged && !events.flagChanges.empty() &&
        (events.vanishedUids.size() + events.expungedSequences.size()) > 0)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(events.existsChanged);
  // QRESYNC is enabled: expunges come as VANISHED with their UIDs.
  EXPECT_EQ(events.vanishedUids, std::vector<uint32_t>{2});
  ASSERT_FALSE(events.flagChanges.empty());
  EXPECT_EQ(events.flagChanges.back().uid, 1u);
  EXPECT_TRUE(events.flagChanges.back().flags & kImapSeen);
  ASSERT_EQ(session.StopIdle(), 1);
  EXPECT_FALSE(session.Idling());
  // An ordinary command must work again on the same connection once idling has stopped.
  EXPECT_EQ(session.Noop(), 1);
  EXPECT_EQ(session.Close(), 1);
}

// Runs each TEST_P of the suite with both delimiters. The names are spelled out because '/' and
// '.' are not allowed in a test's name.
INSTANTIATE_TEST_SUITE_P(Delimiters, ImapServerTest, ::testing::Values('/', '.'),
                         [](const auto& info) { return info.param == '/' ? "Slash" : "Dot"; });

}  // namespace
