#include "net/uid_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>


#include "app/files.h"
#include "app/settings.h"
#include "resources/string_ids.h"

namespace {

constexpr char kHeaderLine[] = "# vantor pop uids 1";
constexpr char kOpenMark[] = "# open ";
constexpr char kClosedMark[] = "# closed";
constexpr size_t kMaxUidLength = 70;
// Far above what any real id list needs; a larger file is not ours.
constexpr qint64 kMaxFileSize = 64LL * 1024 * 1024;

// The rename only lasts once the directory entry is on the disk too.
bool SyncDirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

}  // namespace

std::string UidFile::PathFor(const std::string& account) {
  QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(account), QCryptographicHash::Sha256);
  return DataDir() + Text(kTextUidFilePrefix) + digest.toHex().left(32).toStdString();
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
  for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
    const QByteArray& line = lines[i];
    if (line.startsWith(kOpenMark)) {
      bool ok = false;
      qlonglong size = line.mid(static_cast<qsizetype>(sizeof kOpenMark - 1)).toLongLong(&ok);
      if (ok && size >= 0) interruptedAt_ = size;
      continue;
    }
    if (line == kClosedMark) {
      interruptedAt_ = -1;
      continue;
    }
    std::string uid = line.toStdString();
    if (IsValidUid(uid)) uids_.insert(uid);
  }
  return true;
}

bool UidFile::KeepOnly(const std::vector<std::string>& onServer) {
  std::set<std::string> listed(onServer.begin(), onServer.end());
  bool forgot = false;
  for (auto it = uids_.begin(); it != uids_.end();) {
    if (listed.count(*it)) {
      ++it;
    } else {
      it = uids_.erase(it);
      forgot = true;
    }
  }
  return forgot;
}

bool UidFile::Commit(const std::vector<std::string>& uids, int64_t mailboxSize) {
  for (const std::string& uid : uids) uids_.insert(uid);
  std::string mark = mailboxSize >= 0 ? kOpenMark + std::to_string(mailboxSize) + "\n" : "";
  std::string lines;
  if (tornEnd_ || access(path_.c_str(), F_OK) != 0) {
    // The whole file anew (never built upon a line that may be half
    // written), holding no mark; then the mark.
    if (!Save()) return false;
    lines = mark;
  } else {
    for (const std::string& uid : uids) lines += uid + "\n";
    // A file without a mark needs no closing one.
    lines += mailboxSize >= 0 ? mark : interruptedAt_ >= 0 ? std::string(kClosedMark) + "\n" : std::string();
  }
  if (lines.empty()) return true;
  int fd = open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  bool ok = fd >= 0 && write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size()) &&
            fdatasync(fd) == 0;
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (!ok) {
    // A line that may be half written is not built upon.
    tornEnd_ = true;
    return false;
  }
  interruptedAt_ = mailboxSize >= 0 ? mailboxSize : -1;
  return true;
}

bool UidFile::Save() {
  std::string text = std::string(kHeaderLine) + "\n";
  for (const std::string& uid : uids_) text += uid + "\n";
  // QSaveFile writes a temporary file beside this one, forces it to the disk
  // and renames it over the old one at commit.
  QSaveFile file(QString::fromStdString(path_));
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
    file.cancelWriting();
    file.commit();
    return false;
  }
  if (!file.commit()) return false;
  tornEnd_ = false;
  interruptedAt_ = -1;  // the new file holds no mark
  return SyncDirectoryOf(path_);
}
