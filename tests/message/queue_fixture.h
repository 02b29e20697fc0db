#pragma once
// A data directory with the system mailboxes whose queue the tests send;
// QueueSmtpdTest sends it through a real OpenSMTPD on the loopback
// interface (skipped where that is missing).
#include <QCoreApplication>

#include "app/alerts.h"
#include "app/settings.h"
#include "message/composition.h"
#include "net/date_line.h"
#include "net/smtp.h"
#include "resources/string_ids.h"
#include "tests/net/real_servers.h"
#include "tests/store/store_fixture.h"

class QueueStoreTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "queue_test";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);
    }
    RegisterSystemMailboxes();
    SetSettingText(kSettingPopAccount, "me@localhost");
    // The zone of the Date line is worked out once and kept: each test
    // works it out from its own settings.
    ForgetLocalZone();
  }
  void TearDown() override {
    ForgetLocalZone();
    SmtpServicesInUse() = SmtpServices{};
    ProgressClose();
    StoreTest::TearDown();
  }
};

class QueueSmtpdTest : public QueueStoreTest {
 protected:
  void SetUp() override {
    QueueStoreTest::SetUp();
    if (!SmtpdServer::Available()) GTEST_SKIP() << "OpenSMTPD is not installed (or not root)";
  }
};
