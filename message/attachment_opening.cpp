/*
 * Opens the attachment that a line of stored text names. OpenAttachmentOfLine takes the path from
 * the line, checks that the file exists, has ReceivedAttachmentFile confirm its real location, and
 * passes that resolved path to the one opener shared through SetAttachmentOpener.
 */
#include "message/attachment_opening.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "app/alerts.h"
#include "app/files.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "codec/attachment_file.h"
#include "resources/string_ids.h"

namespace {

// Built on the first call, so an opener can be installed at any point of start-up.
AttachmentOpener& InstalledOpener() {
  static AttachmentOpener opener;
  return opener;
}

// True when the real path `resolved` lies inside `directory`.
bool Inside(const std::string& resolved, const std::string& directory) {
  char real[PATH_MAX];
  if (!realpath(directory.c_str(), real)) return false;
  // The closing slash keeps a sibling with the same beginning out: with "/a/in", the path
  // "/a/input/x" does not match "/a/in/".
  std::string inside = std::string(real) + (std::string(real) == "/" ? "" : "/");
  return resolved.compare(0, inside.size(), inside) == 0;
}

}  // namespace

// A line of the letter's own text can look like the program's line and
// name any file on the disk; only what came as an attachment is opened
// (or forwarded).
std::optional<std::string> ReceivedAttachmentFile(const std::string& path) {
  char resolved[PATH_MAX];
  // Resolves links and ".." before the directories are compared, and fails when the file does not
  // exist.
  if (!realpath(path.c_str(), resolved)) return std::nullopt;
  if (!Inside(resolved, AttachmentDirectory()) && !Inside(resolved, DefaultAttachmentDirectory())) return std::nullopt;
  struct stat info {};
  // Directories, devices and pipes are refused.
  if (stat(resolved, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return std::string(resolved);
}

std::optional<std::string> AttachmentPathOfLine(const std::string& line) {
  const std::string label = Text(kTextAttachmentConverted);
  if (line.compare(0, label.size(), label) != 0) return std::nullopt;
  std::string path = line.substr(label.size());
  while (!path.empty() && (path.back() == '\r' || path.back() == '\n' || path.back() == ' ' || path.back() == '\t'))
    path.pop_back();
  if (path.empty()) return std::nullopt;
  return path;
}

AttachmentOpener SetAttachmentOpener(AttachmentOpener opener) {
  AttachmentOpener previous = std::move(InstalledOpener());
  InstalledOpener() = std::move(opener);
  return previous;
}

int OpenAttachmentOfLine(const std::string& line) {
  std::optional<std::string> path = AttachmentPathOfLine(line);
  if (!path) return 0;
  struct stat info {};
  // Checked first so that a missing file gets its own message instead of being reported as not
  // received.
  if (stat(path->c_str(), &info) != 0) {
    AlertOK(FormatText(kTextAttachmentMissing, path->c_str()));
    return -1;
  }
  std::optional<std::string> file = ReceivedAttachmentFile(*path);
  if (!file) {
    AlertOK(FormatText(kTextAttachmentNotReceived, path->c_str()));
    return -1;
  }
  const AttachmentOpener& opener = InstalledOpener();
  // An empty opener counts as a failure to open; calling it would throw.
  if (!opener || !opener(*file)) {
    AlertOK(FormatText(kTextAttachmentNotOpened, path->c_str()));
    return -1;
  }
  return 1;
}
