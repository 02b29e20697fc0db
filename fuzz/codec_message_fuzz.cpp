// The whole body decoding pipeline on arbitrary messages: headers, nested
// multiparts, base64/QP, BinHex, AppleSingle/AppleDouble, attachment names
// and the conversion of text to UTF-8 from the charset each part names.
// Saved files must stay plain files inside the attachment directory; no
// line the decoder stores may pass as a separator, and a message stored
// ends at a line's end, so that nothing a sender writes can split the
// mailbox.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/files.h"
#include "codec/message_decoder.h"
#include "fuzz/codec_fuzz_support.h"
#include "mailtext/separator_line.h"

namespace {

// Traps when a line of the mailbox's first `size` bytes reads as a
// separator, or when they do not end at a line's end.
void CheckStored(File* mailbox, long size) {
  if (size <= 0) return;
  std::string stored(static_cast<size_t>(size), '\0');
  if (FileSeek(mailbox, 0, SEEK_SET) < 0 || FileRead(mailbox, stored.data(), size) != 1) __builtin_trap();
  if (stored.back() != '\n') __builtin_trap();
  for (size_t start = 0; start < stored.size();) {
    size_t end = stored.find('\n', start) + 1;
    if (IsSeparatorLine(stored.data() + start, static_cast<int>(end - start))) __builtin_trap();
    start = end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  File* mailbox = FuzzMailbox();
  {
    // The first byte chooses a first fetch or the second one without decoding.
    bool noDecode = size > 0 && data[0] == 'N';
    MessageDecoder decoder(mailbox, 0, static_cast<int32_t>(size), noDecode);
    ForEachLine(data, size, [&](const char* line, size_t n) { decoder.FeedLine(line, n); });
    if (decoder.Finish() == 1) CheckStored(mailbox, FileSeek(mailbox, 0, SEEK_CUR));
  }
  FuzzCleanAttachments();
  return 0;
}
