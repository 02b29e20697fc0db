#pragma once
// The changes the user made to an IMAP account's mail that its server has
// not taken yet: marks, deletions, transfers, new, renamed and removed
// mailboxes. Every change goes here first (whether the server is reachable
// or not) and is replayed at the account's next sync, in order; an entry
// leaves the journal only once the server took it (or it can no longer
// apply: its message is gone from the server, which wins for expunges).
//
// One file per account in the data directory, plain text, one change per
// line, appended and forced to the disk; a last line without its line end
// (a crash during an append) counts for nothing. Taken entries are dropped
// by rewriting the file through a temporary file that reaches the disk
// before the rename.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct ImapChange {
  enum class Kind {
    SetFlags,      // flagsAdded / flagsRemoved on uids of `folder`
    Delete,        // uids of `folder` deleted: to the account's Trash, or expunged there
    Move,          // uids of `folder` transferred into `target` (same account)
    Copy,          // the same, copied
    Append,        // a local message put into `folder` (its text in `file`)
    CreateFolder,  // `folder` made
    RenameFolder,  // `folder` renamed to `target`
    DeleteFolder,  // `folder` removed
  };
  Kind kind = Kind::SetFlags;
  std::string folder;        // server name (modified UTF-7)
  uint32_t uidValidity = 0;  // of `folder` when the change was made: a changed one voids it
  std::vector<uint32_t> uids;
  uint8_t flagsAdded = 0, flagsRemoved = 0;
  std::string target;        // server name
  // Move/Copy/Append: the Message-ID of each message, so that the local
  // copies in `target` are linked to the UIDs the server gives them (in
  // the order of `uids`; one for Append).
  std::vector<std::string> messageIds;
  // Append: a file in the data directory holding the message's text as it
  // goes to the server (removed with the entry).
  std::string file;
};

class ImapJournal {
 public:
  // The journal of account `accountId` in the data directory.
  static std::string PathFor(int accountId);
  explicit ImapJournal(std::string path);

  // Appends the change and forces it to the disk. False when the disk
  // refused (told: the change is made locally but will not reach the server).
  bool Record(const ImapChange& change);
  // The changes not yet taken, oldest first; malformed lines are dropped.
  std::vector<ImapChange> Pending() const;
  // Drops the first `count` pending changes (those the server took), with
  // their texts and any text or temporary file of the journal a crash left
  // unnamed. False when the file could not be rewritten (they are then
  // replayed again, which every change tolerates).
  bool DropTaken(size_t count);

  // Lets `edit` change the pending changes (a message moved on before the
  // server took the move that brought it: that move takes it to its new
  // place instead) and rewrites the journal when it returns true. The edit
  // may change entries and append new ones, never remove one: a replay in
  // progress drops by count what it took. False when the journal could not
  // be read or rewritten (told).
  bool Revise(const std::function<bool(std::vector<ImapChange>&)>& edit);

  // Keeps a message's text for an Append entry: a new file beside the
  // journal, on the disk before this returns. Its path (for `file`), or ""
  // (told, as Record tells).
  std::string KeepText(std::string_view text);

 private:
  // Tells a refusal of the disk once until a write succeeds again (a
  // selection of a thousand messages marked read is one alert).
  void TellFailure(const std::string& path, int cause);
  // Removes the texts no entry names and the temporary files of rewrites
  // that a crash cut short.
  void RemoveStrayTexts() const;

  std::string path_;
  bool told_ = false;
};
