#pragma once
// Reading and writing of INI files with the semantics of the Windows profile
// functions: sections and keys match without letter case, blanks around keys
// and values are ignored, a value enclosed in double quotes is read without
// them, and lines the writer does not change are kept byte for byte.
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Returns the value of `key` in `section` of the file, or `defaultText` when
// the file, the section or the key is missing. The result is cut to
// `size` - 1 bytes when size > 0.
std::string ReadProfileString(const std::string& path, const std::string& section, const std::string& key,
                              const std::string& defaultText, int size = -1);

// The key/value pairs of `section` in file order (values unquoted); empty
// when the file or section is missing.
std::vector<std::pair<std::string, std::string>> ReadProfileSection(const std::string& path,
                                                                    const std::string& section);

// The names of the file's sections in file order, as written; empty when
// the file is missing.
std::vector<std::string> ReadSectionNames(const std::string& path);

// Sets `key` in `section` to `value`, creating the file, section or key as
// needed. A null key deletes the whole section; a null value deletes the key.
// Returns false when the file could not be written (nothing is changed then).
bool WriteProfileString(const std::string& path, const std::string& section, const char* key,
                        const char* value);

// Sets every key of `pairs` in `section` as WriteProfileString does (a null
// value deletes the key), in one write of the file: a reader never sees
// part of them. Keys of the section not named stay as they are. False when
// the file could not be written (nothing is changed then).
bool WriteProfileKeys(const std::string& path, const std::string& section,
                      const std::vector<std::pair<std::string, const char*>>& pairs);
