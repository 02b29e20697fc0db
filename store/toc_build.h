#pragma once
// Walking a whole mailbox file into summaries when its TOC is built, by one
// walk from the start or by several at once over pieces of the file. Both
// give the same summaries: a piece's walk starts at the first separator line
// at or after the piece's start, so each message is read whole by the walk
// of the piece it begins in, and the pieces' summaries follow each other in
// the order of the file.
#include <cstdint>
#include <functional>

struct File;
struct Summary;
struct Toc;

// How the walk over a mailbox file is done.
struct TocBuildPlan {
  int threads = 1;            // walks at once; 1 is the single walk from the start
  int64_t pieceBytes = 0;     // with more than one thread: the file is cut into pieces of this size
  int windowBytes = 1 << 18;  // each walk's read window
};

// The plan BuildToc follows for a mailbox file of `size` bytes: a single
// walk for a small file; else one walk per processor this process may run
// on, at most 4, over a few pieces per walk.
TocBuildPlan TocBuildPlanFor(int64_t size);

// Gives `take`, on the caller's thread and in the order of the file, a new
// summary (its toc null) for every message of the mailbox file open as
// `file`, which is `size` bytes long; `toc` tells whether the mailbox is Out.
// `take` returns true when it keeps the summary (it is the caller's then),
// false when the summary is not wanted: that one is deleted here once every
// thread has ended, since the room of summaries made on another thread may
// not be given back while that thread is still making them. The summaries
// of a piece are given as soon as it and those before it are walked, while
// other threads go on with the pieces after it. Threads other than the
// caller's only read the file and fill their summaries: a read error is told
// on the caller's thread, once. 1, or -1 after a read error (the summaries
// read before it have been given).
int ParseMailboxMessages(Toc* toc, File* file, int64_t size, const TocBuildPlan& plan,
                         const std::function<bool(Summary*)>& take);
