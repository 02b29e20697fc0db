#pragma once
// The MIME form of an outgoing message: the Mime-Version and Content-Type
// header lines, the text parts' headers and the attached files as body parts
// (inline text, quoted-printable text, base64, uuencode or BinHex).
//
// The SMTP client, after DATA, writes its own header lines and calls
// MimeHeader at the place of the MIME lines. After the empty line that ends
// the header it sends the body:
//
//   without attachments (boundary empty): the body text and the signature,
//     both quoted-printable when MimeHeader returned 1;
//   with attachments:
//     Write(boundary) and CR LF; qp = TextPartHeader(body, "", false, options);
//     CR LF; the body text (quoted-printable when qp is 1); CR LF;
//     for each path of the attachment list (separated by ";"):
//       SendAttachment(boundary, path, options, sink) (-1 fails the message);
//     with a signature: Write(boundary) and CR LF;
//       qp = TextPartHeader(signature, "", false, options); CR LF; the signature;
//     Write(boundary), "--" and CR LF.
//   WriteClosingBoundary and WritePartStart below do the boundary lines.
//
// Every function writes through the OutputSink (output_sink.h), returns -1
// when a write to it failed, and reports file problems to the user itself.
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/mappings.h"
#include "codec/output_sink.h"

// How a message's attachments are encoded (bits 8 and 9 of its options word).
enum class AttachmentEncoding { BinHex = 0, Mime = 1, Uuencode = 2 };

// The per-message choices of the options word that decide the MIME form.
struct MimeOptions {
  bool quotedPrintable = false;  // bit 7: quoted-printable wanted
  bool wordWrap = false;         // bit 2
  bool textAsDocument = false;   // bit 5: attach text files as documents
  AttachmentEncoding encoding = AttachmentEncoding::BinHex;
};
// Reads the bits above from a message's options word.
MimeOptions MimeOptionsFromWord(unsigned short options);

struct OutgoingMessage {
  std::string_view body;
  std::string_view signature;    // empty: none
  std::string_view attachments;  // paths separated by ";", empty: none
  int32_t date = 0;              // seconds; names the boundary
  MimeOptions options;
};

// True when the text (or the second one) has to be declared with a character
// set other than us-ascii: a byte above 126 (with FixCurlyQuotes on, the
// bytes 145 to 148 do not count), or, without word wrap, a line of 1000
// characters or more. `force` makes it true.
bool TextNeedsEncoding(std::string_view text, std::string_view second, bool force, const MimeOptions& options);

// Writes "Mime-Version: 1.0" and the message's Content-Type line (and a
// Content-Transfer-Encoding line when the single text needs one). Sets
// `boundary` to the message's boundary (beginning with CR LF, then "--"), or
// to "" when there are no attachments. Returns the quoted-printable flag of
// the single text (0 or 1; 0 with attachments), -1 on a write failure.
int MimeHeader(const OutgoingMessage& message, OutputSink& sink, std::string& boundary);

// Writes the Content-Type line of a text part (charset us-ascii, or
// iso-8859-1 for text that needs encoding, utf-8 when that text is valid
// UTF-8) and, when the text needs encoding, its Content-Transfer-Encoding
// line (quoted-printable or binary by the options). Returns 1 when the text
// is to be sent quoted-printable, 0 otherwise, -1 on a write failure.
// Straightening curly quotes (FixCurlyQuotes) belongs to Windows-1252 text:
// a text declared utf-8 must be sent with its bytes unchanged.
int TextPartHeader(std::string_view text, std::string_view second, bool force, const MimeOptions& options,
                   OutputSink& sink);
// The charset a text part declares (the two texts taken together).
std::string TextCharset(std::string_view text, std::string_view second, bool needsEncoding);

// Writes a file's whole BinHex 4.0 body part (its Content-Type line, the
// announcement and the encoded header, data fork and CRCs). `dataLength` is
// the length announced: the file size, or for a text file the size less its
// line feeds, which are left out. Type and creator come from the context
// (defaults "TEXT"/"ttxt" for text, "????" otherwise). Returns 1, or -1 after
// telling the user (kTextCannotOpen cannot open, kTextFileError read error) or on a write failure.
int BinHexEncodeFile(uint32_t dataLength, bool textFile, const MappingContext& context, const std::string& path,
                     OutputSink& sink);

// Writes the boundary line that starts a part (the boundary, then CR LF), and
// the closing one (the boundary, "--", CR LF). 1 or -1.
int WritePartStart(const std::string& boundary, OutputSink& sink);
int WriteClosingBoundary(const std::string& boundary, OutputSink& sink);

// Writes one attached file as a body part, starting with its boundary line,
// in the form the options choose. Returns 1, or -1 when the file could not be
// opened or read (the user has been told: kTextCannotOpen, kTextFileError, kTextAttachmentReadError) or a
// write failed. Pushes a progress entry ("Sending file ...") for the time.
int SendAttachment(const std::string& boundary, const std::string& path, const MimeOptions& options,
                   OutputSink& sink);

// 0 for a binary file, the number of line feeds plus 1 for a text file, -1
// when the file cannot be opened. Fills the context from the [Mappings]
// entry for the file's extension (and the text defaults for a text file).
int TextFileLines(const std::string& path, MappingContext& context);

// The file name of a path: the text after its last "/".
std::string PathFileName(const std::string& path);
