/*
 * Holds mail folders in memory and answers a client's commands from them. Changes made by a test
 * and by the client both go through Add and Expunge where messages come or go, and every change
 * raises the folder's highestModSeq, which Select and FetchFlags compare with the value the client
 * brings. Apart from Open, a command that returns a status gives -1 while the conversation is
 * closed; otherwise it is logged before it touches a folder. Commands on messages act on the
 * folder of the last successful Select. A refusal also returns -1 but leaves the conversation
 * open.
 */
#include "tests/net/fake_imap_server.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include "net/imap_words.h"

// The capabilities are public fields, so a test can clear one to play a lesser server. The bare
// subscript creates INBOX, its UID and modseq counters at 1.
FakeImapServer::FakeImapServer() {
  capabilities.uidplus = true;
  capabilities.condstore = true;
  capabilities.qresync = true;
  capabilities.move = true;
  capabilities.idle = true;
  folders["INBOX"];
}

// The lookup creates a folder that is not there, so Append and Transfer check the name first. In a
// new folder the first message gets UID 1 and modseq 2, because uidNext is used and then raised
// while highestModSeq is raised and then used.
uint32_t FakeImapServer::Add(const std::string& folder, const std::string& text, uint8_t flags) {
  FakeImapFolder& f = folders[folder];
  uint32_t uid = f.uidNext++;
  f.messages[uid] = {text, flags, ++f.highestModSeq};
  return uid;
}

// The given flags replace the old ones, and the modseq rises even when nothing differs. An unknown
// UID makes at() throw, so a test must name a message that exists.
void FakeImapServer::SetFlags(const std::string& folder, uint32_t uid, uint8_t flags) {
  FakeImapFolder& f = folders[folder];
  FakeImapMessage& message = f.messages.at(uid);
  message.flags = flags;
  message.modSeq = ++f.highestModSeq;
}

void FakeImapServer::Expunge(const std::string& folder, uint32_t uid) {
  FakeImapFolder& f = folders[folder];
  // Only a UID that was present leaves a record and raises the modseq, so expunging it twice
  // reports it once.
  if (f.messages.erase(uid)) f.expunged[uid] = ++f.highestModSeq;
}

void FakeImapServer::Recreate(const std::string& folder) {
  // A copy, because `made` refers to the same map entry and is emptied before the messages are
  // added back.
  FakeImapFolder old = folders[folder];
  FakeImapFolder& made = folders[folder];
  made = FakeImapFolder();
  // Another UIDVALIDITY tells the client that its remembered UIDs are void. Messages 2 and 5 come
  // back as 1 and 2, in the same order, and the records of expunged UIDs are gone.
  made.uidValidity = old.uidValidity + 100;
  made.uidNext = 1;
  made.specialUse = old.specialUse;
  for (auto& [uid, message] : old.messages) Add(folder, message.text, message.flags);
}

// Lines of numbers and names, each text after its length.
bool FakeImapServer::SaveFolders(const std::string& path) const {
  std::ostringstream out;
  out << folders.size() << "\n";
  for (const auto& [name, f] : folders) {
    // The length before each text lets it hold blanks and line ends: INBOX is written as "5
    // INBOX".
    out << name.size() << " " << name << " " << f.uidValidity << " " << f.uidNext << " " << f.highestModSeq << " "
        << f.specialUse.size() << " " << f.specialUse << " " << f.messages.size() << " " << f.expunged.size() << "\n";
    for (const auto& [uid, m] : f.messages)
      out << uid << " " << int(m.flags) << " " << m.modSeq << " " << m.text.size() << " " << m.text << "\n";
    for (const auto& [uid, modSeq] : f.expunged) out << uid << " " << modSeq << "\n";
  }
  // Written beside the old file and then renamed over it, so a process killed halfway leaves the
  // former file whole.
  std::string temporary = path + ".new";
  std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
  file << out.str();
  file.close();
  // The stream is tested after close(), so a failure in the last flush counts too.
  return file && rename(temporary.c_str(), path.c_str()) == 0;
}

// Everything is read into a map of its own, which replaces `folders` only at the end: after a
// failure the server keeps the folders it had.
bool FakeImapServer::LoadFolders(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  auto text = [&in](size_t size) {
    std::string value(size, '\0');
    in.get();  // the blank before it
    in.read(value.data(), static_cast<std::streamsize>(size));
    return value;
  };
  size_t count = 0;
  if (!(in >> count)) return false;
  std::map<std::string, FakeImapFolder> read;
  for (size_t i = 0; i < count; ++i) {
    size_t size = 0, messages = 0, expunged = 0;
    in >> size;
    std::string name = text(size);
    FakeImapFolder& f = read[name];
    in >> f.uidValidity >> f.uidNext >> f.highestModSeq >> size;
    f.specialUse = text(size);
    in >> messages >> expunged;
    for (size_t m = 0; m < messages; ++m) {
      uint32_t uid = 0;
      int flags = 0;
      // The slot at 0 holds the message until its UID is read; it is free because Add gives UIDs
      // from 1 up.
      FakeImapMessage& message = f.messages[0];
      in >> uid >> flags >> message.modSeq >> size;
      message.flags = static_cast<uint8_t>(flags);
      message.text = text(size);
      f.messages[uid] = f.messages[0];
      f.messages.erase(0);
    }
    for (size_t e = 0; e < expunged; ++e) {
      uint32_t uid = 0;
      uint64_t modSeq = 0;
      in >> uid >> modSeq;
      f.expunged[uid] = modSeq;
    }
  }
  // A failed stream stays failed, so this one test covers all the reads above, a text cut short
  // included.
  if (!in) return false;
  folders = std::move(read);
  return true;
}

std::vector<ImapFolder> FakeImapServer::FolderList() const {
  std::vector<ImapFolder> list;
  for (const auto& [name, folder] : folders) {
    ImapFolder listed;
    listed.name = listed.shownName = name;
    listed.delimiter = '/';
    listed.specialUse = folder.specialUse;
    list.push_back(listed);
  }
  return list;
}

void FakeImapServer::Log(std::string command) {
  // Logged first, so the callback finds its own command in the log. Its argument refers into that
  // vector and may not outlive the next entry.
  log.push_back(std::move(command));
  if (onCommand) onCommand(log.back());
}

// A refused command leaves two entries, such as "CREATE Work" and then "NO CREATE", which matters
// to tests that count them.
int FakeImapServer::Refused(const std::string& what) {
  Log("NO " + what);
  return -1;
}

// Looked up by name each time, so a selected folder since deleted or renamed gives null, not a
// dangling pointer.
FakeImapFolder* FakeImapServer::Selected() {
  auto found = folders.find(selected_);
  return found == folders.end() ? nullptr : &found->second;
}

std::vector<uint32_t> FakeImapServer::UidsOf(const std::string& set) const {
  auto found = folders.find(selected_);
  uint32_t largest = found == folders.end() || found->second.messages.empty() ? 0 : found->second.messages.rbegin()->first;
  std::vector<uint32_t> uids;
  size_t at = 0;
  // Text without digits leaves the value at 0, which matches no message.
  auto number = [&](std::string_view text) -> uint32_t {
    if (text == "*") return largest;
    uint32_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
  };
  while (at <= set.size()) {
    size_t comma = set.find(',', at);
    std::string_view item(set.data() + at, (comma == std::string::npos ? set.size() : comma) - at);
    size_t colon = item.find(':');
    uint32_t low = number(item.substr(0, colon)), high = colon == std::string::npos ? low : number(item.substr(colon + 1));
    // The ends of a range may come in either order: with 5 as the largest UID, "7:*" becomes 5 to
    // 7 and still yields message 5.
    if (low > high) std::swap(low, high);
    if (found != folders.end())
      for (auto it = found->second.messages.lower_bound(low); it != found->second.messages.end() && it->first <= high;
           ++it)
        uids.push_back(it->first);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return uids;
}

int FakeImapServer::Open() {
  Log("OPEN");
  open_ = true;
  return 1;
}

int FakeImapServer::ListFolders(std::vector<ImapFolder>& list) {
  if (!open_) return -1;
  Log("LIST");
  list = FolderList();
  return 1;
}

int FakeImapServer::CreateFolder(const std::string& name) {
  if (!open_) return -1;
  Log("CREATE " + name);
  if (folders.count(name)) return Refused("CREATE");
  folders[name];
  return 1;
}

int FakeImapServer::RenameFolder(const std::string& from, const std::string& to) {
  if (!open_) return -1;
  Log("RENAME " + from + " " + to);
  if (!folders.count(from) || folders.count(to)) return Refused("RENAME");
  // The whole folder is copied, UIDVALIDITY and UIDs included, so what a client knows of its
  // messages holds under the new name.
  folders[to] = folders[from];
  folders.erase(from);
  return 1;
}

int FakeImapServer::DeleteFolder(const std::string& name) {
  if (!open_) return -1;
  Log("DELETE " + name);
  if (!folders.erase(name)) return Refused("DELETE");
  return 1;
}

int FakeImapServer::Select(const std::string& name, const ImapKnownMailbox& known, ImapSelected& selected) {
  if (!open_) return -1;
  Log("SELECT " + name);
  auto found = folders.find(name);
  if (found == folders.end()) return Refused("SELECT");
  selected_ = name;
  const FakeImapFolder& f = found->second;
  selected = ImapSelected();
  selected.uidValidity = f.uidValidity;
  selected.uidNext = f.uidNext;
  selected.exists = static_cast<uint32_t>(f.messages.size());
  selected.highestModSeq = capabilities.condstore ? f.highestModSeq : 0;
  // Modseqs compare only within one UIDVALIDITY. For a client that knew 5, an expunge at 6 goes
  // into `vanished` and a flag change at 7 into `changed`, while a message still at 5 is left out.
  if (capabilities.qresync && known.uidValidity == f.uidValidity && known.highestModSeq > 0) {
    selected.resynced = true;
    for (auto& [uid, modSeq] : f.expunged)
      if (modSeq > known.highestModSeq) selected.vanished.push_back(uid);
    for (auto& [uid, message] : f.messages)
      if (message.modSeq > known.highestModSeq) selected.changed.push_back({uid, message.flags, message.modSeq, 0});
  }
  return 1;
}

int FakeImapServer::FetchFlags(const std::string& uidSet, uint64_t changedSince, bool withSize,
                               std::vector<ImapMessageFlags>& messages, std::vector<uint32_t>* vanished) {
  if (!open_) return -1;
  Log("FETCH FLAGS " + uidSet + (changedSince ? " CHANGEDSINCE" : ""));
  FakeImapFolder* f = Selected();
  if (!f) return Refused("FETCH");
  messages.clear();
  for (uint32_t uid : UidsOf(uidSet)) {
    // UidsOf lists only UIDs present in the selected folder, so at() finds each one.
    const FakeImapMessage& message = f->messages.at(uid);
    if (changedSince && message.modSeq <= changedSince) continue;
    messages.push_back({uid, message.flags, capabilities.condstore ? message.modSeq : 0,
                        withSize ? message.text.size() : 0});
  }
  // Left empty here: expunged UIDs are reported by Select alone.
  if (vanished) vanished->clear();
  return 1;
}

int FakeImapServer::FetchMessages(const std::vector<uint32_t>& uids, uint64_t firstBytes, ImapMessageSink& sink) {
  if (!open_) return -1;
  Log("FETCH BODY " + UidSetText(uids) + (firstBytes ? " PARTIAL" : ""));
  FakeImapFolder* f = Selected();
  if (!f) return Refused("FETCH");
  std::vector<uint32_t> sorted = uids;
  // Bodies go out by ascending UID, whatever order was asked for; UIDs no longer there are skipped
  // without an error.
  std::sort(sorted.begin(), sorted.end());
  for (uint32_t uid : sorted) {
    auto found = f->messages.find(uid);
    if (found == f->messages.end()) continue;
    const FakeImapMessage& message = found->second;
    std::string_view text = message.text;
    if (firstBytes > 0 && text.size() > firstBytes) text = text.substr(0, firstBytes);
    // Counted across calls, and also for a message the sink then declines, so the ordinals in the
    // hooks include those.
    int ordinal = messagesSent++;
    if (!sink.BeginMessage(uid, text.size())) continue;
    size_t piece = 1;
    for (size_t at = 0; at < text.size();) {
      if (beforePiece) beforePiece(ordinal, at);
      // Past offset 0 at least one byte has reached the sink, so the cut falls inside a body; a
      // text under two bytes is never cut.
      if (ordinal == byeInsideMessage && at > 0) {
        sink.AbandonMessage();
        open_ = false;
        Log("BYE");
        return -1;
      }
      size_t take = std::min(text.size() - at, piece);
      if (!sink.MessageBytes(text.data() + at, take)) {
        open_ = false;
        return -1;
      }
      at += take;
      // After 364 the remainder brings the size down again, 1092 % 1021 + 1 = 72, so no piece
      // exceeds 1021 bytes.
      piece = piece * 3 % 1021 + 1;  // 1, 4, 13, 40, ...: every kind of split
    }
    // The size given is that of the whole message, even when firstBytes cut the text sent.
    if (!sink.EndMessage({uid, message.flags, message.modSeq, message.text.size()}, true)) {
      open_ = false;
      return -1;
    }
    if (afterMessage) afterMessage(ordinal);
  }
  return 1;
}

int FakeImapServer::StoreFlags(const std::vector<uint32_t>& uids, uint8_t flags, bool add) {
  if (!open_) return -1;
  Log(std::string("STORE ") + (add ? "+" : "-") + ImapFlagList(flags) + " " + UidSetText(uids));
  FakeImapFolder* f = Selected();
  if (!f) return Refused("STORE");
  for (uint32_t uid : uids) {
    auto found = f->messages.find(uid);
    if (found == f->messages.end()) continue;
    // Only the named bits change: flags 5 with 2 added become 7, and with 4 removed become 1.
    found->second.flags = add ? found->second.flags | flags : found->second.flags & ~flags;
    found->second.modSeq = ++f->highestModSeq;
  }
  return 1;
}

int FakeImapServer::Transfer(const std::vector<uint32_t>& uids, const std::string& target,
                             std::vector<uint32_t>* newUids, bool move) {
  if (!open_) return -1;
  Log(std::string(move ? "MOVE " : "COPY ") + UidSetText(uids) + " " + target);
  FakeImapFolder* f = Selected();
  if (!f || !folders.count(target)) return Refused(move ? "MOVE" : "COPY");
  if (newUids) newUids->clear();
  for (uint32_t uid : uids) {
    auto found = f->messages.find(uid);
    if (found == f->messages.end()) {
      // A 0 keeps newUids in step with `uids`, so the caller can pair them by position.
      if (newUids) newUids->push_back(0);
      continue;
    }
    // Copied before the folders change, since the target may be the selected folder itself and a
    // move erases the original.
    FakeImapMessage message = found->second;
    uint32_t made = Add(target, message.text, message.flags);
    if (newUids) newUids->push_back(made);
    if (move) Expunge(selected_, uid);
  }
  return 1;
}

int FakeImapServer::MoveMessages(const std::vector<uint32_t>& uids, const std::string& target,
                                 std::vector<uint32_t>* newUids) {
  return Transfer(uids, target, newUids, true);
}

int FakeImapServer::CopyMessages(const std::vector<uint32_t>& uids, const std::string& target,
                                 std::vector<uint32_t>* newUids) {
  return Transfer(uids, target, newUids, false);
}

int FakeImapServer::ExpungeMessages(const std::vector<uint32_t>& uids) {
  if (!open_) return -1;
  Log("EXPUNGE " + UidSetText(uids));
  if (!Selected()) return Refused("EXPUNGE");
  for (uint32_t uid : uids) Expunge(selected_, uid);
  return 1;
}

// The date is ignored, as a message here has no field for it.
int FakeImapServer::Append(const std::string& folder, std::string_view text, uint8_t flags, int64_t,
                           uint32_t* newUid) {
  if (!open_) return -1;
  Log("APPEND " + folder);
  if (!folders.count(folder)) return Refused("APPEND");
  uint32_t uid = Add(folder, std::string(text), flags);
  if (newUid) *newUid = uid;
  return 1;
}

// Each batch of events is handed over once; the next call gives an empty one until a test sets
// more.
ImapEvents FakeImapServer::TakeEvents() {
  ImapEvents events = pendingEvents;
  pendingEvents = ImapEvents();
  return events;
}
