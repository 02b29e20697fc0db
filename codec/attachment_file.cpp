#include "codec/attachment_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/alerts.h"
#include "app/files.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "codec/mappings.h"
#include "resources/string_ids.h"

namespace {

constexpr size_t kBaseMax = 64;
constexpr int kFileBufferSize = 4096;
// Beyond this many taken names the directory is not a sensible place.
constexpr int kCounterMax = 100000;

const char kRefused[] = " \t\r\n\".*+,/:;<=>?[\\]|";

bool Allowed(unsigned char c) { return c >= 32 && c < 127 && !strchr(kRefused, c); }

std::string Filtered(const std::string& text, size_t max) {
  std::string out;
  for (unsigned char c : text) {
    if (out.size() >= max) break;
    if (Allowed(c)) out += static_cast<char>(c);
  }
  return out;
}

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

SaveFileChooser& Chooser() {
  static SaveFileChooser chooser;
  return chooser;
}

}  // namespace

std::string MakeDosFileName(const std::string& name) {
  std::string line = name.substr(0, name.find_first_of("\r\n"));
  size_t dot = line.rfind('.');
  std::string base = Filtered(line.substr(0, dot), kBaseMax);
  std::string extension = dot == std::string::npos ? "" : Filtered(line.substr(dot + 1), kExtensionMax);
  if (base.empty()) base = Text(kTextUntitled);
  return extension.empty() ? base : base + "." + extension;
}

std::string MakeUniqueName(const std::string& directory, const std::string& name) {
  std::string dir = directory;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  struct stat info;
  if (dir.empty() || stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || access(dir.c_str(), W_OK | X_OK) != 0) {
    AlertOK(FormatText(kTextDirectoryUnusable, dir.c_str()));
    return "";
  }
  std::string prefix = dir == "/" ? dir : dir + "/";
  std::string candidate = prefix + name;
  size_t firstDot = name.find('.');
  size_t lastDot = name.rfind('.');
  std::string base = name.substr(0, firstDot);
  std::string extension = lastDot == std::string::npos ? "" : name.substr(lastDot);
  for (int counter = 1; Exists(candidate); ++counter) {
    if (counter > kCounterMax) {
      AlertOK(FormatText(kTextDirectoryUnusable, dir.c_str()));
      return "";
    }
    candidate = prefix + base + std::to_string(counter) + extension;
  }
  return candidate;
}

SaveFileChooser SetSaveFileChooser(SaveFileChooser chooser) {
  SaveFileChooser previous = std::move(Chooser());
  Chooser() = std::move(chooser);
  return previous;
}

File* OpenAttachmentFile(const std::string& suggestedName, std::string& path) {
  std::string name = MakeDosFileName(suggestedName);
  std::string directory = Text(kSettingAutoReceiveDirectory);
  if (directory.empty()) directory = DataDir();
  File* file = FileCreate(kFileBufferSize, false);
  if (!file) return nullptr;
  if (GetSettingNumber(kSettingAutoReceive)) {
    // Created exclusively: a file that appeared since the name was chosen
    // (or a link placed there) is never written through.
    for (int attempt = 0; attempt < 100; ++attempt) {
      path = MakeUniqueName(directory, name);
      if (path.empty()) break;
      if (FileOpen(file, kWriteCreateExclusive, path) >= 0) {
        file->report = true;
        return file;
      }
      if (errno != EEXIST) break;  // the Save dialog offers another place
    }
  }
  path.clear();
  if (Chooser()) {
    PushCursor(CursorShape::Normal);
    path = Chooser()(Text(kTextSaveAttachment), name, directory);
    PopCursor();
  }
  if (!path.empty()) {
    file->report = true;
    if (FileOpen(file, kWriteCreateTruncate, path) >= 0) return file;
  }
  path.clear();
  FileDestroy(file);
  return nullptr;
}
