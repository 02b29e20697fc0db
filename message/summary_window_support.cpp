/*
 * Works on a summary and the toc it belongs to: converts the stored window edges to and from a
 * QRect, finds the summary's position and moves to its neighbour. A summary may have no toc; the
 * functions that use it test for that first.
 */
#include "message/summary_window_support.h"

#include "app/files.h"
#include "store/store_hooks.h"
#include "store/toc.h"

bool SavedWindowRect(const Summary* summary, QRect& rect) {
  // A left edge of -1 stands for no stored rectangle; rect is then left as it was.
  if (summary->windowLeft == -1) return false;
  // The stored right and bottom lie one past the last pixel, while QRect includes it: left 10 and
  // right 110 become 10 to 109, width 100. SaveWindowRect adds the 1 back.
  rect = QRect(QPoint(summary->windowLeft, summary->windowTop),
               QPoint(summary->windowRight - 1, summary->windowBottom - 1));
  return rect.isValid();
}

void SaveWindowRect(Summary* summary, const QRect& rect) {
  summary->windowLeft = static_cast<short>(rect.left());
  summary->windowTop = static_cast<short>(rect.top());
  summary->windowRight = static_cast<short>(rect.right() + 1);
  summary->windowBottom = static_cast<short>(rect.bottom() + 1);
  if (summary->toc) summary->toc->dirty = true;
}

bool DescribeSummaryWindow(int kind, const Summary* summary, OpenWindowRecord& record) {
  if (!summary || !summary->toc) return false;
  const Toc* toc = summary->toc;
  int position = SummaryIndex(toc, summary);
  if (position < 0) return false;
  record.kind = kind;
  record.hasMailbox = true;
  // A folder under the data directory is recorded relative to it: with "/d/" as that directory,
  // "/d/a/" becomes "a/". Others keep their full path.
  record.folder = toc->folder.compare(0, DataDir().size(), DataDir()) == 0 ? toc->folder.substr(DataDir().size()) : toc->folder;
  record.mailbox = toc->name;
  record.position = position;
  return true;
}

bool BringSummaryWindowToFront(Summary* summary) {
  auto* child = summary ? dynamic_cast<toolkit::MdiChild*>(summary->window) : nullptr;
  if (!child) return false;
  BringToFront(child);
  return true;
}

int PriorityOfCommand(Command command) {
  // Needs the five priority commands to have consecutive values: Priority3 has offset 2 and gives
  // 3.
  int offset = static_cast<int>(command) - static_cast<int>(Command::Priority1);
  return offset >= 0 && offset < 5 ? offset + 1 : 0;
}

void OpenNeighbourMessage(Summary* summary, int direction) {
  Toc* toc = summary->toc;
  int index = toc ? SummaryIndex(toc, summary) : -1;
  Summary* neighbour = nullptr;
  if (index >= 0 && index + direction >= 0 && index + direction < static_cast<int>(toc->summaries.size()))
    neighbour = toc->summaries[static_cast<size_t>(index + direction)];
  int kind = ActiveWindowKind();
  // A window that refuses to close ends the move before the selection changes.
  if ((kind == 3 || kind == 4) && summary->window && !summary->window->CloseWindow()) return;
  if (!neighbour) return;
  for (Summary* s : toc->summaries) s->selected = s == neighbour;
  if (toc->view) toc->view->SelectAfterTransfer(neighbour);
  StoreHooks().OpenMessage(0, neighbour);
}
