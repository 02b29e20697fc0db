/*
 * Transfers and deletes messages between mailboxes, and empties, compacts and sorts them. A
 * mailbox is a file of message bytes plus a Toc whose summaries hold each message's offset and
 * length. A transfer appends bytes to the target, then writes the TOCs, and only then frees the
 * source's summaries, so a failure before that can be undone. The moved bytes stay in the source
 * file until CompactMailbox writes the remaining messages to a new file and renames it over the
 * old one. Message windows, views and servers are reached through the summaries, the Tocs and
 * StoreHooks.
 */
#include "store/mailbox_ops.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/alerts.h"
#include "app/file_alerts.h"
#include "app/files.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "resources/string_ids.h"
#include "store/description.h"
#include "store/store_hooks.h"
#include "store/toc.h"

namespace {

constexpr int kCopyBuffer = 4096;

// Moves the summary's window out of the way; false when it refused to close.
bool CloseWindowOf(Summary* summary) {
  // A message without a window counts as closed.
  if (!summary->window) return true;
  return summary->window->CloseWindow();
}

// The summary after this one in the list; null for the last one or one that is not in the Toc.
Summary* Follower(const Toc* toc, const Summary* summary) {
  int index = SummaryIndex(toc, summary);
  if (index < 0 || index + 1 >= static_cast<int>(toc->summaries.size())) return nullptr;
  return toc->summaries[static_cast<size_t>(index) + 1];
}

// Plain copy of a message into the Out mailbox when no composition code is
// there to turn it into a composition: it arrives as a draft.
Summary* CopyIntoOut(File* sourceFile, File* targetFile, Summary* summary, Toc* target) {
  // The size before the append is where the copy will start.
  long offset = FileSize(targetFile);
  if (offset < 0 || FileCopyTo(sourceFile, targetFile, summary->offset, summary->length) != 1) return nullptr;
  Summary* copied = new Summary;
  CopySummaryValues(*summary, *copied);
  copied->offset = static_cast<int32_t>(offset);
  // An outgoing status is kept; only an incoming message is turned into a draft.
  if (!IsOutgoing(copied->status)) copied->status = kStatusUnsendable;
  AddSummary(target, copied);
  return copied;
}

// Appends the message to the target: what its open window shows when that
// differs from the stored copy (a composition with changes not saved yet),
// otherwise its stored bytes. The new summary, or null (the Files keep the
// error).
Summary* CopyInto(File* sourceFile, File* targetFile, Summary* summary, const Toc* source, Toc* target) {
  long offset = FileSize(targetFile);
  if (offset < 0) return nullptr;
  auto* made = new Summary;
  CopySummaryValues(*summary, *made);
  made->offset = static_cast<int32_t>(offset);
  // 1 means the window wrote its text, 0 that the stored bytes are to be copied; anything else is
  // a failure.
  int shown = summary->window ? summary->window->WriteShownText(targetFile, made) : 0;
  long end = shown == 1 ? FileSize(targetFile) : -1;
  // Example: the target has 1000 bytes and the window writes 250, so the end is 1250 and the
  // length 250, whatever the stored copy's length was. A window that reports 1 but adds no bytes
  // falls through to the failure branch.
  if (shown == 1 && end > offset) {
    made->length = static_cast<int32_t>(end - offset);
  } else if (shown != 0 || FileCopyTo(sourceFile, targetFile, summary->offset, summary->length) != 1) {
    // The summary is not in the target yet, so deleting it is enough; bytes already appended are
    // cut off by the caller's undoTarget.
    delete made;
    return nullptr;
  }
  // A copy that leaves Out without having been sent is marked unsent in its new mailbox.
  if (source->kind == kMailboxOut && made->status != kStatusSent) made->status = kStatusUnsent;
  AddSummary(target, made);
  return made;
}

// The space counters of a mailbox, kept to be put back when a change is undone.
struct MailboxSpace {
  int32_t total, used, wasted;
};

MailboxSpace SpaceOf(const Toc* toc) { return {toc->totalSpace, toc->usedSpace, toc->wastedSpace}; }

void RestoreSpace(Toc* toc, const MailboxSpace& space) {
  toc->totalSpace = space.total;
  toc->usedSpace = space.used;
  toc->wastedSpace = space.wasted;
}

// Compares bytes as unsigned and folds only A to Z. TextPrefix must fold in the same way, or the
// prefixes and the full texts would sort differently.
int CompareText(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
    if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
    if (ca != cb || ca == 0) return ca - cb;
  }
}

// Steps over every leading `re`, ignoring case: with "Re: " the subject "RE: re: Lunch" gives
// "Lunch". The result points into `subject`. An empty `re` would match forever, hence the test.
const char* SkipReplies(const char* subject, const std::string& re) {
  while (!re.empty() && strncasecmp(subject, re.c_str(), re.size()) == 0) subject += re.size();
  return subject;
}

}  // namespace

int SelectedCount(const Toc* toc) {
  return static_cast<int>(std::count_if(toc->summaries.begin(), toc->summaries.end(),
                                        [](const Summary* s) { return s->selected; }));
}

// An account's own trash is recognized by being the trash that the hook names for itself.
bool IsTrashMailbox(Toc* toc) { return toc->kind == kMailboxTrash || StoreHooks().TrashFor(toc) == toc; }

int TransferMessages(Toc* source, TransferMode mode, Summary* one, const std::string& folder,
                     const std::string& menuText) {
  Toc* target = FindMailbox(folder, MenuItemMailboxName(menuText), false);
  if (!target) return 0;
  return TransferMessagesTo(source, mode, one, target);
}

// The trash named by the hook goes before the system Trash. When the source is that trash itself,
// source and target are the same and TransferMessagesTo deletes for good.
int DeleteMessages(Toc* source, Summary* one) {
  Toc* trash = StoreHooks().TrashFor(source);
  if (!trash) trash = SystemMailbox(kMailboxTrash);
  if (!trash) return 0;
  return TransferMessagesTo(source, kTransferMove, one, trash);
}

// Moves, copies or, when a trash is its own target, deletes for good. Takes `one`, or the selected
// messages when `one` is null. Returns 0 when there was nothing to do or the transfer was undone,
// else 1, also when some messages were held back by Cancel or by a window that stayed open.
int TransferMessagesTo(Toc* source, TransferMode mode, Summary* one, Toc* target) {
  bool copy = mode == kTransferCopy;
  bool deleting = false;
  // Even a copy becomes a deletion when a trash is its own target; for any other mailbox this does
  // nothing.
  if (target == source) {
    if (!IsTrashMailbox(source)) return 0;
    deleting = true;
    copy = false;
  }
  std::vector<Summary*> messages;
  if (one) {
    if (SummaryIndex(source, one) >= 0) messages.push_back(one);
  } else {
    for (Summary* s : source->summaries)
      if (s->selected) messages.push_back(s);
  }
  if (messages.empty()) return 0;
  // Taken now, because the place of `one` in the list is lost once it is removed.
  Summary* followerOfOne = one ? Follower(source, one) : nullptr;

  // Into Out: ask once when an incoming message goes there; Cancel ends the
  // transfer at that message.
  Summary* cancelledAt = nullptr;
  if (target->kind == kMailboxOut) {
    // Example: with a draft, an incoming message and another draft selected, Cancel leaves only
    // the first draft to transfer, and the incoming message is selected at the end.
    auto incoming = std::find_if(messages.begin(), messages.end(), [](Summary* s) { return !IsOutgoing(s->status); });
    if (incoming != messages.end() &&
        AlertSafeDefault(LoadText(kTextSomeHeadersMayBeRemoved), LoadText(kTextCancel), LoadText(kTextYes)) != 2) {
      // Read before the erase, which makes the iterator invalid.
      cancelledAt = *incoming;
      messages.erase(incoming, messages.end());
    }
  }
  // A message whose window will not close stays where it is.
  if (!copy)
    messages.erase(std::remove_if(messages.begin(), messages.end(), [](Summary* s) { return !CloseWindowOf(s); }),
                   messages.end());

  AlertingFile sourceFile(FileCreate(kCopyBuffer, true));
  AlertingFile targetFile(FileCreate(kCopyBuffer, true));
  long targetStart = 0;
  std::vector<Summary*> copies;
  bool intoOut = target->kind == kMailboxOut;
  // Saved before the first append, so that undoTarget can put back what adding the copies changes.
  const MailboxSpace targetSpace = SpaceOf(target);
  const short targetSortOrder = target->sortOrder;
  // Takes the copies out of the target again and cuts its file back, with its
  // former modification time, so that both mailboxes are as they were.
  auto undoTarget = [&] {
    for (Summary* c : copies) DestroySummary(target, c);
    copies.clear();
    // Cuts off complete and partial copies alike; the handle is negative when the file was not
    // opened.
    if (targetFile->handle >= 0) FileCutBack(targetFile, targetStart);
    AlertFileErrors(targetFile);
    // Comes after the copies are destroyed, so that the saved counters have the last word.
    RestoreSpace(target, targetSpace);
    target->sortOrder = targetSortOrder;
    if (target->view) target->view->SpaceChanged();
  };
  if (!deleting && !messages.empty()) {
    if (FileOpen(targetFile, kReadWriteAppendCreate, target->mailboxPath) < 0) return 0;
    if (FileOpen(sourceFile, kReadOnly, source->mailboxPath) < 0) return 0;
    targetStart = FileSize(targetFile);
    if (targetStart < 0) return 0;
    // Every byte goes into the target first; a failure cuts it back and
    // leaves both mailboxes as they were.
    for (Summary* s : messages) {
      Summary* made = nullptr;
      if (intoOut && StoreHooks().transferIntoOut) {
        // The hook is given the Toc and not this File, so bytes still buffered here must reach the
        // mailbox first.
        FileFlush(targetFile);
        AlertFileErrors(targetFile);
        made = StoreHooks().transferIntoOut(s, target);
        // A message already sent keeps its sent status, date and date text instead of starting
        // anew as a composition.
        if (made && s->status == kStatusSent) {
          SetStatus(made, kStatusSent);
          made->date = s->date;
          SetDateText(made, s->DateText());
        }
      } else if (intoOut) {
        made = CopyIntoOut(sourceFile, targetFile, s, target);
      } else {
        made = CopyInto(sourceFile, targetFile, s, source, target);
      }
      if (!made) {
        AlertFileErrors(sourceFile);
        AlertFileErrors(targetFile);
        undoTarget();
        return 0;
      }
      // Stays parallel to `messages`, entry for entry; MessagesTransferred gets both lists.
      copies.push_back(made);
    }
    // Buffered bytes may fail only now, so this is checked before any TOC refers to them.
    if (FileFlush(targetFile) != 0) {
      AlertFileErrors(targetFile);
      undoTarget();
      return 0;
    }
    // The target stays open, because undoTarget may still have to cut it back if a TOC cannot be
    // written.
    FileClose(sourceFile);
  }

  // The summaries follow the bytes; they are deleted only once both TOCs
  // say so, and go back to their places when a TOC cannot be written.
  Summary* remembered = nullptr;
  const MailboxSpace sourceSpace = SpaceOf(source);
  const short sourceNeededCompaction = source->needsCompaction;
  std::vector<std::pair<int, Summary*>> removed;
  // Told while the summaries are still in the Toc.
  if (deleting) StoreHooks().MessagesRemoved(source, messages);
  if (!copy) {
    for (Summary* s : messages) {
      // The first follower that is neither selected nor being moved will be selected afterwards.
      // With rows 1 and 2 moving, row 1 is followed by a moving message, so row 3 is found when
      // row 2 is taken out.
      Summary* follower = Follower(source, s);
      if (!remembered && follower && !follower->selected &&
          std::find(messages.begin(), messages.end(), follower) == messages.end())
        remembered = follower;
      // The index is the one at the moment of removal: rows 1 and 2 are both noted as 1. Putting
      // them back in reverse order therefore restores the list exactly.
      removed.emplace_back(SummaryIndex(source, s), s);
      RemoveSummary(source, s);
    }
    source->needsCompaction = 1;
  }
  // Appended messages break any sorted order; 0 lies outside the sort keys 1 to 10.
  if (!deleting) target->sortOrder = 0;
  int written = 1;
  if (deleting) {
    // `written` stays 1 here, so a deletion is not rolled back when the TOC cannot be written; the
    // Toc is only marked dirty.
    if (WriteToc(source, false) != 1) source->dirty = true;
  } else if (copy) {
    written = WriteToc(target, false);
  } else {
    written = WriteTocsTogether(target, source);
  }
  if (written != 1) {
    // Told by the TOC write; the move stands nowhere, in memory or on disk.
    for (auto it = removed.rbegin(); it != removed.rend(); ++it)
      source->summaries.insert(source->summaries.begin() + it->first, it->second);
    // The direct inserts above do not keep the count, so it is taken from the list again.
    source->count = static_cast<int>(source->summaries.size());
    RestoreSpace(source, sourceSpace);
    source->needsCompaction = sourceNeededCompaction;
    // Empty after a failed copy, which did not touch the source's list.
    if (!removed.empty()) {
      if (source->view) source->view->SummariesReset();
      if (source->kind == kMailboxOut) StoreHooks().QueuedMessagesChanged();
    }
    undoTarget();
    return 0;
  }
  // Must come before the loop below, which frees the summaries of a move.
  if (!deleting) StoreHooks().MessagesTransferred(source, messages, target, copies, !copy);
  // In the order they were taken out: each index counts without the ones before.
  for (auto& [index, s] : removed) {
    StoreHooks().MessageGone(source, s, index);
    s->selected = false;
    delete s;
  }

  // The selection afterwards.
  Summary* chosen = nullptr;
  if (cancelledAt) {
    chosen = cancelledAt;
  } else if (!copy) {
    chosen = remembered;
    // For a single message, a row that is still selected goes before the follower. When nothing
    // else is found, a move selects the last row; a finished copy leaves the selection alone.
    if (!chosen && one) {
      auto selected = std::find_if(source->summaries.begin(), source->summaries.end(),
                                   [](const Summary* s) { return s->selected; });
      chosen = selected != source->summaries.end() ? *selected : followerOfOne;
    }
    if (!chosen && !source->summaries.empty()) chosen = source->summaries.back();
  }
  if (chosen && SummaryIndex(source, chosen) >= 0) {
    for (Summary* s : source->summaries) s->selected = s == chosen;
    source->caretIndex = SummaryIndex(source, chosen);
    if (source->view) source->view->SelectAfterTransfer(chosen);
  }

  if (!deleting && target->view) target->view->SpaceChanged();
  if (!copy && source->view) source->view->SpaceChanged();
  // With this setting on, transferring a single message, by move or copy, goes on to open the next
  // one if it is unread.
  if (one && !messages.empty() && GetSettingNumber(kSwitchEasyOpen) && followerOfOne &&
      SummaryIndex(source, followerOfOne) >= 0 && followerOfOne->status == kStatusUnread)
    StoreHooks().OpenMessage(0, followerOfOne);
  return 1;
}

// All windows must close before anything is removed; one refusal returns 0 with every message
// still there. Otherwise the result is that of the TOC write, or 0 when the file could not be cut.
int EmptyTrash() {
  Toc* trash = SystemMailbox(kMailboxTrash);
  if (!trash) return 0;
  for (Summary* s : trash->summaries)
    if (!CloseWindowOf(s)) return 0;
  StoreHooks().MessagesRemoved(trash, trash->summaries);
  while (!trash->summaries.empty()) {
    // Taken from the end, so the index given to MessageGone is right and no other row shifts.
    Summary* s = trash->summaries.back();
    StoreHooks().MessageGone(trash, s, SummaryIndex(trash, s));
    DestroySummary(trash, s);
  }
  if (truncate(trash->mailboxPath.c_str(), 0) != 0) {
    AlertOK(FormatText(kTextWriteFailed, trash->mailboxPath.c_str()));
    // The list is already empty although the file still has its bytes, so the Toc is left marked
    // as changed.
    trash->dirty = true;
    return 0;
  }
  trash->totalSpace = trash->usedSpace = trash->wastedSpace = 0;
  trash->needsCompaction = 0;
  int result = WriteToc(trash, false);
  if (trash->view) {
    trash->view->SummariesReset();
    trash->view->SpaceChanged();
  }
  return result;
}

// A move sets the flag even where no wasted bytes are counted, so either one is enough.
bool NeedsCompaction(const Toc* toc) { return toc->needsCompaction != 0 || toc->wastedSpace != 0; }

namespace {

// One reader and one writer shared by nested compactions. CompactAll holds a use of its own, so
// the pair lasts through the whole tree instead of being made again for each mailbox.
struct CompactFiles {
  File* reader = nullptr;
  File* writer = nullptr;
  int users = 0;
};
CompactFiles compactFiles;

bool AcquireCompactFiles() {
  if (compactFiles.users++ == 0) {
    compactFiles.reader = FileCreate(kCopyBuffer, true);
    compactFiles.writer = FileCreate(kCopyBuffer, true);
  }
  return compactFiles.reader && compactFiles.writer;
}

void ReleaseCompactFiles() {
  // Only the last user destroys the files; an inner release leaves them to the outer holder.
  if (--compactFiles.users == 0) {
    FileDestroy(compactFiles.reader);
    FileDestroy(compactFiles.writer);
    compactFiles = {};
  }
}

}  // namespace

// Writes the messages in list order to a new file and swaps it in. Until the rename, the old
// mailbox and the offsets in memory are untouched, so a failure up to then only costs the new
// file. A null Toc or one with nothing to reclaim counts as done.
int CompactMailbox(Toc* toc) {
  if (!toc || !NeedsCompaction(toc)) return kCompactDone;
  if (!toc->loaded && ReadToc(toc, false) != 1) return kCompactFailed;
  Progress(0, FormatText(kTextCompacting, toc->name).c_str(), static_cast<long>(toc->summaries.size()));
  if (!AcquireCompactFiles()) return kCompactNotStarted;
  // Whatever failed on the files is told as the compaction ends.
  struct Release {
    // Runs on every return below; the errors must be told before the release, which may destroy
    // the files.
    ~Release() {
      AlertFileErrors(compactFiles.reader);
      AlertFileErrors(compactFiles.writer);
      ReleaseCompactFiles();
    }
  } release;
  File* reader = compactFiles.reader;
  File* writer = compactFiles.writer;
  // The new file lives beside the mailbox so that it can replace it in one step.
  std::string temp = toc->mailboxPath + LoadText(kTextNewFileSuffix);
  if (FileOpen(reader, kReadOnly, toc->mailboxPath) < 0) return kCompactNotStarted;
  if (FileOpen(writer, kWriteCreateTruncate, temp) < 0) {
    FileClose(reader);
    return kCompactNotStarted;
  }
  std::vector<int32_t> offsets;
  offsets.reserve(toc->summaries.size());
  int64_t position = 0;
  bool ok = true;
  for (Summary* s : toc->summaries) {
    // Kept aside, since the summaries must go on describing the old file until the rename. Lengths
    // of 300, 500 and 200 give the offsets 0, 300 and 800 and a total of 1000.
    offsets.push_back(static_cast<int32_t>(position));
    if (FileCopyTo(reader, writer, s->offset, s->length) != 1) {
      ok = false;
      break;
    }
    position += s->length;
    ProgressAdd(1);
  }
  // The bytes are forced to disk before the rename, so that the mailbox's name does not come to
  // stand for a file whose contents could still be lost.
  ok = ok && FileSync(writer) == 0;
  // FileClose stands first so that the writer is closed even after a failure.
  ok = FileClose(writer) == 0 && ok;
  FileClose(reader);
  if (!ok || rename(temp.c_str(), toc->mailboxPath.c_str()) != 0) {
    // Only a failed rename is told here; errors of the copying are told by Release.
    if (ok) AlertOK(FormatText(kTextCouldNotRenameFileFrom, temp.c_str(), toc->mailboxPath.c_str()));
    unlink(temp.c_str());
    return kCompactFailed;
  }
  for (size_t i = 0; i < offsets.size(); ++i) toc->summaries[i]->offset = offsets[i];
  toc->needsCompaction = 0;
  toc->wastedSpace = 0;
  toc->totalSpace = toc->usedSpace = static_cast<int32_t>(position);
  // The mailbox has already been replaced at this point, so a failed TOC write does not make the
  // compaction fail.
  if (WriteToc(toc, false) != 1) toc->dirty = true;
  if (toc->view) toc->view->SpaceChanged();
  return kCompactDone;
}

// Loads the mailbox if needed and unloads it again afterwards, so that compacting the whole tree
// does not leave every mailbox in memory. One that was loaded before, is not a user mailbox or has
// its window flag set stays loaded.
int CompactMailboxNamed(const std::string& folder, const std::string& name) {
  bool wasLoaded = false;
  std::string file = LookupFileName(folder, name);
  if (!file.empty()) {
    // A final dot is dropped before the TOC's path is formed: "Work." is looked up as "Work".
    std::string tocPath =
        ResolvePath(folder, TocPathOf(file.back() == '.' ? file.substr(0, file.size() - 1) : file));
    wasLoaded = FindLoadedToc(tocPath) != nullptr;
  }
  Toc* toc = FindMailbox(folder, name, false);
  if (!toc) return kCompactFailed;
  int result = CompactMailbox(toc);
  if (!wasLoaded && toc->kind == kMailboxUser && !toc->windowFlag) DestroyToc(toc);
  return result;
}

namespace {

int CompactFolder(const std::string& folder) {
  for (const auto& entry : ReadDescription(folder)) {
    int result;
    if (entry.type == kEntryFolder)
      result = CompactFolder(ResolvePath(folder, entry.file) + "/");
    else
      result = CompactMailboxNamed(folder, entry.name);
    // A mailbox that failed is passed over, but one that could not be started ends the walk at
    // every level.
    if (result == kCompactNotStarted) return result;
  }
  return kCompactDone;
}

}  // namespace

// 1 means that the walk was run, not that each mailbox was compacted; the result of CompactFolder
// is not passed on.
int CompactAll() {
  if (!AcquireCompactFiles()) return 0;
  CompactFolder(DataDir());
  ReleaseCompactFiles();
  ProgressClose();
  return 1;
}

double DataDirFreeBytes() {
  struct statvfs info;
  if (statvfs(DataDir().c_str(), &info) != 0) return -1;
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize. Multiplying as double
  // avoids integer overflow on large disks.
  return static_cast<double>(info.f_bavail) * static_cast<double>(info.f_frsize);
}

// Both settings are percentages, and exceeding one is enough. With 20 for the mailbox and a total
// of 200,000 bytes, more than 40,000 wasted bytes ask for compaction.
bool WantsCompactionOnClose(const Toc* toc, double freeBytes) {
  double wasted = toc->wastedSpace;
  return wasted > static_cast<double>(toc->totalSpace) * GetSettingLong(kSettingCompactMailbox) / 100.0 ||
         wasted > freeBytes * GetSettingLong(kSettingCompactDisk) / 100.0;
}

namespace {

// A sort key whose first eight folded bytes (or the number) decide most
// comparisons without touching the summary again.
struct SortKey {
  uint64_t prefix;
  const char* text;  // null for numeric keys
  Summary* summary;
};

// Packs the first byte highest, so comparing the numbers compares the folded texts. "Re" gives
// 0x7265000000000000: after the end, zeros are filled in and the text is read no further.
uint64_t TextPrefix(const char* text) {
  uint64_t prefix = 0;
  bool ended = false;
  for (int i = 0; i < 8; ++i) {
    unsigned char c = ended ? 0 : static_cast<unsigned char>(text[i]);
    if (c == 0) ended = true;
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 'a' - 'A');
    prefix = (prefix << 8) | c;
  }
  return prefix;
}

}  // namespace

// Keys 1 to 5 sort up by status, priority, sender, date and subject; 6 to 10 are the same fields
// downwards, so key 8 is sender reversed. Other keys change nothing.
void SortSummaries(Toc* toc, int key) {
  if (key < 1 || key > 10) return;
  int field = key > 5 ? key - 5 : key;
  std::string re = Text(kTextRe);
  std::vector<SortKey> keyed;
  keyed.reserve(toc->summaries.size());
  for (Summary* s : toc->summaries) {
    switch (field) {
      // The shift keeps negative values below positive ones once they are unsigned: -1 becomes
      // 32767 and 0 becomes 32768. The date below is shifted by 0x80000000 for the same reason.
      case 1: keyed.push_back({static_cast<uint64_t>(s->status + 0x8000), nullptr, s}); break;
      case 2: keyed.push_back({static_cast<uint64_t>(s->priority + 0x8000), nullptr, s}); break;
      case 4: keyed.push_back({static_cast<uint64_t>(static_cast<int64_t>(s->date) + 0x80000000LL), nullptr, s}); break;
      default: {
        const char* text = field == 3 ? s->Sender() : SkipReplies(s->Subject(), re);
        keyed.push_back({TextPrefix(text), text, s});
      }
    }
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const SortKey& a, const SortKey& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    // Equal prefixes of texts need the full comparison; numeric keys have no text and count as
    // equal, which leaves them in their former order.
    return a.text && CompareText(a.text, b.text) < 0;
  });
  for (size_t i = 0; i < keyed.size(); ++i) toc->summaries[i] = keyed[i].summary;
  // Reversing the whole list also reverses rows with equal keys, so they do not keep their former
  // order when sorting downwards.
  if (key > 5) std::reverse(toc->summaries.begin(), toc->summaries.end());
  toc->sortOrder = static_cast<short>(key);
  toc->dirty = true;
  if (toc->view) toc->view->SummariesReset();
  WriteToc(toc, false);
}

// Asks only when the selection holds an unread message or an outgoing one that is unsendable,
// sendable or queued. Easy delete and a trash skip the question.
bool DeleteNeedsQuestion(Toc* toc) {
  if (GetSettingNumber(kSwitchEasyDelete) || IsTrashMailbox(toc)) return false;
  return std::any_of(toc->summaries.begin(), toc->summaries.end(), [](const Summary* s) {
    return s->selected && (s->status == kStatusUnread || s->status == kStatusUnsendable ||
                           s->status == kStatusSendable || s->status == kStatusQueued);
  });
}

// Walks back through the unread messages at the end of the list and returns the first of that run.
// For read, unread, read, unread, unread it returns the fourth; an unread message further up is
// not reached.
Summary* FirstNewMessage(const Toc* toc) {
  if (toc->summaries.empty()) return nullptr;
  size_t i = toc->summaries.size() - 1;
  while (i > 0 && toc->summaries[i - 1]->status == kStatusUnread) --i;
  Summary* reached = toc->summaries[i];
  return reached->status == kStatusUnread ? reached : nullptr;
}

// True only when something is selected and every selected message is sendable or queued. Searches
// from the end and stops once all `n` selected messages have been seen.
bool SelectionIsQueueable(const Toc* toc) {
  int n = SelectedCount(toc), counted = 0;
  if (n == 0) return false;
  for (auto it = toc->summaries.rbegin(); it != toc->summaries.rend(); ++it) {
    if (!(*it)->selected) continue;
    if ((*it)->status != kStatusSendable && (*it)->status != kStatusQueued) return false;
    if (++counted == n) return true;
  }
  return false;
}
