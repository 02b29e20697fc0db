// Reading HTML mail as text, in this process as the fuzzer sees it: any
// markup converts without crashing, and the text never holds a NUL. (The
// decoder runs the same conversion in a limited child process; crashes
// there would only lose the conversion, so they are hunted here.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "codec/html_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the part's charset: none, UTF-8, Latin-1, or one
  // Qt does not know.
  static const char* const kCharsets[] = {"", "utf-8", "iso-8859-1", "x-unknown"};
  std::string charset = size > 0 ? kCharsets[data[0] % 4] : "";
  std::string_view html(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
  auto text = HtmlToText(html, charset);
  if (!text && html.size() <= kHtmlConvertedMax) abort();
  if (text && text->find('\0') != std::string::npos) abort();
  return 0;
}
