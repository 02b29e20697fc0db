// The AppleSingle reader on arbitrary bytes: offsets and lengths past the
// data must never be followed, and the data fork never exceeds its length.
#include <cstddef>
#include <cstdint>

#include "codec/apple_single.h"

namespace {

class CheckingParser : public AppleSingleParser {
 public:
  uint64_t data = 0;

 protected:
  void OnName(const std::string& name) override {
    if (name.size() > 255) __builtin_trap();
  }
  void OnFinderInfo(const std::string& type, const std::string& creator) override {
    if (type.size() != 4 || creator.size() != 4) __builtin_trap();
  }
  bool OnDataStart() override { return true; }
  void OnData(const unsigned char*, size_t n) override { data += n; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckingParser parser;
  size_t used = 0;
  while (used < size) {
    size_t piece = 1 + (data[used] % 61);
    if (piece > size - used) piece = size - used;
    parser.Feed(data + used, piece);
    used += piece;
  }
  if (parser.data > size) __builtin_trap();
  return 0;
}
