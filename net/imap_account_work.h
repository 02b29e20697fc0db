#pragma once
// The program's work for an IMAP account as the schedule (net/imap_check.h)
// drives it: a background ImapSession of its own (its own connection: the
// Inbox stays in IDLE while the program runs) and an ImapMirror over it.
#include <memory>

#include "net/imap_check.h"
#include "net/imap_session.h"

std::unique_ptr<ImapAccountWork> MakeImapAccountWork(const ImapAccount& account);

// Adds to `into` what came unasked after it (in the order they came).
void AppendEvents(ImapEvents& into, ImapEvents later);
