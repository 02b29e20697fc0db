#pragma once
// The small pieces of IMAP text the commands are made of: strings as the
// grammar wants them, mailbox names in modified UTF-7 (RFC 3501 5.1.3), UID
// sets, and the system flags.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// `text` as an astring argument: the atom itself when it is one (and not
// NIL), else a quoted string with \ and " escaped. nullopt when it cannot
// be quoted (CR, LF, NUL or a byte above 127): it must go as a literal.
std::optional<std::string> QuotedArgument(std::string_view text);

// A mailbox name the user sees (UTF-8) in modified UTF-7, and back.
// EncodeMailboxName never fails on valid UTF-8 (invalid bytes become
// U+FFFD). DecodeMailboxName gives nullopt for a name that is not valid
// modified UTF-7 (a bad base64 run, an unterminated "&", a shift that
// encodes printable ASCII, a lone surrogate): the caller then shows the
// name as received.
std::string EncodeMailboxName(std::string_view utf8);
std::optional<std::string> DecodeMailboxName(std::string_view modifiedUtf7);

// A sorted UID set in the shortest form ("1:3,7,9:12"); "" for none.
std::string UidSetText(std::vector<uint32_t> uids);
// The UIDs of a set as the server sends it (COPYUID, VANISHED, SEARCH),
// in the set's order with ranges expanded; "*" counts as `largest`.
// nullopt for a malformed set or one of more than `limit` UIDs.
std::optional<std::vector<uint32_t>> ParseUidSet(std::string_view set, uint32_t largest = UINT32_MAX,
                                                 size_t limit = 10'000'000);

// The flags the program keeps in step with a message's status and priority.
enum ImapFlag : uint8_t {
  kImapSeen = 1,
  kImapAnswered = 2,
  kImapFlagged = 4,
  kImapDeleted = 8,
  kImapDraft = 16,
};
// The flags of a FETCH FLAGS list (atoms, letter case ignored); others ignored.
uint8_t ImapFlagsOf(const std::vector<std::string>& atoms);
// "(\Seen \Flagged)" for STORE; "()" for none.
std::string ImapFlagList(uint8_t flags);
