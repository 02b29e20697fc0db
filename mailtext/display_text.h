#pragma once
// Stored mail keeps its bytes exactly as received. On screen a text that is
// valid UTF-8 is shown as UTF-8, anything else as Windows-1252; what the user
// types is stored as UTF-8.
#include <QString>

#include <string>
#include <string_view>

QString TextFromStored(std::string_view bytes);
// The bytes read as Windows-1252 (the unassigned 0x81, 0x8D, 0x8F, 0x90 and
// 0x9D as their C1 codes, so nothing is lost).
QString Windows1252Text(std::string_view bytes);
std::string StoredFromTyped(const QString& text);
// Line ends of typed text (LF, or Qt's paragraph separators) as CR LF.
std::string StoredLinesFromTyped(const QString& text);
// True when the bytes are valid UTF-8 (plain ASCII included).
bool IsValidUtf8(std::string_view text);
// At most `maxBytes` bytes of `text`, never ending inside a UTF-8 sequence.
std::string CutUtf8(std::string_view text, size_t maxBytes);
// The length CutUtf8 keeps.
size_t Utf8CutLength(std::string_view text, size_t maxBytes);
