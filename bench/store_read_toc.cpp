// The child of store_bench's ReadToc row: one ReadToc of the mailbox "Big"
// of DIRECTORY in a fresh process, its milliseconds and summary count
// printed. It links the store's core alone (QtCore, no widget libraries):
// the row is about what loading a mailbox costs, and the program does the
// same ReadToc in a process that has loaded its windows long before.
//   store_read_toc DIRECTORY
#include <chrono>
#include <cstdio>
#include <string>

#include "app/files.h"
#include "app/settings.h"
#include "store/toc.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: store_read_toc DIRECTORY\n");
    return 2;
  }
  std::string dir = argv[1];
  if (dir.back() != '/') dir += '/';
  DataDir() = TempDir() = dir;
  SetSettingsPath();
  auto start = std::chrono::steady_clock::now();
  Toc* toc = FindMailbox(dir, "Big", false);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!toc || !toc->loaded) return 1;
  std::printf("%.3f %zu\n", ms, toc->summaries.size());
  return 0;
}
