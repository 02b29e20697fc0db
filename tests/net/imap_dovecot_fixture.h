#pragma once
// An IMAP account of a fresh data directory on a real Dovecot
// (tests/net/real_servers.h), with Python's imaplib as the user's other
// device. The password "secret" is typed when asked; nothing is saved.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/settings.h"
#include "net/imap_account.h"
#include "net/password.h"
#include "resources/string_ids.h"
#include "store/description.h"
#include "tests/net/net_fixture.h"
#include "tests/net/real_servers.h"

inline std::string PeerScript() { return std::string(VANTOR_TEST_DIR) + "/imap_peer.py"; }

// Message `i` of `folder`: a Message-ID and a subject that name both.
inline std::string Message(int i, const std::string& folder = "INBOX") {
  return "From: Sender " + std::to_string(i) + " <s" + std::to_string(i) + "@example.org>\r\n"
         "To: alice@example.org\r\nSubject: " + folder + " message " + std::to_string(i) + "\r\n"
         "Message-ID: <" + folder + "." + std::to_string(i) + "@example.org>\r\n"
         "Date: Mon, 4 Jan 2027 10:00:00 +0000\r\n\r\nBody of message " + std::to_string(i) + ".\r\n";
}

// The attributes the other device's LIST gives `folder` ("" when it is
// not listed), from ImapPeer::List.
inline std::string Attributes(const std::vector<std::string>& list, const std::string& folder) {
  for (const std::string& line : list)
    if (line.rfind(folder + "\t", 0) == 0) return line.substr(folder.size() + 1);
  return "";
}

class ImapDovecotTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    if (!DovecotImapServer::Available()) GTEST_SKIP() << "dovecot-imapd is not installed (or not root)";
    // The secret store's sealed fallback, never the user's keyring.
    setenv("XDG_CONFIG_HOME", (dir_ + "config").c_str(), 1);
    SetPasswordPrompter([this](const std::string&, const std::string&, const std::string&, std::string& entered) {
      ++passwordAsks_;
      entered = "secret";
      return 1;
    });
    // The data directory as the program's start leaves it.
    RebuildDescription(dir_);
    for (int text : {kTextIn, kTextOut, kTextTrashName}) EnsureSystemMailbox(dir_, Text(text), kEntrySystem);
    account_.name = "Mail";
    account_.address = "alice@example.org";
    account_.user = "alice";
    account_.tlsMode = TlsMode::Negotiated;
    account_.requireTls = false;  // Dovecot here speaks without TLS, on loopback only
    account_.savePassword = false;
  }
  void TearDown() override {
    if (account_.id) ForgetImapPassword(account_);
    SetPasswordPrompter(nullptr);
    server_.Stop();
    unsetenv("XDG_CONFIG_HOME");
    NetTest::TearDown();
  }
  // Starts the server with the folders' messages and stores the account
  // for it in the settings. False (a failure recorded) when either failed.
  bool StartServer(const std::vector<std::pair<std::string, std::vector<std::string>>>& folders) {
    if (!server_.Start(folders)) {
      ADD_FAILURE() << "dovecot did not start";
      return false;
    }
    peer_ = std::make_unique<ImapPeer>(PeerScript(), server_.port());
    account_.host = server_.host();
    if (!StoreImapAccount(account_)) {
      ADD_FAILURE() << "the account was not stored";
      return false;
    }
    return true;
  }

  DovecotImapServer server_;
  std::unique_ptr<ImapPeer> peer_;
  ImapAccount account_;
  int passwordAsks_ = 0;
};
