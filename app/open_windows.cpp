/*
 * Turns open-window records into comma-separated text and back, and keeps them under numbered keys
 * in one section of the settings file. On restore, records are read, parsed and handed to the
 * handler registered for their kind in one shared map. Openers must be registered before
 * RestoreOpenWindows runs, because a record whose kind has none is passed over silently.
 */
#include "app/open_windows.h"

#include <cstdlib>
#include <map>

#include "app/ini_file.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

constexpr int kMaximised = 64;
constexpr int kRecordSize = 128;

// A function-local static is built on the first call, so registration works however early it
// comes.
std::map<int, OpenWindowHandler>& Openers() {
  static std::map<int, OpenWindowHandler> openers;
  return openers;
}

// Splits at commas, keeping empty fields.
std::vector<std::string> Fields(const std::string& text) {
  // The result has at least one field, even for empty text, which is why the parser may read
  // fields[0] unchecked. "7,,2" gives "7", "" and "2".
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    fields.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return fields;
}

}  // namespace

std::string FormatOpenWindowRecord(const OpenWindowRecord& record) {
  // 192 is 128 + 64, so only the minimised and maximised bits are written.
  std::string text = FormatString("%d,%d", record.kind, record.state & 192);
  if (record.kind >= 1 && record.kind <= 4) {
    text += "," + record.folder + "," + record.mailbox;
    if (record.kind >= 3) text += FormatString(",%d", record.position);
  } else if (record.kind == 7) {
    text += FormatString(",%d", record.signature);
  }
  return text;
}

bool ParseOpenWindowRecord(const std::string& text, OpenWindowRecord& record) {
  std::vector<std::string> fields = Fields(text);
  record = OpenWindowRecord{};
  record.kind = atoi(fields[0].c_str());
  if (record.kind < 1 || record.kind > 9) return false;
  record.state = fields.size() > 1 ? atoi(fields[1].c_str()) & ~kMaximised : 0;
  if (record.kind == 7) {
    int which = fields.size() > 2 ? atoi(fields[2].c_str()) : 1;
    record.signature = which == 2 ? 2 : 1;
  } else if (record.kind <= 4 && fields.size() > 2) {
    record.hasMailbox = true;
    record.folder = fields[2];
    record.mailbox = fields.size() > 3 ? fields[3] : "";
    // An empty field must not reach atoi, which would turn it into index 0 instead of leaving -1.
    if (record.kind >= 3 && fields.size() > 4 && !fields[4].empty()) record.position = atoi(fields[4].c_str());
  }
  return true;
}

bool WriteOpenWindowRecords(const std::vector<OpenWindowRecord>& records) {
  std::string section = StringResource(kTextOpenWindows);
  bool ok = WriteProfileString(SettingsPath(), section, nullptr, nullptr);
  int n = 1;
  for (const auto& record : records) {
    std::string key = FormatText(kTextOpenWindow, n++);
    // The write stands left of &&, so one failure does not skip the records after it.
    ok = WriteProfileString(SettingsPath(), section, key.c_str(), FormatOpenWindowRecord(record).c_str()) && ok;
  }
  return ok;
}

std::vector<OpenWindowRecord> ReadOpenWindowRecords() {
  std::vector<OpenWindowRecord> records;
  std::string section = StringResource(kTextOpenWindows);
  for (int n = 1;; ++n) {
    std::string text = ReadProfileString(SettingsPath(), section, FormatText(kTextOpenWindow, n), "", kRecordSize);
    if (text.empty()) break;
    OpenWindowRecord record;
    // An ignored record leaves no gap to stop at: only empty text ends the loop.
    if (ParseOpenWindowRecord(text, record)) records.push_back(record);
  }
  return records;
}

void RegisterWindowOpener(int kind, OpenWindowHandler handler) { Openers()[kind] = std::move(handler); }

int RestoreOpenWindows() {
  for (const auto& record : ReadOpenWindowRecords()) {
    auto opener = Openers().find(record.kind);
    // Calling an empty std::function throws, hence the second test.
    if (opener != Openers().end() && opener->second) opener->second(record);
  }
  return 1;
}
