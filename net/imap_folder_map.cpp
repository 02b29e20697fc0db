/*
 * Keeps an account's folder map as a small text file: a header line, the account id, the hierarchy
 * delimiter once known, then one tab-separated line per entry. Writing turns the whole map into
 * text and replaces the file in one step. Reading splits the file into lines, checks the header,
 * and sorts each line by its keyword, taking any other line as an entry. Fields are escaped on the
 * way out and unescaped only after splitting, so a tab or line end inside a name cannot break the
 * layout.
 */
#include "net/imap_folder_map.h"

#include <strings.h>

#include <QFile>
#include <QSaveFile>

#include "app/files.h"
#include "app/settings.h"
#include "resources/string_ids.h"

namespace {

// Must match a file's first line exactly; changing it makes every existing map unreadable.
constexpr char kHeaderLine[] = "# vantor imap map 1";
constexpr char kAccountKey[] = "account ";
constexpr char kDelimiterKey[] = "delimiter ";
constexpr char kFlatDelimiter[] = "none";
constexpr char kHexDigits[] = "0123456789ABCDEF";
// Far above any real folder list; a larger file is not ours.
constexpr qint64 kMaxFileSize = 16LL * 1024 * 1024;
// The type letter and five strings; a seventh field, movingFrom, is written only when it is not
// empty.
constexpr size_t kEntryFields = 6;
constexpr size_t kEntryFieldsMoving = 7;

// Tabs and line ends separate the fields and lines; % begins an escape.
bool NeedsEscape(unsigned char byte) { return byte < 0x20 || byte == 0x7F || byte == '%'; }

// Each control byte and % becomes % and two hex digits, so "50%" is stored as "50%25" and a tab as
// "%09". Bytes from 0x80 up, as in UTF-8 names, pass unchanged.
std::string Escaped(const std::string& field) {
  std::string out;
  out.reserve(field.size());
  for (char c : field) {
    auto byte = static_cast<unsigned char>(c);
    if (!NeedsEscape(byte)) {
      out += c;
      continue;
    }
    out += '%';
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 15];
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unescape(std::string_view field, std::string& out) {
  out.clear();
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      out += field[i];
      continue;
    }
    // An escape needs two more characters: "a%4" is refused, "a%41" gives "aA".
    if (i + 2 >= field.size()) return false;
    int high = HexValue(field[i + 1]), low = HexValue(field[i + 2]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

// Empty fields are kept, so "M\t\tx" gives three, and an empty line gives one. The views point
// into the line, which must outlive them.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

// On false the entry may be half filled, so the caller must discard it. The server name and file
// must not be empty; the other strings may be.
bool ParseEntry(std::string_view line, ImapFolderMapEntry& entry) {
  std::vector<std::string_view> fields = SplitFields(line);
  if ((fields.size() != kEntryFields && fields.size() != kEntryFieldsMoving) || fields[0].size() != 1) return false;
  if (fields.size() == kEntryFieldsMoving && !Unescape(fields[6], entry.movingFrom)) return false;
  entry.type = fields[0][0];
  if (entry.type != 'M' && entry.type != 'F') return false;
  return Unescape(fields[1], entry.serverName) && !entry.serverName.empty() && Unescape(fields[2], entry.folder) &&
         Unescape(fields[3], entry.file) && !entry.file.empty() && Unescape(fields[4], entry.displayName) &&
         Unescape(fields[5], entry.specialUse);
}

// Two hex digits give the byte: "2F" is 2 * 16 + 15 = 47, a slash. "none" has four characters, so
// it cannot be mistaken for a byte, and is kept as delimiter 0.
bool ParseDelimiter(std::string_view value, ImapFolderMap& map) {
  if (value == kFlatDelimiter) {
    map.delimiter = 0;
  } else {
    if (value.size() != 2 || HexValue(value[0]) < 0 || HexValue(value[1]) < 0) return false;
    map.delimiter = static_cast<char>(HexValue(value[0]) * 16 + HexValue(value[1]));
  }
  map.delimiterKnown = true;
  return true;
}

std::string MapText(const ImapFolderMap& map) {
  std::string text = std::string(kHeaderLine) + "\n" + kAccountKey + std::to_string(map.accountId) + "\n";
  // Left out while unknown, so that reading the map back leaves delimiterKnown unset too.
  if (map.delimiterKnown) {
    text += kDelimiterKey;
    if (map.delimiter == 0) {
      text += kFlatDelimiter;
    } else {
      auto byte = static_cast<unsigned char>(map.delimiter);
      text += kHexDigits[byte >> 4];
      text += kHexDigits[byte & 15];
    }
    text += "\n";
  }
  for (const ImapFolderMapEntry& entry : map.entries) {
    text += entry.type;
    for (const std::string* field :
         {&entry.serverName, &entry.folder, &entry.file, &entry.displayName, &entry.specialUse}) {
      text += '\t';
      text += Escaped(*field);
    }
    if (!entry.movingFrom.empty()) text += '\t' + Escaped(entry.movingFrom);
    text += '\n';
  }
  return text;
}

bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileSize) return false;
  QByteArray bytes = file.readAll();
  std::string_view text(bytes.constData(), static_cast<size_t>(bytes.size()));
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A line without its end was never part of a whole map.
    if (end == std::string_view::npos) break;
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return !lines.empty() && lines[0] == kHeaderLine;
}

}  // namespace

// IMAP treats only the name INBOX as case-insensitive: "Inbox" equals "INBOX", but "Archive" and
// "archive" are two folders.
bool SameServerFolder(const std::string& a, const std::string& b) {
  if (a == b) return true;
  return a.size() == 5 && b.size() == 5 && strcasecmp(a.c_str(), "INBOX") == 0 && strcasecmp(b.c_str(), "INBOX") == 0;
}

// The type is part of the key, so an M and an F entry may share a server name. With duplicates the
// first wins. The result points into entries and should not be held while they change.
ImapFolderMapEntry* ImapFolderMap::Find(char type, const std::string& serverName) {
  for (ImapFolderMapEntry& entry : entries)
    if (entry.type == type && SameServerFolder(entry.serverName, serverName)) return &entry;
  return nullptr;
}

const ImapFolderMapEntry* ImapFolderMap::Find(char type, const std::string& serverName) const {
  // The cast is sound because the other overload changes nothing.
  return const_cast<ImapFolderMap*>(this)->Find(type, serverName);
}

std::string ImapFolderMapPath(const std::string& accountFolder) { return accountFolder + Text(kTextImapMapFile); }

// An entry line that does not parse is skipped and the rest still load. False can also mean that
// no positive account id was found, and then the map may already hold entries.
bool ReadImapFolderMap(const std::string& path, ImapFolderMap& map) {
  map = ImapFolderMap();
  std::vector<std::string> lines;
  if (!ReadLines(path, lines)) return false;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line.starts_with(kAccountKey)) {
      // sizeof counts the closing NUL, hence the - 1: 9 - 1 skips the 8 characters of the key.
      // Text that is not a number gives 0, which fails the final check.
      map.accountId = atoi(std::string(line.substr(sizeof kAccountKey - 1)).c_str());
    } else if (line.starts_with(kDelimiterKey)) {
      ParseDelimiter(line.substr(sizeof kDelimiterKey - 1), map);
    } else {
      ImapFolderMapEntry entry;
      if (ParseEntry(line, entry)) map.entries.push_back(std::move(entry));
    }
  }
  return map.accountId > 0;
}

// 0 can stand for "no readable map" because accepted ids are positive.
int ImapFolderMapAccount(const std::string& path) {
  ImapFolderMap map;
  return ReadImapFolderMap(path, map) ? map.accountId : 0;
}

bool WriteImapFolderMap(const std::string& path, const ImapFolderMap& map) {
  std::string text = MapText(map);
  // QSaveFile writes a temporary file beside this one, forces it to the disk
  // and renames it over the old one at commit.
  QSaveFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
    // After cancelWriting, commit discards the temporary file, and the old map stays as it was.
    file.cancelWriting();
    file.commit();
    return false;
  }
  // The directory is synced only after the rename succeeded, so false from that last step means
  // the new map is already in place.
  return file.commit() && SyncDirectoryOf(path);
}
