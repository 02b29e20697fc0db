#pragma once
// The user's changes to the mail of IMAP accounts, as the store tells them
// through its hooks, kept in each account's journal for its server: the
// marks of a message (\Seen, \Answered, \Flagged as FlagsForSummary gives
// them), a delete (into the account's Trash), a transfer within an account
// (MOVE or COPY), a message put into an account from elsewhere (APPEND of
// its text) and one moved out of an account (deleted on its server). The
// change is made locally at once either way; the next sync replays it.
//
// Marks are gathered while a command runs (marking a thousand messages read
// is one entry per mailbox and change, not a thousand forced writes) and
// recorded at the next turn of the event loop, or before any other change
// is recorded, so that the journal keeps the order the user made them in.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QTimer>

#include "net/imap_folders.h"
#include "net/imap_journal.h"

struct StoreHookTable;
struct Summary;
struct Toc;

class ImapLocalChanges {
 public:
  ImapLocalChanges();
  // Records what is still gathered.
  ~ImapLocalChanges();
  ImapLocalChanges(const ImapLocalChanges&) = delete;
  ImapLocalChanges& operator=(const ImapLocalChanges&) = delete;

  // Fills the hooks marksChanged, messagesTransferred, messagesRemoved and
  // trashFor with this object's functions (it must outlive them).
  void Install(StoreHookTable& hooks);

  // The store hooks' functions (see store/store_hooks.h). Changes to mail
  // no server holds (not mirrored, or a local-only message of a mirrored
  // mailbox) are not recorded.
  void MarksChanged(Summary* summary, int oldStatus, int oldPriority);
  void MessagesTransferred(Toc* source, const std::vector<Summary*>& moved, Toc* target,
                           const std::vector<Summary*>& copies, bool move);
  void MessagesRemoved(Toc* toc, const std::vector<Summary*>& removed);
  // The account's mailbox with the special use \Trash, when `source` is
  // mirrored and its server has one; else null.
  Toc* TrashFor(Toc* source);

  // Records the marks gathered so far.
  void Flush();

 private:
  // A message's flags before the first change gathered and now.
  struct MarkChange {
    uint8_t before = 0, now = 0;
  };
  struct GatheredMarks {
    MirroredMailbox mailbox;
    std::map<uint32_t, MarkChange> messages;  // by UID
  };

  ImapJournal& JournalOf(int accountId);
  void Record(int accountId, const ImapChange& change);
  // Puts the copy's text into `mailbox` on its server.
  void RecordAppend(const MirroredMailbox& mailbox, const Summary* copy);
  // Messages of `from` without a UID yet, moved on before the server took
  // the change that brought them there (a move, copy or append still in
  // the journal): that change is made to take them where they went, into
  // `into` (of the same account) or, for null, out of the account. The
  // Message-IDs of those followed, each with its UID when it came back
  // where the change took it from (it is that message again), else 0.
  std::map<std::string, uint32_t> FollowPendingChanges(const MirroredMailbox& from, const std::vector<Summary*>& moved,
                                             const MirroredMailbox* into);

  std::map<int, ImapJournal> journals_;          // by account id
  std::map<std::string, GatheredMarks> marks_;   // by mailbox file
  std::set<std::string> notMirrored_;            // mailbox files seen since the last Flush
  QTimer flushTimer_;
};

// The program's one recorder, made and installed into the store hooks (the
// program calls it once at start, after its application object is made).
void InstallImapLocalChanges();

// The Message-ID of a stored message ("<left@right>"), read from its header;
// "" when it has none or it cannot be read.
std::string StoredMessageId(const Summary* summary);
