/*
 * Writes text of the selected categories to one log file as escaped, time-stamped lines, and moves
 * the file aside once it passes its size limit. LogOpen reads the settings and opens the file;
 * LogWrite then uses StartLine and EndLine to frame each line, flushes, tells failures and lets
 * RotateWhenFull check the size. All functions share the variables below without locking, so there
 * is a single log, and nothing is written until LogOpen has run.
 */
#include "app/log.h"

#include <unistd.h>

#include <cstring>

#include "app/files.h"
#include "app/settings.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

constexpr int kLogBufferSize = 128;
constexpr time_t kDateLineInterval = 1200;

long logLevel = 0;
long logLimit = 0;
File* logFile = nullptr;
std::string logPath;
time_t lastStamp = 0;
time_t (*logClock)() = [] { return time(nullptr); };

bool lineStarted = false;
bool pendingReturn = false;
void (*fileErrorHandler)(const FileError&) = nullptr;

// Hands the failures recorded on `file` to the handler, oldest first.
void TellFailures(File* file) {
  // The list is taken over first, so failures recorded while the handler runs do not disturb the
  // loop.
  std::vector<FileError> errors = std::move(file->errors);
  file->errors.clear();
  if (fileErrorHandler)
    for (const FileError& error : errors) fileErrorHandler(error);
}

const char* TagOf(int category) {
  switch (category) {
    case kLogSent: return "Sent: \"";
    case kLogReceived: return "Rcvd: \"";
    case kLogAlert: return "Alert: \"";
    default: return "";
  }
}

// Must name the same categories that TagOf gives an opening quote, since EndLine closes it.
bool Quoted(int category) { return category == kLogSent || category == kLogReceived || category == kLogAlert; }

void StartLine(int category) {
  time_t now = logClock();
  // lastStamp starts at 0, so with a present-day clock the first line gets a date. Later lines
  // count from it: 125 seconds on, a sent line begins with 32:2.5, the seconds unpadded.
  if (now > lastStamp + kDateLineInterval) {
    char stamp[32] = {};
    ctime_r(&now, stamp);
    FileWrite(logFile, stamp, strnlen(stamp, 24));
    FileWrite(logFile, "\r\n", 2);
    lastStamp = now;
  }
  long elapsed = static_cast<long>(now - lastStamp);
  std::string prefix = std::to_string(category) + ":" + std::to_string(elapsed / 60) + "." +
                       std::to_string(elapsed % 60) + " " + TagOf(category);
  FileWrite(logFile, prefix.data(), static_cast<long>(prefix.size()));
  lineStarted = true;
}

void EndLine(int category) {
  if (Quoted(category)) FileWrite(logFile, "\"", 1);
  FileWrite(logFile, "\r\n", 2);
  lineStarted = false;
  pendingReturn = false;
}

void RotateWhenFull() {
  long size = FileSize(logFile);
  if (size < 0 || size <= logLimit * 1024) return;
  std::string oldPath = DataDir() + StringResource(kTextVantorOld);
  if (access(oldPath.c_str(), F_OK) == 0) {
    // logFile still stands for the current log, so a second File deletes the old copy before the
    // rename.
    File* old = FileCreate(kLogBufferSize, true);
    old->name = oldPath;
    FileDelete(old);
    TellFailures(old);
    FileDestroy(old);
  }
  FileRename(logFile, oldPath);
  TellFailures(logFile);
  FileOpen(logFile, kWriteCreateTruncate, logPath);
  TellFailures(logFile);
}

}  // namespace

int LogOpen() {
  logLevel = GetSettingLong(kSettingLogLevel);
  logLimit = GetSettingLong(kSettingLogFileSize);
  if (!logFile) logFile = FileCreate(kLogBufferSize, true);
  if (logLevel == 0) return -1;
  std::string name = Text(kSettingLogFileName);
  // An empty name also returns 0, but opens nothing.
  if (name.empty()) return 0;
  logPath = DataDir() + name;
  if (FileOpen(logFile, kWriteAppendCreate, logPath) < 0) {
    TellFailures(logFile);
    return -2;
  }
  return 0;
}

void LogClose() {
  if (!logFile) return;
  // Closed before TellFailures, so that a failing close is told before the File is destroyed.
  if (logFile->handle >= 0) FileClose(logFile);
  TellFailures(logFile);
  FileDestroy(logFile);
  logFile = nullptr;
  logLevel = 0;
  // Makes the first line after a reopening carry a date again.
  lastStamp = 0;
}

void LogFlush() {
  if (logFile && logFile->handle >= 0 && FileFlush(logFile) < 0) TellFailures(logFile);
}

bool LogWants(long mask) { return (logLevel & mask) != 0; }

void LogWrite(int category, const char* text, long n) {
  if (!LogWants(category) || !logFile || logFile->handle < 0 || !text || !*text) return;
  // A failing write is told with an alert, which is logged in turn.
  static bool writing = false;
  if (writing) return;
  writing = true;
  size_t length = n < 0 ? strlen(text) : strnlen(text, static_cast<size_t>(n));
  lineStarted = false;
  pendingReturn = false;
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    if (c == '\r') {
      if (!lineStarted) StartLine(category);
      FileWrite(logFile, "\\r", 2);
      pendingReturn = true;
    } else if (c == '\n') {
      if (!lineStarted) StartLine(category);
      FileWrite(logFile, "\\n", 2);
      EndLine(category);
    } else {
      // A return without a newline ends the line here: a\rb gives two lines, a\r\n only one.
      if (pendingReturn) EndLine(category);
      if (!lineStarted) StartLine(category);
      FileWrite(logFile, &c, 1);
    }
  }
  if (lineStarted) EndLine(category);
  FileFlush(logFile);
  TellFailures(logFile);
  RotateWhenFull();
  writing = false;
}

const char* LogPasswordPlaceholder() { return StringResource(kTextHiddenPassword); }

void SetLogClock(time_t (*clock)()) { logClock = clock; }

void SetLogFileErrorHandler(void (*handler)(const FileError& error)) { fileErrorHandler = handler; }
