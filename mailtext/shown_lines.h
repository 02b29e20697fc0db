#pragma once
// How the lines of a stored message become text on screen. Mail stored
// before its text parts were converted keeps the bytes of its charset, and
// mail stored since keeps UTF-8 under a header that still names the charset
// it was sent in, so the choice is made line by line: a line that is valid
// UTF-8 is UTF-8; any other line is read through the charset the stored
// top-level header names when it is known here, else as Windows-1252. Under
// a 7-bit stateful header charset (ISO-2022-*) a line holding ESC goes
// through that charset as well: such mail was stored as plain ASCII with its
// escapes. Undefined bytes of a known charset show as U+FFFD; the stored
// bytes never change.
#include <QString>
#include <QStringDecoder>

#include <string>
#include <string_view>

class ShownLineReader {
 public:
  // `headerCharset`: the charset parameter of the stored top-level header's
  // Content-Type, empty when it names none.
  explicit ShownLineReader(std::string_view headerCharset);
  ShownLineReader(const ShownLineReader&) = delete;
  ShownLineReader& operator=(const ShownLineReader&) = delete;

  // One line (without its line end) as shown.
  QString Line(std::string_view line) const;
  // A text of lines ending in LF or CR LF, each line read as Line does and
  // its line end kept as it is: UTF-8 throughout.
  std::string Utf8Lines(std::string_view text) const;

 private:
  bool NeedsCharset(std::string_view line) const;
  // Lines that need the charset (or Windows-1252), read in one go.
  QString Read(std::string_view lines) const;
  mutable QStringDecoder decoder_;  // invalid when the charset is unknown, UTF-8 or none
  mutable QStringDecoder windows1252_;
  bool stateful_ = false;           // an ISO-2022-* charset
};
