// Mail storage figures on a generated mailbox, side by side:
//   store_bench [MESSAGES [DIRECTORY [reuse]]]   (default 100000 messages, /tmp/vantor-store-bench;
//   with "reuse" a mailbox generated before is measured again)
// generates a mailbox of about 10 KB per message (realistic headers, bodies
// of varying length), then measures BuildToc against counting the separator
// lines as a user would (`LC_ALL=C grep -c '^From ???@???'`), the two run
// alternately, five times each, medians reported; ReadToc in fresh processes
// (a process that just freed a TOC would reuse its memory), inside ReadToc
// and for the whole process, with and without the widget libraries; opening the
// mailbox window, sorting by subject, and the memory the open window costs.
//   store_bench read-toc DIRECTORY   (internal: one ReadToc, its time printed;
//   bench/store_read_toc does the same linked with the store's core alone)
//   store_bench build-toc DIRECTORY [ROUNDS]   (for profiling: BuildToc of the
//   mailbox generated before, ROUNDS times, nothing else)
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QMdiArea>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "app/files.h"
#include "bench/bench_mailbox.h"
#include "app/frame.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "store/description.h"
#include "store/mailbox_window.h"
#include "store/register_windows.h"
#include "store/toc.h"
#include "store/toc_build.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// The load averages as /proc/loadavg gives them ("1.02 0.80 0.75").
std::string LoadAverages() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Runs `command` (no shell) and waits for it; keeps the first line of its
// output. The seconds from before its start to after its end, or -1.
double TimeProcess(const std::vector<std::string>& command, std::string* output) {
  std::vector<char*> arguments;
  for (const std::string& argument : command) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  auto start = Clock::now();
  pid_t pid;
  int failed = posix_spawn(&pid, arguments[0], &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; !failed && (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  if (!failed) waitpid(pid, &status, 0);
  double seconds = Seconds(start);
  if (output) *output = failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ? "" : text.substr(0, text.find('\n'));
  return failed ? -1 : seconds;
}

}  // namespace

// Builds the TOC of the mailbox made before `rounds` times, for a profiler.
int BuildTocRounds(const std::string& dir, int rounds) {
  DataDir() = TempDir() = dir;
  SetSettingsPath();
  for (int round = 0; round < rounds; ++round) {
    DestroyAllTocs();
    unlink((dir + "BIG.toc").c_str());
    auto start = Clock::now();
    Toc* toc = FindMailbox(dir, "Big", false);
    if (!toc) return 1;
    std::printf("BuildToc: %.1f ms for %zu summaries\n", Seconds(start) * 1000, toc->summaries.size());
  }
  DestroyAllTocs();
  return 0;
}

// The child of the ReadToc figure: loads the TOC made before and prints the
// milliseconds it took.
int ReadTocOnce(const std::string& dir) {
  DataDir() = TempDir() = dir;
  SetSettingsPath();
  auto start = Clock::now();
  Toc* toc = FindMailbox(dir, "Big", false);
  double ms = Seconds(start) * 1000;
  if (!toc || !toc->loaded) return 1;
  std::printf("%.3f %zu\n", ms, toc->summaries.size());
  return 0;
}

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc == 3 && std::strcmp(argv[1], "read-toc") == 0) {
    std::string dir = argv[2];
    if (dir.back() != '/') dir += '/';
    return ReadTocOnce(dir);
  }
  if (argc >= 3 && std::strcmp(argv[1], "build-toc") == 0) {
    std::string dir = argv[2];
    if (dir.back() != '/') dir += '/';
    return BuildTocRounds(dir, argc > 3 ? std::atoi(argv[3]) : 5);
  }
  int messages = argc > 1 ? std::atoi(argv[1]) : 100000;
  std::string dir = argc > 2 ? argv[2] : "/tmp/vantor-store-bench";
  if (dir.back() != '/') dir += '/';
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  bool reuse = argc > 3 && std::strcmp(argv[3], "reuse") == 0;
  struct stat existing;
  reuse = reuse && stat((dir + "BIG.MBX").c_str(), &existing) == 0;
  if (reuse)
    std::system(("cd '" + dir + "' && rm -f BIG.toc descmap.pcv").c_str());
  else
    std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
  DataDir() = TempDir() = dir;
  SetSettingsPath();

  RegisterStoreWindows();
  MainWindow window;
  window.SetIdleInterval(1 << 30);  // no idle pass unloading the mailbox between the steps
  window.resize(1000, 700);
  window.show();
  QApplication::processEvents();

  auto generateStart = Clock::now();
  long size = reuse ? static_cast<long>(existing.st_size) : GenerateMailbox(dir + "BIG.MBX", messages);
  std::fflush(stdout);
  std::printf("generated %d messages, %.1f MB, in %.1f s\n", messages, size / 1048576.0, Seconds(generateStart));
  AddEntry(dir, "Big", kEntryMailbox, true, "BIG.MBX");  // makes the description file
  RebuildDescription(dir);

  std::string count;
  std::string grep = "LC_ALL=C grep -c '^From \?\?\?@\?\?\?' '" + dir + "BIG.MBX'";
  TimeCommand(grep, nullptr);  // the file in the page cache for both

  constexpr int kRounds = 5;
  std::vector<double> grepTimes, buildTimes;
  long rssBefore = ResidentKb();
  Toc* toc = nullptr;
  size_t summaries = 0;
  for (int round = 0; round < kRounds; ++round) {
    grepTimes.push_back(TimeCommand(grep, &count));
    DestroyAllTocs();
    unlink((dir + "BIG.toc").c_str());
    auto start = Clock::now();
    toc = FindMailbox(dir, "Big", false);  // no TOC: BuildToc and the full write
    buildTimes.push_back(Seconds(start));
    if (!toc) return 1;
    summaries = toc->summaries.size();
  }
  double buildSeconds = Median(buildTimes), grepSeconds = Median(grepTimes);
  std::printf("BuildToc (with writing the TOC, %d threads): %.3f s for %zu summaries; LC_ALL=C grep -c "
              "'^From \?\?\?@\?\?\?': %.3f s (%s lines); ratio %.2f (medians of %d, alternating; load %s)\n",
              TocBuildPlanFor(size).threads, buildSeconds, summaries, grepSeconds,
              count.empty() ? "?" : count.substr(0, count.size() - 1).c_str(), buildSeconds / grepSeconds, kRounds,
              LoadAverages().c_str());

  // ReadToc in fresh processes, two kinds alternating: store_read_toc links
  // the store's core alone (QtCore), this program links the widget
  // libraries as the program does; each gives the time inside ReadToc and
  // that of the whole process, from its start to its end.
  std::string selfPath = "/proc/" + std::to_string(getpid()) + "/exe";
  char selfExe[4096];
  ssize_t selfLength = readlink(selfPath.c_str(), selfExe, sizeof selfExe - 1);
  std::string benchDir = selfLength > 0 ? std::string(selfExe, static_cast<size_t>(selfLength)) : "";
  benchDir.resize(benchDir.rfind('/') + 1);
  const std::vector<std::string> coreChild = {benchDir + "store_read_toc", dir};
  const std::vector<std::string> widgetsChild = {benchDir + "store_bench", "read-toc", dir};
  std::vector<double> coreInside, coreWhole, widgetsInside, widgetsWhole;
  for (int round = 0; round < kRounds; ++round) {
    for (auto [child, inside, whole] : {std::tuple{&coreChild, &coreInside, &coreWhole},
                                        std::tuple{&widgetsChild, &widgetsInside, &widgetsWhole}}) {
      std::string line;
      whole->push_back(TimeProcess(*child, &line) * 1000);
      if (line.empty()) return 1;
      inside->push_back(std::strtod(line.c_str(), nullptr));
    }
  }
  std::printf("ReadToc of %zu records in a fresh process: %.1f ms inside ReadToc, %.1f ms for the whole process "
              "(store_read_toc, the store's core and QtCore); with the widget libraries linked: %.1f ms inside, "
              "%.1f ms whole (medians of %d, alternating; load %s)\n",
              summaries, Median(coreInside), Median(coreWhole), Median(widgetsInside), Median(widgetsWhole), kRounds,
              LoadAverages().c_str());

  DestroyAllTocs();
  toc = FindMailbox(dir, "Big", false);
  long rssLoaded = ResidentKb();
  auto start = Clock::now();
  MailboxWindow* mailbox = OpenMailboxWindow(toc, 0);
  QApplication::processEvents();
  mailbox->List()->viewport()->repaint();
  std::printf("opening the window (%d rows, painted): %.1f ms\n", mailbox->List()->model()->rowCount(),
              Seconds(start) * 1000);

  start = Clock::now();
  SortToc(toc, 5);
  QApplication::processEvents();
  std::printf("sorting by subject (and writing the TOC): %.1f ms\n", Seconds(start) * 1000);
  start = Clock::now();
  WriteToc(toc, false);
  std::printf("writing the whole TOC: %.1f ms\n", Seconds(start) * 1000);
  start = Clock::now();
  SetAllSelected(toc, true, true);
  QApplication::processEvents();
  std::printf("selecting all rows: %.1f ms\n", Seconds(start) * 1000);
  SetAllSelected(toc, true, false);

  long rssOpen = ResidentKb();
  std::printf("resident: %.1f MB before loading, %.1f MB with the TOC loaded and the main window, %.1f MB with the "
              "window open; sizeof(Summary) %zu bytes, %.0f bytes per summary resident\n",
              rssBefore / 1024.0, rssLoaded / 1024.0, rssOpen / 1024.0, sizeof(Summary),
              (rssOpen - rssBefore) * 1024.0 / static_cast<double>(toc->summaries.size()));
  window.MdiArea()->closeAllSubWindows();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  DestroyAllTocs();
  return 0;
}
