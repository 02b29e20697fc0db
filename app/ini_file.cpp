/*
 * Reads and edits sectioned key=value text by loading the whole file into a vector of lines on
 * each call; nothing is cached between calls. Readers locate the section's line range and parse
 * its lines as pairs. Writers change the vector in memory, then replace the file through a
 * temporary one, so a failed write leaves the old file in place. No lock spans the read and the
 * replacement, so of two overlapping writers the later rename wins.
 */
#include "app/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <strings.h>

namespace {

// Carriage returns are dropped only at the end, while blanks and tabs go from both sides. Text
// made only of blanks yields an empty string.
std::string Trim(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) --end;
  return std::string(text.substr(begin, end - begin));
}

bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// The lines of the file without their line ends; `ok` false when unreadable.
std::vector<std::string> ReadLines(const std::string& path, bool* exists = nullptr) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  if (exists) *exists = in.is_open();
  if (!in) return lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Section header name, or nullopt when the line is not a header.
std::optional<std::string> SectionName(const std::string& line) {
  std::string trimmed = Trim(line);
  if (trimmed.size() < 2 || trimmed.front() != '[') return std::nullopt;
  size_t close = trimmed.find(']');
  if (close == std::string::npos) return std::nullopt;
  return Trim(std::string_view(trimmed).substr(1, close - 1));
}

// Splits a key line; nullopt for blank lines, comments and lines without "=".
std::optional<std::pair<std::string, std::string>> KeyValue(const std::string& line) {
  std::string trimmed = Trim(line);
  if (trimmed.empty() || trimmed.front() == ';') return std::nullopt;
  // The first '=' splits the line, so later ones belong to the value: "a = b=c" gives "a" and
  // "b=c".
  size_t equals = trimmed.find('=');
  if (equals == std::string::npos) return std::nullopt;
  std::string value = Trim(std::string_view(trimmed).substr(equals + 1));
  // One pair of quotes is removed after trimming, so blanks inside the quotes survive. The size
  // test keeps a lone '"' as a value, since it is both front and back.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return std::make_pair(Trim(std::string_view(trimmed).substr(0, equals)), value);
}

// Index range [first, last) of the lines belonging to the section (after its
// header), or first == npos when the section is missing.
struct SectionRange {
  size_t header = std::string::npos;
  size_t end = 0;
};

// The first section of that name wins, and its range stops at the next header whatever that is
// called. For the lines "[A]", "x=1", "[B]", looking up "a" gives header 0 and end 2.
SectionRange FindSection(const std::vector<std::string>& lines, const std::string& section) {
  SectionRange range;
  for (size_t i = 0; i < lines.size(); ++i) {
    auto name = SectionName(lines[i]);
    if (!name) continue;
    if (range.header != std::string::npos) {
      range.end = i;
      return range;
    }
    if (SameName(*name, section)) range.header = i;
  }
  range.end = lines.size();
  return range;
}

bool WriteLinesAtomically(const std::string& path, const std::vector<std::string>& lines) {
  // A file the user made read-only stays untouched even though the directory
  // would let us replace it.
  // (Judged by the mode bits, since root may write anything.)
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && ((info.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0))
    return false;
  // The temporary file sits beside the target because rename replaces a file in one step only
  // within the same file system.
  std::string temporary = path + ".new";
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  std::string content;
  for (const auto& line : lines) {
    content += line;
    content += "\r\n";
  }
  // A short write counts as failure, so a truncated file never takes the target's place.
  bool ok = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  // The data is flushed to disk before the rename. The calls stand left of "&& ok" so that the
  // descriptor is closed even after an earlier step failed.
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temporary.c_str());
  return ok;
}

}  // namespace

std::string ReadProfileString(const std::string& path, const std::string& section, const std::string& key,
                              const std::string& defaultText, int size) {
  std::string result = defaultText;
  std::vector<std::string> lines = ReadLines(path);
  SectionRange range = FindSection(lines, section);
  if (range.header != std::string::npos) {
    for (size_t i = range.header + 1; i < range.end; ++i) {
      auto pair = KeyValue(lines[i]);
      if (pair && SameName(pair->first, key)) {
        result = pair->second;
        break;
      }
    }
  }
  // The cut applies to the default text too: with size 5 at most 4 bytes remain. Zero or a
  // negative size leaves the result whole.
  if (size > 0 && result.size() > static_cast<size_t>(size - 1)) result.resize(size - 1);
  return result;
}

std::vector<std::pair<std::string, std::string>> ReadProfileSection(const std::string& path,
                                                                    const std::string& section) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<std::string> lines = ReadLines(path);
  SectionRange range = FindSection(lines, section);
  if (range.header == std::string::npos) return pairs;
  for (size_t i = range.header + 1; i < range.end; ++i)
    if (auto pair = KeyValue(lines[i])) pairs.push_back(*pair);
  return pairs;
}

std::vector<std::string> ReadSectionNames(const std::string& path) {
  std::vector<std::string> names;
  for (const std::string& line : ReadLines(path))
    if (auto name = SectionName(line)) names.push_back(*name);
  return names;
}

namespace {

// Sets (or, with a null value, deletes) one key of `section` in `lines`.
// False when there was nothing to delete.
bool SetKey(std::vector<std::string>& lines, const std::string& section, const std::string& keyText,
            const char* value) {
  SectionRange range = FindSection(lines, section);
  if (range.header == std::string::npos) {
    if (!value) return false;
    // A blank line sets the new section apart unless the file is empty or already ends in one.
    if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
    lines.push_back("[" + section + "]");
    lines.push_back(keyText + "=" + value);
    return true;
  }
  // Tracks the last non-blank line, comments included, so that a new key lands before the blank
  // lines closing the section. With "[A]", "x=1", "", "[B]" it ends at 1, and the key is inserted
  // at index 2.
  size_t lastEntry = range.header;
  for (size_t i = range.header + 1; i < range.end; ++i) {
    auto pair = KeyValue(lines[i]);
    if (!Trim(lines[i]).empty()) lastEntry = i;
    // Only the first matching line is changed or erased, the same one ReadProfileString returns.
    if (pair && SameName(pair->first, keyText)) {
      if (value)
        lines[i] = keyText + "=" + value;
      else
        lines.erase(lines.begin() + i);
      return true;
    }
  }
  if (!value) return false;
  lines.insert(lines.begin() + lastEntry + 1, keyText + "=" + value);
  return true;
}

}  // namespace

bool WriteProfileString(const std::string& path, const std::string& section, const char* key,
                        const char* value) {
  bool exists = false;
  std::vector<std::string> lines = ReadLines(path, &exists);
  // Going on with no lines would replace the existing content with just the new key.
  if (!exists && access(path.c_str(), F_OK) == 0) return false;  // there but unreadable
  if (!key) {
    SectionRange range = FindSection(lines, section);
    if (range.header == std::string::npos) return true;
    // Removes the header and everything up to the next one, comments and blank lines included.
    lines.erase(lines.begin() + range.header, lines.begin() + range.end);
    return WriteLinesAtomically(path, lines);
  }
  // Deleting a key that isn't there succeeds without touching the file.
  return !SetKey(lines, section, key, value) || WriteLinesAtomically(path, lines);
}

bool WriteProfileKeys(const std::string& path, const std::string& section,
                      const std::vector<std::pair<std::string, const char*>>& pairs) {
  bool exists = false;
  std::vector<std::string> lines = ReadLines(path, &exists);
  if (!exists && access(path.c_str(), F_OK) == 0) return false;
  std::vector<std::string> before = lines;
  // Pairs apply in order, so a key named twice ends with its last value. SetKey's result isn't
  // needed, as the comparison below decides whether to write.
  for (const auto& [key, value] : pairs) SetKey(lines, section, key, value);
  return lines == before || WriteLinesAtomically(path, lines);
}
