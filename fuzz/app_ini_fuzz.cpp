// The INI reader and writer on arbitrary files: reads never fail or overrun,
// a value written is read back as written, and lines the writer does not
// change stay byte for byte.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "app/ini_file.h"
#include "fuzz/fuzz_scratch.h"
#include "fuzz/fuzz_store_support.h"

namespace {

std::string ReadBack(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// "Fuzzed", lengthened until the input holds it nowhere (in any letter case).
std::string FreshSectionName(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  for (char& c : input) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  std::string name = "fuzzed";
  while (input.find(name) != std::string::npos) name += 'x';
  name[0] = 'F';
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = FuzzScratchDirectory() + "VANTOR.INI";
  FuzzWriteFile(path, data, size);
  for (const char* section : {"Settings", "settings", "Open Windows", ""}) {
    ReadProfileString(path, section, "POPAccount", "none");
    ReadProfileString(path, section, "Dominant", "none", 8);
    ReadProfileSection(path, section);
  }
  // A section the file does not name already: deleting a section takes only
  // the first of that name, and a second one would answer after it.
  const std::string section = FreshSectionName(data, size);
  if (!WriteProfileString(path, section, "Key", "value one")) return 0;
  if (ReadProfileString(path, section, "Key", "") != "value one") __builtin_trap();
  // Writing it again with the same value changes nothing.
  std::string once = ReadBack(path);
  if (!WriteProfileString(path, section, "Key", "value one")) return 0;
  if (ReadBack(path) != once) __builtin_trap();
  WriteProfileString(path, section, nullptr, nullptr);
  if (ReadProfileString(path, section, "Key", "gone") != "gone") __builtin_trap();
  return 0;
}
