/*
 * Turns failures recorded by the file layer into alerts, each shown through AlertOK with a text
 * chosen by its kind. Write failures get further sentences for their cause and for what the
 * program was doing. AlertFileErrors empties a file's list and tells the failures in order;
 * AlertingFile runs it when its scope ends.
 */
#include "app/file_alerts.h"

#include <cerrno>

#include "app/alerts.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

void AlertWriteFailed(const std::string& path, int cause, FileAlertContext context) {
  std::string text = FormatText(kTextWriteFailed, path.c_str());
  // The sentences add up: a full disk during a mail check gives the usual text, the cause, then
  // the note about the mail.
  if (cause == ENOSPC) text += " " + Text(kTextCauseDiskFull);
  if (cause == EDQUOT) text += " " + Text(kTextCauseQuotaUsedUp);
  if (context == FileAlertContext::kMailCheck) text += " " + Text(kTextMailStaysOnServer);
  if (context == FileAlertContext::kImapChange) text += " " + Text(kTextChangeStaysLocal);
  AlertOK(text);
}

void AlertFileError(const FileError& error, FileAlertContext context) {
  const char* path = error.path.c_str();
  switch (error.kind) {
    case FileError::kWrite:
      AlertWriteFailed(error.path, error.cause, context);
      break;
    case FileError::kRead:
      AlertOK(FormatText(kTextReadFailed, path));
      break;
    case FileError::kOpen:
      AlertOK(FormatText(kTextCouldNotOpenTheFile, path, StringResource(error.forReading ? kTextReading : kTextWriting)));
      break;
    case FileError::kDelete:
      AlertOK(FormatText(kTextCouldNotDeleteFile, path));
      break;
    case FileError::kRename:
      AlertOK(FormatText(kTextCouldNotRenameFileFrom, path, error.newPath.c_str()));
      break;
  }
}

void AlertFileError(const FileError& error) { AlertFileError(error, FileAlertContext::kPlain); }

void AlertFileErrors(File* file, FileAlertContext context) {
  if (!file) return;
  // Taken first: an alert is logged, and the log may be this very file.
  std::vector<FileError> errors = std::move(file->errors);
  // A moved-from vector has no promised contents, so it is emptied explicitly.
  file->errors.clear();
  for (const FileError& error : errors) AlertFileError(error, context);
}

void AlertDataDirError(const DataDirError& error) {
  AlertOK(FormatText(kTextTheDirectorySpecifiedInThe, StringResource(error.fromCommandLine ? kTextCommandLine : kTextVantorEnvironmentVariable),
                     error.named.c_str()));
}

AlertingFile::~AlertingFile() {
  if (!file_) return;
  // Closing writes the pending bytes and may record a failure, so it comes before the alerts;
  // FileDestroy comes last because it deletes the list.
  if (file_->handle >= 0) FileClose(file_);
  AlertFileErrors(file_);
  FileDestroy(file_);
}
