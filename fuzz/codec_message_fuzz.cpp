// The whole body decoding pipeline on arbitrary messages: headers, nested
// multiparts, base64/QP, BinHex, AppleSingle/AppleDouble and attachment
// names. Saved files must stay plain files inside the attachment directory.
#include <cstddef>
#include <cstdint>

#include "codec/message_decoder.h"
#include "fuzz/codec_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  File* mailbox = FuzzMailbox();
  {
    // The first byte chooses a first fetch or the second one without decoding.
    bool noDecode = size > 0 && data[0] == 'N';
    MessageDecoder decoder(mailbox, 0, static_cast<int32_t>(size), noDecode);
    ForEachLine(data, size, [&](const char* line, size_t n) { decoder.FeedLine(line, n); });
    decoder.Finish();
  }
  FuzzCleanAttachments();
  return 0;
}
