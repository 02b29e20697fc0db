#pragma once
// Keeps an IMAP account's local mailboxes in step with its server: the
// folder list, new messages (decoded into the mailbox as POP mail is, by
// the same decoder), flags both ways, expunges, and the journal of local
// changes replayed first.
//
// The promise is the POP fetch's: whatever moment the program is killed
// at, each server message is held exactly once locally after the next
// start, and nothing is removed from the server that is not safe locally.
// Results as for the sessions: 1 for success, -1 after the user was told
// (for a background sync: after the session's LastFailure was set), or
// kNetCancelled.
#include <cstdint>
#include <string>
#include <vector>
#include "net/imap_folders.h"
#include "net/imap_session.h"

struct Summary;
struct Toc;

// How a flag change of a message shows locally, and back: \Seen is a status
// other than unread, \Answered is Replied, \Flagged is the highest priority.
int StatusForFlags(uint8_t flags, int currentStatus);
uint8_t FlagsForSummary(const Summary& summary);

class ImapMirror {
 public:
  ImapMirror(const ImapAccount& account, ImapSession& session);

  // Everything: sign in, replay the journal, follow the folder list, then
  // each mirrored mailbox (the Inbox first). 1, or the first failure.
  int SyncAccount();
  // The folder list only (LIST and MirrorFolderList).
  int SyncFolders();
  // One mailbox: SELECT with what its sync state knows (QRESYNC, else
  // CONDSTORE CHANGEDSINCE, else every UID's flags), its journal entries,
  // expunges, flag changes both ways, then new messages (UIDs above those
  // held, BODY.PEEK; only the first bytes of one above the Skip Big
  // Messages size). A changed UIDVALIDITY rebuilds the mailbox from the
  // server: messages matched by Message-ID keep their local copy, and
  // local messages the server does not have stay as local-only ones.
  int SyncMailbox(const MirroredMailbox& mailbox);
  // Applies what an IDLE brought for the selected mailbox (the session's
  // events): new messages fetched, flags and expunges followed.
  int ApplyEvents(const MirroredMailbox& mailbox, const ImapEvents& events);
  // The whole text of a message fetched only in part, in place of the part
  // (the user opened it). 1, or -1 told.
  int FetchWhole(Summary* summary);

  // At start, before anything is added to the account's mailboxes: cuts off
  // what a sync cut short left past its open mark (see ImapSyncState).
  static void RecoverInterruptedSyncs(const ImapAccount& account);

 private:
  ImapAccount account_;
  ImapSession& session_;
};
