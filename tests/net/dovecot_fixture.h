#pragma once
// Fetching from a real Dovecot (tests/net/real_servers.h) into a fresh data
// directory's In mailbox, attachments saved into its "attach" folder without
// asking.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/settings.h"
#include "net/password.h"
#include "net/pop.h"
#include "resources/string_ids.h"
#include "store/description.h"
#include "store/toc.h"
#include "tests/net/net_fixture.h"
#include "tests/net/real_servers.h"

class DovecotFetchTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    if (!DovecotServer::Available()) GTEST_SKIP() << "dovecot is not installed (or not root)";
    ASSERT_EQ(EnsureSystemMailbox(dir_, Text(kTextIn), kEntrySystem), 1);
    attachments_ = dir_ + "attach/";
    mkdir(attachments_.c_str(), 0755);
    SetSettingNumber(kSettingAutoReceive, 1);
    SetSettingText(kSettingAutoReceiveDirectory, attachments_.c_str());
    PopPassword() = "secret";
  }
  void TearDown() override {
    PopPassword().reset();
    MailCheckHooks() = CheckMailHooks{};
    DestroyAllTocs();
    NetTest::TearDown();
  }
  // Starts `server` with the messages and fetches them all: the In mailbox,
  // or null (a failure recorded) when the server did not start or In is missing.
  Toc* FetchAll(DovecotServer& server, const std::vector<std::string>& messages) {
    if (!server.Start(messages)) {
      ADD_FAILURE() << "dovecot did not start";
      return nullptr;
    }
    SetSettingText(kSettingPopAccount, ("alice@" + Loopback(server.port())).c_str());
    CheckMail();
    EXPECT_EQ(server.MessagesLeft(), 0);
    Toc* in = SystemMailbox(kMailboxIn);
    EXPECT_TRUE(in);
    return in;
  }

  std::string attachments_;  // ends in "/"
};
