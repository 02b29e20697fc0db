#pragma once
// For tests of a full disk on a small tmpfs: fills the file system holding
// `path` with the file `path`, then gives `pagesLeft` pages of it back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

inline bool FillDiskLeaving(const std::string& path, long pagesLeft) {
  constexpr long kPage = 4096;
  int filler = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (filler < 0) return false;
  std::string page(kPage, 'x');
  while (write(filler, page.data(), page.size()) > 0) {
  }
  struct stat filled;
  bool ok = fstat(filler, &filled) == 0 &&
            ftruncate(filler, std::max<off_t>(0, filled.st_size - pagesLeft * kPage)) == 0;
  return close(filler) == 0 && ok;
}
