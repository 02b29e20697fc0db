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

std::vector<std::string> names;
bool changed = false;
std::function<void()> changedHook;

std::string ListPath() { return DataDir() + Text(kTextRecipientFile); }

void NoteChange() {
  changed = true;
  if (changedHook) changedHook();
}

void SetFlag(std::string_view name, bool on) {
  if (!NicknamesLoaded()) return;
  if (Nickname* nickname = FindNickname(name)) nickname->onRecipientList = on;
}

}  // namespace

const std::vector<std::string>& RecipientNames() { return names; }
bool RecipientListChanged() { return changed; }
void MarkRecipientListChanged() { NoteChange(); }
void SetRecipientListChangedHook(std::function<void()> hook) { changedHook = std::move(hook); }

int AddRecipient(std::string_view name) {
  auto at = std::lower_bound(names.begin(), names.end(), name,
                             [](const std::string& a, std::string_view b) { return CompareNames(a, b) < 0; });
  if (at != names.end() && CompareNames(*at, name) == 0) return 0;
  names.insert(at, std::string(name));
  SetFlag(name, true);
  NoteChange();
  return 1;
}

int RemoveRecipient(std::string_view name) {
  auto at = std::find_if(names.begin(), names.end(),
                         [name](const std::string& n) { return CompareNames(n, name) == 0; });
  if (at == names.end()) return 0;
  names.erase(at);
  SetFlag(name, false);
  NoteChange();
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
      line[std::min(got, kLineSize)] = '\0';
      if (line[0]) AddRecipient(line);
    }
    FileClose(file);
  }
  changed = false;
  return 1;
}

int SaveRecipientList() {
  if (!changed) return 1;
  AlertingFile file(FileCreate(kBufferSize, true));
  if (!file || FileOpen(file, kWriteCreateTruncate, ListPath()) < 0) return 0;
  bool ok = true;
  for (const std::string& name : names) {
    if (FileWrite(file, name.data(), static_cast<long>(name.size())) != 1 || FileWrite(file, "\r\n", 2) != 1) {
      ok = false;
      break;
    }
  }
  if (FileClose(file) != 0) ok = false;
  if (!ok) return 0;
  changed = false;
  return 1;
}

void FreeRecipientList() {
  names.clear();
  changed = false;
}
