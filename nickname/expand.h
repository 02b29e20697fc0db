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
// (kTextAddressTooLong), a nickname met again on its own chain (kTextCircularReference), a nickname whose
// texts cannot be read (kTextNicknameUnreadable).
std::optional<std::string> ExpandNicknames(std::string_view text);

// The Finish Nickname shortcut: a partly typed name is not completed.
// Returns the event code it was given.
int FinishNickname(int eventCode);
