#pragma once
// An IMAP account of the tests, stored in the settings file of the test's
// data directory: named `name`, its server a loopback address nothing needs
// to answer on (the tests that talk to a server give their own).
#include <string>

#include "net/imap_account.h"

inline ImapAccount StoredImapAccount(const std::string& name, const std::string& address = "me@example.org") {
  ImapAccount account;
  account.name = name;
  account.address = address;
  account.host = "127.0.0.1:1143";
  if (!StoreImapAccount(account)) account.id = 0;
  return account;
}
