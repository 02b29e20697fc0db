#pragma once
// A signature file as the signature window edits it and the bytes it writes
// back. A file keeps its own character set and line ends: one written
// elsewhere in Windows-1252 with LF line ends comes back that way.
#include <QString>

#include <string>
#include <string_view>

// The most bytes a signature file holds, counted as written.
constexpr size_t kSignatureLimit = 4096;

// How a signature file is written.
struct SignatureForm {
  bool windows1252 = false;  // not UTF-8: the bytes are Windows-1252
  bool lineFeeds = false;    // lines end in LF alone, not in CR LF
};

struct SignatureText {
  QString text;  // lines separated by LF, as the field holds them
  SignatureForm form;
};

struct SignatureBytes {
  std::string bytes;
  SignatureForm form;  // the form the bytes are in
};

// The text of a signature file from its first bytes (at least
// kSignatureLimit + 3 of them when the file is that long, so that a UTF-8
// character at the limit is seen whole): at most kSignatureLimit bytes
// count, never ending inside a UTF-8 character or between CR and LF. Valid
// UTF-8 reads as UTF-8, anything else as Windows-1252. A file without a line
// end gets CR LF, the program's own.
SignatureText SignatureFromFile(std::string_view bytes);
// The bytes of `text` in `form`. A Windows-1252 form stays Windows-1252 when
// every character has a byte there and the bytes read back as the same
// text; otherwise the whole text is written as UTF-8 (and the form returned
// says so), since one file holds one character set.
SignatureBytes SignatureFileBytes(const QString& text, const SignatureForm& form);
// The longest start of `text` whose bytes (SignatureFileBytes) take at most
// `limit` bytes; never ends between the halves of a surrogate pair.
QString FitSignature(const QString& text, const SignatureForm& form, size_t limit = kSignatureLimit);
