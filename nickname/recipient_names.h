#pragma once
// The names on the recipient list, kept sorted by CompareNoCase, and whether
// they changed since the list file was read or written. Only the names: the
// file and the nicknames' flags are kept in step by nickname/recipient_list.h.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

const std::vector<std::string>& RecipientNames();
bool RecipientListChanged();
void MarkRecipientListChanged();
// The list now matches its file.
void ClearRecipientListChanged();
// Called whenever a name is added or removed (the frame rebuilds its menus).
void SetRecipientListChangedHook(std::function<void()> hook);

// Inserts the name in order: true, or false when it is there already. The
// caller marks the change.
bool InsertRecipientName(std::string_view name);
// Removes the name: true, or false when not found. The caller marks the change.
bool EraseRecipientName(std::string_view name);
// Empties the list (shutdown, tests); the changed flag is cleared.
void FreeRecipientList();
