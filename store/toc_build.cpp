#include "store/toc_build.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "app/alerts.h"
#include "app/files.h"
#include "app/text_format.h"
#include "resources/string_ids.h"
#include "store/message_parser.h"
#include "store/object_blocks.h"
#include "store/summary.h"

namespace {

// Summaries are made in blocks (store/object_blocks.h) of room for this many
// (about 1 MB)...
constexpr size_t kSummariesPerBuildBlock = 4096;
// ...or, by the threads of a large file, this many (about 4 MB): blocks of
// that size hold whole huge pages, which take a tenth of the time to fill
// that small ones do (each thread leaves at most one block partly used)...
constexpr size_t kSummariesPerThreadBlock = 16384;
// ...or for fewer, one per this many bytes of the file (or piece) walked:
// room taken for a small mailbox is room cleared.
constexpr int64_t kSmallestMessageGuess = 256;
// Smaller files are walked once from the start: starting threads and
// finding where pieces begin would cost more than they save.
constexpr int64_t kSingleWalkMax = 8 << 20;
constexpr int kMaxThreads = 4;
// Many pieces per walk: one whose pieces go fast takes another, and the
// caller's thread takes in each piece as it is done, so that only the last
// one is taken in after every walk has ended.
constexpr int kPiecesPerThread = 16;

size_t SummariesPerBlock(int64_t bytes, size_t most) {
  return static_cast<size_t>(std::clamp<int64_t>(bytes / kSmallestMessageGuess, 16, static_cast<int64_t>(most)));
}

int ProcessorsToRunOn() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// The messages beginning in [start, limit) of the file, as one walk reads them.
struct Piece {
  int64_t start = 0;
  int64_t limit = 0;
  std::vector<Summary*> summaries;
  int result = 1;  // -1 after a read error
  std::atomic<bool> walked{false};
};

// One thread's walks: each through a File of its own on the shared handle
// (pread leaves the handle's position alone, and a File that does not report
// tells nothing from this thread), its read window kept from piece to piece.
struct Walker {
  Walker(const File& shared, int windowBytes) {
    file.handle = shared.handle;
    file.name = shared.name;
    file.report = false;
    state.bufferSize = windowBytes;
  }
  File file;
  ParseState state;
};

void WalkPiece(Toc* toc, Walker& walker, Piece& piece) {
  File& file = walker.file;
  ParseState& state = walker.state;
  ResetParseState(state, piece.start);
  if (piece.start > 0) {
    int found = SeekToMessageAt(&file, state, piece.start);
    if (found <= 0) {
      piece.result = found < 0 ? -1 : 1;
      return;
    }
  }
  // After the first message every walk stops on a separator line (or the
  // end): the message it begins belongs to the next piece once it begins there.
  while (!(state.pendingSeparator && state.separatorStart >= piece.limit)) {
    Summary* summary = new Summary;
    summary->toc = toc;
    int result = ParseNextMessage(summary, &file, state);
    if (result != 1) {
      delete summary;
      if (result < 0) piece.result = -1;
      return;
    }
    summary->toc = nullptr;
    piece.summaries.push_back(summary);
  }
}

int SingleWalk(Toc* toc, File* file, int64_t size, int windowBytes, const std::function<bool(Summary*)>& take) {
  ObjectBlocks blocks(sizeof(Summary), SummariesPerBlock(size, kSummariesPerBuildBlock), kSummaryTextsRoom);
  ParseState state;
  state.bufferSize = windowBytes;
  ResetParseState(state);
  while (true) {
    Summary* summary = new Summary;
    summary->toc = toc;
    int result = ParseNextMessage(summary, file, state);
    if (result != 1) {
      delete summary;
      return result < 0 ? -1 : 1;
    }
    summary->toc = nullptr;
    if (!take(summary)) delete summary;
  }
}

}  // namespace

TocBuildPlan TocBuildPlanFor(int64_t size) {
  TocBuildPlan plan;
  if (size <= kSingleWalkMax) return plan;
  plan.threads = std::min(ProcessorsToRunOn(), kMaxThreads);
  int64_t pieces = static_cast<int64_t>(plan.threads) * kPiecesPerThread;
  plan.pieceBytes = std::max<int64_t>((size + pieces - 1) / pieces, 1);
  return plan;
}

int ParseMailboxMessages(Toc* toc, File* file, int64_t size, const TocBuildPlan& plan,
                         const std::function<bool(Summary*)>& take) {
  if (plan.threads <= 1 || plan.pieceBytes <= 0 || size <= plan.pieceBytes)
    return SingleWalk(toc, file, size, plan.windowBytes, take);

  std::vector<Piece> pieces(static_cast<size_t>((size + plan.pieceBytes - 1) / plan.pieceBytes));
  for (size_t i = 0; i < pieces.size(); ++i) {
    pieces[i].start = static_cast<int64_t>(i) * plan.pieceBytes;
    pieces[i].limit = i + 1 < pieces.size() ? pieces[i].start + plan.pieceBytes : INT64_MAX;
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};  // a read error: the pieces after it are not wanted
  const size_t perBlock = SummariesPerBlock(plan.pieceBytes, kSummariesPerThreadBlock);
  // Walks the next piece nobody took; false when none is left.
  auto walkOne = [&](Walker& walker) {
    size_t i = next.fetch_add(1, std::memory_order_relaxed);
    if (i >= pieces.size() || stop.load(std::memory_order_relaxed)) return false;
    WalkPiece(toc, walker, pieces[i]);
    pieces[i].walked.store(true, std::memory_order_release);
    pieces[i].walked.notify_all();
    return true;
  };
  std::vector<std::thread> helpers;
  for (int t = 1; t < plan.threads; ++t) {
    try {
      helpers.emplace_back([&] {
        ObjectBlocks blocks(sizeof(Summary), perBlock, kSummaryTextsRoom);  // each thread's summaries come from blocks of its own
        Walker walker(*file, plan.windowBytes);
        while (walkOne(walker)) {
        }
      });
    } catch (const std::system_error&) {
      break;  // fewer threads: the pieces are walked all the same
    }
  }

  int result = 1;
  {
    ObjectBlocks blocks(sizeof(Summary), perBlock, kSummaryTextsRoom);
    Walker walker(*file, plan.windowBytes);
    for (size_t given = 0; given < pieces.size() && result == 1;) {
      Piece& piece = pieces[given];
      if (!piece.walked.load(std::memory_order_acquire)) {
        if (!walkOne(walker)) piece.walked.wait(false, std::memory_order_acquire);
        continue;
      }
      size_t unwanted = 0;  // kept in the piece, to be deleted once the threads have ended
      for (Summary* summary : piece.summaries)
        if (!take(summary)) piece.summaries[unwanted++] = summary;
      piece.summaries.resize(unwanted);
      if (piece.result < 0) {
        result = -1;
        stop.store(true, std::memory_order_relaxed);
        if (file->report) AlertOK(FormatText(kTextReadFailed, file->name.c_str()));
      }
      ++given;
    }
  }
  for (std::thread& helper : helpers) helper.join();
  for (Piece& piece : pieces)
    for (Summary* summary : piece.summaries) delete summary;
  return result;
}
