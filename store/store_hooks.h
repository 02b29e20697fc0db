#pragma once
// What the store needs from subsystems built on top of it (message windows,
// queueing, Find). They register their functions at start-up; until then the
// store does without (nothing opens, nothing is re-evaluated).
#include <functional>
#include <string>
#include <vector>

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
  // Closes the mailbox window showing `toc`, if there is one, as the user
  // would; false when a window refused. With MailboxSuperclose on, the Toc
  // is destroyed with its window.
  std::function<bool(Toc* toc)> closeMailboxWindow;
  // A whole mailbox is about to be removed or was moved to another folder:
  // Find forgets its place in it.
  std::function<void(Toc* toc)> mailboxGone;
  // A mailbox is getting a new name (called while its Toc has the old one):
  // Find follows it.
  std::function<void(Toc* toc, const std::string& newName)> mailboxRenamed;

  // The status or the priority of a summary changed (SetStatus, SetPriority):
  // the values before. The IMAP mirror records the flags for its server.
  // Not called for marks the server gave (SetMarksFromServer): those are
  // no change of the user's to send back.
  std::function<void(Summary* summary, int oldStatus, int oldPriority)> marksChanged;
  // Messages were transferred from `source` into `target`: `moved` (still
  // in `source`, about to leave it when `move`) became `copies` (already in
  // `target`), in the same order.
  std::function<void(Toc* source, const std::vector<Summary*>& moved, Toc* target,
                     const std::vector<Summary*>& copies, bool move)>
      messagesTransferred;
  // Summaries are about to be removed from `toc` for good (Empty Trash, a
  // delete within the Trash), not moved anywhere.
  std::function<void(Toc* toc, const std::vector<Summary*>& removed)> messagesRemoved;
  // Where deleting a message of `source` sends it: a mailbox of the same
  // IMAP account (its Trash) or null for the Trash of the data directory.
  std::function<Toc*(Toc* source)> trashFor;
  // A mailbox `name` was made in `folder` by the user (New Mailbox); the
  // result false undoes it (the server refused: told).
  std::function<bool(const std::string& folder, const std::string& name)> mailboxCreated;
  // A mailbox or folder of `folder` named `name` is about to be removed by
  // the user; false keeps it (the server refused: told).
  std::function<bool(const std::string& folder, const std::string& name)> mailboxRemoving;
  // A message fetched only in part is about to be opened: its whole text
  // replaces the part first when it can be had. Null or false: opened as it is.
  std::function<bool(Summary* summary)> completePartial;

  void OpenMessage(int continueCascade, Summary* summary) const {
    if (openMessage) openMessage(continueCascade, summary);
  }
  void QueuedMessagesChanged() const {
    if (queuedMessagesChanged) queuedMessagesChanged();
  }
  void MessageGone(Toc* toc, Summary* summary, int position) const {
    if (messageGone) messageGone(toc, summary, position);
  }
  bool CloseMailboxWindow(Toc* toc) const { return closeMailboxWindow ? closeMailboxWindow(toc) : true; }
  void MailboxGone(Toc* toc) const {
    if (mailboxGone) mailboxGone(toc);
  }
  void MailboxRenamed(Toc* toc, const std::string& newName) const {
    if (mailboxRenamed) mailboxRenamed(toc, newName);
  }
  void MarksChanged(Summary* summary, int oldStatus, int oldPriority) const {
    if (marksChanged) marksChanged(summary, oldStatus, oldPriority);
  }
  void MessagesTransferred(Toc* source, const std::vector<Summary*>& moved, Toc* target,
                           const std::vector<Summary*>& copies, bool move) const {
    if (messagesTransferred) messagesTransferred(source, moved, target, copies, move);
  }
  void MessagesRemoved(Toc* toc, const std::vector<Summary*>& removed) const {
    if (messagesRemoved && !removed.empty()) messagesRemoved(toc, removed);
  }
  // Null: the Trash of the data directory.
  Toc* TrashFor(Toc* source) const { return trashFor ? trashFor(source) : nullptr; }
  bool CompletePartial(Summary* summary) const { return completePartial && completePartial(summary); }
};

// The one table; subsystems fill in their members.
StoreHookTable& StoreHooks();
