/*
 * Writes message text to one file at a time, in the order create, write as often as needed, close.
 * The open file is kept in a single static pointer that every call shares; a failed open or write
 * reports the error, destroys the file and clears the pointer, so later writes return -1. Text can
 * have its wrapped lines joined into paragraphs before it is written.
 */
#include "message/save_as.h"

#include "app/file_alerts.h"
#include "app/files.h"
#include "app/settings.h"
#include "codec/attachment_file.h"
#include "resources/string_ids.h"

namespace {

constexpr int kSaveAsBufferSize = 4096;
constexpr size_t kProposedNameInput = 127;
constexpr size_t kShortLine = 40;

File* saveAsFile = nullptr;

// The beginning of the next line keeps the break before it (the end of the
// text does not).
bool KeepsBreakBefore(std::string_view next) {
  if (next.empty()) return false;
  char c = next[0];
  if (c == '>' || c == '\r' || c == '\n' || c == '\t') return true;
  // It takes two spaces to count as an indent; a line starting with a single one can still be
  // joined.
  return next.size() >= 2 && next[0] == ' ' && next[1] == ' ';
}

}  // namespace

void UnwrapParagraphs(std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    size_t lf = text.find('\n', at);
    if (lf == std::string::npos) {
      out.append(text, at, std::string::npos);
      break;
    }
    std::string_view line(text.data() + at, lf + 1 - at);
    std::string_view next(text.data() + lf + 1, text.size() - lf - 1);
    at = lf + 1;
    // The length leaves out the LF but counts a CR: 39 characters plus CR make 40, enough to be
    // joined. Shorter lines are kept as they are, such as headings or list entries.
    if (line.size() - 1 < kShortLine || KeepsBreakBefore(next)) {
      out.append(line);
      continue;
    }
    // The last character before trailing blanks, tabs and CRs (never past the
    // line's first character).
    size_t k = line.size() - 2;
    while (k > 0 && (line[k] == '\r' || line[k] == ' ' || line[k] == '\t')) --k;
    // A line ending a sentence keeps its break, even with blanks after the mark.
    if (line[k] == '.' || line[k] == '?' || line[k] == '!') {
      out.append(line);
      continue;
    }
    // Trailing blanks and the CR go, and one space stands in for the break.
    out.append(line.substr(0, k + 1));
    out.push_back(' ');
  }
  text = out;
}

std::string ProposedFileName(std::string_view name) {
  // The name's dots are no extension of its own: the rule drops them.
  std::string proposed(name.substr(0, std::min(name.size(), kProposedNameInput)));
  // "v1.2 notes" becomes "v1 2 notes", so the only dots left are those of the extension added
  // next.
  for (char& c : proposed)
    if (c == '.') c = ' ';
  return MakeDosFileName(proposed + Text(kTextSaveAsExtension));
}

int SaveAsCreate(const std::string& path) {
  // A file left over from an earlier save is closed and destroyed before the pointer is reused.
  if (saveAsFile) {
    if (saveAsFile->handle >= 0) FileClose(saveAsFile);
    AlertFileErrors(saveAsFile);
    FileDestroy(saveAsFile);
  }
  saveAsFile = FileCreate(kSaveAsBufferSize, true);
  if (!saveAsFile) return -1;
  if (FileOpen(saveAsFile, kWriteCreateTruncate, path) < 0) {
    AlertFileErrors(saveAsFile);
    FileDestroy(saveAsFile);
    saveAsFile = nullptr;
    return -1;
  }
  return 1;
}

int SaveAsWrite(std::string& text) {
  if (!saveAsFile) return -1;
  // Changes the caller's string. Each call is unwrapped by itself, so lines are not joined across
  // two writes.
  if (GetSettingNumber(kSwitchGuessParagraphs)) UnwrapParagraphs(text);
  if (FileWrite(saveAsFile, text.data(), static_cast<long>(text.size())) != 1) {
    FileClose(saveAsFile);
    AlertFileErrors(saveAsFile);
    FileDestroy(saveAsFile);
    saveAsFile = nullptr;
    return -1;
  }
  return 1;
}

int SaveAsClose() {
  if (!saveAsFile) return -1;
  // The result is kept before the file is destroyed, and the pointer is cleared even when closing
  // fails.
  int result = FileClose(saveAsFile);
  AlertFileErrors(saveAsFile);
  FileDestroy(saveAsFile);
  saveAsFile = nullptr;
  return result;
}

bool SaveAsActive() { return saveAsFile != nullptr; }
