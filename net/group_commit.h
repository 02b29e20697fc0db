#pragma once
// When the messages of a check reach the disk and their ids are recorded.
// Forcing each message to the disk on its own would cost a wait on the disk
// per message, which on a busy disk is most of a check's time. Messages are
// forced in groups instead (a group ends after kGroupMessages messages or
// kGroupSeconds seconds, and at the end of the check); the ids of a group
// are recorded only after the group is on the disk. The record's mark
// (see UidFile, ImapSyncState) holds the mailbox size up to which
// everything is recorded, so a crash in the middle of a group costs that
// group a second fetch and never stores a message twice or loses one.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "net/uid_file.h"

class PopMailDrop;

// The grouping and the order of the steps; what a record is, and where it
// goes, is the subclass's.
class GroupCommitter {
 public:
  static constexpr size_t kGroupMessages = 64;
  static constexpr std::chrono::milliseconds kGroupTime{1000};
  // The mark's value when the last group is recorded: nothing is open.
  static constexpr int64_t kCloseMark = -1;

  explicit GroupCommitter(PopMailDrop& drop) : drop_(drop) {}
  virtual ~GroupCommitter() = default;
  // Before the first message: opens the mark at the mailbox's size.
  // 1, or -1 (told).
  int Begin();
  // Forces the last group to the disk, records its ids and closes the mark.
  // 1, or -1 (told).
  int End();

 protected:
  // A message was stored (not yet forced to the disk) and its id put among
  // the pending ones; ends the group when it is full or old. 1, or -1 (told;
  // the messages of the group stay unrecorded).
  int Stored();
  // Records the pending ids (none at Begin) with the mark at `mailboxSize`
  // or kCloseMark, forced to the disk, and forgets them. False when the
  // record could not be written (not told yet).
  virtual bool Record(int64_t mailboxSize) = 0;
  // Tells the user that the record could not be written. -1.
  virtual int TellNotRecorded() = 0;

 private:
  // Forces the group to the disk and records it; the mark then stands at
  // `mailboxSize`, or is closed.
  int Commit(bool last);

  PopMailDrop& drop_;
  size_t pending_ = 0;
  std::chrono::steady_clock::time_point groupStart_;
};

// The group commits of a POP check, recorded in the account's id file.
class GroupCommit : public GroupCommitter {
 public:
  GroupCommit(PopMailDrop& drop, UidFile& ids) : GroupCommitter(drop), ids_(ids) {}
  // A message with this id and LIST size (-1: unknown) is stored; see
  // GroupCommitter::Stored.
  int Stored(const std::string& uid, int64_t listedSize);

 private:
  bool Record(int64_t mailboxSize) override;
  int TellNotRecorded() override;

  UidFile& ids_;
  std::vector<UidFile::Fetched> pending_;
};
