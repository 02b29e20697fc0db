// The header reader on arbitrary bytes: it must store exactly what it was
// given (less a Content-Transfer-Encoding line) and never overrun; the copy
// it keeps for an enclosed message's header is exactly what it stored. What
// it found is then read as it is shown: the parameters in every form, the
// file name a part suggests, and the bytes as header text with encoded
// words, which never gain a line break, and as a header decoded for
// display, which is unchanged without them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "app/files.h"
#include "codec/header_reader.h"
#include "codec/mailbox_output.h"
#include "fuzz/codec_fuzz_support.h"
#include "mailtext/decoded_header.h"
#include "mailtext/encoded_words.h"

namespace {

// Small enough that inputs of the longest length pass it.
constexpr size_t kCopyMax = 4096;

// True when "from " stands anywhere in the input, in any letter case.
bool MayHoldSeparator(const uint8_t* data, size_t size) {
  static constexpr char kFrom[] = "from ";
  for (size_t i = 0; i + 5 <= size; ++i) {
    size_t k = 0;
    while (k < 5 && (data[i + k] | 0x20) == kFrom[k]) ++k;
    if (k == 5) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  File* mailbox = FuzzMailbox();
  MailboxOutput out(mailbox);
  MessageDescriptor descriptor;
  HeaderReader reader(descriptor, out, (size & 1) != 0);
  bool keepCopy = (size & 2) != 0;
  if (keepCopy) reader.KeepCopy(kCopyMax);
  int result = kTokenNeedInput;
  ForEachLine(data, size, [&](const char* line, size_t n) {
    if (result == kTokenNeedInput) result = reader.FeedLine(line, n);
  });
  if (result == kTokenNeedInput) reader.EndOfInput(true);
  if (descriptor.subject.size() > kDescriptorFieldMax || descriptor.type.size() > kDescriptorFieldMax) __builtin_trap();
  // The copy is what the reader wrote; the mailbox may hold more where it
  // escaped a line that reads as a separator ("From ...").
  if (std::optional<std::string> copy = reader.TakeCopy()) {
    if (!keepCopy || copy->size() > kCopyMax) __builtin_trap();
    if (!MayHoldSeparator(data, size)) {
      std::string stored(static_cast<size_t>(out.Position()), '\0');
      FileSeek(mailbox, 0, SEEK_SET);
      if (!stored.empty() && FileRead(mailbox, stored.data(), static_cast<long>(stored.size())) != 1) __builtin_trap();
      if (stored != *copy) __builtin_trap();
    }
  }
  for (const char* name : {"boundary", "charset", "format", "delsp", "name"}) FindParameter(name, descriptor);
  SuggestedFileName(descriptor);
  std::string_view header(reinterpret_cast<const char*>(data), size);
  IsMimeField(header);
  if (header.find("=?") == std::string_view::npos && DecodedHeader(header) != header) __builtin_trap();
  bool lineBreaks = memchr(data, '\r', size) || memchr(data, '\n', size);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!lineBreaks && DecodeEncodedWords(text).find_first_of("\r\n") != std::string::npos) __builtin_trap();
  return 0;
}
