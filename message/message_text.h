#pragma once
// Reading a stored message's text from its mailbox file.
#include <optional>
#include <string>
#include <string_view>

struct Summary;

// The message's text without its separator line. Unless the message is
// outgoing (status 5 or more) or `showAll` asks for every header line
// (negative: the switch ShowAllHeaders decides), the header lines named in
// TabooHeaders are left out. None after telling the user (kTextErrorInReadingFile) when the
// mailbox file cannot be read, or no longer holds the message where its
// table of contents says (changed or cut behind the program's back).
std::optional<std::string> ReadMessageText(const Summary* summary, int showAll);
// The header filtering of ReadMessageText applied to the message's whole
// text (read with showAll 1).
std::string WithShownHeaderLines(const Summary* summary, std::string whole, int showAll);
