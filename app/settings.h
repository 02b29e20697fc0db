#pragma once
// Numbered texts and settings. Ids below 10000 are texts of the program's
// string table; ids from 10000 on are settings kept in VANTOR.INI, read on
// first use, cached, marked when changed and written back in one pass.
#include <string>

// Settings-file path = DataDir() + "VANTOR.INI". Call once the data directory is fixed.
void SetSettingsPath();
const std::string& SettingsPath();
// For a data directory without a settings file yet (call after
// SetSettingsPath): the choices today's mail needs where the designed
// defaults no longer serve are set and written at once: MIME for
// attachments (today's recipients cannot open BinHex), Leave Mail On Server
// with the ids of the messages fetched deciding what is new
// (LeaveMailByIds), and attachments saved without a question into
// DefaultAttachmentDirectory(). A settings file that exists keeps its
// choices and its defaults, a missing key included.
void ChooseNewSettingsFileDefaults();

// Values of LeaveMailByIds. A settings file of an earlier version has none
// (0): where a server gives no ids, mail left on it is told apart by its
// Status lines. From kLeaveMailByIds on, the ids alone decide what is new
// (the first check of an account fetches every message), and a server
// without ids cannot keep mail on it: what a check fetches is deleted
// there, which the first such check tells (kLeaveMailByIdsTold after).
constexpr int kLeaveMailByIds = 1;
constexpr int kLeaveMailByIdsTold = 2;

// The stored value of AutoReceiveAttachments when it is on: any value but 0
// means on, and 8 is the one the Configuration dialog has always written.
constexpr int kAutoReceiveOn = 8;

// Text of `id` copied into `buffer` (at most size - 1 bytes; size -1 means
// 256); with a null buffer one of 16 rotating 256-byte buffers is used, so
// the result stays valid for 16 further such calls. For a setting id the
// result may be the setting's own stored copy. Returns null for a setting id
// that is not in the setting table; an unknown text id gives "".
const char* LoadText(int id, char* buffer = nullptr, int size = -1);

// The text of `id` as a string ("" when there is none).
std::string Text(int id);

short GetSettingNumber(int id);  // 0 when the setting has no text
long GetSettingLong(int id);
// 1 when the text is not empty and was scanned as "%d,%d,%d,%d" (fields that
// do not scan keep their values), 0 otherwise.
int GetSettingRect(int id, int& left, int& top, int& right, int& bottom);

// 1, or 0 for an id that is not a setting. A null text clears the value.
int SetSettingText(int id, const char* text);
int SetSettingNumber(int id, int n);
int SetSettingLong(int id, long n);
int SetSettingRect(int id, int left, int top, int right, int bottom);

// 0 when equal. n < 0 compares whole strings, n > 0 the first n characters,
// n = 0 over the setting's own length. 1 for a null text or unknown id.
int CompareSetting(int id, const char* text, int n);
int CompareSettingNoCase(int id, const char* text, int n);

// Index of the first string among ids first..last that equals text under the
// same n rule (n = 0: over the length of the table text), or -1.
int FindText(int firstId, int lastId, const char* text, int n);
int FindTextNoCase(int firstId, int lastId, const char* text, int n);

// Writes every changed setting; one that cannot be written stays marked.
void WriteChangedSettings();
// WriteChangedSettings, then forgets every value (the next read starts afresh).
void FreeSettings();

// State bits of a setting entry, for tests and diagnostics.
enum SettingState { kKnownSetting = 1, kOwnedSetting = 2, kChangedSetting = 4 };
int SettingStateOf(int id);  // -1 for an id that is not a setting
