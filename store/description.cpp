/*
 * Maps the names shown for mailboxes and folders to their files on disk, and registers files found
 * on disk that have no line yet. Reading goes from ReadRawLines through ParseLine to
 * ReadDescription; AddEntry and RemoveEntry edit the raw lines and pass the whole list to
 * WriteDescription, which replaces the old file. AddEntry needs an existing description file, so
 * RebuildDescription writes one before it adds what the directory holds. ScanTree uses both and
 * walks the sub-folders. The one shared state is the handler called when a rebuild or scan changed
 * the tree.
 */
#include "store/description.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "app/alerts.h"
#include "app/file_alerts.h"
#include "app/files.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "mailtext/display_text.h"
#include "resources/string_ids.h"
#include "store/toc_data.h"
#include "store/toc_file.h"

namespace {

// A line of a description file: name, file name, type letter.
constexpr char kDescriptionLineFormat[] = "%s,%s,%c";

// Lookups cut a line at this many bytes. The longest cleaned name (63) with an 8.3 file name (12),
// two commas and the type letter makes 78, so such a line keeps its type letter.
constexpr int kLookupLineLimit = 80;
constexpr int kFileBaseMax = 8;
constexpr char kFileNameDrops[] = ". \t\r\n\"*+,/:;<=>?[\\]|";

std::function<void()> treeChangedHandler;

std::string DescriptionPath(const std::string& folder) { return folder + Text(kTextDescmapPcv); }

bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool HasExtensionNoCase(const std::string& name, const char* extension) {
  size_t n = strlen(extension);
  return name.size() > n && strcasecmp(name.c_str() + name.size() - n, extension) == 0;
}

struct DirectoryEntry {
  std::string name;
  bool directory;
};

// `folder` must end in "/", as names are appended to it directly. A folder that cannot be opened
// gives an empty list. Sorting makes the result independent of readdir's order, so the numbers
// UnusedName hands out do not depend on it either.
std::vector<DirectoryEntry> ListDirectory(const std::string& folder) {
  std::vector<DirectoryEntry> entries;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return entries;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({name, IsDirectory(folder + name)});
  }
  closedir(dir);
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return entries;
}

// Display name derived from a file name: the base (the whole name when it has
// no extension), first character kept, the others lower-cased.
std::string DerivedName(const std::string& fileName) {
  // A dot in first place starts no extension: "WORK.MBX" gives "Work", "OLD.LIST.MBX" gives
  // "Old.list" and ".MBX" gives ".mbx".
  size_t dot = fileName.rfind('.');
  std::string base = dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
  for (size_t i = 1; i < base.size(); ++i) base[i] = static_cast<char>(tolower(static_cast<unsigned char>(base[i])));
  return CleanMailboxName(base);
}

// A file name that a description line can hold.
bool Registrable(const std::string& fileName) {
  // A comma or line break would split the line when it is read back; the length must stay below 40
  // bytes.
  return !fileName.empty() && fileName.find_first_of(",\r\n") == std::string::npos &&
         fileName.size() < kLookupLineLimit / 2;
}

std::string FormatLine(const DescriptionEntry& entry) {
  return FormatString(kDescriptionLineFormat, entry.name.c_str(), entry.file.c_str(), entry.type);
}

// "Work,WORK.MBX,M" gives the three fields. Both commas and a character after the second are
// required; what follows that character is ignored, and the letter itself is not checked. `entry`
// is left alone on false.
bool ParseLine(const std::string& line, DescriptionEntry& entry) {
  size_t first = line.find(',');
  if (first == std::string::npos) return false;
  size_t second = line.find(',', first + 1);
  if (second == std::string::npos || second + 1 >= line.size()) return false;
  entry.name = line.substr(0, first);
  entry.file = line.substr(first + 1, second - first - 1);
  entry.type = line[second + 1];
  return true;
}

// Writes the lines into descmap.tmp, which then replaces descmap.pcv. False
// (description file unchanged) on failure.
bool WriteDescription(const std::string& folder, const std::vector<std::string>& lines) {
  std::string temp = folder + Text(kTextDescmapTmp);
  AlertingFile file(FileCreate(4096, true));
  if (FileOpen(file, kWriteCreateTruncate, temp) < 0) return false;
  bool ok = true;
  for (const auto& line : lines) ok = ok && FileWrite(file, line.c_str()) == 1 && FileWrite(file, "\r\n", 2) == 1;
  // Synced before the rename, so that the final name does not come to stand for contents that have
  // not reached the disk.
  ok = ok && FileSync(file) == 0;
  // FileClose stands first so that it runs after a failed write too; its own failure also counts.
  ok = FileClose(file) == 0 && ok;
  // Both files lie in the same folder, so rename swaps the new one in as a single step: a reader
  // finds the old lines or the new ones.
  if (!ok || rename(temp.c_str(), DescriptionPath(folder).c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

std::vector<std::string> ReadRawLines(const std::string& folder, bool* ok) {
  std::vector<std::string> lines;
  FileHolder file(FileCreate(2048, false));
  if (FileOpen(file, kReadOnly, DescriptionPath(folder)) < 0) {
    if (ok) *ok = false;
    return lines;
  }
  if (ok) *ok = true;
  char buffer[256];
  int got;
  while ((got = FileReadLine(file, buffer, sizeof buffer - 1)) > 0) {
    buffer[got] = '\0';
    std::string line(buffer);  // a CR became a NUL and ends the line
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// An entry's file may be written "NAME." for the file NAME, so one closing dot is taken off before
// the comparison.
bool NamesFile(const std::vector<DescriptionEntry>& entries, const std::string& fileName) {
  for (const auto& entry : entries) {
    std::string file = entry.file;
    if (!file.empty() && file.back() == '.') file.pop_back();
    if (strcasecmp(file.c_str(), fileName.c_str()) == 0) return true;
  }
  return false;
}

bool NameTaken(const std::vector<DescriptionEntry>& entries, const std::string& name) {
  return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.name == name; });
}

// A display name for a found file that no entry of the folder uses yet.
std::string UnusedName(const std::vector<DescriptionEntry>& entries, const std::string& name) {
  std::string candidate = name.empty() ? std::string("1") : name;
  // With "Work" and "Work 2" taken, the result is "Work 3".
  for (int n = 2; NameTaken(entries, candidate); ++n) candidate = FormatString("%s %d", name.c_str(), n);
  return candidate;
}

// The mailbox name recorded in a TOC header, or "" when it cannot be read.
std::string TocHeaderName(const std::string& tocPath) {
  int handle = open(tocPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return "";
  char name[kTocNameSize + 1] = {};
  ssize_t got = pread(handle, name, kTocNameSize, 8);
  close(handle);
  if (got != kTocNameSize) return "";
  name[strcspn(name, "\r\n")] = '\0';
  return CleanMailboxName(name);
}

bool IsSystemFile(const std::string& name) {
  return strcasecmp(name.c_str(), LoadText(kTextInFileName)) == 0 ||
         strcasecmp(name.c_str(), LoadText(kTextOutFileName)) == 0 ||
         strcasecmp(name.c_str(), LoadText(kTextTrashFileName)) == 0;
}

}  // namespace

void SetMailboxTreeChangedHandler(std::function<void()> handler) { treeChangedHandler = std::move(handler); }
void MailboxTreeChanged() {
  if (treeChangedHandler) treeChangedHandler();
}

bool ExistsNoCase(const std::string& folder, const std::string& fileName) {
  struct stat info;
  if (stat((folder + fileName).c_str(), &info) == 0) return true;
  for (const auto& entry : ListDirectory(folder))
    if (strcasecmp(entry.name.c_str(), fileName.c_str()) == 0) return true;
  return false;
}

// An exact match wins over one that differs in letter case; among several of the latter, the first
// that readdir delivers is taken. Without a match the path can still be used to create the file,
// as EnsureSystemMailbox does.
std::string ResolvePath(const std::string& folder, const std::string& fileName) {
  std::string name = fileName;
  if (!name.empty() && name.back() == '.') name.pop_back();  // "NAME." is the file NAME
  struct stat info;
  if (stat((folder + name).c_str(), &info) == 0) return folder + name;
  DIR* dir = opendir(folder.c_str());
  if (dir) {
    while (dirent* entry = readdir(dir)) {
      if (strcasecmp(entry->d_name, name.c_str()) == 0) {
        std::string found = folder + entry->d_name;
        closedir(dir);
        return found;
      }
    }
    closedir(dir);
  }
  return folder + name;
}

std::vector<DescriptionEntry> ReadDescription(const std::string& folder, bool* ok, int lineLimit) {
  std::vector<DescriptionEntry> entries;
  for (auto& line : ReadRawLines(folder, ok)) {
    if (static_cast<int>(line.size()) > lineLimit) line.resize(static_cast<size_t>(lineLimit));
    DescriptionEntry entry;
    if (ParseLine(line, entry)) entries.push_back(entry);
  }
  return entries;
}

std::string LookupFileName(const std::string& folder, const std::string& name) {
  struct stat info;
  if (stat(DescriptionPath(folder).c_str(), &info) != 0) RebuildDescription(folder);
  for (const auto& entry : ReadDescription(folder, nullptr, kLookupLineLimit)) {
    if (entry.name != name) continue;
    std::string file = entry.file;
    // The closing dot marks a mailbox file without extension; ResolvePath takes it off again
    // before it looks on disk.
    if (entry.type != kEntryFolder && file.find('.') == std::string::npos) file += '.';
    return file;
  }
  return "";
}

// The path is split at its last slash: "/d/WORK.FOL/" is looked up as "WORK.FOL" in "/d/". A
// missing description file is not rebuilt here, unlike in LookupFileName, and gives "".
std::string LookupDisplayName(const std::string& path) {
  std::string cut = path;
  while (cut.size() > 1 && cut.back() == '/') cut.pop_back();
  size_t slash = cut.rfind('/');
  std::string folder = slash == std::string::npos ? "" : cut.substr(0, slash + 1);
  std::string last = slash == std::string::npos ? cut : cut.substr(slash + 1);
  if (!last.empty() && last.back() == '.') last.pop_back();
  for (const auto& entry : ReadDescription(folder, nullptr, kLookupLineLimit)) {
    std::string file = entry.file;
    if (!file.empty() && file.back() == '.') file.pop_back();
    if (strcasecmp(file.c_str(), last.c_str()) == 0) return entry.name;
  }
  return "";
}

std::string FolderDisplayName(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (folder == DataDir()) return path.substr(path.rfind('/') + 1);
  return LookupDisplayName(path);
}

// Walks down from the data directory one component at a time, asking each parent's description
// file for the name. For "A.FOL/B.FOL/" below the top, `path` is looked up first ending in
// "A.FOL", then in "A.FOL/B.FOL".
std::string FolderPathName(const std::string& folder) {
  const std::string& top = DataDir();
  if (folder.compare(0, top.size(), top) != 0) return FolderDisplayName(folder);
  std::string name = Text(kTextMailboxTreeTop);
  std::string path = top;
  size_t start = top.size();
  while (start < folder.size()) {
    size_t slash = folder.find('/', start);
    if (slash == std::string::npos) slash = folder.size();
    if (slash > start) {
      path.append(folder, start, slash - start);
      name = FormatText(kTextFolderPathStep, name.c_str(), LookupDisplayName(path).c_str());
      path += '/';
    }
    start = slash + 1;
  }
  return name;
}

std::string ParentFolder(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? folder : path.substr(0, slash + 1);
}

// A comma separates the fields of a description line and "&" has a meaning in menu texts, so
// neither may stay in a name. A name of nothing but blanks becomes "".
std::string CleanMailboxName(const std::string& typed) {
  std::string name = typed;
  for (char& c : name)
    if (c == ',' || c == '&') c = ' ';
  size_t begin = name.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  name = name.substr(begin, name.find_last_not_of(' ') - begin + 1);
  // A typed name is UTF-8: the cut never splits a character.
  if (name.size() > kMailboxNameMax) name = CutUtf8(name, kMailboxNameMax);
  return name;
}

std::string MakeEntryFileName(const std::string& folder, const std::string& name, char type) {
  std::string base;
  for (char c : name) {
    if (strchr(kFileNameDrops, c) || static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20)
      continue;
    base += c;
  }
  if (base.size() > kFileBaseMax) base.resize(kFileBaseMax);
  const char* extension = type == kEntryFolder ? LoadText(kTextFolderExtension) : LoadText(kTextMailboxExtension);
  // A name with no usable character starts at 1 and becomes "1.MBX"; others are first tried
  // without a number.
  for (int k = base.empty() ? 1 : 0;; ++k) {
    std::string candidate = base;
    if (k > 0) {
      std::string number = std::to_string(k);
      // "Newsletters" was cut to "Newslett"; if that is taken it becomes "Newslet1", and with
      // number 10 "Newsle10". A shorter base such as "Work" keeps its letters and grows to
      // "Work1".
      size_t start = std::min(base.size(), kFileBaseMax - number.size());
      candidate = base.substr(0, start) + number;
    }
    candidate += extension;
    if (!ExistsNoCase(folder, candidate)) return candidate;
  }
}

// Copies the raw lines and slips the new one in at its place; lines that do not parse are carried
// over as they are. `name` is not checked here, so callers must pass a cleaned, unused one. The
// mailbox file itself is not created.
std::string AddEntry(const std::string& folder, const std::string& name, char type, bool useGivenName,
                     const std::string& fileName) {
  bool ok = false;
  std::vector<std::string> lines = ReadRawLines(folder, &ok);
  // An unreadable description file ends the call, as writing now would leave a file holding just
  // the new line.
  if (!ok) return "";
  DescriptionEntry added{name, useGivenName ? fileName : MakeEntryFileName(folder, name, type), type};
  std::string newLine = FormatLine(added);
  std::vector<std::string> written;
  bool inserted = false;
  for (const auto& line : lines) {
    DescriptionEntry entry;
    bool parsed = ParseLine(line, entry);
    if (!inserted && parsed) {
      // The place is before the first line that must come later. A mailbox "Lists" goes before
      // "Work" or, if no mailbox name is greater, before the first folder; a system entry goes
      // after the leading S lines. This relies on the existing lines being in order already.
      bool before = false;
      if (type == kEntryMailbox)
        before = (entry.type == kEntryMailbox && entry.name > name) || entry.type == kEntryFolder;
      else if (type == kEntryFolder)
        before = entry.type == kEntryFolder && entry.name > name;
      else
        before = entry.type != kEntrySystem;
      if (before) {
        written.push_back(newLine);
        inserted = true;
      }
    }
    written.push_back(line);
  }
  if (!inserted) written.push_back(newLine);
  if (!WriteDescription(folder, written)) return "";
  return added.file;
}

// Takes out the description line and leaves the file or directory on disk. A name that is not
// there still rewrites the file and returns 1.
int RemoveEntry(const std::string& folder, const std::string& name) {
  bool ok = false;
  std::vector<std::string> lines = ReadRawLines(folder, &ok);
  if (!ok) return -1;
  std::vector<std::string> written;
  for (const auto& line : lines) {
    DescriptionEntry entry;
    if (!ParseLine(line, entry)) {
      written.push_back(line);
      continue;
    }
    if (entry.name != name) written.push_back(FormatLine(entry));
  }
  return WriteDescription(folder, written) ? 1 : -1;
}

int EnsureSystemMailbox(const std::string& folder, const std::string& name, char type) {
  std::string file = LookupFileName(folder, name);
  if (file.empty()) file = AddEntry(folder, name, type, false);
  if (file.empty()) return 0;
  AlertingFile mailbox(FileCreate(16, true));
  // ResolvePath finds a file spelled in other letter case, so no second one is created beside it.
  if (FileOpen(mailbox, kReadWriteCreate, ResolvePath(folder, file)) < 0) return 0;
  return 1;
}

int RebuildDescription(const std::string& folder) {
  std::vector<DirectoryEntry> contents = ListDirectory(folder);
  std::vector<std::string> lines;
  bool root = folder == DataDir();
  if (root) {
    lines.push_back(FormatLine({Text(kTextIn), LoadText(kTextInFileName), kEntrySystem}));
    lines.push_back(FormatLine({Text(kTextOut), LoadText(kTextOutFileName), kEntrySystem}));
    lines.push_back(FormatLine({Text(kTextTrashName), LoadText(kTextTrashFileName), kEntrySystem}));
  }
  // Written even when `lines` is empty, because AddEntry fails without a description file.
  if (!WriteDescription(folder, lines)) return 0;
  // Read back so that UnusedName knows the system names: a found mailbox that would get the same
  // name receives a number.
  std::vector<DescriptionEntry> known = ReadDescription(folder);
  for (const auto& item : contents) {
    if (item.directory || !HasExtensionNoCase(item.name, LoadText(kTextMailboxExtension))) continue;
    if ((root && IsSystemFile(item.name)) || !Registrable(item.name)) continue;
    std::string name;
    std::string tocName = TocPathOf(item.name);
    for (const auto& other : contents)
      if (!other.directory && strcasecmp(other.name.c_str(), tocName.c_str()) == 0)
        name = TocHeaderName(folder + other.name);
    if (name.empty()) name = DerivedName(item.name);
    name = UnusedName(known, name);
    if (AddEntry(folder, name, kEntryMailbox, true, item.name).empty()) return 0;
    known.push_back({name, item.name, kEntryMailbox});
  }
  // Here any directory with a registrable name becomes a folder entry, while ScanTree takes only
  // those with the folder extension.
  for (const auto& item : contents) {
    if (!item.directory || !Registrable(item.name)) continue;
    std::string name = UnusedName(known, DerivedName(item.name));
    if (AddEntry(folder, name, kEntryFolder, true, item.name).empty()) return 0;
    known.push_back({name, item.name, kEntryFolder});
  }
  MailboxTreeChanged();
  return 1;
}

int ScanTree(const std::string& folder) {
  struct stat info;
  if (stat(DescriptionPath(folder).c_str(), &info) != 0) RebuildDescription(folder);
  std::vector<DescriptionEntry> entries = ReadDescription(folder);
  for (const auto& entry : entries)
    if (entry.type == kEntryFolder) {
      std::string sub = ResolvePath(folder, entry.file);
      if (IsDirectory(sub)) ScanTree(sub + "/");
    }
  bool changed = false;
  for (const auto& item : ListDirectory(folder)) {
    bool mailbox = !item.directory && HasExtensionNoCase(item.name, LoadText(kTextMailboxExtension));
    bool subFolder = item.directory && HasExtensionNoCase(item.name, LoadText(kTextFolderExtension));
    if ((!mailbox && !subFolder) || NamesFile(entries, item.name) || !Registrable(item.name)) continue;
    std::string name = UnusedName(entries, DerivedName(item.name));
    char type = mailbox ? kEntryMailbox : kEntryFolder;
    if (AddEntry(folder, name, type, true, item.name).empty()) continue;
    // Added to the list in memory too, so that the next UnusedName counts this name as taken.
    entries.push_back({name, item.name, type});
    changed = true;
    // The loop over the entries saw only folders registered before, so a new one is scanned here;
    // without a description file of its own it gets one through RebuildDescription.
    if (subFolder) ScanTree(folder + item.name + "/");
  }
  if (changed) MailboxTreeChanged();
  return 1;
}

std::string MenuItemMailboxName(const std::string& itemText) {
  std::string text = itemText;
  size_t begin = text.find_first_not_of(' ');
  text = begin == std::string::npos ? "" : text.substr(begin, text.find_last_not_of(' ') - begin + 1);
  const std::string prefix = LoadText(kTextTransferPrefix);
  if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
  std::string name;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x10') continue;
    if (text[i] == '&') {
      // Pairs are tested before single signs: "R&&D" gives "R&D" and "&Work" gives "Work".
      if (i + 1 < text.size() && text[i + 1] == '&') {
        name += '&';
        ++i;
      }
      continue;
    }
    name += text[i];
  }
  return name;
}

// Undone by MenuItemMailboxName: "R&D" becomes "R&&D" here and "R&D" again there.
std::string MenuSafeName(const std::string& name) {
  std::string safe;
  for (char c : name) {
    safe += c;
    if (c == '&') safe += '&';
  }
  return safe;
}
