#pragma once
// What message and composition windows share: both show one summary, keep
// its rectangle, describe themselves for "Open Windows" and take Ctrl+1..5.
#include <QRect>

#include <vector>

#include "app/frame.h"
#include "app/open_windows.h"
#include "store/summary.h"

// The rectangle a summary keeps for its window, if any.
bool SavedWindowRect(const Summary* summary, QRect& rect);
void SaveWindowRect(Summary* summary, const QRect& rect);
// Fills an "Open Windows" record for a window of `kind` on the summary; false
// when the summary is in no mailbox.
bool DescribeSummaryWindow(int kind, const Summary* summary, OpenWindowRecord& record);
// Brings the summary's open window to the front; false when it has none.
bool BringSummaryWindowToFront(Summary* summary);
// Closes the message's window and opens the previous (-1) or next (+1)
// message of its mailbox in the window that fits it (the store's openMessage
// hook); at either end the window just closes.
void OpenNeighbourMessage(Summary* summary, int direction);
// 1 to 5 for the commands Priority1 ... Priority5, else 0.
int PriorityOfCommand(Command command);

// The open windows of type W, most recently activated first.
template <class W>
std::vector<W*> FrontWindowsOf() {
  std::vector<W*> windows;
  std::vector<toolkit::MdiChild*> children = ChildWindows();
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (auto* window = qobject_cast<W*>(*it)) windows.push_back(window);
  return windows;
}
