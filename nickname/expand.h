#pragma once
// Recipient fields may name nicknames; just before sending each field is
// expanded into addresses.
#include <optional>
#include <string>
#include <string_view>

// Splits `text` at commas, CRs and LFs outside quotes and comments, replaces
// every element that names a nickname by that nickname's expanded address
// text, and joins the result with ", ". An empty text gives "". Returns no
// value after telling the user: an element longer than 255 characters
// (1611), a nickname met again on its own chain (2621), a nickname whose
// texts cannot be read (2620).
std::optional<std::string> ExpandNicknames(std::string_view text);

// The Finish Nickname shortcut: a partly typed name is not completed.
// Returns the event code it was given.
int FinishNickname(int eventCode);
