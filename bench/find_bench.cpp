// Find through a tree of generated mailboxes, side by side with grep:
//   find_bench [MEGABYTES [DIRECTORY [reuse [plain|mixed]]]]   (default 1200 MB,
//   /tmp/vantor-find-bench; the last word runs the rows of one tree alone)
// makes two trees of twelve mailboxes each (eight in the data directory,
// four in a folder) of the store benchmark's messages and builds their TOCs
// (not timed): "plain", all plain ASCII mail, and "mixed", where every tenth
// message is mail from abroad (encoded-word subjects, Latin-1 bodies stored
// as their bytes the way older versions stored them, UTF-8 bodies under a
// header naming Latin-1 the way they are stored now, KOI8-R). Each search is
// a full Find for a rare word that the last mailbox holds once, with Match
// Case off timed against `LC_ALL=C grep -F -i -c` and with Match Case on
// against `LC_ALL=C grep -F -c` over the same files: the four alternate in
// one run, five rounds each after one unmeasured grep that brings the files
// into the page cache; medians and the load before and after are reported.
// In the mixed tree Find reads every message that is not plain ASCII as the
// window shows it; grep only compares bytes.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/alerts.h"
#include "app/files.h"
#include "app/settings.h"
#include "bench/bench_mailbox.h"
#include "store/description.h"
#include "store/toc.h"
#include "ui/find_search.h"

namespace {

constexpr int kMailboxes = 12, kInFolder = 4, kRounds = 5, kForeignEvery = 10;
constexpr int kMessageBytes = 10 * 1024;  // about, per generated message
const char kRareWord[] = "Quetzalcoatlus";
// The same kind of word in a Latin-1 message stored as its bytes.
const char kRareForeignWord[] = "Quetzalc\xC3\xB3" "atl";
const char kRareForeignStored[] = "Quetzalc\xF3" "atl";

// No windows: the hits are only counted.
struct CountingDisplay : FindDisplay {
  int hits = 0;
  Reference CurrentReference() override { return {}; }
  void ShowHit(Summary*, int64_t, int64_t) override { ++hits; }
  void CloseWindowOf(Summary*) override {}
  bool EscapePressed() override { return false; }
  void SearchTextUsable(bool) override {}
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Makes (or with `reuse` takes) the tree in `dir` as the data directory;
// the mailbox files as grep's arguments, or "" on failure.
std::string MakeTree(const std::string& dir, long megabytes, int foreignEvery, bool reuse) {
  const std::string folder = dir + "OLD.FOL/";
  if (!reuse) std::system(("rm -rf '" + dir + "' && mkdir -p '" + folder + "'").c_str());
  DataDir() = TempDir() = dir;
  SetSettingsPath();
  const int perMailbox = static_cast<int>(megabytes * 1048576 / kMailboxes / kMessageBytes);
  std::string files;
  long total = 0;
  auto generated = std::chrono::steady_clock::now();
  // Registers the folder (the directory exists by now) and the system mailboxes.
  RebuildDescription(dir);
  RebuildDescription(folder);
  for (int i = 0; i < kMailboxes; ++i) {
    const bool inFolder = i >= kMailboxes - kInFolder;
    const std::string where = inFolder ? folder : dir;
    const std::string file = "BOX" + std::to_string(i) + ".MBX";
    const std::string path = where + file;
    struct stat info;
    if (!reuse || stat(path.c_str(), &info) != 0) {
      GenerateMailbox(path, perMailbox, foreignEvery);
      if (i == kMailboxes - 1) {
        FILE* out = std::fopen(path.c_str(), "ab");
        std::fprintf(out, "From ???@??? Tue Jan 02 10:00:00 1996\r\nSubject: fossils\r\n\r\nA %s bone.\r\n", kRareWord);
        std::fprintf(out,
                     "From ???@??? Tue Jan 02 10:00:00 1996\r\nSubject: gods\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: text/plain; charset=ISO-8859-1\r\n\r\nThe feathered %s.\r\n",
                     kRareForeignStored);
        std::fclose(out);
      }
    }
    if (stat(path.c_str(), &info) == 0) total += info.st_size;
    // A kept tree's description files list its mailboxes already.
    if (!reuse || LookupFileName(where, "Box " + std::to_string(i)).empty())
      AddEntry(where, "Box " + std::to_string(i), kEntryMailbox, true, file);
    files += " '" + path + "'";
    if (!FindMailbox(where, "Box " + std::to_string(i), false)) return "";  // builds the TOC, not timed
  }
  for (const char* name : {"In", "Out", "Trash"}) EnsureSystemMailbox(dir, name, kEntrySystem);
  std::printf("%s: tree of %d mailboxes, %.1f MB, ready in %.1f s\n", dir.c_str(), kMailboxes, total / 1048576.0,
              Seconds(generated));
  return files;
}

std::string Load() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) < 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}

// One full Find for `text` through the whole tree; the seconds it took.
double TimeFind(const std::string& text, bool matchCase) {
  CountingDisplay display;
  FindSearch search(display);
  search.matchCase = matchCase;
  search.SetSearchText(text);
  auto start = std::chrono::steady_clock::now();
  search.Next();  // from In to the one hit in the last mailbox
  search.Next();  // on through the rest of the tree back to In
  const double seconds = Seconds(start);
  if (display.hits != 1) std::printf("unexpected: %d hits for '%s'\n", display.hits, text.c_str());
  return seconds;
}

std::string GrepCommand(const std::string& files, const std::string& grepText, bool matchCase) {
  return std::string("LC_ALL=C grep -F ") + (matchCase ? "" : "-i ") + "-c '" + grepText + "'" + files +
         " | awk -F: '{n += $NF} END {print n}'";
}

// One row: Find for `text` with Match Case off and (unless `offOnly`) on,
// against grep -F -i and grep -F for `grepText` over `files`, the four in
// turn in every round.
void Compare(const char* label, const std::string& files, const std::string& text, const std::string& grepText,
             bool offOnly) {
  const std::string grepFold = GrepCommand(files, grepText, false), grepExact = GrepCommand(files, grepText, true);
  const std::string loadBefore = Load();
  TimeCommand(grepExact, nullptr);  // the files in the page cache for all
  std::vector<double> findOff, findOn, grepOff, grepOn;
  std::string countOff, countOn;
  for (int round = 0; round < kRounds; ++round) {
    grepOff.push_back(TimeCommand(grepFold, &countOff));
    findOff.push_back(TimeFind(text, false));
    if (offOnly) continue;
    grepOn.push_back(TimeCommand(grepExact, &countOn));
    findOn.push_back(TimeFind(grepText, true));
  }
  auto firstLine = [](const std::string& output) { return output.substr(0, output.find('\n')); };
  std::printf("%s, Match Case off: Find %.3f s, grep -F -i -c %.3f s (%s grep hits), ratio %.2f\n", label,
              Median(findOff), Median(grepOff), firstLine(countOff).c_str(), Median(findOff) / Median(grepOff));
  if (!offOnly)
    std::printf("%s, Match Case on:  Find %.3f s, grep -F -c    %.3f s (%s grep hits), ratio %.2f\n", label,
                Median(findOn), Median(grepOn), firstLine(countOn).c_str(), Median(findOn) / Median(grepOn));
  std::printf("%s: medians of %d, alternating; load before %s, after %s\n", label, kRounds, loadBefore.c_str(),
              Load().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 1200;
  std::string dir = argc > 2 ? argv[2] : "/tmp/vantor-find-bench";
  if (dir.back() != '/') dir += '/';
  const bool reuse = argc > 3 && std::strcmp(argv[3], "reuse") == 0;
  const std::string only = argc > 4 ? argv[4] : "";
  ScopedRecordingUserInterface quiet;

  if (only.empty() || only == "plain") {
    std::string files = MakeTree(dir + "plain/", megabytes, 0, reuse);
    if (files.empty()) return 1;
    Compare("plain", files, "quetzalCOATLUS", kRareWord, false);
    DestroyAllTocs();
  }
  if (only.empty() || only == "mixed") {
    std::string files = MakeTree(dir + "mixed/", megabytes, kForeignEvery, reuse);
    if (files.empty()) return 1;
    Compare("mixed", files, "quetzalCOATLUS", kRareWord, false);
    Compare("mixed, a word with an accent", files, "QUETZALC\xC3\x93" "ATL", kRareForeignWord, true);
    DestroyAllTocs();
  }
  return 0;
}
