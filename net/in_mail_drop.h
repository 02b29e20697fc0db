#pragma once
// The mail drop of a real check: the In mailbox of the data directory, its
// table of contents, and the header reader and body decoders.
#include <functional>
#include <memory>

#include "net/pop_mail_drop.h"

struct Toc;

std::unique_ptr<PopMailDrop> CreateInMailDrop();

// Opens the In mailbox window on the first new message; installed by the
// mailbox windows. Without one, new mail is only announced.
void SetShowNewMailHandler(std::function<void(Toc* in)> handler);
