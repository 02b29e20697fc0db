#pragma once
// When the messages of a check reach the disk and their ids are recorded.
// Forcing each message to the disk on its own would cost a wait on the disk
// per message, which on a busy disk is most of a check's time. Messages are
// forced in groups instead (a group ends after kGroupMessages messages or
// kGroupSeconds seconds, and at the end of the check); the ids of a group
// are recorded only after the group is on the disk. The id file's mark
// (see UidFile) holds the mailbox size up to which everything is recorded,
// so a crash in the middle of a group costs that group a second fetch and
// never stores a message twice or loses one.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "net/uid_file.h"

class PopMailDrop;

class GroupCommit {
 public:
  static constexpr size_t kGroupMessages = 64;
  static constexpr std::chrono::milliseconds kGroupTime{1000};

  GroupCommit(PopMailDrop& drop, UidFile& ids) : drop_(drop), ids_(ids) {}
  // Before the first message: opens the mark at the mailbox's size.
  // 1, or -1 (told).
  int Begin();
  // A message with this id and LIST size (-1: unknown) is stored (not yet
  // forced to the disk); ends the group when it is full or old. 1, or -1
  // (told; the messages of the group stay unrecorded).
  int Stored(const std::string& uid, int64_t listedSize);
  // Forces the last group to the disk, records its ids and closes the mark.
  // 1, or -1 (told).
  int End();

 private:
  // Forces the group to the disk and records it; the mark then stands at
  // `mailboxSize`, or is closed with UidFile::kCloseMark.
  int Commit(bool last);

  PopMailDrop& drop_;
  UidFile& ids_;
  std::vector<UidFile::Fetched> pending_;
  std::chrono::steady_clock::time_point groupStart_;
};
