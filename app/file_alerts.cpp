#include "app/file_alerts.h"

#include "app/alerts.h"
#include "app/text_format.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

}  // namespace

void AlertFileError(const FileError& error) {
  const char* path = error.path.c_str();
  switch (error.kind) {
    case FileError::kWrite:
      AlertOK(FormatText(kTextWriteFailed, path));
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

void AlertFileErrors(File* file) {
  if (!file) return;
  // Taken first: an alert is logged, and the log may be this very file.
  std::vector<FileError> errors = std::move(file->errors);
  file->errors.clear();
  for (const FileError& error : errors) AlertFileError(error);
}

void AlertDataDirError(const DataDirError& error) {
  AlertOK(FormatText(kTextTheDirectorySpecifiedInThe, StringResource(error.fromCommandLine ? kTextCommandLine : kTextVantorEnvironmentVariable),
                     error.named.c_str()));
}

AlertingFile::~AlertingFile() {
  if (!file_) return;
  if (file_->handle >= 0) FileClose(file_);
  AlertFileErrors(file_);
  FileDestroy(file_);
}
