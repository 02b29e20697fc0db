#pragma once
// Text that mail declares to be in a named character set (a "charset"
// parameter, an encoded word) turned into UTF-8, the form the program shows
// and stores typed text in.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QStringDecoder;

// The bytes of `text`, declared to be in `charset`, as UTF-8. The labels of
// US-ASCII and ISO-8859-1 are read as Windows-1252, as mailers mean them.
// Bytes the charset leaves undefined become U+FFFD. None when the charset is
// unknown here (the caller keeps the text as it came).
std::optional<std::string> Utf8FromCharset(std::string_view charset, std::string_view text);

// The name to open a converter for `charset` with: its label without an
// RFC 2231 language, Windows-1252 for the labels of US-ASCII and ISO-8859-1.
// Empty for an empty label.
std::string ConverterNameOfCharset(std::string_view charset);

// The lines of one text declared to be in a charset, turned into UTF-8 one
// after the other with one converter, so that a stateful charset
// (ISO-2022-JP) keeps its state from line to line.
class Utf8LineConverter {
 public:
  // A charset that is empty, unknown here, or UTF-8 already converts nothing.
  explicit Utf8LineConverter(std::string_view charset);
  ~Utf8LineConverter();
  Utf8LineConverter(const Utf8LineConverter&) = delete;
  Utf8LineConverter& operator=(const Utf8LineConverter&) = delete;

  // False when every line stays as its bytes are (see above).
  bool Converts() const { return converter_ != nullptr; }
  // True for a charset of 16 or 32 bits a unit (UTF-16, UTF-32): its bytes
  // cannot be cut into lines at their line feed bytes, and the text is
  // converted whole (ConvertWhole) rather than line by line.
  bool Wide() const { return wide_; }
  // A wide charset's whole text in UTF-8, put in `utf8`; false, with `utf8`
  // left alone, when it does not convert cleanly.
  bool ConvertWhole(const char* text, size_t n, std::string& utf8);
  // The line (`n` bytes, without its line end) in UTF-8, put in `utf8`.
  // False, with `utf8` left alone, when the line needs no conversion
  // (printable ASCII in a charset that keeps it, UTF-8 under a label read
  // as Windows-1252, or nothing is converted), when it cannot be converted
  // cleanly (an invalid or cut sequence, a character the charset leaves
  // undefined), or when the charset is wide: its bytes are then the line,
  // as they are. A line that failed starts the converter afresh.
  bool Convert(const char* line, size_t n, std::string& utf8);

 private:
  // The converter's name, kept for as long as the converters opened with
  // it: a converter holds on to the name it was opened with.
  std::string name_;
  std::unique_ptr<QStringDecoder> converter_;
  // Printable ASCII and tabs read as themselves in this charset whatever
  // came before (not so in ISO-2022-JP, UTF-7, HZ, UTF-16, EBCDIC).
  bool keepsAscii_ = false;
  // The charset is one of the labels read as Windows-1252: a line of it
  // that is valid UTF-8 is UTF-8 mislabelled, as mailers send it (8-bit
  // text under their default "us-ascii" label), and is kept as it is.
  bool utf8Kept_ = false;
  bool wide_ = false;
  std::string scratch_;
};
