#pragma once
// What the header of a message sent today must say beyond what the user
// typed: a Message-ID, and lines that tell nothing of the sender's machine
// (no local paths, no ports).
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// A new Message-ID, "<time.random@domain>": the time as YYYYMMDDhhmmss
// (UTC), 64 random bits in hexadecimal, and as domain the sending host's
// name when it is a full domain name (it has a dot), else the domain of the
// return address `from`, else the host's name, else "localhost". Characters
// a domain cannot hold rule a candidate out.
std::string MakeMessageId(std::time_t now, std::string_view hostName, std::string_view from);

// True for a Message-ID as RFC 5322 writes it: "<left@right>", neither part
// empty, without blanks, control characters or further brackets.
bool IsMessageId(std::string_view text);

// This machine's name, "" when the system does not tell it.
std::string LocalHostName();

// The address of the POP account for the X-Sender line: its bare address
// without the ":port" its host may carry ("jo@mail.example.org:1110" gives
// "jo@mail.example.org").
std::string SenderAccountAddress(std::string_view popAccount);

// The paths of an attachment list (separated by ";"), blanks around them
// trimmed, empty ones left out.
std::vector<std::string> AttachmentPaths(std::string_view list);
// The attachment list as the recipients see it: the files' names only,
// separated by "; ". The stored copy keeps the paths.
std::string AttachmentFileNames(std::string_view list);
