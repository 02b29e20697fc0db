#include "ui/quotation.h"

std::string QuotedLines(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + text.size() / 16 + 1);
  quoted += '>';
  for (char c : text) {
    quoted += c;
    if (c == '\n') quoted += '>';
  }
  return quoted;
}
