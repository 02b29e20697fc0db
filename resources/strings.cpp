/*
 * Builds the string and setting tables at compile time from two included lists and gives read-only
 * access to them. StringResource finds a text by binary search, which works because the build
 * fails unless the ids rise strictly.
 */
#include "resources/strings.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace {

constexpr StringEntry kStrings[] = {
#include "resources/string_table.inc"
};

constexpr SettingDefinition kSettings[] = {
#include "resources/setting_table.inc"
};

constexpr bool IdsAscending() {
    for (std::size_t i = 1; i < std::size(kStrings); ++i) {
        // Equal neighbours fail too: ids 3, 7, 7 stop at the second comparison.
        if (kStrings[i - 1].id >= kStrings[i].id) return false;
    }
    return true;
}
static_assert(IdsAscending(), "string_table.inc must be sorted by id without duplicates");
static_assert(std::size(kSettings) == 96, "the setting table has 96 entries");

}  // namespace

const char* StringResource(int id) {
    const auto* end = std::end(kStrings);
    // Finds the first id not below the wanted one; an unknown id lands on a larger one or the end,
    // and both give null.
    const auto* it = std::lower_bound(
        std::begin(kStrings), end, id,
        [](const StringEntry& entry, int wanted) { return entry.id < wanted; });
    return (it != end && it->id == id) ? it->text : nullptr;
}

const StringEntry* StringTable() { return kStrings; }

int StringTableSize() { return static_cast<int>(std::size(kStrings)); }

const SettingDefinition* SettingDefinitions() { return kSettings; }

int SettingDefinitionCount() { return static_cast<int>(std::size(kSettings)); }
