#include "store/mailbox_tree_edit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/alerts.h"
#include "app/file_alerts.h"
#include "app/files.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "resources/string_ids.h"
#include "store/store_hooks.h"
#include "store/toc.h"

namespace {

constexpr int kListingLineLimit = 256;
constexpr int kMoveBuffer = 64 * 1024;

// A file name a description line may lead to: one component inside its own
// folder, never "." or "..".
bool StaysInFolder(const std::string& fileName) {
  std::string name = fileName;
  if (!name.empty() && name.back() == '.') name.pop_back();
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool HoldsControlCharacter(const std::string& name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

std::string WithoutTrailingDot(const std::string& fileName) {
  return !fileName.empty() && fileName.back() == '.' ? fileName.substr(0, fileName.size() - 1) : fileName;
}

// Paths of a mailbox entry's two files as they exist on disk.
struct MailboxFiles {
  std::string mailbox, toc;
};

MailboxFiles FilesOf(const std::string& folder, const std::string& fileName) {
  std::string file = WithoutTrailingDot(fileName);
  return {ResolvePath(folder, file), ResolvePath(folder, TocPathOf(file))};
}

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

bool IsRealDirectory(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Renames (or across file systems copies) a file. True, or false (told).
bool MoveFile(const std::string& from, const std::string& to) {
  AlertingFile file(FileCreate(kMoveBuffer, true));
  file->name = from;
  return FileRename(file, to) == 1;
}

// Renames a directory. True, or false (told).
bool MoveDirectory(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  AlertFileError(FileError{FileError::kRename, from, to, false, errno});
  return false;
}

// Deletes a file that may already be gone. True, or false (told).
bool DeleteFile(const std::string& path) {
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  AlertFileError(FileError{FileError::kDelete, path, {}, false, errno});
  return false;
}

// MailboxSuperclose on while it lives, then as it was.
class SupercloseOn {
 public:
  SupercloseOn() : previous_(GetSettingNumber(kSwitchMailboxSuperclose)) {
    SetSettingNumber(kSwitchMailboxSuperclose, 1);
  }
  ~SupercloseOn() { SetSettingNumber(kSwitchMailboxSuperclose, previous_); }
  SupercloseOn(const SupercloseOn&) = delete;
  SupercloseOn& operator=(const SupercloseOn&) = delete;

 private:
  short previous_;
};

// Takes a loaded mailbox out of memory before its files go: Find forgets it,
// its mailbox window closes (and with it its message windows), and what is
// left is unloaded without being written. False when a window refused.
bool UnloadForRemoval(const std::string& tocPath) {
  Toc* toc = FindLoadedToc(tocPath);
  if (!toc) return true;
  StoreHooks().MailboxGone(toc);
  SupercloseOn superclose;
  if (!StoreHooks().CloseMailboxWindow(toc)) return false;
  toc = FindLoadedToc(tocPath);  // gone with its window
  if (!toc) return true;
  for (Summary* summary : toc->summaries)
    if (summary->window && !summary->window->CloseWindow()) return false;
  toc->dirty = false;
  DestroyToc(toc);
  return true;
}

bool RemoveMailboxFiles(const std::string& folder, const std::string& fileName) {
  MailboxFiles files = FilesOf(folder, fileName);
  if (!UnloadForRemoval(files.toc)) return false;
  return DeleteFile(files.mailbox) && DeleteFile(files.toc);
}

bool RemoveFolderTree(const std::string& folder);

// Removes one entry's files; its description line is the caller's.
bool RemoveEntryFiles(const std::string& folder, const DescriptionEntry& entry) {
  if (!StaysInFolder(entry.file)) return true;  // leads elsewhere: not this folder's mail
  if (entry.type != kEntryFolder) return RemoveMailboxFiles(folder, entry.file);
  std::string path = ResolvePath(folder, entry.file);
  if (!IsRealDirectory(path)) return true;  // a link: what it points at lies outside
  return RemoveFolderTree(path + "/");
}

bool RemoveFolderTree(const std::string& folder) {
  for (const DescriptionEntry& entry : ReadDescription(folder)) {
    if (!RemoveEntryFiles(folder, entry)) return false;
    // The line goes with the files, so a later failure leaves a description
    // file that names only what is still there.
    if (RemoveEntry(folder, entry.name) != 1) return false;
  }
  if (!DeleteFile(folder + Text(kTextDescmapPcv))) return false;
  // Files that no line names stay, and with them the directory.
  rmdir(folder.c_str());
  return true;
}

// Every loaded Toc inside the folder `from` follows it to `to` (both end in "/").
void MoveLoadedTocs(const std::string& from, const std::string& to) {
  for (Toc* toc : std::vector<Toc*>(OpenTocs)) {
    if (!FolderIsWithin(toc->folder, from)) continue;
    RenameToc(toc, toc->name, to + toc->tocPath.substr(from.size()));
  }
}

// After a loaded Toc moved: its changed summaries go into the TOC file at
// its new place.
void WriteMovedToc(Toc* toc) {
  if (toc->loaded && toc->dirty && WriteToc(toc, false) != 1) toc->dirty = true;
}

}  // namespace

std::vector<DescriptionEntry> ListFolder(const std::string& folder) {
  std::vector<DescriptionEntry> entries = ReadDescription(folder, nullptr, kListingLineLimit);
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [](const DescriptionEntry& e) {
                                 return e.type != kEntryMailbox && e.type != kEntryFolder;
                               }),
                entries.end());
  return entries;
}

std::string SubFolderPath(const std::string& folder, const std::string& fileName) {
  return ResolvePath(folder, fileName) + "/";
}

bool FolderIsWithin(const std::string& folder, const std::string& ancestor) {
  return folder.compare(0, ancestor.size(), ancestor) == 0;
}

TreeEditResult RenameTreeEntry(const std::string& folder, const std::string& oldName, const std::string& typedName,
                               std::string& newName) {
  newName = CleanMailboxName(typedName);
  if (newName.empty()) return TreeEditResult::kNothing;
  if (HoldsControlCharacter(newName)) {
    AlertOK(Text(kTextMailboxNameUnusable));
    return TreeEditResult::kRefused;
  }
  if (!LookupFileName(folder, newName).empty()) {
    AlertOK(FormatText(kTextTheMailboxFolderAlreadyExists, newName.c_str()));
    return TreeEditResult::kRefused;
  }
  std::vector<DescriptionEntry> entries = ReadDescription(folder);
  auto old = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.name == oldName; });
  if (old == entries.end() || !StaysInFolder(old->file)) {
    AlertOK(FormatText(kTextCouldNotGetMappingFor, oldName.c_str()));
    return TreeEditResult::kFailed;
  }
  const DescriptionEntry entry = *old;
  bool folderEntry = entry.type == kEntryFolder;
  Toc* toc = folderEntry ? nullptr : FindMailbox(folder, oldName, true);
  if (!folderEntry && !toc) return TreeEditResult::kFailed;

  std::string newFile = AddEntry(folder, newName, entry.type, false);
  if (newFile.empty()) return TreeEditResult::kFailed;
  auto undoEntry = [&] { RemoveEntry(folder, newName); };
  if (folderEntry) {
    std::string from = ResolvePath(folder, entry.file), to = folder + newFile;
    if (!MoveDirectory(from, to)) {
      undoEntry();
      return TreeEditResult::kFailed;
    }
    if (RemoveEntry(folder, oldName) != 1) {
      MoveDirectory(to, from);
      undoEntry();
      return TreeEditResult::kFailed;
    }
    MoveLoadedTocs(from + "/", to + "/");
  } else {
    MailboxFiles from = FilesOf(folder, entry.file), to = FilesOf(folder, newFile);
    bool tocExists = Exists(from.toc);
    if (!MoveFile(from.mailbox, to.mailbox)) {
      undoEntry();
      return TreeEditResult::kFailed;
    }
    if ((tocExists && !MoveFile(from.toc, to.toc)) || RemoveEntry(folder, oldName) != 1) {
      if (tocExists && Exists(to.toc)) MoveFile(to.toc, from.toc);
      MoveFile(to.mailbox, from.mailbox);
      undoEntry();
      return TreeEditResult::kFailed;
    }
    StoreHooks().MailboxRenamed(toc, newName);  // while the Toc still has its old name
    RenameToc(toc, newName, to.toc);
    WriteMovedToc(toc);
  }
  MailboxTreeChanged();
  return TreeEditResult::kDone;
}

bool TreeEntryIsEmpty(const std::string& folder, const DescriptionEntry& entry, bool& found) {
  found = true;
  if (entry.type == kEntryFolder) {
    struct stat info;
    return stat((SubFolderPath(folder, entry.file) + Text(kTextDescmapPcv)).c_str(), &info) == 0 &&
           info.st_size == 0;
  }
  Toc* toc = FindMailbox(folder, entry.name, true);
  found = toc != nullptr;
  return toc && toc->count == 0;
}

int RemoveTreeEntry(const std::string& folder, const DescriptionEntry& entry) {
  if (!RemoveEntryFiles(folder, entry)) return 0;
  int removed = RemoveEntry(folder, entry.name) == 1 ? 1 : 0;
  MailboxTreeChanged();
  return removed;
}

int MoveMailbox(const std::string& sourceFolder, const std::string& name, const std::string& targetFolder) {
  if (!LookupFileName(targetFolder, name).empty()) {
    AlertOK(FormatText(kTextTheMailboxFolderAlreadyExists, name.c_str()));
    return 0;
  }
  Toc* toc = FindMailbox(sourceFolder, name, true);
  if (!toc) return 0;
  std::string oldFile = LookupFileName(sourceFolder, name);
  if (!StaysInFolder(oldFile)) return 0;
  std::string newFile = AddEntry(targetFolder, name, kEntryMailbox, false);
  if (newFile.empty()) return -1;
  auto undoEntries = [&](bool sourceRemoved) {
    if (sourceRemoved) AddEntry(sourceFolder, name, kEntryMailbox, true, oldFile);
    RemoveEntry(targetFolder, name);
  };
  if (RemoveEntry(sourceFolder, name) != 1) {
    undoEntries(false);
    return -1;
  }
  MailboxFiles from = FilesOf(sourceFolder, oldFile), to = FilesOf(targetFolder, newFile);
  if (!MoveFile(from.mailbox, to.mailbox)) {
    undoEntries(true);
    return -1;
  }
  if (Exists(from.toc) && !MoveFile(from.toc, to.toc)) {
    MoveFile(to.mailbox, from.mailbox);
    undoEntries(true);
    return -1;
  }
  RenameToc(toc, name, to.toc);
  WriteMovedToc(toc);
  StoreHooks().MailboxGone(toc);
  MailboxTreeChanged();
  return 1;
}
