#pragma once
// What the sending side asks of the IMAP side, filled in by the running
// program: the core that sends knows no IMAP session.
#include <functional>
#include <string_view>

#include "net/imap_account.h"

struct ImapHooks {
  // A message went out from the account's address (its text as sent: the
  // header and body with CR LF line ends, without SMTP's doubled dots) and
  // the account keeps sent mail on its server (AppendsSentMail): the
  // program appends it to the account's Sent folder. Empty: nothing is.
  std::function<void(const ImapAccount& account, std::string_view text)> sentThroughAccount;
};
ImapHooks& ImapHooksInUse();
