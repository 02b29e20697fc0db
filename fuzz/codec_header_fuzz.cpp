// The header reader on arbitrary bytes: it must store exactly what it was
// given (less a Content-Transfer-Encoding line) and never overrun. What it
// found is then read as it is shown: the file name a part suggests, and the
// bytes as header text with encoded words, which never gain a line break.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "codec/header_reader.h"
#include "codec/mailbox_output.h"
#include "fuzz/codec_fuzz_support.h"
#include "mailtext/encoded_words.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  File* mailbox = FuzzMailbox();
  MailboxOutput out(mailbox);
  MessageDescriptor descriptor;
  HeaderReader reader(descriptor, out, (size & 1) != 0);
  int result = kTokenNeedInput;
  ForEachLine(data, size, [&](const char* line, size_t n) {
    if (result == kTokenNeedInput) result = reader.FeedLine(line, n);
  });
  if (result == kTokenNeedInput) reader.EndOfInput(true);
  if (descriptor.subject.size() > kDescriptorFieldMax || descriptor.type.size() > kDescriptorFieldMax) __builtin_trap();
  SuggestedFileName(descriptor);
  bool lineBreaks = memchr(data, '\r', size) || memchr(data, '\n', size);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!lineBreaks && DecodeEncodedWords(text).find_first_of("\r\n") != std::string::npos) __builtin_trap();
  return 0;
}
