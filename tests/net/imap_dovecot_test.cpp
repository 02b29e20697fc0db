// IMAP against a real Dovecot started by the tests, with Python's imaplib
// as the user's other device (tests/net/imap_peer.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/net/real_servers.h"

namespace {

std::string PeerScript() { return std::string(VANTOR_TEST_DIR) + "/imap_peer.py"; }

std::string Message(int i, const std::string& folder = "INBOX") {
  return "From: Sender " + std::to_string(i) + " <s" + std::to_string(i) + "@example.org>\r\n"
         "To: alice@example.org\r\nSubject: " + folder + " message " + std::to_string(i) + "\r\n"
         "Message-ID: <" + folder + "." + std::to_string(i) + "@example.org>\r\n"
         "Date: Mon, 4 Jan 2027 10:00:00 +0000\r\n\r\nBody of message " + std::to_string(i) + ".\r\n";
}

bool Has(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The attributes LIST gives `folder` ("" when it is not listed).
std::string Attributes(const std::vector<std::string>& list, const std::string& folder) {
  for (const std::string& line : list)
    if (line.rfind(folder + "\t", 0) == 0) return line.substr(folder.size() + 1);
  return "";
}

class ImapServerTest : public ::testing::TestWithParam<char> {
 protected:
  void SetUp() override {
    if (!DovecotImapServer::Available()) GTEST_SKIP() << "dovecot-imapd is not installed (or not root)";
    server_.delimiter = GetParam();
    std::string work = std::string("Work") + GetParam() + "Old";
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
  EXPECT_NE(Attributes(list, "INBOX"), "");
  EXPECT_NE(Attributes(list, "Work" + delimiter + "Old"), "");
  EXPECT_NE(Attributes(list, "Work").find("Children"), std::string::npos);

  std::map<uint32_t, std::string> flags = peer_->Flags("INBOX");
  ASSERT_EQ(flags.size(), 3u);
  for (const auto& [uid, set] : flags) EXPECT_EQ(set.find("\\Seen"), std::string::npos) << uid;
  EXPECT_EQ(peer_->Text("INBOX", flags.begin()->first), Message(1));
  std::map<uint32_t, std::string> ids = peer_->MessageIds("Work" + delimiter + "Old");
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids.begin()->second, "<Work" + delimiter + "Old.1@example.org>");
}

TEST_P(ImapServerTest, PeerChangesFlagsMessagesAndFolders) {
  std::map<std::string, uint64_t> before = peer_->Status("INBOX");
  ASSERT_GT(before["UIDVALIDITY"], 0u);
  ASSERT_EQ(before["MESSAGES"], 3u);

  uint32_t added = peer_->Append("INBOX", "Subject: added\nMessage-ID: <added@example.org>\n\nText\n", "\\Flagged");
  ASSERT_EQ(added, before["UIDNEXT"]);
  EXPECT_EQ(peer_->Text("INBOX", added), "Subject: added\r\nMessage-ID: <added@example.org>\r\n\r\nText\r\n");
  ASSERT_TRUE(peer_->Store("INBOX", {1, 2}, true, "\\Seen \\Answered"));
  ASSERT_TRUE(peer_->Store("INBOX", {2}, false, "\\Seen"));
  std::map<uint32_t, std::string> flags = peer_->Flags("INBOX");
  EXPECT_EQ(flags[1], "\\Answered \\Seen");
  EXPECT_EQ(flags[2], "\\Answered");
  EXPECT_EQ(flags[3], "");
  EXPECT_EQ(flags[added], "\\Flagged");
  std::map<std::string, uint64_t> after = peer_->Status("INBOX");
  EXPECT_GT(after["HIGHESTMODSEQ"], before["HIGHESTMODSEQ"]);
  EXPECT_EQ(after["UIDVALIDITY"], before["UIDVALIDITY"]);

  ASSERT_TRUE(peer_->Move("INBOX", {3}, "Trash"));
  ASSERT_TRUE(peer_->Expunge("INBOX", {1}));
  flags = peer_->Flags("INBOX");
  EXPECT_EQ(flags.size(), 2u);
  EXPECT_FALSE(flags.count(1));
  EXPECT_FALSE(flags.count(3));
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
  EXPECT_FALSE(peer_->Run("select-nothing\n", &output));
  EXPECT_NE(output.find("unknown command"), std::string::npos);
  EXPECT_FALSE(peer_->Store("No such folder", {1}, true, "\\Seen"));
}

INSTANTIATE_TEST_SUITE_P(Delimiters, ImapServerTest, ::testing::Values('/', '.'),
                         [](const auto& info) { return info.param == '/' ? "Slash" : "Dot"; });

}  // namespace
