#include "fuzz/fuzz_scratch.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr char kPrefix[] = "vantor-fuzz-";

// A target that crashes never reaches its removal at exit (libFuzzer and the
// sanitizers end the process at once), so every directory carries its
// process's number, and the directories of processes that are gone are
// removed before a new one is made.
void RemoveDirectoriesOfEndedProcesses(const std::string& base) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(base, ignored)) {
    std::string name = entry.path().filename();
    if (name.compare(0, sizeof kPrefix - 1, kPrefix) != 0) continue;
    char* end = nullptr;
    long pid = strtol(name.c_str() + sizeof kPrefix - 1, &end, 10);
    if (pid <= 0 || *end != '-' || pid == getpid()) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

std::string MakeDirectory() {
  struct stat info;
  const bool memory = stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) && access("/dev/shm", W_OK) == 0;
  const std::string base = memory ? "/dev/shm" : "/tmp";
  RemoveDirectoriesOfEndedProcesses(base);
  std::string pattern = base + "/" + kPrefix + std::to_string(getpid()) + "-XXXXXX";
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
