// The mirror through a real IMAP conversation with a scripted server on
// 127.0.0.1: the exact commands of a first sync, of a resync with nothing
// changed (one SELECT), and of one with changes QRESYNC reports.
#include <cstdlib>
#include <string>
#include <vector>

#include "net/imap_account.h"
#include "net/imap_folders.h"
#include "net/imap_mirror.h"
#include "net/imap_session.h"
#include "net/imap_sync_state.h"
#include "net/imap_words.h"
#include "net/password.h"
#include "store/description.h"
#include "store/summary.h"
#include "store/toc.h"
#include "tests/net/imap_script_server.h"
#include "tests/net/net_fixture.h"

namespace {

// Plays one scripted IMAP conversation against the mirror, over a socket on the loopback address.
// The fixture prepares a mail directory, a stored account with an INBOX, and a prompter that
// answers for the password. The test then opens a session and syncs the same mailbox three times,
// while the script checks each command and supplies its answers. What the mirror stored is read
// back as summaries and as the saved sync state. The script needs this exact order, because every
// command is expected under a fixed tag.
std::string Text(const std::string& subject) {
  return "Message-ID: <" + subject + "@example.org>\r\nFrom: s@example.org\r\nSubject: " + subject + "\r\n\r\nBody of " +
         subject + ".\r\n";
}

// A FETCH response with the body as a literal.
std::string BodyResponse(int sequence, int uid, const std::string& flags, const std::string& text) {
  // The literal's count must equal the bytes that follow its line end, and the closing parenthesis
  // comes only after them. Text("a") is 76 bytes long, so its response says RFC822.SIZE 76 and
  // {76}.
  return "* " + std::to_string(sequence) + " FETCH (UID " + std::to_string(uid) + " FLAGS (" + flags +
         ") RFC822.SIZE " + std::to_string(text.size()) + " BODY[] {" + std::to_string(text.size()) + "}\r\n" + text +
         ")";
}

class ImapMirrorSessionTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    setenv("XDG_CONFIG_HOME", (dir_ + "config").c_str(), 1);
    RebuildDescription(dir_);
    for (const char* name : {"In", "Out", "Trash"}) EnsureSystemMailbox(dir_, name, kEntrySystem);
    // The account is stored with savePassword off, so the login has to ask. This answer is what
    // puts "secret" into the LOGIN line the script expects.
    SetPasswordPrompter([](const std::string&, const std::string&, const std::string&, std::string& entered) {
      entered = "secret";
      return 1;
    });
  }
  void TearDown() override {
    // The prompter and the environment variable belong to the whole process and would otherwise
    // reach the next test.
    SetPasswordPrompter(nullptr);
    ForgetImapPassword(account_);
    unsetenv("XDG_CONFIG_HOME");
    DestroyAllTocs();
    NetTest::TearDown();
  }
  // Needs the port of a running server, so it is called after the script server is built and
  // before the session, which takes account_ as filled in here.
  void Account(int port) {
    account_.name = "Work";
    account_.address = "jo@example.org";
    account_.user = "jo";
    account_.host = Loopback(port);
    account_.tlsMode = TlsMode::Negotiated;
    account_.requireTls = false;
    account_.savePassword = false;
    ASSERT_TRUE(StoreImapAccount(account_));
    ImapFolder inbox;
    inbox.name = inbox.shownName = "INBOX";
    inbox.delimiter = '/';
    ASSERT_EQ(MirrorFolderList(account_, {inbox}), 1);
  }
  // Gives "subject:uid:status" for each message in mailbox order, so "a:1:1" is subject a, UID 1,
  // status 1.
  std::vector<std::string> Subjects() {
    MirroredMailbox inbox = MirroredMailboxes(account_).at(0);
    std::vector<std::string> subjects;
    for (Summary* s : MailboxForFetch(inbox.folder, inbox.displayName)->summaries)
      subjects.push_back(std::string(s->Subject()) + ":" + std::to_string(s->serverUid) + ":" + std::to_string(s->status));
    return subjects;
  }

  ImapAccount account_;
};

TEST_F(ImapMirrorSessionTest, FirstSyncThenAResyncOfOneSelectThenTheChangesQresyncReports) {
  const std::string a = Text("a"), b = Text("b"), c = Text("c");
  // Tags run from A001 to A010 without a gap, so one command more or less puts the later ones out
  // of step with the script. BODY.PEEK[] is expected because a plain BODY[] fetch would set \Seen
  // on the server. In QRESYNC (7 120 1:2) the numbers are the UIDVALIDITY, the last HIGHESTMODSEQ
  // and the known UIDs.
  ImapScriptServer server(
      ImapScript()
          .Send({"* OK [CAPABILITY IMAP4rev1 LITERAL+] ready"})
          .Expect("A001 LOGIN jo secret",
                  {"A001 OK [CAPABILITY IMAP4rev1 IDLE UIDPLUS MOVE ENABLE CONDSTORE QRESYNC] signed in"})
          .Expect("A002 ENABLE QRESYNC", {"* ENABLED QRESYNC", "A002 OK"})
          // The first sync: nothing known.
          .Expect("A003 SELECT INBOX (CONDSTORE)",
                  {"* 2 EXISTS", "* OK [UIDVALIDITY 7] ok", "* OK [UIDNEXT 3] next", "* OK [HIGHESTMODSEQ 120] m",
                   "A003 OK [READ-WRITE] selected"})
          .Expect("A004 UID FETCH 1:* (UID FLAGS MODSEQ RFC822.SIZE)",
                  {"* 1 FETCH (UID 1 FLAGS (\\Seen) MODSEQ (100) RFC822.SIZE " + std::to_string(a.size()) + ")",
                   "* 2 FETCH (UID 2 FLAGS () MODSEQ (120) RFC822.SIZE " + std::to_string(b.size()) + ")", "A004 OK"})
          .Expect("A005 UID FETCH 1:2 (UID FLAGS MODSEQ RFC822.SIZE BODY.PEEK[])",
                  {BodyResponse(1, 1, "\\Seen", a), BodyResponse(2, 2, "", b), "A005 OK"})
          // Nothing changed: one SELECT.
          .Expect("A006 SELECT INBOX (QRESYNC (7 120 1:2))",
                  {"* 2 EXISTS", "* OK [UIDVALIDITY 7] ok", "* OK [UIDNEXT 3] next", "* OK [HIGHESTMODSEQ 120] m",
                   "A006 OK [READ-WRITE] selected"})
          // One gone, one flagged, one new.
          .Expect("A007 SELECT INBOX (QRESYNC (7 120 1:2))",
                  {"* 2 EXISTS", "* OK [UIDVALIDITY 7] ok", "* OK [UIDNEXT 4] next", "* OK [HIGHESTMODSEQ 131] m",
                   "* VANISHED (EARLIER) 1", "* 1 FETCH (UID 2 FLAGS (\\Flagged) MODSEQ (130))",
                   "A007 OK [READ-WRITE] selected"})
          .Expect("A008 UID FETCH 3:* (UID FLAGS MODSEQ RFC822.SIZE)",
                  {"* 2 FETCH (UID 3 FLAGS () MODSEQ (131) RFC822.SIZE " + std::to_string(c.size()) + ")", "A008 OK"})
          .Expect("A009 UID FETCH 3 (UID FLAGS MODSEQ RFC822.SIZE BODY.PEEK[])", {BodyResponse(2, 3, "", c), "A009 OK"})
          .Expect("A010 LOGOUT", {"* BYE bye", "A010 OK"}));
  Account(server.port());
  ImapSession session(account_);
  ImapMirror mirror(account_, session);
  // Opening takes up the greeting, LOGIN and ENABLE, so the first sync starts at A003.
  ASSERT_EQ(session.Open(), 1);
  MirroredMailbox inbox = MirroredMailboxes(account_).at(0);
  ASSERT_EQ(mirror.SyncMailbox(inbox), 1);
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"a:1:1", "b:2:0"}));
  // This sync is A006 alone. It leaves the state at 120 and 1:2, which is why A007 sends the same
  // parameters again.
  ASSERT_EQ(mirror.SyncMailbox(inbox), 1);
  ASSERT_EQ(mirror.SyncMailbox(inbox), 1);
  // UID 1 went through VANISHED and UID 3 came with A008 and A009. b keeps status 0, because
  // \Flagged changes the priority and not the status.
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"b:2:0", "c:3:0"}));
  EXPECT_EQ(MailboxForFetch(inbox.folder, inbox.displayName)->summaries[0]->priority, kPriorityHighest);
  ImapSyncState state;
  ASSERT_TRUE(LoadSyncState(SyncStatePath(inbox), state));
  // The saved value is the mailbox's HIGHESTMODSEQ from A007, not the 130 that came with the flag
  // change.
  EXPECT_EQ(state.highestModSeq, 131u);
  EXPECT_EQ(state.uidNext, 4u);
  // Closing sends the LOGOUT of A010, so it has to come before the server is asked for its faults.
  session.Close();
  EXPECT_EQ(server.Faults(), std::vector<std::string>{});
  EXPECT_EQ(AlertTexts(), std::vector<std::string>{});
}

}  // namespace
