// The token endpoint's answer as the provider (or anyone between) may send
// it: any bytes read without crashing, and what is read keeps the reader's
// promises (a success has its token, a lifetime is positive and bounded).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/token_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  std::optional<TokenAnswer> answer = ReadTokenAnswer(body);
  if (!answer) return 0;
  if (answer->error.empty() && answer->accessToken.empty()) abort();
  if (!answer->error.empty() && (!answer->accessToken.empty() || answer->expiresIn)) abort();
  if (answer->expiresIn && (*answer->expiresIn < 1 || *answer->expiresIn > 366L * 24 * 3600)) abort();
  return 0;
}
