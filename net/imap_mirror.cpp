#include "net/imap_mirror.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "app/alerts.h"
#include "app/files.h"
#include "app/log.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "mailtext/message_ids.h"
#include "net/group_commit.h"
#include "net/imap_journal.h"
#include "net/imap_sync_state.h"
#include "net/imap_words.h"
#include "net/in_mail_drop.h"
#include "resources/string_ids.h"
#include "store/store_hooks.h"
#include "store/summary.h"
#include "store/conversations.h"
#include "store/toc.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace {

// The flags a local message shows; the others (\Deleted, \Draft) are the
// server's alone.
constexpr uint8_t kLocalFlags = kImapSeen | kImapAnswered | kImapFlagged;
// What is fetched of a message to learn its Message-ID when local messages
// wait to be matched: enough for any usual header.
constexpr uint64_t kHeaderProbeBytes = 16 * 1024;
// UIDs per FETCH command, so that no command line grows without bound.
constexpr size_t kUidsPerFetch = 500;
// A line longer than this goes to the mail drop in pieces.
constexpr size_t kLongestFedLine = 16 * 1024;
// A mailbox file holds at most 2 GB; a message that would not fit stays on the server.
constexpr uint64_t kLargestStoredMessage = INT32_MAX / 2;

class SessionServer : public ImapMirrorServer {
 public:
  explicit SessionServer(ImapSession& session) : session_(session) {}
  int Open() override { return session_.Open(); }
  bool IsOpen() const override { return session_.IsOpen(); }
  const ImapCapabilities& Capabilities() const override { return session_.Capabilities(); }
  int ListFolders(std::vector<ImapFolder>& folders) override { return session_.ListFolders(folders); }
  int CreateFolder(const std::string& name) override { return session_.CreateFolder(name); }
  int RenameFolder(const std::string& from, const std::string& to) override { return session_.RenameFolder(from, to); }
  int DeleteFolder(const std::string& name) override { return session_.DeleteFolder(name); }
  int Select(const std::string& name, const ImapKnownMailbox& known, ImapSelected& selected) override {
    return session_.Select(name, known, selected);
  }
  const std::string& SelectedFolder() const override { return session_.SelectedFolder(); }
  int FetchFlags(const std::string& uidSet, uint64_t changedSince, bool withSize,
                 std::vector<ImapMessageFlags>& messages, std::vector<uint32_t>* vanished) override {
    return session_.FetchFlags(uidSet, changedSince, withSize, messages, vanished);
  }
  int FetchMessages(const std::vector<uint32_t>& uids, uint64_t firstBytes, ImapMessageSink& sink) override {
    return session_.FetchMessages(uids, firstBytes, sink);
  }
  int StoreFlags(const std::vector<uint32_t>& uids, uint8_t flags, bool add) override {
    return session_.StoreFlags(uids, flags, add);
  }
  int MoveMessages(const std::vector<uint32_t>& uids, const std::string& target,
                   std::vector<uint32_t>* newUids) override {
    return session_.MoveMessages(uids, target, newUids);
  }
  int CopyMessages(const std::vector<uint32_t>& uids, const std::string& target,
                   std::vector<uint32_t>* newUids) override {
    return session_.CopyMessages(uids, target, newUids);
  }
  int ExpungeMessages(const std::vector<uint32_t>& uids) override { return session_.ExpungeMessages(uids); }
  int Append(const std::string& folder, std::string_view text, uint8_t flags, int64_t date,
             uint32_t* newUid) override {
    return session_.Append(folder, text, flags, date, newUid);
  }
  ImapEvents TakeEvents() override { return session_.TakeEvents(); }

 private:
  ImapSession& session_;
};

// Marks the mirror sets because the server has them are no changes for the
// journal: the hook that records the user's is off meanwhile.
class QuietMarks {
 public:
  QuietMarks() : saved_(std::move(StoreHooks().marksChanged)) { StoreHooks().marksChanged = nullptr; }
  ~QuietMarks() { StoreHooks().marksChanged = std::move(saved_); }
  QuietMarks(const QuietMarks&) = delete;
  QuietMarks& operator=(const QuietMarks&) = delete;

 private:
  std::function<void(Summary*, int, int)> saved_;
};

void ShowFlags(Summary* summary, uint8_t flags) {
  QuietMarks quiet;
  SetStatus(summary, StatusForFlags(flags, summary->status));
  if (flags & kImapFlagged) SetPriority(summary, kPriorityHighest);
  else if (summary->priority == kPriorityHighest) SetPriority(summary, kPriorityNormal);
}

std::string MessageIdOf(const Summary* summary) {
  return summary && summary->toc ? ReadThreadHeaders(*summary->toc, *summary).messageId : "";
}

// The bytes of one FETCH body turned into the lines the mail drop takes.
class LineFeeder {
 public:
  template <typename Feed>
  void Add(const char* bytes, size_t size, Feed&& feed) {
    while (size > 0) {
      const char* end = static_cast<const char*>(memchr(bytes, '\n', size));
      size_t take = end ? static_cast<size_t>(end - bytes) + 1 : size;
      line_.append(bytes, take);
      bytes += take;
      size -= take;
      if (end || line_.size() >= kLongestFedLine) {
        feed(line_.data(), line_.size());
        line_.clear();
      }
    }
  }
  template <typename Feed>
  void Flush(Feed&& feed) {
    if (!line_.empty()) feed(line_.data(), line_.size());
    line_.clear();
  }
  void Clear() { line_.clear(); }

 private:
  std::string line_;
};

// The group commits of a sync: the UIDs of a group go into the sync state
// once the group is on the disk, and the state's open mark says up to
// where the mailbox holds only recorded messages.
class StateGroupCommit : public GroupCommitter {
 public:
  StateGroupCommit(PopMailDrop& drop, ImapSyncState& state, std::string path)
      : GroupCommitter(drop), state_(state), path_(std::move(path)) {}
  int Stored(uint32_t uid, uint8_t baseFlags, bool partial) {
    pending_.push_back({uid, baseFlags, partial});
    return GroupCommitter::Stored();
  }

 private:
  struct Pending {
    uint32_t uid;
    uint8_t flags;
    bool partial;
  };
  bool Record(int64_t mailboxSize) override {
    ImapSyncState next = state_;
    for (const Pending& message : pending_) {
      next.messages[message.uid] = message.flags;
      if (message.partial) next.partial.insert(message.uid);
      else next.partial.erase(message.uid);
    }
    next.openMark = mailboxSize;
    if (!SaveSyncState(path_, next)) return false;
    state_ = std::move(next);
    pending_.clear();
    return true;
  }
  int TellNotRecorded() override {
    AlertOK(FormatText(kTextWriteFailed, path_.c_str()));
    return -1;
  }

  ImapSyncState& state_;
  std::string path_;
  std::vector<Pending> pending_;
};

// What a sync learnt of the server's folder.
struct ServerView {
  // `flags` holds every message of the folder (else only those changed).
  bool complete = false;
  std::map<uint32_t, ImapMessageFlags> flags;
  std::vector<uint32_t> gone;
  uint32_t uidNext = 0;
  uint64_t highestModSeq = 0;
  bool modSeqKnown = false;  // the sync may record highestModSeq once it is done
};

void AddFlags(ServerView& view, const std::vector<ImapMessageFlags>& messages) {
  for (const ImapMessageFlags& message : messages) {
    auto [at, added] = view.flags.emplace(message.uid, message);
    if (!added) {
      uint64_t size = std::max(at->second.size, message.size);
      at->second = message;
      at->second.size = size;
    }
  }
}

}  // namespace

int StatusForFlags(uint8_t flags, int currentStatus) {
  if (IsOutgoing(currentStatus)) return currentStatus;
  if (flags & kImapAnswered) return kStatusReplied;
  if (!(flags & kImapSeen)) return kStatusUnread;
  // Forwarded and redirected are read as well, and say more.
  return currentStatus == kStatusUnread || currentStatus == kStatusReplied ? kStatusRead : currentStatus;
}

uint8_t FlagsForSummary(const Summary& summary) {
  uint8_t flags = 0;
  if (summary.status != kStatusUnread) flags |= kImapSeen;
  if (summary.status == kStatusReplied) flags |= kImapAnswered;
  if (summary.priority == kPriorityHighest) flags |= kImapFlagged;
  return flags;
}

// One mirrored mailbox while it is synced: its Toc, its sync state, and
// which local message holds which UID.
class ImapMirror::MailboxSync {
 public:
  MailboxSync(ImapMirrorServer& server, const MirroredMailbox& mailbox) : server_(server), mailbox_(mailbox) {}
  ~MailboxSync() {
    if (drop_) drop_->Close(failed_);
  }

  // Loads the state and the Toc (what an interrupted sync left is cut off
  // first) and links them. 1, or -1 (told).
  int Prepare() {
    statePath_ = SyncStatePath(mailbox_);
    LoadSyncState(statePath_, state_);
    if (state_.openMark >= 0) {
      if (RecoverInterruptedSync(mailbox_) < 0) return -1;
      LoadSyncState(statePath_, state_);
    }
    saved_ = state_;
    toc_ = MailboxForFetch(mailbox_.folder, mailbox_.displayName);
    if (!toc_) return -1;
    Link();
    return 1;
  }

  // SELECT, and what it and the FETCHes it calls for tell. 1, or the failure.
  int Select(ServerView& view) {
    const ImapCapabilities& capabilities = server_.Capabilities();
    ImapKnownMailbox known;
    if (capabilities.qresync && state_.uidValidity != 0 && state_.highestModSeq != 0) {
      known.uidValidity = state_.uidValidity;
      known.highestModSeq = state_.highestModSeq;
      std::vector<uint32_t> uids;
      uids.reserve(state_.messages.size());
      for (const auto& [uid, flags] : state_.messages) uids.push_back(uid);
      known.knownUids = UidSetText(std::move(uids));
    }
    ImapSelected selected;
    int r = server_.Select(mailbox_.serverName, known, selected);
    if (r < 0) return r;
    if (state_.uidValidity != 0 && selected.uidValidity != state_.uidValidity) MadeAnew(selected.uidValidity);
    state_.uidValidity = selected.uidValidity;
    view.uidNext = selected.uidNext;
    view.highestModSeq = selected.highestModSeq;
    view.modSeqKnown = true;
    bool synced = state_.uidNext != 0;
    bool unchangedCount = selected.exists == state_.messages.size() && selected.uidNext == state_.uidNext;
    if (selected.resynced) {
      view.gone = selected.vanished;
      AddFlags(view, selected.changed);
    } else if (synced && state_.highestModSeq != 0 && selected.highestModSeq != 0 && unchangedCount) {
      // CONDSTORE without QRESYNC: the same count and the same next UID mean
      // nothing came or went, so only flags can have changed.
      if (selected.highestModSeq != state_.highestModSeq) {
        std::vector<ImapMessageFlags> changed;
        r = server_.FetchFlags("1:*", state_.highestModSeq, false, changed, nullptr);
        if (r < 0) return r;
        AddFlags(view, changed);
      }
    } else {
      view.complete = true;
      if (selected.exists > 0) {
        std::vector<ImapMessageFlags> all;
        r = server_.FetchFlags("1:*", 0, true, all, nullptr);
        if (r < 0) return r;
        AddFlags(view, all);
      }
      return 1;
    }
    return FetchNewUids(view, selected.uidNext);
  }

  // Brings the mailbox in step with what the server told: expunges,
  // messages matched by Message-ID, flags both ways, new messages. 1, or
  // the failure (what was done stays done and recorded).
  int Reconcile(ServerView& view) {
    RemoveGone(view);
    int r = AdoptLocal(view);
    if (r < 0) return Failed(r);
    r = MergeFlags(view);
    if (r < 0) return Failed(r);
    r = FetchNew(view);
    if (r < 0) return Failed(r);
    if (view.modSeqKnown) state_.highestModSeq = view.highestModSeq;
    return Save() ? 1 : Failed(-1);
  }

  // Events of the selected mailbox (IDLE) as a view.
  int ViewOfEvents(const ImapEvents& events, ServerView& view) {
    view.gone = events.vanishedUids;
    AddFlags(view, events.flagChanges);
    if (!events.expungedSequences.empty()) {
      // Sequence numbers name no UIDs: the whole list says which went.
      view.complete = true;
      std::vector<ImapMessageFlags> all;
      int r = server_.FetchFlags("1:*", 0, true, all, nullptr);
      if (r < 0) return r;
      view.flags.clear();
      AddFlags(view, all);
      return 1;
    }
    if (events.existsChanged) return FetchNewUids(view, 0);
    return 1;
  }

  // The whole text of a message held in part replaces the part. 1, or -1 told.
  int CompletePartial(Summary* summary) {
    uint32_t uid = summary->serverUid;
    ImapSelected selected;
    int r = server_.Select(mailbox_.serverName, {}, selected);
    if (r < 0) return r;
    if (selected.uidValidity != state_.uidValidity || !state_.messages.count(uid)) {
      AlertOK(Text(kTextImapWholeMessageGone));
      return -1;
    }
    whole_ = summary;
    r = Fetch({uid}, 0, false);
    whole_ = nullptr;
    if (wholeStored_ && recorded_) TakePlaceOf(summary, wholeStored_);
    if (r < 0) return Failed(r);
    if (!wholeStored_ || !recorded_) {
      AlertOK(Text(kTextImapWholeMessageGone));
      return -1;
    }
    return Save() ? 1 : Failed(-1);
  }

  // The new messages this sync stored.
  size_t NewStored() const { return stored_.size(); }

  // Local copies the user put here (a transfer, an append) get the UIDs
  // the server gave them, matched by Message-ID; 0 or "" where unknown.
  int LinkCopies(const std::vector<uint32_t>& uids, const std::vector<std::string>& messageIds) {
    std::multimap<std::string, Summary*> waiting;
    if (unlinked_ > 0)
      for (Summary* summary : toc_->summaries)
        if (summary->serverUid == 0) {
          std::string id = MessageIdOf(summary);
          if (!id.empty()) waiting.emplace(id, summary);
        }
    for (size_t i = 0; i < uids.size() && i < messageIds.size(); ++i) {
      auto match = uids[i] == 0 || links_.count(uids[i]) ? waiting.end() : waiting.find(messageIds[i]);
      if (match == waiting.end()) continue;
      Summary* summary = match->second;
      waiting.erase(match);
      summary->serverUid = uids[i];
      links_[uids[i]] = summary;
      // The server took the copy with the marks it has here.
      state_.messages[uids[i]] = FlagsForSummary(*summary);
      toc_->dirty = true;
    }
    return Save() ? 1 : -1;
  }

 private:
  int Failed(int r) {
    failed_ = true;
    return r;
  }

  // The Toc first: a state that reached the disk without the marks it
  // agreed on would read the old ones as the user's changes.
  bool Save() {
    if (toc_->dirty && WriteToc(toc_, false) != 1) return false;
    // A resync that changed nothing writes nothing (and waits on no disk).
    if (state_ == saved_) return true;
    if (!SaveSyncState(statePath_, state_)) {
      AlertOK(FormatText(kTextWriteFailed, statePath_.c_str()));
      return false;
    }
    saved_ = state_;
    return true;
  }

  // The messages above the UIDs known: their flags and sizes.
  int FetchNewUids(ServerView& view, uint32_t uidNext) {
    if (uidNext != 0 && uidNext <= state_.uidNext) return 1;
    std::vector<ImapMessageFlags> news;
    uint32_t from = std::max<uint32_t>(state_.uidNext, 1);
    int r = server_.FetchFlags(std::to_string(from) + ":*", 0, true, news, nullptr);
    if (r < 0) return r;
    // "N:*" brings the last message even when its UID is below N.
    std::erase_if(news, [from](const ImapMessageFlags& message) { return message.uid < from; });
    AddFlags(view, news);
    return 1;
  }

  void Link() {
    links_.clear();
    unlinked_ = 0;
    std::vector<Summary*> duplicates;
    for (Summary* summary : toc_->summaries) {
      // Without a state the UIDVALIDITY the UIDs belong to is unknown (the
      // folder may have been made anew since): they are matched afresh.
      if (summary->serverUid != 0 && state_.uidValidity == 0) {
        summary->serverUid = 0;
        toc_->dirty = true;
      }
      if (summary->serverUid == 0) {
        ++unlinked_;
        continue;
      }
      auto [at, added] = links_.emplace(summary->serverUid, summary);
      if (!added) duplicates.push_back(summary);
    }
    for (Summary* later : duplicates) {
      uint32_t uid = later->serverUid;
      Summary* earlier = links_[uid];
      if (state_.partial.count(uid) && earlier->offset < later->offset) {
        // A whole text fetched for a part, cut short before it took the
        // part's place: it does now.
        TakePlaceOf(earlier, later);
      } else {
        later->serverUid = 0;
        toc_->dirty = true;
        ++unlinked_;
      }
    }
    // A message known to the state that the mailbox no longer holds went
    // locally (the journal takes that to the server); one the mailbox holds
    // that the state does not know has no agreed flags yet.
    std::erase_if(state_.messages, [this](const auto& entry) { return !links_.count(entry.first); });
    std::erase_if(state_.partial, [this](uint32_t uid) { return !links_.count(uid); });
    for (const auto& [uid, summary] : links_) state_.messages.emplace(uid, 0);
  }

  // `whole` (appended last) holds the whole text of `part`: `part` points at
  // it from now on, keeping its marks and windows, and `whole` goes.
  void TakePlaceOf(Summary* part, Summary* whole) {
    std::swap(part->offset, whole->offset);
    std::swap(part->length, whole->length);
    part->options = whole->options;
    part->flowedText = whole->flowedText;
    part->AssignTexts(whole->DateText(), whole->Sender(), whole->Subject());
    StoreHooks().MessageGone(toc_, whole, SummaryIndex(toc_, whole));
    DestroySummary(toc_, whole);  // its length now is the part's: wasted
    toc_->needsCompaction = 1;
    toc_->dirty = true;
    state_.partial.erase(part->serverUid);
    if (toc_->view) toc_->view->SummaryChanged(part);
  }

  void MadeAnew(uint32_t uidValidity) {
    LogWrite(kLogReceived, FormatText(kTextImapFolderMadeAnew, mailbox_.serverName.c_str(),
                                      static_cast<unsigned long>(uidValidity),
                                      static_cast<unsigned long>(state_.uidValidity))
                               .c_str());
    for (auto& [uid, summary] : links_) summary->serverUid = 0;
    unlinked_ += links_.size();
    links_.clear();
    toc_->dirty = true;
    state_ = ImapSyncState();
  }

  void RemoveGone(ServerView& view) {
    std::vector<uint32_t> gone = view.gone;
    if (view.complete)
      for (const auto& [uid, flags] : state_.messages)
        if (!view.flags.count(uid)) gone.push_back(uid);
    bool removed = false;
    for (uint32_t uid : gone) {
      view.flags.erase(uid);
      state_.messages.erase(uid);
      state_.partial.erase(uid);
      auto link = links_.find(uid);
      if (link == links_.end()) continue;
      Summary* summary = link->second;
      links_.erase(link);
      toc_->dirty = true;
      if (summary->window) {
        // Its window may hold what the user has not saved: it stays, a local message now.
        summary->serverUid = 0;
        ++unlinked_;
        LogWrite(kLogReceived, FormatText(kTextImapKeptLocalOnly, mailbox_.serverName.c_str(),
                                          static_cast<unsigned long>(uid))
                                   .c_str());
        continue;
      }
      StoreHooks().MessageGone(toc_, summary, SummaryIndex(toc_, summary));
      DestroySummary(toc_, summary);
      removed = true;
    }
    if (removed) {
      toc_->needsCompaction = 1;
      if (toc_->view) toc_->view->SpaceChanged();
    }
  }

  // The server's messages not held yet, in UID order.
  std::vector<uint32_t> NewUids(const ServerView& view) const {
    std::vector<uint32_t> uids;
    // Below the next UID of the last sync, one not held went locally.
    for (const auto& [uid, message] : view.flags)
      if (!state_.messages.count(uid) && uid >= state_.uidNext) uids.push_back(uid);
    return uids;
  }

  // Local messages no UID names (a state lost, a folder made anew, a copy
  // the journal put here) are matched to new server messages by Message-ID
  // before anything is fetched, so that none is held twice.
  int AdoptLocal(ServerView& view) {
    if (unlinked_ == 0) return 1;
    std::vector<uint32_t> candidates = NewUids(view);
    if (candidates.empty()) return 1;
    std::multimap<std::string, Summary*> waiting;
    for (Summary* summary : toc_->summaries) {
      if (summary->serverUid != 0) continue;
      std::string id = MessageIdOf(summary);
      if (!id.empty()) waiting.emplace(id, summary);
    }
    if (waiting.empty()) return 1;
    class IdSink : public ImapMessageSink {
     public:
      bool BeginMessage(uint32_t, uint64_t) override {
        text_.clear();
        return true;
      }
      bool MessageBytes(const char* bytes, size_t size) override {
        text_.append(bytes, size);
        return true;
      }
      bool EndMessage(const ImapMessageFlags& message, bool hadText) override {
        if (hadText) ids[message.uid] = ThreadHeadersOfText(text_).messageId;
        return true;
      }
      void AbandonMessage() override { text_.clear(); }
      std::map<uint32_t, std::string> ids;

     private:
      std::string text_;
    } sink;
    for (size_t at = 0; at < candidates.size(); at += kUidsPerFetch) {
      std::vector<uint32_t> batch(candidates.begin() + static_cast<long>(at),
                                  candidates.begin() + static_cast<long>(std::min(candidates.size(), at + kUidsPerFetch)));
      int r = server_.FetchMessages(batch, kHeaderProbeBytes, sink);
      if (r < 0) return r;
    }
    for (const auto& [uid, id] : sink.ids) {
      auto match = id.empty() ? waiting.end() : waiting.find(id);
      if (match == waiting.end()) continue;
      Summary* summary = match->second;
      waiting.erase(match);
      summary->serverUid = uid;
      links_[uid] = summary;
      // No flags were agreed on: those set on either side stay set.
      state_.messages[uid] = 0;
      --unlinked_;
      toc_->dirty = true;
    }
    return 1;
  }

  // Flags both ways against the base of the last sync: a flag changed on
  // one side only takes that side's value; without a base (0) a flag set on
  // either side stays set. \Deleted and \Draft are the server's.
  int MergeFlags(const ServerView& view) {
    std::map<std::pair<uint8_t, bool>, std::vector<uint32_t>> pushes;  // (flag, add) -> UIDs
    std::map<uint32_t, uint8_t> bases;
    for (auto& [uid, summary] : links_) {
      uint8_t base = state_.messages[uid];
      auto reported = view.flags.find(uid);
      uint8_t server = reported == view.flags.end() ? base : reported->second.flags;
      uint8_t local = FlagsForSummary(*summary);
      uint8_t changed = ((local ^ base) | (server ^ base)) & kLocalFlags;
      // With both sides changed they agree (one bit each); without a base
      // every flag set on either side counts as changed, so set wins.
      uint8_t merged = static_cast<uint8_t>(((base ^ changed) & kLocalFlags) | (server & ~kLocalFlags));
      if ((merged & kLocalFlags) != local) ShowFlags(summary, merged);
      for (uint8_t flag : {kImapSeen, kImapAnswered, kImapFlagged})
        if ((merged ^ server) & flag) pushes[{flag, (merged & flag) != 0}].push_back(uid);
      if (merged != state_.messages[uid]) bases[uid] = merged;
    }
    for (auto& [key, uids] : pushes) {
      int r = server_.StoreFlags(uids, key.first, key.second);
      if (r < 0) return r;
    }
    for (const auto& [uid, flags] : bases) state_.messages[uid] = flags;
    return 1;
  }

  // The new messages, and the next UID the state keeps: past every one
  // stored or left on the server for good, never past one still to fetch
  // (below it, a message not held counts as gone locally).
  int FetchNew(const ServerView& view) {
    std::vector<uint32_t> uids = NewUids(view);
    uint32_t uidNext = std::max(state_.uidNext, view.uidNext);
    if (!uids.empty()) uidNext = std::max(uidNext, uids.back() + 1);
    int r = uids.empty() ? 1 : StoreNew(view, uids);
    if (r < 0) return r;
    for (uint32_t uid : uids)
      if (!stored_.count(uid) && !leftOnServer_.count(uid)) uidNext = std::min(uidNext, uid);
    state_.uidNext = std::max(state_.uidNext, uidNext);
    return 1;
  }

  int StoreNew(const ServerView& view, const std::vector<uint32_t>& uids) {
    bool skipBig = GetSettingNumber(kSwitchSkipBigMessages) != 0;
    uint64_t threshold = static_cast<uint64_t>(std::max<long>(GetSettingLong(kSettingBigMessageThreshold), 0));
    newFlags_.clear();
    for (uint32_t uid : uids) newFlags_[uid] = view.flags.at(uid).flags;
    // In UID order, in runs of whole or partial fetches.
    std::vector<uint32_t> run;
    bool runPartial = false;
    auto flush = [&]() {
      int r = run.empty() ? 1 : Fetch(run, runPartial ? kImapPartBytes : 0, false);
      run.clear();
      return r;
    };
    // Shown where a check in the foreground opened the progress window; a
    // sync in the background (IDLE news) shows nothing.
    if (ProgressActive())
      Progress(0, FormatText(kTextImapFetchingNew, mailbox_.displayName.c_str()).c_str(),
               static_cast<long>(uids.size()));
    for (uint32_t uid : uids) {
      uint64_t size = view.flags.at(uid).size;
      bool partial = skipBig && size > threshold;
      if (!partial && size > kLargestStoredMessage) {
        leftOnServer_.insert(uid);
        LogWrite(kLogReceived, FormatText(kTextImapMessageTooLarge, mailbox_.serverName.c_str(),
                                          static_cast<unsigned long>(uid))
                                   .c_str());
        continue;
      }
      if (!run.empty() && (partial != runPartial || run.size() >= kUidsPerFetch)) {
        int r = flush();
        if (r < 0) return r;
      }
      runPartial = partial;
      run.push_back(uid);
    }
    int r = flush();
    if (r < 0) return r;
    // Those that could not be decoded, as received.
    std::vector<uint32_t> undecoded;
    undecoded.swap(undecoded_);
    for (uint32_t uid : undecoded) {
      LogWrite(kLogReceived, FormatText(kTextImapKeptUndecoded, mailbox_.serverName.c_str(),
                                        static_cast<unsigned long>(uid))
                                 .c_str());
    }
    if (!undecoded.empty()) {
      r = Fetch(undecoded, 0, true);
      if (r < 0) return r;
    }
    // The records were written with the marks the texts gave; the server's
    // are the ones to show, and become the base once the Toc has them.
    for (auto& [uid, flags] : newFlags_) {
      auto link = links_.find(uid);
      if (link == links_.end()) continue;
      ShowFlags(link->second, flags);
    }
    if (toc_->dirty && WriteToc(toc_, false) != 1) return -1;
    for (auto& [uid, flags] : newFlags_)
      if (links_.count(uid)) state_.messages[uid] = flags;
    return 1;
  }

  // Fetches `uids` into the mailbox with the open mark and group commits.
  int Fetch(const std::vector<uint32_t>& uids, uint64_t firstBytes, bool noDecode) {
    if (!drop_) {
      drop_ = CreateMailboxDrop(mailbox_.folder, mailbox_.displayName);
      if (drop_->Open() < 0) {
        drop_.reset();
        return -1;
      }
    }
    recorded_ = false;
    // The group commits write the state, and with it the bases the marks
    // merged to: the Toc holds those marks first (see Save).
    if (toc_->dirty && WriteToc(toc_, false) != 1) return -1;
    StateGroupCommit group(*drop_, state_, statePath_);
    if (group.Begin() < 0) return -1;
    class DropSink : public ImapMessageSink {
     public:
      DropSink(MailboxSync& sync, StateGroupCommit& group, bool partial, bool noDecode)
          : sync_(sync), group_(group), partial_(partial), noDecode_(noDecode) {}
      // A message that cannot be stored (the disk refused: told once) stops
      // the whole fetch, as it stops a POP check: the next would fail alike.
      bool BeginMessage(uint32_t, uint64_t size) override {
        if (failure_ < 0) return false;
        message_ = sync_.drop_->BeginMessage(partial_ ? -1 : static_cast<int32_t>(std::min<uint64_t>(size, INT32_MAX)),
                                             noDecode_);
        lines_.Clear();
        if (!message_) failure_ = -1;
        return message_ != nullptr;
      }
      bool MessageBytes(const char* bytes, size_t size) override {
        lines_.Add(bytes, size, [this](const char* line, size_t length) { Feed(line, length); });
        return failure_ == 0;
      }
      bool EndMessage(const ImapMessageFlags& message, bool hadText) override {
        if (failure_ < 0) return false;
        if (!hadText || !message_) return true;
        lines_.Flush([this](const char* line, size_t length) { Feed(line, length); });
        std::unique_ptr<PopIncomingMessage> incoming = std::move(message_);
        if (failure_ < 0 || incoming->Finish() < 0 || incoming->Complete() < 0) {
          failure_ = -1;
          return false;
        }
        if (incoming->ConversionErrors() != 0 && !noDecode_) {
          sync_.undecoded_.push_back(message.uid);
          return true;
        }
        sync_.drop_->SetServerUid(message.uid);
        if (incoming->Keep() < 0) {
          failure_ = -1;
          return false;
        }
        Summary* stored = sync_.toc_->summaries.empty() ? nullptr : sync_.toc_->summaries.back();
        if (!stored || stored->serverUid != message.uid) return true;
        sync_.stored_.insert(message.uid);
        uint8_t base = FlagsForSummary(*stored) | (message.flags & ~kLocalFlags);
        bool partial = partial_;
        if (sync_.whole_) {
          // It takes the part's place once it is recorded; until then the
          // state keeps the UID among the partial ones, so that a sync cut
          // short in between finds the two and finishes the job.
          sync_.wholeStored_ = stored;
          base = sync_.state_.messages[message.uid];
          partial = true;
        } else {
          sync_.links_[message.uid] = stored;
        }
        ProgressAdd(1);
        if (group_.Stored(message.uid, base, partial) < 0) {
          failure_ = -1;
          return false;
        }
        return true;
      }
      void AbandonMessage() override {
        message_.reset();
        lines_.Clear();
      }
      int failure_ = 0;

     private:
      void Feed(const char* line, size_t length) {
        if (failure_ == 0 && message_ && message_->FeedLine(line, length) < 0) failure_ = -1;
      }
      MailboxSync& sync_;
      StateGroupCommit& group_;
      bool partial_, noDecode_;
      std::unique_ptr<PopIncomingMessage> message_;
      LineFeeder lines_;
    } sink(*this, group, firstBytes > 0, noDecode);
    int r = server_.FetchMessages(uids, firstBytes, sink);
    if (sink.failure_ < 0) return sink.failure_;
    // What was stored is recorded even when the fetch ended early.
    if (group.End() < 0) return -1;
    recorded_ = true;
    return r;
  }

  ImapMirrorServer& server_;
  MirroredMailbox mailbox_;
  std::string statePath_;
  ImapSyncState state_;
  ImapSyncState saved_;  // as the file holds it
  Toc* toc_ = nullptr;
  std::map<uint32_t, Summary*> links_;
  size_t unlinked_ = 0;
  std::unique_ptr<ServerMailDrop> drop_;
  bool failed_ = false;
  std::map<uint32_t, uint8_t> newFlags_;  // the server's flags of the messages fetched
  std::vector<uint32_t> undecoded_;
  std::set<uint32_t> stored_;        // UIDs stored by this sync
  std::set<uint32_t> leftOnServer_;  // new UIDs never to be fetched (too large)
  Summary* whole_ = nullptr;        // CompletePartial: the summary the text is for
  Summary* wholeStored_ = nullptr;  // and the one the text came in as
  bool recorded_ = false;           // the last Fetch recorded what it stored
};

ImapMirror::ImapMirror(const ImapAccount& account, ImapSession& session)
    : account_(account), ownServer_(std::make_unique<SessionServer>(session)), server_(*ownServer_) {}

ImapMirror::ImapMirror(const ImapAccount& account, ImapMirrorServer& server) : account_(account), server_(server) {}

ImapMirror::~ImapMirror() = default;

int ImapMirror::SyncMailbox(const MirroredMailbox& mailbox) {
  MailboxSync sync(server_, mailbox);
  int r = sync.Prepare();
  if (r < 0) return r;
  ServerView view;
  r = sync.Select(view);
  if (r < 0) return r;
  r = sync.Reconcile(view);
  newMessages_ += sync.NewStored();
  return r;
}

int ImapMirror::ApplyEvents(const MirroredMailbox& mailbox, const ImapEvents& events) {
  if (events.Empty()) return 1;
  // News of another folder than the one selected names UIDs of neither.
  if (server_.SelectedFolder() != mailbox.serverName) return SyncMailbox(mailbox);
  MailboxSync sync(server_, mailbox);
  int r = sync.Prepare();
  if (r < 0) return r;
  ServerView view;
  r = sync.ViewOfEvents(events, view);
  if (r < 0) return r;
  r = sync.Reconcile(view);
  newMessages_ += sync.NewStored();
  return r;
}

size_t ImapMirror::TakeNewMessages() { return std::exchange(newMessages_, 0); }

bool ImapMirror::HeldInPart(const Summary* summary) {
  if (!summary || !summary->toc || summary->serverUid == 0) return false;
  std::optional<MirroredMailbox> mailbox = MirrorOf(summary->toc);
  ImapSyncState state;
  return mailbox && LoadSyncState(SyncStatePath(*mailbox), state) && state.partial.count(summary->serverUid);
}

int ImapMirror::FetchWhole(Summary* summary) {
  if (!HeldInPart(summary)) return 1;
  std::optional<MirroredMailbox> mailbox = MirrorOf(summary->toc);
  int r = server_.Open();
  if (r < 0) return r;
  MailboxSync sync(server_, *mailbox);
  r = sync.Prepare();
  if (r < 0) return r;
  return sync.CompletePartial(summary);
}

namespace {

// The text of an Append change's file, as it goes to the server.
std::optional<std::string> AppendText(const std::string& file) {
  QFile source(QString::fromStdString(file));
  if (!source.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = source.readAll();
  return bytes.toStdString();
}

}  // namespace

int ImapMirror::LinkCopies(const std::string& folder, const std::vector<uint32_t>& uids,
                           const std::vector<std::string>& messageIds) {
  if (std::all_of(uids.begin(), uids.end(), [](uint32_t uid) { return uid == 0; })) return 1;
  for (const MirroredMailbox& mailbox : MirroredMailboxes(account_)) {
    if (mailbox.serverName != folder) continue;
    MailboxSync sync(server_, mailbox);
    if (sync.Prepare() < 0) return -1;
    return sync.LinkCopies(uids, messageIds);
  }
  return 1;
}

int ImapMirror::ReplayChange(const ImapChange& change) {
  using Kind = ImapChange::Kind;
  switch (change.kind) {
    case Kind::CreateFolder:
      return server_.CreateFolder(change.folder);
    case Kind::RenameFolder:
      return server_.RenameFolder(change.folder, change.target);
    case Kind::DeleteFolder:
      return server_.DeleteFolder(change.folder);
    case Kind::Append: {
      std::optional<std::string> text = AppendText(change.file);
      if (!text) return 0;
      uint32_t uid = 0;
      int r = server_.Append(change.folder, *text, change.flagsAdded, 0, &uid);
      if (r < 0) return r;
      LinkCopies(change.folder, {uid}, change.messageIds);
      return 1;
    }
    default:
      break;
  }
  // The others act on messages of a folder, as it was when they were made.
  ImapSelected selected;
  int r = server_.Select(change.folder, {}, selected);
  if (r < 0) return r;
  if (change.uidValidity != 0 && selected.uidValidity != change.uidValidity) return 0;
  // The server's own news of the folder is the next sync's.
  server_.TakeEvents();
  std::vector<uint32_t> newUids;
  switch (change.kind) {
    case Kind::SetFlags:
      if (change.flagsAdded && (r = server_.StoreFlags(change.uids, change.flagsAdded, true)) < 0) return r;
      if (change.flagsRemoved && (r = server_.StoreFlags(change.uids, change.flagsRemoved, false)) < 0) return r;
      return 1;
    case Kind::Delete: {
      std::optional<MirroredMailbox> trash = SpecialMailbox(account_, "\\Trash");
      if (trash && trash->serverName != change.folder) return server_.MoveMessages(change.uids, trash->serverName, nullptr);
      return server_.ExpungeMessages(change.uids);
    }
    case Kind::Move:
    case Kind::Copy:
      r = change.kind == Kind::Move ? server_.MoveMessages(change.uids, change.target, &newUids)
                                    : server_.CopyMessages(change.uids, change.target, &newUids);
      if (r < 0) return r;
      LinkCopies(change.target, newUids, change.messageIds);
      return 1;
    default:
      return 0;
  }
}

int ImapMirror::ReplayJournal() {
  ImapJournal journal(ImapJournal::PathFor(account_.id));
  std::vector<ImapChange> changes = journal.Pending();
  size_t taken = 0;
  int result = 1;
  for (const ImapChange& change : changes) {
    int r = ReplayChange(change);
    // A change the server refused (told) or that no longer applies (its
    // folder made anew, its file gone) is dropped; one cut off by the end
    // of the conversation waits with the rest for the next time.
    if (r < 0 && !server_.IsOpen()) {
      result = r;
      break;
    }
    if (r <= 0) LogWrite(kLogReceived, FormatText(kTextImapChangeDropped, change.folder.c_str()).c_str());
    ++taken;
  }
  // The texts of appends taken go with their entries.
  if (taken > 0) journal.DropTaken(taken);
  return result;
}

int ImapMirror::FollowRenames(const std::vector<ImapFolder>& folders) {
  std::vector<MirroredMailbox> vanished = VanishedMailboxes(account_, folders);
  std::vector<ImapFolder> unmirrored = UnmirroredFolders(account_, folders);
  if (vanished.empty() || unmirrored.empty()) return 1;
  // A folder renamed on the server keeps its UIDVALIDITY and its messages:
  // a new folder that has the same, down to the next UID and the count, is
  // the old one under its new name, and its mail is not fetched again.
  std::vector<ImapSelected> selected(unmirrored.size());
  std::vector<bool> asked(unmirrored.size(), false), taken(unmirrored.size(), false);
  for (const MirroredMailbox& gone : vanished) {
    ImapSyncState state;
    if (!LoadSyncState(SyncStatePath(gone), state) || state.uidValidity == 0) continue;
    for (size_t i = 0; i < unmirrored.size(); ++i) {
      if (taken[i]) continue;
      if (!asked[i]) {
        asked[i] = true;
        int r = server_.Select(unmirrored[i].name, {}, selected[i]);
        if (r < 0 && !server_.IsOpen()) return r;
        if (r < 0) continue;
      }
      const ImapSelected& s = selected[i];
      if (s.uidValidity != state.uidValidity || s.uidNext != state.uidNext || s.exists != state.messages.size())
        continue;
      taken[i] = true;
      if (RenameMirroredMailbox(account_, gone.serverName, unmirrored[i].name) < 0) return -1;
      break;
    }
  }
  server_.TakeEvents();
  return 1;
}

int ImapMirror::SyncFolders() {
  std::vector<ImapFolder> folders;
  int r = server_.ListFolders(folders);
  if (r < 0) return r;
  r = FollowRenames(folders);
  if (r < 0) return r;
  return MirrorFolderList(account_, folders) < 0 ? -1 : 1;
}

int ImapMirror::SyncAccount() {
  int r = server_.Open();
  if (r < 0) return r;
  r = ReplayJournal();
  if (r < 0) return r;
  r = SyncFolders();
  if (r < 0) return r;
  std::vector<MirroredMailbox> mailboxes = MirroredMailboxes(account_);
  std::stable_partition(mailboxes.begin(), mailboxes.end(), [](const MirroredMailbox& m) { return m.IsInbox(); });
  int result = 1;
  for (const MirroredMailbox& mailbox : mailboxes) {
    if (ProgressActive()) Progress(0, FormatText(kTextImapSyncing, mailbox.displayName.c_str()).c_str(), -1);
    r = SyncMailbox(mailbox);
    if (r < 0 && result > 0) result = r;
    // A conversation that ended leaves the other mailboxes for the next time.
    if (r < 0 && !server_.IsOpen()) break;
  }
  return result;
}

int ImapMirror::RecoverInterruptedSync(const MirroredMailbox& mailbox) {
  std::string path = SyncStatePath(mailbox);
  ImapSyncState state;
  if (!LoadSyncState(path, state) || state.openMark < 0) return 1;
  Toc* toc = MailboxForFetch(mailbox.folder, mailbox.displayName);
  if (!toc || CutBackTo(toc, state.openMark) < 0) return -1;
  if (toc->dirty && WriteToc(toc, false) != 1) return -1;
  state.openMark = -1;
  if (!SaveSyncState(path, state)) {
    AlertOK(FormatText(kTextWriteFailed, path.c_str()));
    return -1;
  }
  return 1;
}

void ImapMirror::RecoverInterruptedSyncs(const ImapAccount& account) {
  for (const MirroredMailbox& mailbox : MirroredMailboxes(account)) RecoverInterruptedSync(mailbox);
}
