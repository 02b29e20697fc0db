#pragma once
// uuencode, for attachments sent with the x-uuencode transfer encoding.
#include <cstddef>
#include <string>

class UuencodeEncoder {
 public:
  // Starts a file: appends an empty line and the begin line "begin 600 NAME"
  // (the name is the file name without directories, cut to 129 characters).
  void Begin(const std::string& fileName, std::string& out);
  // Appends every line completed by these bytes: "M" and 60 characters for
  // 45 bytes, CR LF. A partial line stays held.
  void Encode(const char* data, size_t n, std::string& out);
  // Appends the last, short line (when there is one), the line holding a
  // single grave accent and the line "end".
  void Finish(std::string& out);

 private:
  // The length character and the 60 characters of the line being built.
  char line_[61] = {'M'};
  int count_ = 0;  // characters on the line
  unsigned char previous_ = 0;
};
