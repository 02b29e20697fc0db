// Reading HTML mail as text, as the decoder does for every HTML part it
// fetches: any markup converts without crashing, within its bounds, and the
// text never holds a NUL.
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
  // Only markup made to be slow or huge fails, and no input this short can
  // be: the parser's limits are far away.
  if (!text && html.size() <= kHtmlConvertedMax) abort();
  if (text && text->find('\0') != std::string::npos) abort();
  return 0;
}
