#include "net/uid_file.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <set>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>


#include "app/files.h"
#include "app/settings.h"
#include "resources/string_ids.h"

namespace {

constexpr char kHeaderLine[] = "# vantor pop uids 1";
constexpr char kOpenMark[] = "# open ";
constexpr char kClosedMark[] = "# closed";
constexpr char kDayMark[] = "# day ";
constexpr char kSizeMark[] = "# size ";
constexpr int64_t kSecondsPerDay = 86400;
constexpr size_t kMaxUidLength = 70;
// Far above what any real id list needs; a larger file is not ours.
constexpr qint64 kMaxFileSize = 64LL * 1024 * 1024;

}  // namespace

std::string UidFile::PathFor(const std::string& account) {
  QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(account), QCryptographicHash::Sha256);
  return DataDir() + Text(kTextUidFilePrefix) + digest.toHex().left(32).toStdString();
}

int64_t UidFile::CurrentDay() { return static_cast<int64_t>(time(nullptr)) / kSecondsPerDay; }

int64_t UidFile::FirstSeenDay(const std::string& uid) const {
  auto found = uids_.find(uid);
  return found == uids_.end() ? -1 : found->second.day;
}

int64_t UidFile::RecordedSize(const std::string& uid) const {
  auto found = uids_.find(uid);
  return found == uids_.end() ? -1 : found->second.size;
}

void UidFile::Add(const std::string& uid, int64_t size) {
  auto [entry, added] = uids_.emplace(uid, Known{today_, size});
  if (!added && size >= 0) entry->second.size = size;
}

bool UidFile::Forget(const std::vector<std::string>& gone) {
  bool forgot = false;
  for (const std::string& uid : gone) forgot = uids_.erase(uid) != 0 || forgot;
  return forgot;
}

std::string UidFile::Lines(const std::string& uid, int64_t size) {
  return (size >= 0 ? kSizeMark + std::to_string(size) + "\n" : std::string()) + uid + "\n";
}

bool UidFile::SeenFor(const std::string& uid, int days) const {
  int64_t first = FirstSeenDay(uid);
  return days > 0 && first >= 0 && today_ - first >= days;
}

bool UidFile::IsValidUid(const std::string& uid) {
  if (uid.empty() || uid.size() > kMaxUidLength) return false;
  for (unsigned char c : uid) {
    if (c < 0x21 || c > 0x7e) return false;
  }
  return true;
}

bool UidFile::Load() {
  uids_.clear();
  QFile file(QString::fromStdString(path_));
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileSize) return false;
  QByteArray text = file.readAll();
  QList<QByteArray> lines = text.split('\n');
  if (lines.isEmpty() || lines.front() != kHeaderLine) return false;
  // The last piece follows the last line end: empty, or a line a crash cut
  // short, which counts for nothing and is written over by the next Save.
  tornEnd_ = !text.endsWith('\n');
  interruptedAt_ = -1;
  int64_t day = today_;
  bool dated = false;
  undated_ = false;
  int64_t size = -1;  // from a size mark, for the id on the next line
  for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
    const QByteArray& line = lines[i];
    int64_t markedSize = size;
    size = -1;
    if (line.startsWith(kSizeMark)) {
      bool ok = false;
      qlonglong marked = line.mid(static_cast<qsizetype>(sizeof kSizeMark - 1)).toLongLong(&ok);
      if (ok && marked >= 0) size = marked;
      continue;
    }
    if (line.startsWith(kDayMark)) {
      bool ok = false;
      qlonglong marked = line.mid(static_cast<qsizetype>(sizeof kDayMark - 1)).toLongLong(&ok);
      // A day to come is no first sighting: it would put off the deletion.
      if (ok && marked >= 0) day = std::min<int64_t>(marked, today_);
      dated = true;
      continue;
    }
    if (line.startsWith(kOpenMark)) {
      bool ok = false;
      qlonglong at = line.mid(static_cast<qsizetype>(sizeof kOpenMark - 1)).toLongLong(&ok);
      if (ok && at >= 0) interruptedAt_ = at;
      continue;
    }
    if (line == kClosedMark) {
      interruptedAt_ = -1;
      continue;
    }
    std::string uid = line.toStdString();
    if (!IsValidUid(uid)) continue;
    // An id recorded again later (another message was given it) is the
    // later message's.
    uids_[uid] = Known{day, markedSize};
    if (!dated) undated_ = true;
  }
  return true;
}

bool UidFile::KeepOnly(const std::vector<std::string>& onServer) {
  std::set<std::string> listed(onServer.begin(), onServer.end());
  bool forgot = false;
  for (auto it = uids_.begin(); it != uids_.end();) {
    if (listed.count(it->first)) {
      ++it;
    } else {
      it = uids_.erase(it);
      forgot = true;
    }
  }
  return forgot;
}

bool UidFile::Commit(const std::vector<Fetched>& fetched, int64_t mailboxSize) {
  for (const Fetched& message : fetched) Add(message.uid, message.size);
  std::string mark = mailboxSize >= 0 ? kOpenMark + std::to_string(mailboxSize) + "\n" : "";
  std::string lines;
  if (tornEnd_ || access(path_.c_str(), F_OK) != 0) {
    // The whole file anew (never built upon a line that may be half
    // written), holding no mark; then the mark.
    if (!Save()) return false;
    lines = mark;
  } else {
    if (!fetched.empty()) lines += kDayMark + std::to_string(today_) + "\n";
    for (const Fetched& message : fetched) lines += Lines(message.uid, RecordedSize(message.uid));
    // A file without a mark needs no closing one.
    lines += mailboxSize >= 0 ? mark : interruptedAt_ >= 0 ? std::string(kClosedMark) + "\n" : std::string();
  }
  if (lines.empty()) return true;
  if (!AppendFileSynced(path_, lines)) {
    // A line that may be half written is not built upon.
    tornEnd_ = true;
    return false;
  }
  interruptedAt_ = mailboxSize >= 0 ? mailboxSize : -1;
  return true;
}

bool UidFile::Save() {
  std::string text = std::string(kHeaderLine) + "\n";
  std::map<int64_t, std::string> byDay;
  for (const auto& [uid, known] : uids_) byDay[known.day] += Lines(uid, known.size);
  for (const auto& [day, ids] : byDay) text += kDayMark + std::to_string(day) + "\n" + ids;
  if (!ReplaceFileWhole(path_, text)) return false;
  tornEnd_ = false;
  undated_ = false;
  interruptedAt_ = -1;  // the new file holds no mark
  return true;
}
