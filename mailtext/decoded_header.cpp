/*
 * Rewrites a header for display one logical line at a time, holding the results back until it is
 * known whether any line was decoded and the rest must become UTF-8 too.
 */
#include "mailtext/decoded_header.h"

#include <vector>

#include "mailtext/display_text.h"
#include "mailtext/encoded_words.h"

size_t LogicalLineEnd(std::string_view header, size_t at) {
  size_t end = at;
  do {
    size_t lf = header.find('\n', end);
    end = lf == std::string_view::npos ? header.size() : lf + 1;
  } while (end < header.size() && (header[end] == ' ' || header[end] == '\t'));
  return end;
}

std::string DecodedHeader(std::string_view header) {
  std::vector<std::string> lines;
  bool decoded = false;
  size_t at = 0;
  while (at < header.size()) {
    size_t end = LogicalLineEnd(header, at);
    std::string_view logical = header.substr(at, end - at);
    at = end;
    if (logical.find("=?") != std::string_view::npos) {
      std::string unfolded;
      // Only the line end bytes go; the blank that began the continuation stays, so "a\r\n b"
      // becomes "a b".
      for (char c : logical)
        if (c != '\r' && c != '\n') unfolded += c;
      std::string shown = DecodeEncodedWords(unfolded);
      // An "=?" that starts no decodable word comes back unchanged, and such a line keeps its
      // folds.
      if (shown != unfolded) {
        decoded = true;
        lines.push_back(shown + "\r\n");
        continue;
      }
    }
    lines.emplace_back(logical);
  }
  if (!decoded) return std::string(header);
  std::string out;
  for (const std::string& line : lines)
    out += IsValidUtf8(line) ? line : TextFromStored(line).toStdString();
  return out;
}
