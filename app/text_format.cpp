/*
 * Formats printf-style text in two passes, one to measure and one to write, from a string-table id
 * or a format given directly.
 */
#include "app/text_format.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "resources/strings.h"

namespace {

std::string FormatList(const char* format, va_list args) {
  va_list copy;
  // Measuring uses up the list it reads, so it gets a copy and args stays whole for the second
  // pass.
  va_copy(copy, args);
  int length = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return "";
  // One more for the null: 4 characters need 5 bytes.
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  vsnprintf(buffer.data(), buffer.size(), format, args);
  return std::string(buffer.data(), static_cast<size_t>(length));
}

}  // namespace

std::string FormatText(int id, ...) {
  const char* format = StringResource(id);
  if (!format) return "";
  va_list args;
  va_start(args, id);
  std::string result = FormatList(format, args);
  va_end(args);
  return result;
}

std::string FormatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = FormatList(format, args);
  va_end(args);
  return result;
}
