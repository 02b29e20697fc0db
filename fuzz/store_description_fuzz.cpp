// The description file reader (descmap.pcv) on arbitrary files: entries
// never hold line ends, and looking names up never fails. (A type letter the
// program does not know is read as it stands.)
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
    if (entry.name.find_first_of("\r\n") != std::string::npos || entry.file.find_first_of("\r\n") != std::string::npos)
      __builtin_trap();
    LookupFileName(dir, entry.name);
    LookupDisplayName(dir + entry.file);
  }
  LookupFileName(dir, "In");
  return 0;
}
