// The BinHex decoder on arbitrary text after the opening ":": it must never
// hand out more bytes than the header announced.
#include <cstddef>
#include <cstdint>

#include "codec/binhex.h"

namespace {

class CheckingDecoder : public BinHexDecoder {
 public:
  uint64_t announced = 0, received = 0;

 protected:
  bool OnHeader(const BinHexHeader& header) override {
    announced = header.dataLength ? header.dataLength : header.resourceLength;
    return true;
  }
  bool OnFork(const char*, size_t n) override {
    received += n;
    if (received > announced) __builtin_trap();
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckingDecoder decoder;
  size_t used = 0;
  bool ended = false;
  while (used < size) {
    // Fed in uneven pieces, as lines arrive.
    size_t piece = 1 + (data[used] % 97);
    if (piece > size - used) piece = size - used;
    used += decoder.Feed(reinterpret_cast<const char*>(data + used), piece, ended);
    if (ended) break;
  }
  return 0;
}
