#pragma once
// The fast half of Find: which messages of a mailbox hold the search text
// anywhere in their bytes, found by reading the mailbox file once from front
// to back in large blocks instead of message by message. A message it names
// may still hold the text only where Find does not look (its separator line,
// a hidden header line); one it does not name cannot hold it anywhere.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Toc;

// The offsets (ascending) of the summaries of `toc` whose bytes hold
// `pattern`: compared as they are with `matchCase`, else with the letters a
// to z and A to Z alike (ByteSearcher). Bytes no summary covers are
// ignored. `ok` (when given) is false when the mailbox file could not be
// read; the list then holds what was found before the failure. Nothing is
// told to the user.
std::vector<int32_t> MessagesContaining(const Toc& toc, std::string_view pattern, bool matchCase, bool* ok = nullptr);
// As MessagesContaining, and with `alsoNotPlain` also every message that may
// read otherwise on screen than its bytes do (a byte above 0x7F, ESC, "=?"
// of an encoded word, or "flowed" in any letter case): only plain ASCII mail
// is known to hold the text exactly where its bytes do. An empty pattern
// asks for those messages alone.
// True when the text holds none of what MessagesToSearch looks for with
// `alsoNotPlain`: plain ASCII mail, shown as its bytes are.
bool IsPlainAsciiMail(std::string_view text);
std::vector<int32_t> MessagesToSearch(const Toc& toc, std::string_view pattern, bool matchCase, bool alsoNotPlain,
                                      bool* ok = nullptr);
