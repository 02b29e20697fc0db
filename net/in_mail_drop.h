#pragma once
// The mail drop of a real check: the In mailbox of the data directory (or
// another mailbox), its table of contents, and the header reader and body
// decoders.
#include <functional>
#include <cstdint>
#include <memory>
#include <string>

#include "net/pop_mail_drop.h"

struct Toc;

std::unique_ptr<PopMailDrop> CreateInMailDrop();

// The same drop for any other mailbox that fetched mail goes into (the
// mailboxes mirroring an IMAP account's folders): the same decoders and
// attachment files, the same layout and records. Each fetched message stays
// one message, whatever the SplitLimit setting says.
class ServerMailDrop : public PopMailDrop {
 public:
  // The summary the next Keep adds has this server UID (0 for none).
  virtual void SetServerUid(uint32_t uid) = 0;
};
// The drop of the mailbox `name` of `folder` (ends in "/").
std::unique_ptr<ServerMailDrop> CreateMailboxDrop(const std::string& folder, const std::string& name);

// Opens the In mailbox window on the first new message; installed by the
// mailbox windows. Without one, new mail is only announced.
void SetShowNewMailHandler(std::function<void(Toc* in)> handler);
