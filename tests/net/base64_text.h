#pragma once
// Attachment text for fetched test messages, made with the program's own
// encoder: the tests and benchmarks look at fetching, not at encoding.
#include <string>

#include "codec/base64.h"

// `bytes` in base64 lines, ending with CR LF.
inline std::string Base64Text(const std::string& bytes) {
  Base64Encoder encoder;
  std::string out;
  encoder.Encode(bytes.data(), bytes.size(), out);
  encoder.Finish(out);
  return out + "\r\n";
}
