#pragma once
// What the store needs from subsystems built on top of it (message windows,
// queueing, Find). They register their functions at start-up; until then the
// store does without (nothing opens, nothing is re-evaluated).
#include <functional>

struct Summary;
struct Toc;

struct StoreHookTable {
  // Opens the summary in its message or composition window; continueCascade
  // is 0 for the first window of a series (OpenSelected, EasyOpen).
  std::function<void(int continueCascade, Summary* summary)> openMessage;
  // The Out mailbox lost or gained a queued message (Frame().flags.queuedFlags).
  std::function<void()> queuedMessagesChanged;
  // A message left `toc` (moved or deleted); `position` is its index there
  // before it left. Find keeps its place in step.
  std::function<void(Toc* toc, Summary* summary, int position)> messageGone;
  // Stores `source` in the Out mailbox as a composition would (Send Again)
  // and returns its new summary there, or null (reported).
  std::function<Summary*(Summary* source, Toc* out)> transferIntoOut;

  void OpenMessage(int continueCascade, Summary* summary) const {
    if (openMessage) openMessage(continueCascade, summary);
  }
  void QueuedMessagesChanged() const {
    if (queuedMessagesChanged) queuedMessagesChanged();
  }
  void MessageGone(Toc* toc, Summary* summary, int position) const {
    if (messageGone) messageGone(toc, summary, position);
  }
};

// The one table; subsystems fill in their members.
StoreHookTable& StoreHooks();
