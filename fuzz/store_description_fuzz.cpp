// The description file reader (descmap.pcv) on arbitrary files: every entry
// it gives has a known type and a name and file name without line ends, and
// looking names up never fails.
#include <cstddef>
#include <cstdint>
#include <string>

#include "store/description.h"
#include "fuzz/fuzz_store_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = FuzzStoreDirectory();
  FuzzWriteFile(dir + "descmap.pcv", data, size);
  bool ok = false;
  for (const DescriptionEntry& entry : ReadDescription(dir, &ok)) {
    if (entry.type != kEntryMailbox && entry.type != kEntryFolder && entry.type != kEntrySystem) __builtin_trap();
    if (entry.name.find_first_of("\r\n") != std::string::npos || entry.file.find_first_of("\r\n") != std::string::npos)
      __builtin_trap();
    LookupFileName(dir, entry.name);
    LookupDisplayName(dir + entry.file);
  }
  LookupFileName(dir, "In");
  return 0;
}
