#pragma once
// The diagnostic log: lines selected by the LogLevel bit mask, a date line at
// most every twenty minutes, rotation to "vantor.old" past LogFileSize KB.
#include <ctime>
#include <string>

struct FileError;

enum LogCategory {
  kLogLogin = 2,
  kLogAlert = 8,
  kLogProgress = 16,
  kLogSent = 32,
  kLogReceived = 64,
  kLogToc = 128,
};
// Not a category: the mailbox and composition windows draw separators differently.
constexpr long kLogAlternateSeparators = 256;

// 0, -1 when logging is off, -2 when the file could not be opened.
int LogOpen();
void LogClose();
void LogFlush();
bool LogWants(long mask);
// Writes at most n bytes of text (n < 0: all of it, stopping at a NUL).
void LogWrite(int category, const char* text, long n = -1);
// Text logged in place of a line that would carry a password.
const char* LogPasswordPlaceholder();

// Told each failure of the log's own files as it happens (the program
// alerts them: AlertFileError); null, the default, leaves them untold. The
// log writes nothing while the handler runs, so an alert it shows is not
// logged.
void SetLogFileErrorHandler(void (*handler)(const FileError& error));

// The clock the log reads; tests replace it.
void SetLogClock(time_t (*clock)());
