/*
 * Ends a group of stored messages by one sequence: sync the mailbox, take its size, have the
 * subclass record the pending ids, and only then reset count and clock, so a commit that fails in
 * Stored is tried again at the next message.
 */
#include "net/group_commit.h"

#include "app/alerts.h"
#include "app/text_format.h"
#include "net/pop_mail_drop.h"
#include "net/uid_file.h"
#include "resources/string_ids.h"

static_assert(GroupCommitter::kCloseMark == UidFile::kCloseMark);

int GroupCommitter::Begin() {
  groupStart_ = std::chrono::steady_clock::now();
  int64_t size = drop_.Size();
  if (size < 0) return -1;
  return Record(size) ? 1 : TellNotRecorded();
}

int GroupCommitter::Stored() {
  ++pending_;
  // No timer runs: a group's age is looked at when a message arrives.
  if (pending_ < kGroupMessages && std::chrono::steady_clock::now() - groupStart_ < kGroupTime) return 1;
  return Commit(false);
}

int GroupCommitter::End() { return Commit(true); }

int GroupCommitter::Commit(bool last) {
  if (drop_.Sync() < 0) return -1;
  int64_t size = kCloseMark;
  if (!last) {
    size = drop_.Size();
    if (size < 0) return -1;
  }
  if (!Record(size)) return TellNotRecorded();
  pending_ = 0;
  groupStart_ = std::chrono::steady_clock::now();
  return 1;
}

int GroupCommit::Stored(const std::string& uid, int64_t listedSize) {
  // The id joins the list first, because the base call may record the group at once.
  pending_.push_back({uid, listedSize});
  return GroupCommitter::Stored();
}

bool GroupCommit::Record(int64_t mailboxSize) {
  if (!ids_.Commit(pending_, mailboxSize)) return false;
  pending_.clear();
  return true;
}

int GroupCommit::TellNotRecorded() {
  AlertOK(FormatText(kTextWriteFailed, ids_.path().c_str()));
  return -1;
}
