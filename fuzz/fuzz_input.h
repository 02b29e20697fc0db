#pragma once
// Splitting one fuzz input into several files' contents: the pieces are
// separated by a line holding only "%%" (any missing piece is empty), so that
// seeds stay readable text files.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

inline std::vector<std::string_view> SplitFuzzInput(const uint8_t* data, size_t size, size_t pieces) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> out;
  while (out.size() + 1 < pieces) {
    size_t mark = rest.find("\n%%\n");
    if (mark == std::string_view::npos) break;
    out.push_back(rest.substr(0, mark + 1));
    rest.remove_prefix(mark + 4);
  }
  out.push_back(rest);
  out.resize(pieces);
  return out;
}
