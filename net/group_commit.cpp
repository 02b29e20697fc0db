#include "net/group_commit.h"

#include "app/alerts.h"
#include "app/text_format.h"
#include "net/pop_mail_drop.h"
#include "net/uid_file.h"
#include "resources/string_ids.h"

namespace {

int TellIdsNotWritten(const UidFile& ids) {
  AlertOK(FormatText(kTextWriteFailed, ids.path().c_str()));
  return -1;
}

}  // namespace

int GroupCommit::Begin() {
  groupStart_ = std::chrono::steady_clock::now();
  int64_t size = drop_.Size();
  if (size < 0) return -1;
  return ids_.Commit({}, size) ? 1 : TellIdsNotWritten(ids_);
}

int GroupCommit::Stored(const std::string& uid, int64_t listedSize) {
  pending_.push_back({uid, listedSize});
  if (pending_.size() < kGroupMessages && std::chrono::steady_clock::now() - groupStart_ < kGroupTime) return 1;
  return Commit(false);
}

int GroupCommit::End() { return Commit(true); }

int GroupCommit::Commit(bool last) {
  if (drop_.Sync() < 0) return -1;
  int64_t size = UidFile::kCloseMark;
  if (!last) {
    size = drop_.Size();
    if (size < 0) return -1;
  }
  if (!ids_.Commit(pending_, size)) return TellIdsNotWritten(ids_);
  pending_.clear();
  groupStart_ = std::chrono::steady_clock::now();
  return 1;
}
