// MIME parameter values in the forms of RFC 2231 on arbitrary parameter
// lists: each input line is one parameter "name=value" (a line without "="
// a name with an empty value). The value of a name is looked up under the
// names mailers use (file names, boundary, charset, format, delsp) and under
// the input's own first name: pieces joined in any order and number,
// %-escapes cut anywhere, charsets known or not.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/rfc2231.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  MimeParameters parameters;
  while (!rest.empty()) {
    size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) parameters.emplace_back(line, "");
    else parameters.emplace_back(line.substr(0, equals), line.substr(equals + 1));
  }
  std::string firstName;
  if (!parameters.empty()) {
    firstName = parameters.front().first;
    // "name*0*" and "name*" both stand for "name".
    size_t star = firstName.find('*');
    if (star != std::string::npos) firstName.resize(star);
  }
  for (std::string_view name : {std::string_view("filename"), std::string_view("name"), std::string_view(firstName)}) {
    ParameterValue(parameters, name);
    FileNameParameterValue(parameters, name);
  }
  // Every other parameter goes through the same reader.
  for (std::string_view name : {"boundary", "charset", "format", "delsp"}) ParameterValue(parameters, name);
  return 0;
}
