#pragma once
// NNDBASE.TOC records written by hand, for tests that give the index exact bytes.
#include <cstdint>
#include <string>

inline std::string Int32(int32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
  return out;
}

// A name line, then the address and notes texts' offsets and lengths.
inline std::string Record(const std::string& name, int32_t ao, int32_t al, int32_t no, int32_t nl) {
  return name + "\r\n" + Int32(ao) + Int32(al) + Int32(no) + Int32(nl);
}
