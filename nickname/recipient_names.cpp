/*
 * Holds the recipient names in memory, sorted and unique without regard to letter case, with a
 * changed flag and a hook. Inserting and erasing leave the flag alone; the caller sets it through
 * MarkRecipientListChanged, which also runs the hook.
 */
#include "nickname/recipient_names.h"

#include <algorithm>

#include "mailtext/letter_case.h"

namespace {

std::vector<std::string> names;
bool changed = false;
std::function<void()> changedHook;

}  // namespace

const std::vector<std::string>& RecipientNames() { return names; }
bool RecipientListChanged() { return changed; }
void MarkRecipientListChanged() {
  changed = true;
  if (changedHook) changedHook();
}
void ClearRecipientListChanged() { changed = false; }
void SetRecipientListChangedHook(std::function<void()> hook) { changedHook = std::move(hook); }

bool InsertRecipientName(std::string_view name) {
  // The binary search relies on the sorted order: with Ann and Carl listed, "bob" goes before Carl
  // and "ANN" is refused.
  auto at = std::lower_bound(names.begin(), names.end(), name,
                             [](const std::string& a, std::string_view b) { return CompareNoCase(a, b) < 0; });
  if (at != names.end() && CompareNoCase(*at, name) == 0) return false;
  names.insert(at, std::string(name));
  return true;
}

bool EraseRecipientName(std::string_view name) {
  auto at = std::find_if(names.begin(), names.end(),
                         [name](const std::string& n) { return CompareNoCase(n, name) == 0; });
  if (at == names.end()) return false;
  names.erase(at);
  return true;
}

void FreeRecipientList() {
  names.clear();
  // Resets the flag without running the hook, which stays registered.
  changed = false;
}
