#pragma once
// The user's own addresses, from the settings and the nickname "me".
#include <optional>
#include <string>

// Removes from an address list every element that is one of the user's own
// addresses (ReturnAddress, POPAccount, the nickname "me", every IMAP
// account's address); kept elements are
// joined by a comma and keep their own leading blanks.
void RemoveSelf(std::string& list);
// The user's address for From lines: ReturnAddress (else POPAccount), with
// RealName in parentheses when set; none when neither address is set.
std::optional<std::string> OwnAddress();
// Forget the cached OwnAddress (the Configuration dialog changed the settings).
void ForgetOwnAddress();
