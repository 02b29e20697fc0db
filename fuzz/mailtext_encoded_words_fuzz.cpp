// The encoded words of header text (RFC 2047) on arbitrary bytes, both ways:
// decoding never gains a line break and gives valid UTF-8 whenever it
// changed something; a Subject made ready for the wire has encoded words of
// at most 75 characters and reads back as the text that was encoded.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mailtext/display_text.h"
#include "mailtext/encoded_words.h"

namespace {

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Every encoded word the encoder wrote of at most 75 characters.
bool WordsFit(std::string_view text) {
  constexpr std::string_view kStart = "=?UTF-8?B?";
  for (size_t at = text.find(kStart); at != std::string_view::npos; at = text.find(kStart, at + 1)) {
    size_t end = text.find("?=", at + kStart.size());
    if (end == std::string_view::npos || end + 2 - at > 75) return false;
  }
  return true;
}

bool HasControl(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 32 || c == 127) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string decoded = DecodeEncodedWords(text);
  if (!HasLineBreak(text) && HasLineBreak(decoded)) __builtin_trap();
  if (decoded != text && !IsValidUtf8(decoded)) __builtin_trap();

  // Sending: the text as a user could type it (valid UTF-8, one line).
  if (!IsValidUtf8(text) || HasControl(text)) return 0;
  std::string subject = EncodeHeaderText(text, 9);
  if (!WordsFit(subject)) __builtin_trap();
  // Read back as a reader does: the folds undone first (RFC 5322 drops the
  // CR LF of a fold, the blank after it stays). Text that already looks
  // like an encoded word is read as one.
  std::string unfolded;
  for (size_t at = 0; at < subject.size(); ++at) {
    if (subject.compare(at, 2, "\r\n") == 0) ++at;
    else unfolded += subject[at];
  }
  if (text.find("=?") == std::string_view::npos && DecodeEncodedWords(unfolded) != text) __builtin_trap();
  EncodeAddressList(text, 4);
  return 0;
}
