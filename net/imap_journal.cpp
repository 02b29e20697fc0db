#include "net/imap_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <utility>

#include "app/file_alerts.h"
#include "app/files.h"
#include "app/text_format.h"
#include "resources/string_ids.h"

namespace {

constexpr std::string_view kHeaderLine = "# vantor imap journal 1\n";
// Texts kept for Append entries: the journal's name, this, a unique part.
constexpr std::string_view kTextFileInfix = "-text-";

// A line: these fields, separated by tabs, in this order.
enum Field { kKind, kFolder, kUidValidity, kUids, kAdded, kRemoved, kTarget, kMessageIds, kFile, kFieldCount };

constexpr std::array<std::pair<ImapChange::Kind, std::string_view>, 8> kKindWords = {{
    {ImapChange::Kind::SetFlags, "flags"},
    {ImapChange::Kind::Delete, "delete"},
    {ImapChange::Kind::Move, "move"},
    {ImapChange::Kind::Copy, "copy"},
    {ImapChange::Kind::Append, "append"},
    {ImapChange::Kind::CreateFolder, "create"},
    {ImapChange::Kind::RenameFolder, "rename"},
    {ImapChange::Kind::DeleteFolder, "remove"},
}};

std::string_view KindWord(ImapChange::Kind kind) {
  for (const auto& [k, word] : kKindWords)
    if (k == kind) return word;
  return {};
}

std::optional<ImapChange::Kind> KindOfWord(std::string_view word) {
  for (const auto& [kind, w] : kKindWords)
    if (w == word) return kind;
  return std::nullopt;
}

// Blanks, tabs, line ends and "%" in a field would break the line: they go
// as %XX (a server may name a folder with any byte).
std::string Escaped(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte == '%' || byte <= ' ' || byte == 0x7F) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> Unescaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    unsigned value = 0;
    if (text.size() - i < 3) return std::nullopt;
    auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
    if (error != std::errc() || end != text.data() + i + 3) return std::nullopt;
    out += static_cast<char>(value);
    i += 2;
  }
  return out;
}

template <typename Number>
std::optional<Number> NumberOf(std::string_view text) {
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  if (text.empty()) return parts;
  for (size_t start = 0;;) {
    size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string LineOf(const ImapChange& change) {
  std::string uids, ids;
  for (uint32_t uid : change.uids) uids += (uids.empty() ? "" : ",") + std::to_string(uid);
  for (const std::string& id : change.messageIds) ids += (ids.empty() ? "" : " ") + Escaped(id);
  std::string fields[kFieldCount] = {
      std::string(KindWord(change.kind)), Escaped(change.folder), std::to_string(change.uidValidity), uids,
      std::to_string(change.flagsAdded), std::to_string(change.flagsRemoved), Escaped(change.target), ids,
      Escaped(BaseName(change.file)),
  };
  std::string line;
  for (int i = 0; i < kFieldCount; ++i) line += (i ? "\t" : "") + fields[i];
  return line + "\n";
}

// Whether a change of its kind has what replaying it needs.
bool Complete(const ImapChange& change) {
  if (change.folder.empty()) return false;
  switch (change.kind) {
    case ImapChange::Kind::SetFlags:
    case ImapChange::Kind::Delete:
      return !change.uids.empty();
    case ImapChange::Kind::Move:
    case ImapChange::Kind::Copy:
      return !change.uids.empty() && !change.target.empty();
    case ImapChange::Kind::Append:
      return !change.file.empty();
    case ImapChange::Kind::RenameFolder:
      return !change.target.empty();
    case ImapChange::Kind::CreateFolder:
    case ImapChange::Kind::DeleteFolder:
      return true;
  }
  return false;
}

// The change a line records; nullopt for one that is malformed. A text
// file must be one the journal kept (its name tells): nothing in the file
// can name another to be removed with its entry.
std::optional<ImapChange> ChangeOf(std::string_view line, const std::string& journalPath) {
  std::vector<std::string_view> fields = Split(line, '\t');
  if (fields.size() != kFieldCount) return std::nullopt;
  ImapChange change;
  auto kind = KindOfWord(fields[kKind]);
  auto folder = Unescaped(fields[kFolder]);
  auto uidValidity = NumberOf<uint32_t>(fields[kUidValidity]);
  auto added = NumberOf<uint8_t>(fields[kAdded]);
  auto removed = NumberOf<uint8_t>(fields[kRemoved]);
  auto target = Unescaped(fields[kTarget]);
  auto file = Unescaped(fields[kFile]);
  if (!kind || !folder || !uidValidity || !added || !removed || !target || !file) return std::nullopt;
  change.kind = *kind;
  change.folder = std::move(*folder);
  change.uidValidity = *uidValidity;
  change.flagsAdded = *added;
  change.flagsRemoved = *removed;
  change.target = std::move(*target);
  for (std::string_view uid : Split(fields[kUids], ',')) {
    auto value = NumberOf<uint32_t>(uid);
    if (!value || *value == 0) return std::nullopt;
    change.uids.push_back(*value);
  }
  for (std::string_view id : Split(fields[kMessageIds], ' ')) {
    auto value = Unescaped(id);
    if (!value) return std::nullopt;
    change.messageIds.push_back(std::move(*value));
  }
  if (!file->empty()) {
    std::string prefix = BaseName(journalPath) + std::string(kTextFileInfix);
    if (file->compare(0, prefix.size(), prefix) != 0 || file->find('/') != std::string::npos) return std::nullopt;
    change.file = DirectoryOf(journalPath) + *file;
  }
  if (!Complete(change)) return std::nullopt;
  return change;
}

// What the file holds, or nullopt when it cannot be read. A file that is
// not a journal is read as an empty one.
std::optional<std::string> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return errno == ENOENT ? std::optional<std::string>(std::string()) : std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// The whole lines after the header; a last line without its line end is
// not one (a crash cut its append short).
std::vector<std::string_view> EntryLines(std::string_view text) {
  std::vector<std::string_view> lines;
  if (text.substr(0, kHeaderLine.size()) != kHeaderLine) return lines;
  text.remove_prefix(kHeaderLine.size());
  for (size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1))
    if (end > 0) lines.push_back(text.substr(0, end));
  return lines;
}

std::vector<ImapChange> ChangesOf(std::string_view text, const std::string& journalPath) {
  std::vector<ImapChange> changes;
  for (std::string_view line : EntryLines(text))
    if (auto change = ChangeOf(line, journalPath)) changes.push_back(std::move(*change));
  return changes;
}

// Whether a line can be appended as it is: the file is a journal whose
// last line is whole.
bool AppendsCleanly(const std::string& path) {
  int handle = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return false;
  std::string header(kHeaderLine.size(), '\0');
  off_t size = lseek(handle, 0, SEEK_END);
  char last = 0;
  bool clean = size >= static_cast<off_t>(header.size()) &&
               pread(handle, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size()) &&
               header == kHeaderLine && pread(handle, &last, 1, size - 1) == 1 && last == '\n';
  close(handle);
  return clean;
}

}  // namespace

std::string ImapJournal::PathFor(int accountId) { return DataDir() + FormatText(kTextImapJournalFileName, accountId); }

ImapJournal::ImapJournal(std::string path) : path_(std::move(path)) {}

void ImapJournal::TellFailure(const std::string& path, int cause) {
  if (told_) return;
  told_ = true;
  AlertWriteFailed(path, cause, FileAlertContext::kImapChange);
}

bool ImapJournal::Record(const ImapChange& change) {
  std::string line = LineOf(change);
  int cause = 0;
  bool written = false;
  if (AppendsCleanly(path_)) {
    written = AppendFileSynced(path_, line, &cause);
  } else {
    // Missing, not a journal, or a last line cut short: written anew with
    // the whole entries it has, never appended to a broken line.
    std::optional<std::string> text = ReadWhole(path_);
    if (text) {
      std::string content(kHeaderLine);
      for (std::string_view entry : EntryLines(*text)) content.append(entry).append("\n");
      written = ReplaceFileWhole(path_, content + line, &cause);
    } else {
      cause = errno;
    }
  }
  if (!written) {
    TellFailure(path_, cause);
    return false;
  }
  told_ = false;
  return true;
}

std::vector<ImapChange> ImapJournal::Pending() const {
  std::optional<std::string> text = ReadWhole(path_);
  return text ? ChangesOf(*text, path_) : std::vector<ImapChange>();
}

bool ImapJournal::DropTaken(size_t count) {
  if (count == 0) return true;
  std::optional<std::string> text = ReadWhole(path_);
  if (!text) return false;
  // Counted as Pending counts: malformed lines are no changes (and go too).
  std::string content(kHeaderLine);
  std::vector<std::string> taken;
  size_t seen = 0;
  for (std::string_view line : EntryLines(*text)) {
    std::optional<ImapChange> change = ChangeOf(line, path_);
    if (!change) continue;
    if (seen++ < count) {
      if (!change->file.empty()) taken.push_back(change->file);
    } else {
      content.append(line).append("\n");
    }
  }
  if (!ReplaceFileWhole(path_, content)) return false;
  // Only once no entry names them any more.
  for (const std::string& file : taken) unlink(file.c_str());
  RemoveStrayTexts();
  return true;
}

void ImapJournal::RemoveStrayTexts() const {
  // A text kept for an entry that a crash kept from being recorded, and a
  // temporary file a crash left behind, are named by no entry.
  std::set<std::string> named;
  for (const ImapChange& change : Pending())
    if (!change.file.empty()) named.insert(BaseName(change.file));
  const std::string base = BaseName(path_), directory = DirectoryOf(path_);
  const std::string textPrefix = base + std::string(kTextFileInfix), temporaryPrefix = base + ".";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory.empty() ? "." : directory, error)) {
    std::string name = entry.path().filename().string();
    bool ours = name.compare(0, textPrefix.size(), textPrefix) == 0 ||
                name.compare(0, temporaryPrefix.size(), temporaryPrefix) == 0;
    if (ours && !named.count(name)) unlink((directory + name).c_str());
  }
}

bool ImapJournal::Revise(const std::function<bool(std::vector<ImapChange>&)>& edit) {
  std::optional<std::string> text = ReadWhole(path_);
  if (!text) {
    TellFailure(path_, errno);
    return false;
  }
  std::vector<ImapChange> changes = ChangesOf(*text, path_);
  if (!edit(changes)) return true;
  std::string content(kHeaderLine);
  for (const ImapChange& change : changes) content += LineOf(change);
  int cause = 0;
  if (!ReplaceFileWhole(path_, content, &cause)) {
    TellFailure(path_, cause);
    return false;
  }
  told_ = false;
  return true;
}

std::string ImapJournal::KeepText(std::string_view text) {
  std::string path = path_ + std::string(kTextFileInfix) + "XXXXXX";
  int handle = mkostemp(path.data(), O_CLOEXEC);
  if (handle < 0) {
    TellFailure(path_, errno);
    return {};
  }
  close(handle);
  int cause = 0;
  // Through the temporary file and the rename: the text is whole on the
  // disk before an entry can name it.
  if (!ReplaceFileWhole(path, text, &cause)) {
    unlink(path.c_str());
    TellFailure(path, cause);
    return {};
  }
  told_ = false;
  return path;
}
