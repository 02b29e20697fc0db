#pragma once
// The unique ids (UIDL) of the messages of one POP account that are already
// in the In mailbox, kept in the data directory so that a check stopped at
// any point (a crash, a kill, a dropped connection) never stores a message
// twice: the server only deletes at QUIT, so the mailbox may hold messages
// that the server still lists.
//
// The file is plain text: a header line, then one id per line. It is
// replaced whole through a temporary file that reaches the disk before the
// rename when ids are forgotten, so after a crash it is either the old list
// or the new one; an id stored during a check is appended and forced to the
// disk, so a check writes each id once instead of the whole list per
// message. A last line without its line end (a crash during an append)
// counts for nothing.
//
// A check forces each stored message to the disk in groups rather than one
// by one, and a crash may come between storing messages and recording their
// ids. So the file also keeps marks of a check in progress: before the check
// writes to the mailbox it records the mailbox's size (forced to the disk);
// each commit appends the ids of the messages stored and forced to the disk
// since, with the size reached; the end of the check closes the mark. A file
// whose last mark is open tells of a check that was cut short: what its
// mailbox holds past that size was stored without its ids recorded, and must
// go before anything else is added (those messages are fetched again). Marks
// are lines no id can be (they hold a space).
//
// The day each id was first seen (for deleting mail left on the server after
// some days) is kept the same way: a mark "# day N" (days since 1970, UTC)
// stands before the ids first seen that day. Ids before any such mark (a
// file of an earlier version) count as first seen on the day they are
// loaded; a reader that knows no day marks skips them as lines no id can be.
//
// The size the server's LIST gave a message is kept the same way, so that a
// server that gives a new message the id of one fetched before is caught: a
// mark "# size N" stands right before the id it belongs to. An id without
// one (a file of an earlier version) has no size known; a reader that knows
// no size marks skips them, and a file it saves has none. An id given to
// another message is appended again: of the lines of one id, the last counts.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class UidFile {
 public:
  // The file of `account` (user@host) in the data directory. Its name is a
  // fixed prefix and a digest of the account, so nothing in the account
  // text can steer the path.
  static std::string PathFor(const std::string& account);
  // A POP unique id as a server may send it: 1 to 70 printable characters
  // without spaces (anything else would break the line format).
  static bool IsValidUid(const std::string& uid);

  // The current day in the numbering of the day marks.
  static int64_t CurrentDay();

  // `today` is the day ids added now are first seen on.
  explicit UidFile(std::string path, int64_t today = CurrentDay()) : path_(std::move(path)), today_(today) {}
  // Reads the file. False when it does not exist yet (the list is then
  // empty); a file that cannot be read or has a foreign header also counts
  // as absent. Invalid lines are dropped.
  bool Load();
  bool Contains(const std::string& uid) const { return uids_.count(uid) != 0; }
  // A message as its id is recorded: the id and its LIST size (-1: unknown).
  struct Fetched {
    std::string uid;
    int64_t size = -1;
  };
  // Adds an id, first seen today (an id already known keeps its day); a
  // known `size` replaces the one recorded.
  void Add(const std::string& uid, int64_t size = -1);
  // The LIST size recorded with `uid`, -1 when none is (or the id is unknown).
  int64_t RecordedSize(const std::string& uid) const;
  // Forgets these ids (their messages are gone from the server, or another
  // message now has the id). True when something was forgotten.
  bool Forget(const std::vector<std::string>& gone);
  // The day `uid` was first seen, -1 for an id not in the list.
  int64_t FirstSeenDay(const std::string& uid) const;
  // True when `uid` is in the list and was first seen `days` or more days
  // before today; never for days <= 0.
  bool SeenFor(const std::string& uid, int days) const;
  // After Load: some ids had no day mark (an earlier version's file); a
  // Save gives them today's, so that their days start counting.
  bool HasUndatedIds() const { return undated_; }
  // Forgets the ids that are not in `onServer`: those messages are gone.
  // True when something was forgotten.
  bool KeepOnly(const std::vector<std::string>& onServer);
  // Replaces the file with the list, forced to the disk. True on success;
  // false leaves the old file in place.
  bool Save();
  // Records the ids of messages stored and forced to the disk, and either
  // opens (or moves) the mark of a check in progress at `mailboxSize` bytes
  // of its mailbox, or, with kCloseMark, closes it; all appended and forced
  // to the disk (the whole file is saved instead when it does not exist yet
  // or ends in a cut line). True on success.
  static constexpr int64_t kCloseMark = -1;
  bool Commit(const std::vector<Fetched>& fetched, int64_t mailboxSize);
  // After Load: the mailbox size of the open mark a cut-short check left,
  // or -1 when the last check ended (or none left a mark).
  int64_t InterruptedAt() const { return interruptedAt_; }
  const std::string& path() const { return path_; }
  size_t size() const { return uids_.size(); }

 private:
  std::string path_;
  struct Known {
    int64_t day;   // the day it was first seen
    int64_t size;  // its LIST size, -1 when not recorded
  };
  // The lines that record one id.
  static std::string Lines(const std::string& uid, int64_t size);
  std::map<std::string, Known> uids_;
  int64_t today_;
  bool undated_ = false;
  bool tornEnd_ = false;  // the file's last line has no line end
  int64_t interruptedAt_ = -1;
};
