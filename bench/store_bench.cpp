// Mail storage figures on a generated mailbox, side by side:
//   store_bench [MESSAGES [DIRECTORY [reuse]]]   (default 100000 messages, /tmp/vantor-store-bench;
//   with "reuse" a mailbox generated before is measured again)
// generates a mailbox of about 10 KB per message (realistic headers, bodies
// of varying length), then measures BuildToc against counting the separator
// lines as a user would (`LC_ALL=C grep -c '^From ???@???'`), the two run
// alternately, five times each, medians reported; ReadToc in fresh processes
// (a process that just freed a TOC would reuse its memory); opening the
// mailbox window, sorting by subject, and the memory the open window costs.
//   store_bench read-toc DIRECTORY   (internal: one ReadToc, its time printed)
#include <sys/resource.h>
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

#include "app/files.h"
#include "app/frame.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "store/description.h"
#include "store/mailbox_window.h"
#include "store/register_windows.h"
#include "store/toc.h"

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

const char* kNames[] = {"Alice Smith", "Bob Jones", "Carol White", "Dan Brown", "Eve Black", "Frank Green",
                        "Grace Hopper", "Heidi Klum", "Ivan Petrov", "Judy Garland"};
const char* kWords[] = {"budget", "meeting", "report", "lunch", "release", "photos", "invoice", "trip",
                        "schedule", "review", "draft", "party", "server", "backup", "question", "update"};
const char* kZones[] = {"-0800", "+0100", "EST", "GMT", "+0530", "PDT"};
const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Writes the mailbox; returns its size in bytes.
long Generate(const std::string& path, int messages) {
  std::mt19937 random(42);
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return -1;
  std::vector<char> buffer(1 << 20);
  std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
  std::string body;
  long size = 0;
  for (int i = 0; i < messages; ++i) {
    int day = 1 + static_cast<int>(random() % 28), month = static_cast<int>(random() % 12);
    int hour = static_cast<int>(random() % 24), minute = static_cast<int>(random() % 60);
    const char* from = kNames[random() % 10];
    std::string subject = std::string(random() % 3 == 0 ? "Re: " : "") + kWords[random() % 16] + " " +
                          kWords[random() % 16] + " " + std::to_string(i % 1000);
    char head[2048];
    int n = std::snprintf(
        head, sizeof head,
        "From ???@??? Tue %s %02d %02d:%02d:%02d 1996\r\n"
        "Received: from mail.example.org (mail.example.org [192.0.2.%d]) by mx.example.com "
        "(8.6.12/8.6.9) with ESMTP id AA%05d; Tue, %d %s 1996 %02d:%02d:00 -0800\r\n"
        "Received: from desk.example.org by mail.example.org (4.1/SMI-4.1) id AA%05d; %d %s 96 %02d:%02d GMT\r\n"
        "Message-Id: <%d.%d@desk.example.org>\r\n"
        "Date: Tue, %d %s 1996 %02d:%02d:%02d %s\r\n"
        "From: %s <user%d@example.org>\r\n"
        "To: Someone <someone@example.com>\r\n"
        "Subject: %s\r\n"
        "X-Priority: %d\r\n"
        "Mime-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=us-ascii\r\n"
        "%s"
        "\r\n",
        kMonths[month], day, hour, minute, i % 60, i % 250, i % 100000, day, kMonths[month], hour, minute, i % 100000,
        day, kMonths[month], hour, minute, i, static_cast<int>(random() % 100000), day, kMonths[month], hour, minute,
        i % 60, kZones[random() % 6], from, i % 500, subject.c_str(), 1 + static_cast<int>(random() % 5),
        i % 7 == 0 ? "Status: RO\r\n" : "");
    std::fwrite(head, 1, static_cast<size_t>(n), out);
    size += n;
    body.clear();
    int lines = 40 + static_cast<int>(random() % 200);
    for (int l = 0; l < lines; ++l) {
      if (l % 37 == 36) {
        body += ">From the desk of the editor, this line only looks like a separator\r\n";
        continue;
      }
      int words = 6 + static_cast<int>(random() % 8);
      for (int w = 0; w < words; ++w) {
        body += kWords[random() % 16];
        body += ' ';
      }
      body += "\r\n";
    }
    std::fwrite(body.data(), 1, body.size(), out);
    size += static_cast<long>(body.size());
  }
  std::fclose(out);
  return size;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double TimeCommand(const std::string& command, std::string* output) {
  auto start = Clock::now();
  FILE* pipe = popen(command.c_str(), "r");
  char line[256] = {};
  if (pipe && std::fgets(line, sizeof line, pipe) && output) *output = line;
  if (pipe) pclose(pipe);
  return Seconds(start);
}

}  // namespace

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
  long size = reuse ? static_cast<long>(existing.st_size) : Generate(dir + "BIG.MBX", messages);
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
  std::printf("BuildToc (with writing the TOC): %.3f s for %zu summaries; LC_ALL=C grep -c '^From \?\?\?@\?\?\?': %.3f s "
              "(%s lines); ratio %.2f (medians of %d, alternating)\n",
              buildSeconds, summaries, grepSeconds, count.empty() ? "?" : count.substr(0, count.size() - 1).c_str(),
              buildSeconds / grepSeconds, kRounds);

  std::vector<double> readTimes;
  std::string self = "'/proc/" + std::to_string(getpid()) + "/exe' read-toc '" + dir + "'";
  for (int round = 0; round < kRounds; ++round) {
    std::string line;
    TimeCommand(self, &line);
    if (line.empty()) return 1;
    readTimes.push_back(std::strtod(line.c_str(), nullptr));
  }
  std::printf("ReadToc of %zu records in a fresh process: %.1f ms (median of %d)\n", summaries, Median(readTimes),
              kRounds);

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
