#include "net/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSaveFile>
#include <QString>

namespace {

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

bool ReplaceFileDurably(const std::string& path, std::string_view text) {
  // QSaveFile writes a temporary file beside this one, forces it to the disk
  // and renames it over the old one at commit.
  QSaveFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly)) return false;
  auto size = static_cast<qint64>(text.size());
  if (file.write(text.data(), size) != size) {
    file.cancelWriting();
    file.commit();
    return false;
  }
  if (!file.commit()) return false;
  return SyncDirectoryOf(path);
}
