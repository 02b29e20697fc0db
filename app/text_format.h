#pragma once
#include <string>

// printf-style formatting of the string-table text `id` with the arguments.
std::string FormatText(int id, ...);
// printf-style formatting into a std::string.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
