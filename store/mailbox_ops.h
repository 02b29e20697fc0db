#pragma once
// Operations on whole mailboxes: moving and copying messages between them,
// emptying the Trash, compacting, sorting, and the selection rules the
// mailbox window applies. Results follow the program's convention; failures
// have been told to the user.
#include <string>

struct Summary;
struct Toc;

enum TransferMode { kTransferMove, kTransferCopy };
// Moves or copies the message `one`, or every selected summary of `source`
// in list order, into the mailbox named by the menu text in `folder`. From
// the Trash into the Trash the messages are deleted for good; into the same
// other mailbox nothing happens. Into Out an incoming message asks kTextSomeHeadersMayBeRemoved once.
// Moving first closes the messages' windows; a message whose window refuses
// stays. The message bytes are appended to the target first; when that fails
// the target is cut back and nothing else changes. Moving leaves the source's
// bytes as wasted space, selects the message after the moved ones and writes
// both TOCs. 1 done, 0 nothing done or failed.
// The store hooks hear of it: messagesTransferred once both TOCs are
// written, messagesRemoved before messages are deleted for good.
int TransferMessages(Toc* source, TransferMode mode, Summary* one, const std::string& folder,
                     const std::string& menuText);
// The same into `target`.
int TransferMessagesTo(Toc* source, TransferMode mode, Summary* one, Toc* target);
// Delete: moves the message `one`, or the selection, to where deleting
// sends it, the mailbox the store hooks' trashFor names (the Trash of an
// IMAP account) or else the Trash; within that mailbox they are deleted
// for good. As TransferMessages, without the question of DeleteNeedsQuestion.
int DeleteMessages(Toc* source, Summary* one);
// Where deleting deletes for good: the Trash, or the mailbox trashFor
// names for itself.
bool IsTrashMailbox(Toc* toc);

// Empties the Trash: every summary destroyed (the store hooks' messagesRemoved
// told first), the file emptied, the TOC written. 1/0.
int EmptyTrash();

// Compaction results.
enum CompactResult { kCompactDone = 0, kCompactFailed = 1, kCompactNotStarted = 2 };
// True when the mailbox file holds bytes no summary covers.
bool NeedsCompaction(const Toc* toc);
// Rewrites the mailbox file with only the summaries' bytes (a new file beside
// it that replaces it when complete), then the TOC with the new offsets.
int CompactMailbox(Toc* toc);
// Loads the mailbox of `folder` named `name`, compacts it, and unloads it
// again when it was loaded only for this.
int CompactMailboxNamed(const std::string& folder, const std::string& name);
// Every mailbox of the tree; stops at the first result 2. 1.
int CompactAll();
// Whether closing a mailbox window compacts it: wasted space above
// CompactMailbox% of the file or above CompactDisk% of the free space of the
// data directory's file system (`freeBytes`, -1 when unknown).
bool WantsCompactionOnClose(const Toc* toc, double freeBytes);
// Free bytes of the data directory's file system, -1 when unknown.
double DataDirFreeBytes();

// Sort keys: 1 status, 2 priority, 3 sender, 4 date, 5 subject; 6-10 the same
// descending. Stable ascending; descending reverses the ascending result, so
// equal keys come out in reverse of their previous order. "Re: " prefixes of
// subjects are skipped. Stores the key as sort order and writes the TOC.
void SortSummaries(Toc* toc, int key);

// Whether deleting the selection must ask kTextYouHaventReadSentAll: EasyDelete off, not a
// Trash (IsTrashMailbox), and a selected message unread or not yet sent (0, 5, 6, 7).
bool DeleteNeedsQuestion(Toc* toc);
// The earliest message of the run of unread messages that ends at the last
// message (or the one before it); null when there is none.
Summary* FirstNewMessage(const Toc* toc);
// Out mailbox: true when every selected message is sendable (6) or queued (7)
// and at least one is selected (the queue commands apply).
bool SelectionIsQueueable(const Toc* toc);
int SelectedCount(const Toc* toc);
