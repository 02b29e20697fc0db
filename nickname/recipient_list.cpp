/*
 * Keeps the recipient names, the flags of the matching nicknames and the list file in step. Adding
 * and removing go through the sorted name list first and touch the flag and the changed mark only
 * when that list really changed. Loading uses the same path as adding, then clears the mark;
 * saving does nothing unless the mark is set.
 */
#include "nickname/recipient_list.h"

#include <sys/stat.h>

#include <algorithm>

#include "app/file_alerts.h"
#include "app/files.h"
#include "app/settings.h"
#include "nickname/nickname_database.h"
#include "resources/string_ids.h"

namespace {

constexpr int kLineSize = 128;
constexpr int kBufferSize = 1024;

std::string ListPath() { return DataDir() + Text(kTextRecipientFile); }

void SetFlag(std::string_view name, bool on) {
  // Without loaded nicknames only the name list changes. A listed name need not belong to a
  // nickname.
  if (!NicknamesLoaded()) return;
  if (Nickname* nickname = FindNickname(name)) nickname->onRecipientList = on;
}

}  // namespace

int AddRecipient(std::string_view name) {
  if (!InsertRecipientName(name)) return 0;
  SetFlag(name, true);
  MarkRecipientListChanged();
  return 1;
}

int RemoveRecipient(std::string_view name) {
  if (!EraseRecipientName(name)) return 0;
  SetFlag(name, false);
  MarkRecipientListChanged();
  return 1;
}

int LoadRecipientList() {
  struct stat info;
  if (stat(ListPath().c_str(), &info) == 0) {
    AlertingFile file(FileCreate(kBufferSize, true));
    if (!file || FileOpen(file, kReadOnly, ListPath()) < 0) return 0;
    char line[kLineSize + 1];
    int got;
    while ((got = FileReadLine(file, line, kLineSize)) > 0) {
      // The buffer has one byte more than kLineSize, so index 128 is still inside it.
      line[std::min(got, kLineSize)] = '\0';
      if (line[0]) AddRecipient(line);
    }
    FileClose(file);
  }
  // AddRecipient marked the list changed for each new name, though it now only holds what the file
  // says. A missing file also ends here and counts as success.
  ClearRecipientListChanged();
  return 1;
}

int SaveRecipientList() {
  if (!RecipientListChanged()) return 1;
  AlertingFile file(FileCreate(kBufferSize, true));
  if (!file || FileOpen(file, kWriteCreateTruncate, ListPath()) < 0) return 0;
  bool ok = true;
  for (const std::string& name : RecipientNames()) {
    if (FileWrite(file, name.data(), static_cast<long>(name.size())) != 1 || FileWrite(file, "\r\n", 2) != 1) {
      ok = false;
      break;
    }
  }
  // A failed close counts as a failed save, and the mark then stays set for another try.
  if (FileClose(file) != 0) ok = false;
  if (!ok) return 0;
  ClearRecipientListChanged();
  return 1;
}
