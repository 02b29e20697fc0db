#pragma once
// The table of contents of a loaded mailbox as it is held in memory: the
// values its TOC file stores, the summaries and what its window keeps in it.
// Only the type: loading, writing and changing a Toc belong to store/toc.h.
#include <cstdint>
#include <string>
#include <vector>

struct Summary;

enum MailboxKind : short { kMailboxIn = 0, kMailboxOut = 1, kMailboxTrash = 2, kMailboxUser = 3 };

constexpr int kTocNameSize = 32;
constexpr int kColumnCount = 8;

// What a mailbox window (or a test) learns about changes to its Toc. The core
// calls these; the window library implements them.
class TocView {
 public:
  virtual ~TocView() = default;
  virtual void SummaryChanged(Summary* /*summary*/) {}              // redraw its row
  virtual void SummaryAdded(Summary* /*summary*/) {}                // appended at the end
  virtual void SummaryRemoved(int /*index*/, Summary* /*summary*/) {}  // already out of the list
  virtual void SummariesReset() {}                                  // order or content replaced
  virtual void NameChanged() {}
  virtual void SpaceChanged() {}                                    // the space counters changed
  // Makes `summary` the current row and selects it (after a transfer).
  virtual void SelectAfterTransfer(Summary* /*summary*/) {}
};

struct Toc {
  char version[8] = {};
  char name[kTocNameSize] = {};  // display name, at most 31 characters
  short kind = kMailboxUser;
  short sortOrder = 0;           // last applied by the user, 0 none, 1-10
  short needsCompaction = 0;
  // Saved window rectangle as stored: right and bottom are the edges minus 1;
  // four -1 when never set.
  short windowLeft = -1, windowTop = -1, windowRight = -1, windowBottom = -1;
  short columnWidths[kColumnCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
  // The reading pane's share of the mailbox window the user left, in
  // thousandths; -1 when none is recorded.
  short paneSplit = -1;
  // Size of the mailbox file when the TOC was last written, -1 when the TOC
  // does not record it (written by an older version). Bytes past it were
  // appended by a write that never finished: the TOC is written only after
  // the bytes it describes.
  int64_t recordedMailboxSize = -1;
  // The summaries were parsed from the mailbox file alone (its TOC missing
  // or damaged): nothing tells a text cut short from a whole one.
  bool indexedWithoutToc = false;

  std::string tocPath;
  std::string mailboxPath;
  std::string folder;  // ends in "/"

  // Owned. Each summary's `selected` flag is its row's selection; a window
  // keeps it in step with its list.
  std::vector<Summary*> summaries;
  int count = 0;        // the header's count for a header-only Toc, else summaries.size()
  bool loaded = false;  // summaries read (a full load happened)
  bool dirty = false;
  bool windowFlag = false;  // a window uses this Toc
  TocView* view = nullptr;

  int32_t totalSpace = 0, usedSpace = 0, wastedSpace = 0;

  // List state of the mailbox window.
  int topIndex = 0, caretIndex = 0, pageRows = 0;
};
