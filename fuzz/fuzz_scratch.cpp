#include "fuzz/fuzz_scratch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

std::string MakeDirectory() {
  struct stat info;
  const bool memory = stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) && access("/dev/shm", W_OK) == 0;
  std::string pattern = std::string(memory ? "/dev/shm" : "/tmp") + "/vantor-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) abort();
  return pattern + "/";
}

}  // namespace

const std::string& FuzzScratchDirectory() {
  // Never destroyed: the removal at exit runs after static objects are gone.
  static const std::string& dir = *new std::string([] {
    std::string made = MakeDirectory();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(FuzzScratchDirectory(), ignored);
    });
    return made;
  }());
  return dir;
}
