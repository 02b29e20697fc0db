#pragma once
// Storing a message in the In mailbox the way a mail check does (the
// decoders, the records written at once), without a server.
#include <algorithm>
#include <memory>
#include <string>

#include "net/in_mail_drop.h"

// `message` with CR LF line ends. 1, or -1 when it could not be stored.
inline int FetchIntoIn(const std::string& message) {
  std::unique_ptr<PopMailDrop> drop = CreateInMailDrop();
  if (drop->Open() < 0) return -1;
  int result = -1;
  if (std::unique_ptr<PopIncomingMessage> incoming = drop->BeginMessage(static_cast<int32_t>(message.size()), false)) {
    for (size_t at = 0; at < message.size();) {
      size_t end = std::min(message.find('\n', at), message.size() - 1) + 1;
      incoming->FeedLine(message.data() + at, end - at);
      at = end;
    }
    if (incoming->Finish() == 1 && incoming->Complete() > 0) result = incoming->Keep();
  }
  if (drop->Sync() < 0) result = -1;
  drop->Close(false);
  return result;
}
