// The date readers of summaries on arbitrary text: separator lines and Date:
// headers in both forms, and the date text made from a header's zone.
#include <cstddef>
#include <cstdint>
#include <string>

#include "store/dates.h"
#include "store/summary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The readers take C strings of header lines: cut at the first NUL.
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();
  ReadDate(text.c_str(), true);
  int32_t date = 0;
  ReadSeparatorDate(text.c_str(), date);
  Summary summary;
  summary.date = ReadDate(text.c_str(), false);
  MakeDateText(&summary, text.c_str());
  return 0;
}
