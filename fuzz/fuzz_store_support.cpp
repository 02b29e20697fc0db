/*
 * Gives the process one scratch directory for data and settings, and writes files with chosen
 * contents and times.
 */
#include "fuzz/fuzz_store_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "app/files.h"
#include "app/settings.h"
#include "fuzz/fuzz_scratch.h"

const std::string& FuzzStoreDirectory() {
  static const std::string dir = [] {
    std::string made = FuzzScratchDirectory();
    DataDir() = TempDir() = made;
    SetSettingsPath();
    return made;
  }();
  return dir;
}

void FuzzWriteFile(const std::string& path, const uint8_t* data, size_t size) {
  int handle = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (handle < 0) abort();
  size_t done = 0;
  while (done < size) {
    // A write may take only part of the data, so the next starts at `done`; zero or an error
    // aborts rather than looping forever.
    ssize_t written = write(handle, data + done, size - done);
    if (written <= 0) abort();
    done += static_cast<size_t>(written);
  }
  close(handle);
}

void FuzzSetTimes(const std::string& path, time_t when) {
  struct timespec times[2] = {{when, 0}, {when, 0}};
  // The result is dropped: a missing file is no error here.
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}
