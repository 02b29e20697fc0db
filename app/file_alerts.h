#pragma once
// Telling the user what failed in the file layer (app/files.h): the layer
// keeps its failures as results, and the work that owns a file tells them
// through these, with the program's usual alert texts.
#include "app/files.h"

// What the program was doing when a file failed; a failed write during a
// mail check also says that the mail not yet stored stays on the server
// (kTextMailStaysOnServer), one while keeping a change for an IMAP server
// that the server will not get it (kTextChangeStaysLocal).
enum class FileAlertContext { kPlain, kMailCheck, kImapChange };

// One alert (with its beep) for the failure: kTextWriteFailed to kTextCouldNotRenameFileFrom.
// A write that failed because the disk is full or the quota used up says so
// after the usual text (kTextCauseDiskFull, kTextCauseQuotaUsedUp).
void AlertFileError(const FileError& error, FileAlertContext context);
void AlertFileError(const FileError& error);  // kPlain: fits a plain error handler
// The alert for a failed write of `path` outside a File; `cause` is errno.
void AlertWriteFailed(const std::string& path, int cause, FileAlertContext context = FileAlertContext::kPlain);
// Alerts the failures `file` recorded, oldest first, and forgets them.
// Nothing for a null file or one without failures.
void AlertFileErrors(File* file, FileAlertContext context = FileAlertContext::kPlain);
// The alert for a data directory that does not exist (kTextTheDirectorySpecifiedInThe).
void AlertDataDirError(const DataDirError& error);

// Owns a File for a scope like FileHolder; when the scope ends it closes the
// file and then alerts every failure recorded on it, the close's included.
class AlertingFile {
 public:
  explicit AlertingFile(File* file) : file_(file) {}
  ~AlertingFile();
  AlertingFile(const AlertingFile&) = delete;
  AlertingFile& operator=(const AlertingFile&) = delete;
  File* operator->() const { return file_; }
  operator File*() const { return file_; }

 private:
  File* file_;
};
