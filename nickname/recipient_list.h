#pragma once
// The names the user put on the recipient list (RCPDBASE.TXT), offered by the
// recipient sub-menus, with each listed nickname's flag kept in step.
#include <string_view>

#include "nickname/recipient_names.h"

// 1 if added, 0 when the name is there already (changed flag untouched).
int AddRecipient(std::string_view name);
// 1 if removed, 0 when not found.
int RemoveRecipient(std::string_view name);
// Reads RCPDBASE.TXT when it exists: 1, or 0 when it exists but cannot be
// opened (reported). Clears the changed flag.
int LoadRecipientList();
// Writes RCPDBASE.TXT when the list changed: 1, or 0 when it cannot be
// written (reported; the list stays marked changed).
int SaveRecipientList();
