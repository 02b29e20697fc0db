// The program's string table and the definitions of its settings.
//
// Every text the program shows or sends, every file name, INI section and
// INI key is a numbered string.  Numbers below 10000 are plain texts; from
// 10000 on they are the INI section names (multiples of 100) and the key
// names of the settings stored in VANTOR.INI.
//
// The tables are made at build time from resources/strings.tsv, which also
// names every id once in resources/string_ids.h (kTextCancel, ...).
#pragma once

// One row of the string table.
struct StringEntry {
    int id;
    const char* text;
};

// Returns the text of string-table entry `id`, or nullptr when the table has
// no such entry.  The text lives as long as the program.
const char* StringResource(int id);

// The whole string table, sorted by ascending id, and its length.
const StringEntry* StringTable();
int StringTableSize();

// One setting: its number (its INI key is StringResource(id), its section
// StringResource(id / 100 * 100)) and its built-in default.
struct SettingDefinition {
    int id;
    const char* defaultText;  // nullptr: the setting has no default
};

// The 89 settings, in the order of the setting table (not sorted by id).
const SettingDefinition* SettingDefinitions();
int SettingDefinitionCount();
