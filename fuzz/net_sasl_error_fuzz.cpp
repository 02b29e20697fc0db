// The reader of a server's SASL error challenge (RFC 7628 section 3.2.2,
// XOAUTH2 alike) on arbitrary text: what follows "+ " or "334 " when a
// server refuses an access token. A status it gives is one the JSON held.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/sasl_token.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view challenge(reinterpret_cast<const char*>(data), size);
  std::optional<SaslTokenError> error = ReadSaslTokenError(challenge);
  // The JSON decodes from at most three quarters of the text.
  if (error && error->status.size() + error->scope.size() + error->openidConfiguration.size() > size)
    __builtin_trap();
  return 0;
}
