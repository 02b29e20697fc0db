#pragma once
// Finger: the answer a Finger server gives about a user (or, for an empty
// query, about who is logged in), kept as sent.
//
// Results: 1 when the answer came to its end; -1 after a failure told to
// the user, or an answer too long to keep (nothing told, the answer left
// empty); -2 when the user cancelled a wait.
#include <string>

#include "net/lookup_text.h"

// `query` is "user", "user@host" or "@host"; without "@" the host is
// `serverField` (a host text, with ":port" when needed).
int FingerLookup(const std::string& serverField, const std::string& query, LookupText& answer);
