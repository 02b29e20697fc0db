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
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "net/imap_folders.h"
#include "net/imap_session.h"

struct ImapChange;
struct Summary;
struct Toc;

// How a flag change of a message shows locally, and back: \Seen is a status
// other than unread, \Answered is Replied, \Flagged is the highest priority.
int StatusForFlags(uint8_t flags, int currentStatus);
uint8_t FlagsForSummary(const Summary& summary);

// The commands the mirror gives its server: those of an ImapSession, with
// its results. Tests stand an in-memory server in its place.
class ImapMirrorServer {
 public:
  virtual ~ImapMirrorServer() = default;
  virtual int Open() = 0;
  virtual bool IsOpen() const = 0;
  virtual const ImapCapabilities& Capabilities() const = 0;
  virtual int ListFolders(std::vector<ImapFolder>& folders) = 0;
  virtual int CreateFolder(const std::string& name) = 0;
  virtual int RenameFolder(const std::string& from, const std::string& to) = 0;
  virtual int DeleteFolder(const std::string& name) = 0;
  virtual int Select(const std::string& name, const ImapKnownMailbox& known, ImapSelected& selected) = 0;
  virtual const std::string& SelectedFolder() const = 0;
  virtual int FetchFlags(const std::string& uidSet, uint64_t changedSince, bool withSize,
                         std::vector<ImapMessageFlags>& messages, std::vector<uint32_t>* vanished) = 0;
  virtual int FetchMessages(const std::vector<uint32_t>& uids, uint64_t firstBytes, ImapMessageSink& sink) = 0;
  virtual int StoreFlags(const std::vector<uint32_t>& uids, uint8_t flags, bool add) = 0;
  virtual int MoveMessages(const std::vector<uint32_t>& uids, const std::string& target,
                           std::vector<uint32_t>* newUids) = 0;
  virtual int CopyMessages(const std::vector<uint32_t>& uids, const std::string& target,
                           std::vector<uint32_t>* newUids) = 0;
  virtual int ExpungeMessages(const std::vector<uint32_t>& uids) = 0;
  virtual int Append(const std::string& folder, std::string_view text, uint8_t flags, int64_t date,
                     uint32_t* newUid) = 0;
  virtual ImapEvents TakeEvents() = 0;
};

class ImapMirror {
 public:
  ImapMirror(const ImapAccount& account, ImapSession& session);
  ImapMirror(const ImapAccount& account, ImapMirrorServer& server);
  ~ImapMirror();
  ImapMirror(const ImapMirror&) = delete;
  ImapMirror& operator=(const ImapMirror&) = delete;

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
  // events, taken after StopIdle: this gives commands): new messages
  // fetched, flags and expunges followed. News while another folder is
  // selected resyncs `mailbox` whole.
  int ApplyEvents(const MirroredMailbox& mailbox, const ImapEvents& events);
  // The whole text of a message fetched only in part, in place of the part
  // (the user opened it). 1 (also for a message held whole, without a word
  // to the server), or -1 told.
  int FetchWhole(Summary* summary);
  // Whether the summary is a mirrored message whose whole text is still on
  // the server only (asks no server: for the open path, before a session).
  static bool HeldInPart(const Summary* summary);

  // How many new messages the syncs stored since the last call (for the
  // new-mail signal); cleared.
  size_t TakeNewMessages();

  // The changes of the account's journal, in order: 1 when every one was
  // taken (or dropped as no longer applying), -1 when the conversation
  // ended before (the rest stays for the next time).
  int ReplayJournal();

  // At start, before anything is added to the account's mailboxes: cuts off
  // what a sync cut short left past its open mark (see ImapSyncState).
  static void RecoverInterruptedSyncs(const ImapAccount& account);
  // The same for one mailbox. 1, or -1 (told).
  static int RecoverInterruptedSync(const MirroredMailbox& mailbox);

 private:
  class MailboxSync;
  // One change of the journal: 1 taken, 0 no longer applying, or the
  // server's failure.
  int ReplayChange(const ImapChange& change);
  // Local mailboxes follow the folders the server renamed. 1, or the failure.
  int FollowRenames(const std::vector<ImapFolder>& folders);
  int LinkCopies(const std::string& folder, const std::vector<uint32_t>& uids,
                 const std::vector<std::string>& messageIds);
  ImapAccount account_;
  std::unique_ptr<ImapMirrorServer> ownServer_;  // the session's, when made from one
  ImapMirrorServer& server_;
  size_t newMessages_ = 0;
};

// How many bytes of a message above the Skip Big Messages size are stored
// (its header and the start of its text).
constexpr uint64_t kImapPartBytes = 32 * 1024;
