/*
 * Serves string-table texts and INI-backed settings through one range of numeric ids. Settings
 * live in a table of entries whose state bits decide where a value comes from. Getters for
 * settings go through LoadText, which reads the file only while an entry's state is 0 and stores
 * the result with SetSettingText. Setters touch only the entry and mark it; WriteChangedSettings
 * later carries marked entries to the file. SetSettingsPath has to run before the first read or
 * write.
 */
#include "app/settings.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/files.h"
#include "app/ini_file.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

constexpr int kResultBufferSize = 256;
constexpr int kNameSize = 64;
constexpr size_t kMaxWrittenLength = 126;

struct SettingEntry {
  int id;
  int state = 0;
  const char* defaultText;
  std::string value;  // valid when hasValue
  bool hasValue = false;

  // Owned without a value means the setting was set to null, which hides the default instead of
  // falling back to it.
  const char* Value() const { return hasValue ? value.c_str() : (state & kOwnedSetting) ? nullptr : defaultText; }
};

// Built on the first call and never resized afterwards, so the pointers FindEntry hands out stay
// valid.
std::vector<SettingEntry>& Table() {
  static std::vector<SettingEntry> table = [] {
    std::vector<SettingEntry> entries;
    const SettingDefinition* definitions = SettingDefinitions();
    for (int i = 0; i < SettingDefinitionCount(); ++i)
      entries.push_back(SettingEntry{definitions[i].id, 0, definitions[i].defaultText, {}, false});
    return entries;
  }();
  return table;
}

SettingEntry* FindEntry(int id) {
  for (auto& entry : Table())
    if (entry.id == id) return &entry;
  return nullptr;
}

std::string settingsPath;
char resultBuffers[16][kResultBufferSize];
int nextResultBuffer = 0;

// Section and key names of a setting, false when either is missing.
bool SectionAndKey(int id, std::string& section, std::string& key) {
  // The hundred an id falls in names its section: id 10203 takes its section from string 10200 and
  // its key from string 10203.
  const char* sectionText = StringResource(id / 100 * 100);
  const char* keyText = StringResource(id);
  if (!sectionText || !keyText) return false;
  section.assign(sectionText, strnlen(sectionText, kNameSize - 1));
  key.assign(keyText, strnlen(keyText, kNameSize - 1));
  return true;
}

// Returns 0 for equal and 1 otherwise, never an ordering. With n = 0 the length of value decides:
// value "Out" matches text "Outbox", but "Outbox" does not match "Out", and an empty value matches
// any text.
int Compare(const char* value, const char* text, int n, bool ignoreCase) {
  if (!text) return 1;
  if (!value) value = "";
  if (n < 0) return (ignoreCase ? strcasecmp(value, text) : strcmp(value, text)) == 0 ? 0 : 1;
  size_t length = n > 0 ? static_cast<size_t>(n) : strlen(value);
  return (ignoreCase ? strncasecmp(value, text, length) : strncmp(value, text, length)) == 0 ? 0 : 1;
}

// Missing ids are skipped but still counted: with ids 500 to 503 and 501 missing, a match at 502
// gives 2.
int Find(int firstId, int lastId, const char* text, int n, bool ignoreCase) {
  if (!text) return -1;
  for (int id = firstId; id <= lastId; ++id) {
    const char* candidate = StringResource(id);
    if (candidate && Compare(candidate, text, n, ignoreCase) == 0) return id - firstId;
  }
  return -1;
}

}  // namespace

void SetSettingsPath() { settingsPath = DataDir() + "VANTOR.INI"; }

const std::string& SettingsPath() { return settingsPath; }

void ChooseNewSettingsFileDefaults() {
  struct stat info;
  // Only a file known to be missing gets these choices; after any other stat failure a file may
  // still exist, so nothing is changed.
  if (stat(settingsPath.c_str(), &info) == 0 || errno != ENOENT) return;
  SetSettingNumber(kSwitchSendMIME, 1);
  SetSettingNumber(kSwitchSendBinHex, 0);
  // A user who also reads mail elsewhere keeps the server's copies; the ids
  // of the messages fetched tell what is new.
  SetSettingNumber(kSwitchLeaveMailOnServer, 1);
  SetSettingNumber(kSettingLeaveMailByIds, kLeaveMailByIds);
  // A check saves attachments without a question, in a folder of their own
  // rather than among the mailboxes.
  SetSettingNumber(kSettingAutoReceive, kAutoReceiveOn);
  SetSettingText(kSettingAutoReceiveDirectory, DefaultAttachmentDirectory().c_str());
  // Dates as the user's own locale writes them, in the user's time zone.
  SetSettingNumber(kSettingDateColumn, 1);
  // Mailbox windows show the selected message below their list.
  SetSettingNumber(kSettingReadingPane, 1);
  // Written now: a file that some other write created first would hold none
  // of these, and the next start would take it for an older one.
  WriteChangedSettings();
}

const char* LoadText(int id, char* buffer, int size) {
  if (size < 0) size = kResultBufferSize;
  if (!buffer) {
    buffer = resultBuffers[nextResultBuffer];
    nextResultBuffer = (nextResultBuffer + 1) % 16;
    if (size > kResultBufferSize) size = kResultBufferSize;
  }
  // From here on size is at least 1, which the terminator and each size - 1 below rely on.
  if (size <= 0) return nullptr;
  buffer[0] = '\0';
  if (id < kFirstSettingId) {
    if (const char* text = StringResource(id)) {
      size_t length = strnlen(text, size - 1);
      memcpy(buffer, text, length);
      buffer[length] = '\0';
    }
    return buffer;
  }
  SettingEntry* entry = FindEntry(id);
  if (!entry) return nullptr;
  // Any state bit means the entry was already read or set, so a change still waiting to be written
  // is not replaced by the file's text.
  if (entry->state != 0) {
    if (const char* value = entry->Value()) {
      size_t length = strnlen(value, size - 1);
      memcpy(buffer, value, length);
      buffer[length] = '\0';
    }
    return buffer;
  }
  std::string section, key;
  if (!SectionAndKey(id, section, key)) return nullptr;
  std::string text = ReadProfileString(settingsPath, section, key, entry->defaultText ? entry->defaultText : "", size);
  SetSettingText(id, text.c_str());
  // SetSettingText marks a text that differs from the default as changed, but this one just came
  // from the file and needs no writing. For a text equal to the default it returns early, and the
  // known bit alone prevents another read.
  entry->state = (entry->state | kKnownSetting) & ~kChangedSetting;
  return entry->Value();
}

std::string Text(int id) {
  if (id < kFirstSettingId) {
    const char* text = StringResource(id);
    return text ? text : "";
  }
  char buffer[kResultBufferSize];
  const char* text = LoadText(id, buffer, sizeof buffer);
  if (!text) return "";
  // Settings may be longer than the buffer; prefer the stored copy.
  if (SettingEntry* entry = FindEntry(id); entry && entry->Value()) return entry->Value();
  return text;
}

short GetSettingNumber(int id) {
  const char* text = LoadText(id, nullptr, -1);
  // The cast keeps the low 16 bits, so a stored 70000 comes back as 4464; text without a leading
  // number gives 0.
  return text ? static_cast<short>(atoi(text)) : 0;
}

long GetSettingLong(int id) {
  const char* text = LoadText(id, nullptr, -1);
  return text ? static_cast<long>(static_cast<int>(atol(text))) : 0;
}

int GetSettingRect(int id, int& left, int& top, int& right, int& bottom) {
  const char* text = LoadText(id, nullptr, -1);
  if (!text || !*text) return 0;
  sscanf(text, "%d,%d,%d,%d", &left, &top, &right, &bottom);
  return 1;
}

int SetSettingText(int id, const char* text) {
  SettingEntry* entry = FindEntry(id);
  if (!entry) return 0;
  const char* current = entry->Value();
  // Compared with the value in effect, default included, so setting what already applies causes no
  // write. The pointer test also covers null on both sides.
  if (current == text || (current && text && strcmp(current, text) == 0)) return 1;
  entry->hasValue = text != nullptr;
  entry->value = text ? text : "";
  entry->state |= kOwnedSetting | kChangedSetting;
  return 1;
}

int SetSettingNumber(int id, int n) { return SetSettingText(id, std::to_string(n).c_str()); }

int SetSettingLong(int id, long n) { return SetSettingText(id, std::to_string(n).c_str()); }

int SetSettingRect(int id, int left, int top, int right, int bottom) {
  char text[64];
  snprintf(text, sizeof text, "%d,%d,%d,%d", left, top, right, bottom);
  return SetSettingText(id, text);
}

int CompareSetting(int id, const char* text, int n) {
  // Checked first because LoadText would also accept a string-table id, which has to count as
  // unequal here.
  if (!FindEntry(id) || !text) return 1;
  return Compare(LoadText(id, nullptr, -1), text, n, false);
}

int CompareSettingNoCase(int id, const char* text, int n) {
  if (!FindEntry(id) || !text) return 1;
  return Compare(LoadText(id, nullptr, -1), text, n, true);
}

int FindText(int firstId, int lastId, const char* text, int n) { return Find(firstId, lastId, text, n, false); }

int FindTextNoCase(int firstId, int lastId, const char* text, int n) { return Find(firstId, lastId, text, n, true); }

void WriteChangedSettings() {
  for (auto& entry : Table()) {
    if (!(entry.state & kChangedSetting)) continue;
    std::string section, key;
    if (!SectionAndKey(entry.id, section, key)) continue;
    std::string written;
    if (const char* value = entry.Value()) {
      written.assign(value, strnlen(value, kMaxWrittenLength));
      // The quotes are added after the cut to 126 bytes, so the written text can reach 128.
      if (!written.empty() && (written.front() == ' ' || written.back() == ' ')) written = "\"" + written + "\"";
    }
    if (WriteProfileString(settingsPath, section, key.c_str(), written.c_str())) entry.state &= ~kChangedSetting;
  }
}

void FreeSettings() {
  WriteChangedSettings();
  for (auto& entry : Table()) {
    entry.state = 0;
    entry.hasValue = false;
    entry.value.clear();
  }
}

// Looks without loading: 0 means nothing has been read or changed since the start or the last
// FreeSettings.
int SettingStateOf(int id) {
  SettingEntry* entry = FindEntry(id);
  return entry ? entry->state : -1;
}
