#include "net/imap_local_changes.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include <QCoreApplication>

#include "app/settings.h"
#include "mailtext/message_ids.h"
#include "net/imap_account.h"
#include "net/imap_mirror.h"
#include "net/imap_sync_state.h"
#include "resources/string_ids.h"
#include "store/store_hooks.h"
#include "store/summary.h"
#include "store/conversations.h"
#include "store/toc.h"

namespace {

uint8_t FlagsFor(int status, int priority) {
  Summary marks;
  marks.status = static_cast<short>(status);
  marks.priority = static_cast<short>(priority);
  return FlagsForSummary(marks);
}

// The UIDVALIDITY the mailbox's UIDs belong to; 0 when it was never synced
// (its messages hold no UIDs then).
uint32_t UidValidityOf(const MirroredMailbox& mailbox) {
  ImapSyncState state;
  std::string path = SyncStatePath(mailbox);
  return !path.empty() && LoadSyncState(path, state) ? state.uidValidity : 0;
}

// The UIDs of those summaries that hold one, with their Message-IDs, in order.
void LinkedMessages(const std::vector<Summary*>& summaries, std::vector<uint32_t>& uids,
                    std::vector<std::string>& ids) {
  for (const Summary* summary : summaries) {
    if (summary->serverUid == 0) continue;
    uids.push_back(summary->serverUid);
    ids.push_back(StoredMessageId(summary));
  }
}

// The message as it goes to a server: its stored text without the
// separator line that begins it in the mailbox file.
std::optional<std::string> ServerText(const Summary* summary) {
  bool ok = false;
  std::string text = ReadMessageBytes(summary, &ok);
  if (!ok) return std::nullopt;
  size_t end = text.find('\n');
  return end == std::string::npos ? std::string() : text.substr(end + 1);
}

}  // namespace

std::string StoredMessageId(const Summary* summary) {
  if (!summary || !summary->toc || summary->length <= 0) return "";
  return ReadThreadHeaders(*summary->toc, *summary).messageId;
}

ImapLocalChanges::ImapLocalChanges() {
  flushTimer_.setSingleShot(true);
  flushTimer_.setInterval(0);
  QObject::connect(&flushTimer_, &QTimer::timeout, [this] { Flush(); });
}

ImapLocalChanges::~ImapLocalChanges() { Flush(); }

void ImapLocalChanges::Install(StoreHookTable& hooks) {
  hooks.marksChanged = [this](Summary* summary, int oldStatus, int oldPriority) {
    MarksChanged(summary, oldStatus, oldPriority);
  };
  hooks.messagesTransferred = [this](Toc* source, const std::vector<Summary*>& moved, Toc* target,
                                     const std::vector<Summary*>& copies, bool move) {
    MessagesTransferred(source, moved, target, copies, move);
  };
  hooks.messagesRemoved = [this](Toc* toc, const std::vector<Summary*>& removed) { MessagesRemoved(toc, removed); };
  hooks.trashFor = [this](Toc* source) { return TrashFor(source); };
}

ImapJournal& ImapLocalChanges::JournalOf(int accountId) {
  auto found = journals_.find(accountId);
  if (found == journals_.end()) found = journals_.emplace(accountId, ImapJournal(ImapJournal::PathFor(accountId))).first;
  return found->second;
}

void ImapLocalChanges::Record(int accountId, const ImapChange& change) { JournalOf(accountId).Record(change); }

void ImapLocalChanges::MarksChanged(Summary* summary, int oldStatus, int oldPriority) {
  // Most mail is held by no server: no UID, nothing to look up.
  if (!summary || summary->serverUid == 0 || !summary->toc) return;
  const std::string& path = summary->toc->mailboxPath;
  auto gathered = marks_.find(path);
  if (gathered == marks_.end()) {
    if (notMirrored_.count(path)) return;
    std::optional<MirroredMailbox> mailbox = MirrorOf(summary->toc);
    if (!mailbox) {
      notMirrored_.insert(path);
      return;
    }
    gathered = marks_.emplace(path, GatheredMarks{*mailbox, {}}).first;
  }
  auto [message, first] = gathered->second.messages.try_emplace(summary->serverUid);
  if (first) message->second.before = FlagsFor(oldStatus, oldPriority);
  message->second.now = FlagsForSummary(*summary);
  flushTimer_.start();
}

void ImapLocalChanges::Flush() {
  flushTimer_.stop();
  std::map<std::string, GatheredMarks> marks;
  marks.swap(marks_);
  notMirrored_.clear();
  for (const auto& [path, gathered] : marks) {
    // One entry per change: the messages marked read together go together.
    std::map<std::pair<uint8_t, uint8_t>, std::vector<uint32_t>> byChange;
    for (const auto& [uid, change] : gathered.messages) {
      uint8_t added = change.now & ~change.before, removed = change.before & ~change.now;
      if (added || removed) byChange[{added, removed}].push_back(uid);
    }
    if (byChange.empty()) continue;
    uint32_t uidValidity = UidValidityOf(gathered.mailbox);
    for (auto& [flags, uids] : byChange) {
      ImapChange change;
      change.kind = ImapChange::Kind::SetFlags;
      change.folder = gathered.mailbox.serverName;
      change.uidValidity = uidValidity;
      change.uids = std::move(uids);
      change.flagsAdded = flags.first;
      change.flagsRemoved = flags.second;
      Record(gathered.mailbox.accountId, change);
    }
  }
}

void ImapLocalChanges::RecordAppend(const MirroredMailbox& mailbox, const Summary* copy) {
  std::optional<std::string> text = ServerText(copy);
  if (!text) return;  // told by the read
  ImapJournal& journal = JournalOf(mailbox.accountId);
  ImapChange change;
  change.kind = ImapChange::Kind::Append;
  change.folder = mailbox.serverName;
  change.flagsAdded = FlagsForSummary(*copy);
  change.messageIds = {StoredMessageId(copy)};
  change.file = journal.KeepText(*text);
  if (change.file.empty()) return;  // told
  if (!journal.Record(change)) unlink(change.file.c_str());
}

std::map<std::string, uint32_t> ImapLocalChanges::FollowPendingChanges(const MirroredMailbox& from,
                                                                       const std::vector<Summary*>& moved,
                                                                       const MirroredMailbox* into) {
  std::set<std::string> wanted;
  std::map<std::string, uint32_t> followed;
  for (const Summary* summary : moved)
    if (summary->serverUid == 0)
      if (std::string id = StoredMessageId(summary); !id.empty()) wanted.insert(id);
  if (wanted.empty()) return followed;
  // Out of the account, a copy still to be made has nowhere to go but the
  // account's Trash (no entry can be taken back: see Revise).
  std::optional<MirroredMailbox> trash;
  if (!into)
    if (std::optional<ImapAccount> account = ImapAccountById(from.accountId))
      trash = SpecialMailbox(*account, "\\Trash");
  JournalOf(from.accountId).Revise([&](std::vector<ImapChange>& changes) {
    using Kind = ImapChange::Kind;
    const size_t recorded = changes.size();
    for (const std::string& id : wanted) {
      // The latest change that brought the message here.
      for (size_t k = recorded; k-- > 0;) {
        ImapChange& change = changes[k];
        const std::string& place = change.kind == Kind::Append ? change.folder : change.target;
        auto at = std::find(change.messageIds.begin(), change.messageIds.end(), id);
        bool brought = (change.kind == Kind::Move || change.kind == Kind::Copy || change.kind == Kind::Append) &&
                       place == from.serverName && at != change.messageIds.end();
        if (!brought) continue;
        Kind kind = into || change.kind != Kind::Move ? change.kind : Kind::Delete;
        const MirroredMailbox* goal = into ? into : change.kind == Kind::Move ? nullptr : trash ? &*trash : nullptr;
        if (!goal && kind != Kind::Delete) break;  // nothing better than as it is
        std::string target = goal ? goal->serverName : "";
        size_t index = static_cast<size_t>(at - change.messageIds.begin());
        if (change.kind == Kind::Move && target == change.folder && index < change.uids.size()) {
          // Back where it came from: it never has to move, and it is the
          // server's message it was (a change of no flags stands for none).
          followed[id] = change.uids[index];
          if (change.uids.size() == 1) {
            change.kind = Kind::SetFlags;
            change.target.clear();
            change.flagsAdded = change.flagsRemoved = 0;
          } else {
            change.uids.erase(change.uids.begin() + static_cast<std::ptrdiff_t>(index));
            change.messageIds.erase(at);
          }
          break;
        }
        if (change.kind == Kind::Append) {
          change.folder = target;
        } else if (change.uids.size() == 1 || index >= change.uids.size()) {
          change.kind = kind;
          change.target = target;
        } else {
          // The others of that change stay as they were; this one goes on its own.
          ImapChange alone = change;
          alone.kind = kind;
          alone.target = target;
          alone.uids = {change.uids[index]};
          alone.messageIds = {id};
          change.uids.erase(change.uids.begin() + static_cast<std::ptrdiff_t>(index));
          change.messageIds.erase(at);
          changes.push_back(std::move(alone));
        }
        followed[id] = 0;
        break;
      }
    }
    return !followed.empty();
  });
  return followed;
}

void ImapLocalChanges::MessagesTransferred(Toc* source, const std::vector<Summary*>& moved, Toc* target,
                                           const std::vector<Summary*>& copies, bool move) {
  std::optional<MirroredMailbox> from = MirrorOf(source), into = MirrorOf(target);
  if (!from && !into) return;
  Flush();
  const bool sameAccount = from && into && from->accountId == into->accountId;
  ImapChange change;
  if (from) {
    change.folder = from->serverName;
    change.uidValidity = UidValidityOf(*from);
    LinkedMessages(moved, change.uids, change.messageIds);
  }
  if (sameAccount && !change.uids.empty()) {
    // Into the account's own Trash is a delete (the server's Trash may be
    // another folder by then; the replay finds it).
    bool intoTrash = move && strcasecmp(into->specialUse.c_str(), "\\Trash") == 0;
    change.kind = intoTrash ? ImapChange::Kind::Delete : move ? ImapChange::Kind::Move : ImapChange::Kind::Copy;
    if (!intoTrash) change.target = into->serverName;
    Record(from->accountId, change);
  } else if (from && move && !change.uids.empty()) {
    // Out of the account: its server keeps no copy where the user has none.
    change.kind = ImapChange::Kind::Delete;
    Record(from->accountId, change);
  }
  std::map<std::string, uint32_t> followed;
  if (from && move) followed = FollowPendingChanges(*from, moved, sameAccount ? &*into : nullptr);
  if (!into) return;
  // What the target's server does not have yet goes there whole: every
  // message from elsewhere, and the local-only ones of the same account
  // (unless a change still to come brings them).
  bool relinked = false;
  for (size_t i = 0; i < moved.size() && i < copies.size(); ++i) {
    if (sameAccount && moved[i]->serverUid != 0) continue;
    auto found = sameAccount ? followed.find(StoredMessageId(moved[i])) : followed.end();
    if (found == followed.end()) {
      RecordAppend(*into, copies[i]);
    } else if (found->second != 0) {
      copies[i]->serverUid = found->second;
      relinked = true;
    }
  }
  if (relinked) WriteToc(target, false);
}

void ImapLocalChanges::MessagesRemoved(Toc* toc, const std::vector<Summary*>& removed) {
  std::optional<MirroredMailbox> mailbox = MirrorOf(toc);
  if (!mailbox) return;
  Flush();
  ImapChange change;
  change.kind = ImapChange::Kind::Delete;
  change.folder = mailbox->serverName;
  change.uidValidity = UidValidityOf(*mailbox);
  LinkedMessages(removed, change.uids, change.messageIds);
  if (!change.uids.empty()) Record(mailbox->accountId, change);
}

Toc* ImapLocalChanges::TrashFor(Toc* source) {
  std::optional<MirroredMailbox> mailbox = MirrorOf(source);
  if (!mailbox) return nullptr;
  std::optional<ImapAccount> account = ImapAccountById(mailbox->accountId);
  if (!account) return nullptr;
  std::optional<MirroredMailbox> trash = SpecialMailbox(*account, "\\Trash");
  return trash ? MirroredToc(*trash) : nullptr;
}

void InstallImapLocalChanges() {
  // Never destroyed: the hooks call it up to the program's very end. What
  // it still gathers is recorded when the program quits.
  static ImapLocalChanges* recorder = [] {
    auto* made = new ImapLocalChanges;
    if (QCoreApplication* application = QCoreApplication::instance())
      QObject::connect(application, &QCoreApplication::aboutToQuit, [made] { made->Flush(); });
    return made;
  }();
  recorder->Install(StoreHooks());
}
