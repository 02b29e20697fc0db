#include "net/imap_folders.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>

#include "app/alerts.h"
#include "app/file_alerts.h"
#include "app/files.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "mailtext/display_text.h"
#include "net/imap_folder_map.h"
#include "net/imap_journal.h"
#include "net/imap_words.h"
#include "resources/string_ids.h"
#include "store/description.h"
#include "store/mailbox_tree_edit.h"
#include "store/store_hooks.h"
#include "store/toc.h"

namespace {

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string WithoutTrailingDot(const std::string& file) {
  return !file.empty() && file.back() == '.' ? file.substr(0, file.size() - 1) : file;
}

// The file's name without its extension, then `extension`.
std::string BesideWithExtension(const std::string& path, const std::string& extension) {
  std::string plain = WithoutTrailingDot(path);
  size_t slash = plain.rfind('/');
  size_t dot = plain.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) plain.resize(dot);
  return plain + extension;
}

// The server's hierarchy: the name's components, its parent's name ("" at
// the top) and its last component.
std::vector<std::string> Components(const std::string& serverName, char delimiter) {
  std::vector<std::string> parts;
  if (delimiter == 0) return {serverName};
  size_t start = 0;
  for (;;) {
    size_t at = serverName.find(delimiter, start);
    parts.push_back(serverName.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

std::string ServerParent(const std::string& serverName, char delimiter) {
  size_t at = delimiter == 0 ? std::string::npos : serverName.rfind(delimiter);
  return at == std::string::npos ? "" : serverName.substr(0, at);
}

std::string LastComponent(const std::string& serverName, char delimiter) {
  size_t at = delimiter == 0 ? std::string::npos : serverName.rfind(delimiter);
  return at == std::string::npos ? serverName : serverName.substr(at + 1);
}

bool IsInboxName(const std::string& serverName) { return strcasecmp(serverName.c_str(), "INBOX") == 0; }

bool LiesBelow(const std::string& serverName, const std::string& ancestor, char delimiter) {
  return delimiter != 0 && serverName.size() > ancestor.size() + 1 &&
         serverName.compare(0, ancestor.size(), ancestor) == 0 && serverName[ancestor.size()] == delimiter;
}

// The name a server folder's component gets in the tree: decoded, without
// what a description line cannot hold, never empty.
std::string HoldableName(const std::string& component, bool inbox) {
  if (inbox) return Text(kTextImapInboxName);
  std::string shown = DecodeMailboxName(component).value_or(component);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  std::string name = CleanMailboxName(shown);
  return name.empty() ? Text(kTextImapUnnamedFolder) : name;
}

bool NameTaken(const std::vector<DescriptionEntry>& entries, const std::string& name) {
  // Names apart only in letter case would confuse the user and the menus.
  return std::any_of(entries.begin(), entries.end(),
                     [&](const DescriptionEntry& e) { return strcasecmp(e.name.c_str(), name.c_str()) == 0; });
}

// `base`, or "base 2", "base 3"... : the first name no entry of the folder has.
std::string UnusedName(const std::string& folder, const std::string& base) {
  std::vector<DescriptionEntry> entries = ReadDescription(folder);
  if (!NameTaken(entries, base)) return base;
  for (int n = 2;; ++n) {
    std::string suffix = FormatString(" %d", n);
    std::string candidate = CutUtf8(base, kMailboxNameMax - suffix.size()) + suffix;
    if (!NameTaken(entries, candidate)) return candidate;
  }
}

const DescriptionEntry* EntryNamingFile(const std::vector<DescriptionEntry>& entries, const std::string& file) {
  for (const DescriptionEntry& entry : entries)
    if (strcasecmp(WithoutTrailingDot(entry.file).c_str(), WithoutTrailingDot(file).c_str()) == 0) return &entry;
  return nullptr;
}

bool MakeEmptyFile(const std::string& path) {
  AlertingFile file(FileCreate(16, true));
  if (FileOpen(file, kReadWriteCreate, path) < 0) return false;
  return FileClose(file) == 0;
}

bool MakeFolderDirectory(const std::string& path) {
  if (!IsDirectory(path) && mkdir(path.c_str(), 0755) != 0) return false;
  std::string description = path + "/" + Text(kTextDescmapPcv);
  return Exists(description) || MakeEmptyFile(description);
}

// The account folder holding `folder` at any depth (ends in "/"), "" when
// `folder` lies in no account's folder.
std::string AccountFolderHolding(const std::string& folder) {
  const std::string& top = DataDir();
  if (folder.size() <= top.size() || folder.compare(0, top.size(), top) != 0) return "";
  // The account's folder is an entry of the root.
  size_t slash = folder.find('/', top.size());
  if (slash == std::string::npos) return "";
  std::string candidate = folder.substr(0, slash + 1);
  return Exists(ImapFolderMapPath(candidate)) ? candidate : "";
}

// What a crash left of an account's folder being made.
void RemoveBuildingDirectory(const std::string& path) {
  unlink(ImapFolderMapPath(path + "/").c_str());
  unlink((path + "/" + Text(kTextDescmapPcv)).c_str());
  rmdir(path.c_str());
}

MirroredMailbox MailboxOf(int accountId, const std::string& root, const ImapFolderMapEntry& entry) {
  MirroredMailbox mailbox;
  mailbox.accountId = accountId;
  mailbox.serverName = entry.serverName;
  mailbox.folder = root + entry.folder;
  mailbox.displayName = entry.displayName;
  mailbox.specialUse = entry.specialUse;
  mailbox.file = entry.file;
  return mailbox;
}

std::string AccountLabel(const ImapAccount& account) { return account.name.empty() ? account.address : account.name; }

// The changes of the journal that the server has not seen yet but the tree
// already shows: folders made or renamed into (kept though the server does
// not list them yet) and folders removed or renamed away (not brought back
// though the server still lists them).
struct PendingFolders {
  std::set<std::string> made, gone;
  char delimiter = 0;

  // The folders below one made or removed go with it.
  bool Made(const std::string& name) const { return Covers(made, name); }
  bool Gone(const std::string& name) const { return Covers(gone, name); }

 private:
  bool Covers(const std::set<std::string>& names, const std::string& name) const {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return n == name || LiesBelow(name, n, delimiter); });
  }
};

PendingFolders PendingFolderChanges(const ImapAccount& account, char delimiter) {
  PendingFolders pending;
  pending.delimiter = delimiter;
  auto plain = [&](std::string name) {
    if (delimiter != 0 && !name.empty() && name.back() == delimiter) name.pop_back();
    return name;
  };
  for (const ImapChange& change : ImapJournal(ImapJournal::PathFor(account.id)).Pending()) {
    switch (change.kind) {
      case ImapChange::Kind::CreateFolder:
        pending.made.insert(plain(change.folder));
        pending.gone.erase(plain(change.folder));
        break;
      case ImapChange::Kind::RenameFolder:
        pending.gone.insert(plain(change.folder));
        pending.made.erase(plain(change.folder));
        pending.made.insert(plain(change.target));
        break;
      case ImapChange::Kind::DeleteFolder:
        pending.gone.insert(plain(change.folder));
        pending.made.erase(plain(change.folder));
        break;
      default: break;
    }
  }
  return pending;
}

// One account's map and its folder, changed together: every change of the
// tree is first written into the map, so that after a crash the map names
// what the tree has or what is to be made again; never a mailbox that a
// second one would mirror too.
class AccountTree {
 public:
  AccountTree(ImapAccount account, std::string root) : account_(std::move(account)), root_(std::move(root)) {}

  // False when the map cannot be read (told).
  bool Load() {
    if (ReadImapFolderMap(ImapFolderMapPath(root_), map_) && map_.accountId == account_.id) return true;
    AlertOK(FormatText(kTextImapMapUnreadable, ImapFolderMapPath(root_).c_str(), AccountLabel(account_).c_str()));
    return false;
  }
  // False when the disk refused (told once).
  bool Save() {
    if (WriteImapFolderMap(ImapFolderMapPath(root_), map_)) return true;
    if (!saveFailureTold_)
      AlertOK(FormatText(kTextImapMapNotWritten, AccountLabel(account_).c_str(), ImapFolderMapPath(root_).c_str()));
    saveFailureTold_ = true;
    return false;
  }

  ImapFolderMap& Map() { return map_; }
  const std::string& Root() const { return root_; }
  char Delimiter() const { return map_.delimiter; }

  // The local folder (relative to the account's) that holds what lies
  // directly below the server folder `serverName` ("" the account's own).
  std::string FolderBelow(const std::string& serverName) {
    if (serverName.empty()) return "";
    const ImapFolderMapEntry* folder = map_.Find(kEntryFolder, serverName);
    return folder ? folder->folder + folder->file + "/" : std::string();
  }
  // Where the mailbox of `serverName` belongs: inside its own folder when it
  // has one, else in its parent's.
  std::string HomeOfMailbox(const std::string& serverName) {
    if (map_.Find(kEntryFolder, serverName)) return FolderBelow(serverName);
    return FolderBelow(ServerParent(serverName, Delimiter()));
  }

  // Adds the entry for a server folder (or a level of its hierarchy) and
  // makes it in the tree. False on a failure (told).
  bool Add(char type, const std::string& serverName, const std::string& specialUse) {
    std::string folder = type == kEntryFolder ? FolderBelow(ServerParent(serverName, Delimiter()))
                                              : HomeOfMailbox(serverName);
    ImapFolderMapEntry entry;
    entry.type = type;
    entry.serverName = serverName;
    entry.folder = folder;
    entry.displayName =
        UnusedName(root_ + folder, HoldableName(LastComponent(serverName, Delimiter()), IsInboxName(serverName)));
    entry.file = MakeEntryFileName(root_ + folder, entry.displayName, type);
    entry.specialUse = specialUse;
    map_.entries.push_back(entry);
    if (!Save()) {
      map_.entries.pop_back();
      return false;
    }
    return Materialize(map_.entries.back());
  }

  // The entry's line, file or directory made where missing (what a crash or
  // the user left out). False when that failed (told).
  bool Materialize(ImapFolderMapEntry& entry) {
    std::string folder = root_ + entry.folder;
    if (!IsDirectory(folder)) return false;
    std::vector<DescriptionEntry> lines = ReadDescription(folder);
    if (const DescriptionEntry* line = EntryNamingFile(lines, entry.file)) {
      if (line->name != entry.displayName) {
        entry.displayName = line->name;
        changed_ = true;
      }
    } else {
      if (NameTaken(lines, entry.displayName)) entry.displayName = UnusedName(folder, entry.displayName);
      if (AddEntry(folder, entry.displayName, entry.type, true, entry.file).empty()) return false;
      changed_ = treeChanged_ = true;
    }
    std::string path = ResolvePath(folder, entry.file);
    if (entry.type == kEntryFolder) {
      if (!entry.movingFrom.empty()) FinishFolderMove(entry, path);
      return MakeFolderDirectory(path);
    }
    if (!entry.movingFrom.empty()) FinishMove(entry, path);
    if (Exists(path)) return true;
    // Whatever described the mail that is gone describes nothing now: the
    // mailbox is filled again from the server.
    unlink(ResolvePath(folder, TocPathOf(WithoutTrailingDot(entry.file))).c_str());
    unlink(BesideWithExtension(path, Text(kTextImapSyncStateExtension)).c_str());
    return MakeEmptyFile(path);
  }

  // A mailbox whose folder gained children goes into the folder made for
  // them. The map names both places until the move is done, so that a move
  // a crash cut short is finished (FinishMove), never made twice.
  void Relocate(ImapFolderMapEntry& entry) {
    std::string home = HomeOfMailbox(entry.serverName);
    if (home == entry.folder || !IsDirectory(root_ + home)) return;
    if (!LookupFileName(root_ + home, entry.displayName).empty()) return;  // stays where it is
    std::string from = ResolvePath(root_ + entry.folder, entry.file);
    ImapFolderMapEntry before = entry;
    entry.movingFrom = from.substr(root_.size());
    entry.folder = home;
    entry.file = MakeEntryFileName(root_ + home, entry.displayName, kEntryMailbox);
    if (!Save()) {
      entry = before;
      return;
    }
    if (MoveMailbox(root_ + before.folder, before.displayName, root_ + home) != 1) {
      entry = before;
      Save();
      return;
    }
    entry.file = WithoutTrailingDot(LookupFileName(root_ + home, entry.displayName));
    std::string to = ResolvePath(root_ + home, entry.file);
    rename(BesideWithExtension(from, Text(kTextImapSyncStateExtension)).c_str(),
           BesideWithExtension(to, Text(kTextImapSyncStateExtension)).c_str());
    entry.movingFrom.clear();
    changed_ = treeChanged_ = true;
  }

  // A folder made while its mailbox still had the name beside it takes
  // that name once the mailbox is inside.
  void NameAfterItsMailbox(ImapFolderMapEntry& folder) {
    const ImapFolderMapEntry* mailbox = map_.Find(kEntryMailbox, folder.serverName);
    if (!mailbox || mailbox->folder != folder.folder + folder.file + "/" ||
        mailbox->displayName == folder.displayName)
      return;
    std::string parent = root_ + folder.folder;
    if (NameTaken(ReadDescription(parent), mailbox->displayName)) return;
    std::string oldName = folder.displayName;
    folder.displayName = mailbox->displayName;
    if (!Save() || RemoveEntry(parent, oldName) != 1) return;
    AddEntry(parent, folder.displayName, kEntryFolder, true, folder.file);
    treeChanged_ = true;
  }

  // The files of a mailbox whose move was cut short go where the map says,
  // and the line that named them at their old place goes.
  void FinishMove(ImapFolderMapEntry& entry, const std::string& path) {
    std::string from = root_ + entry.movingFrom;
    size_t slash = from.rfind('/');
    std::string oldFolder = from.substr(0, slash + 1);
    from = ResolvePath(oldFolder, from.substr(slash + 1));
    entry.movingFrom.clear();
    changed_ = true;
    // The sync state follows whoever moved the mailbox's files.
    std::string state = Text(kTextImapSyncStateExtension);
    std::string oldState = BesideWithExtension(from, state), newState = BesideWithExtension(path, state);
    if (Exists(oldState) && !Exists(newState)) rename(oldState.c_str(), newState.c_str());
    if (Exists(path) || !Exists(from)) return;
    std::string oldToc = TocPathOf(from), newToc = TocPathOf(path);
    if (rename(from.c_str(), path.c_str()) != 0) return;
    rename(oldToc.c_str(), newToc.c_str());
    if (Toc* toc = FindLoadedToc(oldToc)) RenameToc(toc, toc->name, newToc);
    std::vector<DescriptionEntry> lines = ReadDescription(oldFolder);
    if (const DescriptionEntry* line = EntryNamingFile(lines, from.substr(slash + 1))) RemoveEntry(oldFolder, line->name);
    treeChanged_ = true;
  }

  // The directory of a folder whose rename was cut short takes its new
  // name, and the line that named it at the old one goes.
  void FinishFolderMove(ImapFolderMapEntry& entry, const std::string& path) {
    std::string from = ResolvePath(root_ + entry.folder, entry.movingFrom.substr(entry.folder.size()));
    entry.movingFrom.clear();
    changed_ = true;
    if (IsDirectory(path) || !IsDirectory(from) || rename(from.c_str(), path.c_str()) != 0) return;
    std::vector<DescriptionEntry> lines = ReadDescription(root_ + entry.folder);
    if (const DescriptionEntry* line = EntryNamingFile(lines, from.substr(from.rfind('/') + 1)))
      RemoveEntry(root_ + entry.folder, line->name);
    treeChanged_ = true;
  }

  bool Changed() const { return changed_; }
  void NoteChanged() { changed_ = true; }
  bool TreeChanged() const { return treeChanged_; }

 private:
  ImapAccount account_;
  std::string root_;
  ImapFolderMap map_;
  bool changed_ = false, treeChanged_ = false, saveFailureTold_ = false;
};

// A mailbox no longer mirrored: an empty one goes, one holding mail stays
// as an ordinary mailbox (the user told once, now).
void LeaveGoneMailbox(const ImapAccount& account, const std::string& root, const ImapFolderMapEntry& entry) {
  std::string folder = root + entry.folder;
  std::string path = ResolvePath(folder, entry.file);
  unlink(BesideWithExtension(path, Text(kTextImapSyncStateExtension)).c_str());
  std::vector<DescriptionEntry> lines = ReadDescription(folder);
  const DescriptionEntry* line = EntryNamingFile(lines, entry.file);
  if (!line) return;
  bool found = true;
  if (TreeEntryIsEmpty(folder, *line, found)) {
    RemoveTreeEntry(folder, *line);
    return;
  }
  if (!found) return;
  std::string shown = DecodeMailboxName(entry.serverName).value_or(entry.serverName);
  AlertOK(FormatText(kTextImapFolderGone, shown.c_str(), AccountLabel(account).c_str(), line->name.c_str()));
}

void LeaveGoneFolder(const std::string& root, const ImapFolderMapEntry& entry) {
  std::string folder = root + entry.folder;
  std::vector<DescriptionEntry> lines = ReadDescription(folder);
  const DescriptionEntry* line = EntryNamingFile(lines, entry.file);
  bool found = true;
  if (line && TreeEntryIsEmpty(folder, *line, found)) RemoveTreeEntry(folder, *line);
}

size_t Depth(const ImapFolderMapEntry& entry) { return static_cast<size_t>(std::count(entry.folder.begin(), entry.folder.end(), '/')); }

char DelimiterOf(const std::vector<ImapFolder>& folders) {
  for (const ImapFolder& folder : folders)
    if (folder.delimiter != 0) return folder.delimiter;
  return 0;
}

bool ListedSelectable(const std::vector<ImapFolder>& folders, const std::string& serverName) {
  return std::any_of(folders.begin(), folders.end(), [&](const ImapFolder& f) {
    return !f.noSelect && SameServerFolder(f.name, serverName);
  });
}

std::optional<ImapFolderMap> MapOf(const ImapAccount& account, std::string* root = nullptr) {
  std::string folder = AccountFolder(account, false);
  if (folder.empty()) return std::nullopt;
  ImapFolderMap map;
  if (!ReadImapFolderMap(ImapFolderMapPath(folder), map) || map.accountId != account.id) return std::nullopt;
  if (root) *root = folder;
  return map;
}

}  // namespace

bool MirroredMailbox::IsInbox() const { return IsInboxName(serverName); }

std::string AccountFolder(const ImapAccount& account, bool create) {
  const std::string& top = DataDir();
  std::string unreadable;
  for (const DescriptionEntry& entry : ReadDescription(top)) {
    if (entry.type != kEntryFolder || entry.file.find('/') != std::string::npos) continue;
    std::string folder = SubFolderPath(top, entry.file);
    std::string map = ImapFolderMapPath(folder);
    int id = ImapFolderMapAccount(map);
    if (id == account.id) return folder;
    if (id == 0 && Exists(map) && unreadable.empty()) unreadable = map;
  }
  if (!create || account.id <= 0) return "";
  // A map that cannot be read may be this account's: a second folder would
  // fetch all its mail again beside the first.
  if (!unreadable.empty()) {
    AlertOK(FormatText(kTextImapMapUnreadable, unreadable.c_str(), AccountLabel(account).c_str()));
    return "";
  }
  std::string base = CleanMailboxName(AccountLabel(account));
  if (base.empty()) base = FormatText(kTextImapAccountFolderName, account.id);
  std::string name = UnusedName(top, base);
  std::string file = MakeEntryFileName(top, name, kEntryFolder);
  std::string folder = top + file + "/";
  ImapFolderMap map;
  map.accountId = account.id;
  // The directory is made whole under a name of its own, then takes its
  // name: after a crash a directory of that name is the account's (the
  // start's scan of the tree adds its line when that was missing).
  std::string building = top + Text(kTextImapNewFolderDirectory);
  RemoveBuildingDirectory(building);
  bool made = mkdir(building.c_str(), 0755) == 0 && WriteImapFolderMap(ImapFolderMapPath(building + "/"), map) &&
              MakeEmptyFile(building + "/" + Text(kTextDescmapPcv)) && rename(building.c_str(), (top + file).c_str()) == 0 &&
              !AddEntry(top, name, kEntryFolder, true, file).empty();
  if (!made) {
    AlertOK(FormatText(kTextImapAccountFolderNotMade, AccountLabel(account).c_str()));
    return "";
  }
  MailboxTreeChanged();
  return folder;
}

std::vector<MirroredMailbox> MirroredMailboxes(const ImapAccount& account) {
  std::vector<MirroredMailbox> mailboxes;
  std::string root;
  std::optional<ImapFolderMap> map = MapOf(account, &root);
  if (!map) return mailboxes;
  for (const ImapFolderMapEntry& entry : map->entries)
    if (entry.type == kEntryMailbox) mailboxes.push_back(MailboxOf(account.id, root, entry));
  return mailboxes;
}

std::vector<MirroredMailbox> VanishedMailboxes(const ImapAccount& account, const std::vector<ImapFolder>& folders) {
  std::vector<MirroredMailbox> vanished;
  for (MirroredMailbox& mailbox : MirroredMailboxes(account))
    if (!ListedSelectable(folders, mailbox.serverName)) vanished.push_back(std::move(mailbox));
  return vanished;
}

std::vector<ImapFolder> UnmirroredFolders(const ImapAccount& account, const std::vector<ImapFolder>& folders) {
  std::vector<MirroredMailbox> mirrored = MirroredMailboxes(account);
  std::vector<ImapFolder> unmirrored;
  for (const ImapFolder& folder : folders) {
    if (folder.noSelect) continue;
    bool known = std::any_of(mirrored.begin(), mirrored.end(),
                             [&](const MirroredMailbox& m) { return SameServerFolder(m.serverName, folder.name); });
    if (!known) unmirrored.push_back(folder);
  }
  return unmirrored;
}

int MirrorFolderList(const ImapAccount& account, const std::vector<ImapFolder>& folders) {
  // Every server has an INBOX: a list without a folder says nothing of what
  // is gone.
  if (folders.empty()) return static_cast<int>(MirroredMailboxes(account).size());
  std::string root = AccountFolder(account, true);
  if (root.empty()) return -1;
  AccountTree tree(account, root);
  if (!tree.Load()) return -1;
  ImapFolderMap& map = tree.Map();
  char delimiter = DelimiterOf(folders);
  if (!map.delimiterKnown || map.delimiter != delimiter) {
    map.delimiterKnown = true;
    map.delimiter = delimiter;
    tree.NoteChanged();
  }
  PendingFolders pending = PendingFolderChanges(account, delimiter);

  // What the server lists, less what the user removed meanwhile; parents
  // before their children.
  std::vector<ImapFolder> listed;
  for (const ImapFolder& folder : folders)
    if (!folder.name.empty() && !pending.Gone(folder.name)) listed.push_back(folder);
  std::sort(listed.begin(), listed.end(), [](const ImapFolder& a, const ImapFolder& b) { return a.name < b.name; });
  auto hasChildren = [&](const std::string& name) {
    return std::any_of(listed.begin(), listed.end(), [&](const ImapFolder& f) { return LiesBelow(f.name, name, delimiter); });
  };
  auto listedAt = [&](const std::string& name, bool selectable) {
    return std::any_of(listed.begin(), listed.end(), [&](const ImapFolder& f) {
      return SameServerFolder(f.name, name) && (!selectable || !f.noSelect);
    });
  };

  // Gone: neither listed nor made by the user meanwhile.
  std::vector<ImapFolderMapEntry> gone;
  auto isGone = [&](const ImapFolderMapEntry& entry) {
    if (pending.Made(entry.serverName)) return false;
    if (entry.type == kEntryMailbox) return !listedAt(entry.serverName, true);
    return !listedAt(entry.serverName, false) && !hasChildren(entry.serverName);
  };
  for (auto it = map.entries.begin(); it != map.entries.end();) {
    if (isGone(*it)) {
      gone.push_back(*it);
      it = map.entries.erase(it);
    } else {
      ++it;
    }
  }
  if (!gone.empty() && !tree.Save()) return -1;

  // The tree as the map has it (what a crash left out made again), then
  // what is new.
  std::sort(map.entries.begin(), map.entries.end(), [](const auto& a, const auto& b) {
    if (a.type != b.type) return a.type == kEntryFolder;
    return Depth(a) < Depth(b);
  });
  for (ImapFolderMapEntry& entry : map.entries) tree.Materialize(entry);
  for (const ImapFolder& folder : listed) {
    std::vector<std::string> parts = Components(folder.name, delimiter);
    std::string prefix;
    bool placed = true;
    for (size_t i = 0; i + 1 < parts.size() && placed; ++i) {
      prefix += (i ? std::string(1, delimiter) : std::string()) + parts[i];
      if (!map.Find(kEntryFolder, prefix)) placed = tree.Add(kEntryFolder, prefix, "");
    }
    if (!placed) continue;
    if ((folder.noSelect || hasChildren(folder.name)) && !map.Find(kEntryFolder, folder.name) &&
        !tree.Add(kEntryFolder, folder.name, ""))
      continue;
    if (folder.noSelect) continue;
    if (ImapFolderMapEntry* mailbox = map.Find(kEntryMailbox, folder.name)) {
      if (mailbox->specialUse != folder.specialUse) {
        mailbox->specialUse = folder.specialUse;
        tree.NoteChanged();
      }
      continue;
    }
    tree.Add(kEntryMailbox, folder.name, folder.specialUse);
  }
  for (size_t i = 0; i < map.entries.size(); ++i)
    if (map.entries[i].type == kEntryMailbox) tree.Relocate(map.entries[i]);
  for (ImapFolderMapEntry& entry : map.entries)
    if (entry.type == kEntryFolder) tree.NameAfterItsMailbox(entry);
  if (tree.Changed() && !tree.Save()) return -1;

  std::stable_sort(gone.begin(), gone.end(), [](const auto& a, const auto& b) {
    if (a.type != b.type) return a.type == kEntryMailbox;
    return Depth(a) > Depth(b);
  });
  for (const ImapFolderMapEntry& entry : gone) {
    if (entry.type == kEntryMailbox) LeaveGoneMailbox(account, root, entry);
    else LeaveGoneFolder(root, entry);
  }
  if (tree.TreeChanged()) MailboxTreeChanged();
  return static_cast<int>(std::count_if(map.entries.begin(), map.entries.end(),
                                        [](const auto& e) { return e.type == kEntryMailbox; }));
}

int RenameMirroredMailbox(const ImapAccount& account, const std::string& from, const std::string& to) {
  std::string root = AccountFolder(account, false);
  if (root.empty()) return 1;  // nothing mirrored to follow the rename
  AccountTree tree(account, root);
  if (!tree.Load()) return -1;
  ImapFolderMap& map = tree.Map();
  const char delimiter = tree.Delimiter();
  if (SameServerFolder(from, to) || (!map.Find(kEntryMailbox, from) && !map.Find(kEntryFolder, from))) return 1;

  // Each entry of the folder and below it takes the new name; the folder's
  // own entries take the new last component as their name in the tree.
  struct Shown {
    size_t index;
    std::string oldName;
  };
  std::vector<Shown> renamed;
  for (size_t i = 0; i < map.entries.size(); ++i) {
    ImapFolderMapEntry& entry = map.entries[i];
    if (SameServerFolder(entry.serverName, from)) {
      entry.serverName = to;
      std::string wanted = HoldableName(LastComponent(to, delimiter), IsInboxName(to));
      if (wanted != entry.displayName) {
        renamed.push_back({i, entry.displayName});
        entry.displayName = UnusedName(root + entry.folder, wanted);
      }
    } else if (LiesBelow(entry.serverName, from, delimiter)) {
      entry.serverName = to + entry.serverName.substr(from.size());
    }
  }
  if (!tree.Save()) return -1;
  for (const Shown& shown : renamed) {
    const ImapFolderMapEntry& entry = map.entries[shown.index];
    std::string folder = root + entry.folder;
    // The file stays: only the name the user sees changes.
    Toc* toc = entry.type == kEntryMailbox ? FindMailbox(folder, shown.oldName, true) : nullptr;
    if (RemoveEntry(folder, shown.oldName) != 1 ||
        AddEntry(folder, entry.displayName, entry.type, true, entry.file).empty())
      return -1;
    if (toc) {
      StoreHooks().MailboxRenamed(toc, entry.displayName);
      RenameToc(toc, entry.displayName, toc->tocPath);
    }
  }
  // A folder renamed into another parent: the levels above it are made and
  // its mailboxes follow.
  std::vector<std::string> parts = Components(to, delimiter);
  std::string prefix;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    prefix += (i ? std::string(1, delimiter) : std::string()) + parts[i];
    if (!map.Find(kEntryFolder, prefix) && !tree.Add(kEntryFolder, prefix, "")) return -1;
  }
  for (size_t i = 0; i < map.entries.size(); ++i)
    if (map.entries[i].type == kEntryMailbox) tree.Relocate(map.entries[i]);
  for (ImapFolderMapEntry& entry : map.entries)
    if (entry.type == kEntryFolder) tree.NameAfterItsMailbox(entry);
  if (tree.Changed()) tree.Save();
  MailboxTreeChanged();
  return 1;
}

std::optional<MirroredMailbox> MirrorOf(const Toc* toc) {
  if (!toc) return std::nullopt;
  return MirrorOfFile(toc->mailboxPath);
}

std::optional<MirroredMailbox> MirrorOfFile(const std::string& mailboxPath) {
  size_t slash = mailboxPath.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  std::string folder = mailboxPath.substr(0, slash + 1), file = mailboxPath.substr(slash + 1);
  std::string root = AccountFolderHolding(folder);
  if (root.empty()) return std::nullopt;
  ImapFolderMap map;
  if (!ReadImapFolderMap(ImapFolderMapPath(root), map) || !ImapAccountById(map.accountId)) return std::nullopt;
  std::string relative = folder.substr(root.size());
  for (const ImapFolderMapEntry& entry : map.entries)
    if (entry.type == kEntryMailbox && strcasecmp(entry.folder.c_str(), relative.c_str()) == 0 &&
        strcasecmp(WithoutTrailingDot(entry.file).c_str(), WithoutTrailingDot(file).c_str()) == 0)
      return MailboxOf(map.accountId, root, entry);
  return std::nullopt;
}

std::optional<ImapAccount> AccountOfFolder(const std::string& folder) {
  std::string root = AccountFolderHolding(folder);
  if (root.empty()) return std::nullopt;
  int id = ImapFolderMapAccount(ImapFolderMapPath(root));
  return id > 0 ? ImapAccountById(id) : std::nullopt;
}

std::optional<MirroredMailbox> SpecialMailbox(const ImapAccount& account, const std::string& specialUse) {
  for (MirroredMailbox& mailbox : MirroredMailboxes(account))
    if (!specialUse.empty() && strcasecmp(mailbox.specialUse.c_str(), specialUse.c_str()) == 0) return mailbox;
  return std::nullopt;
}

Toc* MirroredToc(const MirroredMailbox& mailbox) { return FindMailbox(mailbox.folder, mailbox.displayName, false); }

std::string MirroredMailboxPath(const MirroredMailbox& mailbox) {
  std::string file = mailbox.file.empty() ? LookupFileName(mailbox.folder, mailbox.displayName) : mailbox.file;
  return file.empty() ? "" : ResolvePath(mailbox.folder, file);
}

std::string SyncStatePath(const MirroredMailbox& mailbox) {
  std::string path = MirroredMailboxPath(mailbox);
  return path.empty() ? "" : BesideWithExtension(path, Text(kTextImapSyncStateExtension));
}

// ---- The user's changes in an account's folder -----------------------------

namespace {

// What the user's change in `folder` touches: the account, its tree loaded,
// and the folder's place in the account's folder.
struct UserEdit {
  std::optional<ImapAccount> account;
  std::unique_ptr<AccountTree> tree;
  std::string relative;  // the folder from the account's folder

  // The map entry for the line (`name`, of either type) of the folder.
  ImapFolderMapEntry* EntryFor(const DescriptionEntry& line) {
    for (ImapFolderMapEntry& entry : tree->Map().entries)
      if (entry.type == line.type && strcasecmp(entry.folder.c_str(), relative.c_str()) == 0 &&
          strcasecmp(WithoutTrailingDot(entry.file).c_str(), WithoutTrailingDot(line.file).c_str()) == 0)
        return &entry;
    return nullptr;
  }
  // The server folder the local folder stands for: "" for the account's
  // folder; nullopt for a folder the server does not have.
  std::optional<std::string> ServerFolder() { return ServerFolderOf(relative); }
  std::optional<std::string> ServerFolderOf(const std::string& folder) {
    if (folder.empty()) return std::string();
    for (const ImapFolderMapEntry& entry : tree->Map().entries)
      if (entry.type == kEntryFolder && strcasecmp((entry.folder + entry.file + "/").c_str(), folder.c_str()) == 0)
        return entry.serverName;
    return std::nullopt;
  }
  bool Record(const ImapChange& change) {
    return ImapJournal(ImapJournal::PathFor(account->id)).Record(change);
  }
};

// Null outside an account's folder (or when its map cannot be read: told).
std::unique_ptr<UserEdit> EditIn(const std::string& folder) {
  std::string root = AccountFolderHolding(folder);
  if (root.empty()) return nullptr;
  auto edit = std::make_unique<UserEdit>();
  edit->account = ImapAccountById(ImapFolderMapAccount(ImapFolderMapPath(root)));
  if (!edit->account) return nullptr;
  edit->tree = std::make_unique<AccountTree>(*edit->account, root);
  if (!edit->tree->Load()) return nullptr;
  edit->relative = folder.substr(root.size());
  return edit;
}

std::optional<DescriptionEntry> LineNamed(const std::string& folder, const std::string& name) {
  for (const DescriptionEntry& line : ListFolder(folder))
    if (line.name == name) return line;
  return std::nullopt;
}

// The user's edit of the entry `name` of `folder` when it mirrors a server
// folder (`entry` set); null for any other.
std::unique_ptr<UserEdit> EditOfMirrored(const std::string& folder, const std::string& name,
                                         ImapFolderMapEntry*& entry) {
  std::unique_ptr<UserEdit> edit = EditIn(folder);
  std::optional<DescriptionEntry> line = LineNamed(folder, name);
  entry = edit && line ? edit->EntryFor(*line) : nullptr;
  return entry ? std::move(edit) : nullptr;
}

// The Inbox is the server's own (told).
bool IsTheInbox(const UserEdit& edit, const ImapFolderMapEntry& entry) {
  if (entry.type != kEntryMailbox || !IsInboxName(entry.serverName)) return false;
  AlertOK(FormatText(kTextImapInboxStays, AccountLabel(*edit.account).c_str()));
  return true;
}

void RecordRename(UserEdit& edit, const std::string& from, const std::string& to) {
  if (from == to) return;
  ImapChange change;
  change.kind = ImapChange::Kind::RenameFolder;
  change.folder = from;
  change.target = to;
  edit.Record(change);
}

// Whether the server can take `name` as a folder's last component (told when not).
bool ServerCanHold(const UserEdit& edit, const std::string& name) {
  char delimiter = edit.tree->Delimiter();
  if (delimiter == 0 || name.find(delimiter) == std::string::npos) return true;
  AlertOK(FormatText(kTextImapNameHoldsDelimiter, AccountLabel(*edit.account).c_str(), delimiter));
  return false;
}

std::string ChildName(const std::string& parent, char delimiter, const std::string& name) {
  std::string encoded = EncodeMailboxName(name);
  return parent.empty() ? encoded : parent + delimiter + encoded;
}

bool OnMailboxCreated(const std::string& folder, const std::string& name) {
  std::unique_ptr<UserEdit> edit = EditIn(folder);
  std::optional<DescriptionEntry> line = LineNamed(folder, name);
  if (!edit || !line) return true;
  std::optional<std::string> parent = edit->ServerFolder();
  if (!parent) return true;  // a folder of this computer only: so is what it holds
  ImapFolderMap& map = edit->tree->Map();
  if (!map.delimiterKnown && !parent->empty()) {
    AlertOK(FormatText(kTextImapFolderListUnknown, AccountLabel(*edit->account).c_str()));
    return false;
  }
  if (!ServerCanHold(*edit, name)) return false;
  const char delimiter = map.delimiter;
  if (line->type == kEntryFolder && delimiter == 0) return true;  // the server keeps no folders of folders
  ImapFolderMapEntry entry;
  entry.type = line->type;
  entry.serverName = ChildName(*parent, delimiter, name);
  entry.folder = edit->relative;
  entry.file = line->file;
  entry.displayName = name;
  if (map.Find(entry.type, entry.serverName)) return true;
  map.entries.push_back(entry);
  if (!edit->tree->Save()) return true;  // told: made on this computer only
  ImapChange change;
  change.kind = ImapChange::Kind::CreateFolder;
  // A trailing delimiter asks for a folder that is to hold folders.
  change.folder = entry.type == kEntryFolder ? entry.serverName + delimiter : entry.serverName;
  edit->Record(change);
  return true;
}

bool OnMailboxRemoving(const std::string& folder, const std::string& name) {
  std::unique_ptr<UserEdit> edit = EditIn(folder);
  std::optional<DescriptionEntry> line = LineNamed(folder, name);
  if (!edit || !line) return true;
  ImapFolderMapEntry* target = edit->EntryFor(*line);
  if (!target) return true;
  const std::string root = edit->tree->Root();
  const std::string below = target->folder + target->file + "/";
  const ImapFolderMapEntry removed = *target;
  std::vector<ImapFolderMapEntry> gone;
  std::vector<ImapFolderMapEntry>& entries = edit->tree->Map().entries;
  std::vector<ImapFolderMapEntry> kept;
  for (const ImapFolderMapEntry& entry : entries) {
    bool within = (entry.type == removed.type && entry.serverName == removed.serverName) ||
                  (removed.type == kEntryFolder && strncasecmp(entry.folder.c_str(), below.c_str(), below.size()) == 0);
    (within ? gone : kept).push_back(entry);
  }
  for (const ImapFolderMapEntry& entry : gone)
    if (IsTheInbox(*edit, entry)) return false;
  entries = kept;
  if (!edit->tree->Save()) return false;
  // Children before their parents: a server may refuse a folder that still
  // holds folders.
  std::sort(gone.begin(), gone.end(), [](const auto& a, const auto& b) {
    if (a.serverName.size() != b.serverName.size()) return a.serverName.size() > b.serverName.size();
    return a.type < b.type;
  });
  std::set<std::string> recorded;
  for (const ImapFolderMapEntry& entry : gone) {
    if (entry.type == kEntryMailbox)
      unlink(BesideWithExtension(ResolvePath(root + entry.folder, entry.file), Text(kTextImapSyncStateExtension))
                 .c_str());
    if (!recorded.insert(entry.serverName).second) continue;
    ImapChange change;
    change.kind = ImapChange::Kind::DeleteFolder;
    change.folder = entry.serverName;
    edit->Record(change);
  }
  return true;
}

}  // namespace

void InstallImapFolderHooks() {
  StoreHooks().mailboxCreated = OnMailboxCreated;
  StoreHooks().mailboxRemoving = OnMailboxRemoving;
}

bool ImapEntryRenaming(const std::string& folder, const std::string& oldName, const std::string& newName) {
  ImapFolderMapEntry* entry = nullptr;
  std::unique_ptr<UserEdit> edit = EditOfMirrored(folder, oldName, entry);
  if (!edit) return true;
  if (IsTheInbox(*edit, *entry) || !ServerCanHold(*edit, newName)) return false;
  // The file or directory takes the name the rename will give it (as New
  // Mailbox makes one); the map names it, and the old one, before: a rename
  // a crash cut short is finished, never taken for a second mailbox.
  bool refused = std::any_of(newName.begin(), newName.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  }) || !LookupFileName(folder, newName).empty();
  if (refused) return true;
  const std::string oldFile = entry->file;
  entry->movingFrom = edit->relative + oldFile;
  entry->file = MakeEntryFileName(folder, newName, entry->type);
  entry->displayName = newName;
  if (entry->type == kEntryFolder) {
    // What the folder holds moves with its directory.
    const std::string from = edit->relative + oldFile + "/", to = edit->relative + entry->file + "/";
    for (ImapFolderMapEntry& inner : edit->tree->Map().entries)
      if (strncasecmp(inner.folder.c_str(), from.c_str(), from.size()) == 0)
        inner.folder = to + inner.folder.substr(from.size());
  }
  edit->tree->Save();
  return true;
}

void ImapEntryRenamed(const std::string& folder, const std::string& newName) {
  std::unique_ptr<UserEdit> edit = EditIn(folder);
  std::optional<DescriptionEntry> line = LineNamed(folder, newName);
  if (!edit || !line) return;
  // The entry names its new file already (ImapEntryRenaming).
  ImapFolderMapEntry* entry = edit->EntryFor(*line);
  if (!entry) return;
  const char delimiter = edit->tree->Delimiter();
  const std::string root = edit->tree->Root();
  const std::string oldServer = entry->serverName;
  const std::string newServer = ChildName(ServerParent(oldServer, delimiter), delimiter, newName);
  entry->serverName = newServer;
  entry->displayName = newName;
  if (entry->type == kEntryMailbox && !entry->movingFrom.empty()) {
    // The mailbox file took a new name; its sync state goes with it.
    std::string extension = Text(kTextImapSyncStateExtension);
    rename(BesideWithExtension(root + entry->movingFrom, extension).c_str(),
           BesideWithExtension(ResolvePath(folder, line->file), extension).c_str());
  }
  entry->movingFrom.clear();
  // The server renames what lies below the folder with it, and a mirrored
  // mailbox and its folder of the same server name go together.
  for (ImapFolderMapEntry& inner : edit->tree->Map().entries) {
    if (LiesBelow(inner.serverName, oldServer, delimiter))
      inner.serverName = newServer + inner.serverName.substr(oldServer.size());
    else if (&inner != entry && inner.serverName == oldServer)
      inner.serverName = newServer;
  }
  if (edit->tree->Save()) RecordRename(*edit, oldServer, newServer);
}

bool ImapMailboxMoving(const std::string& source, const std::string& name, const std::string& target) {
  ImapFolderMapEntry* entry = nullptr;
  std::unique_ptr<UserEdit> edit = EditOfMirrored(source, name, entry);
  if (!edit) return true;
  if (IsTheInbox(*edit, *entry)) return false;
  if (edit->tree->Map().Find(kEntryFolder, entry->serverName)) {
    AlertOK(FormatText(kTextImapMailboxHoldsFolder, name.c_str(), AccountLabel(*edit->account).c_str()));
    return false;
  }
  return AccountFolderHolding(target) != edit->tree->Root() ||
         ServerCanHold(*edit, LastComponent(entry->serverName, edit->tree->Delimiter()));
}

void ImapMailboxMoved(const std::string& source, const std::string& oldFile, const std::string& name,
                      const std::string& target) {
  std::unique_ptr<UserEdit> edit = EditIn(source);
  if (!edit) return;
  ImapFolderMapEntry* entry = edit->EntryFor(DescriptionEntry{name, oldFile, kEntryMailbox});
  if (!entry) return;
  const std::string root = edit->tree->Root();
  const std::string extension = Text(kTextImapSyncStateExtension);
  const std::string oldState = BesideWithExtension(root + edit->relative + oldFile, extension);
  std::optional<std::string> targetServer;
  if (AccountFolderHolding(target) == root) targetServer = edit->ServerFolderOf(target.substr(root.size()));
  if (!targetServer) {
    // Out of the account: the mail here is the user's own now.
    std::vector<ImapFolderMapEntry>& entries = edit->tree->Map().entries;
    entries.erase(entries.begin() + (entry - entries.data()));
    if (edit->tree->Save()) unlink(oldState.c_str());
    return;
  }
  const char delimiter = edit->tree->Delimiter();
  const std::string oldServer = entry->serverName;
  const std::string newServer = targetServer->empty() ? LastComponent(oldServer, delimiter)
                                                      : *targetServer + delimiter + LastComponent(oldServer, delimiter);
  entry->folder = target.substr(root.size());
  entry->file = WithoutTrailingDot(LookupFileName(target, name));
  entry->serverName = newServer;
  if (!edit->tree->Save()) return;
  rename(oldState.c_str(), BesideWithExtension(ResolvePath(target, entry->file), extension).c_str());
  RecordRename(*edit, oldServer, newServer);
}
