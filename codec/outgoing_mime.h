#pragma once
// The MIME form of an outgoing message: the Mime-Version and Content-Type
// header lines, the text parts' headers and the attached files as body parts
// (inline text, quoted-printable text, base64, uuencode or BinHex).
//
// The SMTP client, before MAIL FROM, asks TextPartTransfer and FileTransfer
// whether any part would go out as 8bit (it then announces BODY=8BITMIME and
// sets eightBitAllowed); after DATA it writes its own header lines and calls
// MimeHeader at the place of the MIME lines. After the empty line that ends
// the header it sends the body:
//
//   without attachments (boundary empty): the body text and the signature,
//     both quoted-printable when MimeHeader returned 1;
//   with attachments:
//     Write(boundary) and CR LF; qp = TextPartHeader(body, signature, false, options);
//     CR LF; the body text and the signature (quoted-printable when qp is 1);
//     CR LF; for each path of the attachment list (separated by ";"):
//       SendAttachment(boundary, path, options, sink) (-1 fails the message);
//     Write(boundary), "--" and CR LF.
//   WriteClosingBoundary and WritePartStart below do the boundary lines.
//
// Every function writes through the OutputSink (output_sink.h), returns -1
// when a write to it failed, and reports file problems to the user itself.
#include <cstddef>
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
  // 8-bit text may go out as it is ("8bit"): the server offered 8BITMIME and
  // the message was announced with BODY=8BITMIME. Off, such text is sent
  // quoted-printable whatever quotedPrintable says.
  bool eightBitAllowed = false;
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

// How a text part goes on the wire. "binary" is never sent: no line of mail
// may be longer than 998 bytes, nor hold NUL or a CR or LF of its own.
enum class TextTransfer {
  SevenBit,         // ASCII in short lines: no Content-Transfer-Encoding line
  EightBit,         // "8bit": only with eightBitAllowed, short lines, no NUL
  QuotedPrintable,  // everything else, and 8-bit text when quotedPrintable is on
};

// The longest line (bytes before CR LF) a message may carry.
constexpr size_t kLongestMailLine = 998;

// True when the text (or the second one) cannot go out as it is in 7-bit
// ASCII: `force`, a byte above 126 (with FixCurlyQuotes on, the bytes 145
// to 148 of a text that is not UTF-8 do not count: they are straightened),
// a NUL, or, without word wrap, a line of more than 998 bytes. Line ends are
// CR LF, CR or LF alone (the sender makes them all CR LF).
bool TextNeedsEncoding(std::string_view text, std::string_view second, bool force, const MimeOptions& options);

// How the typed text (with the second one, sent in the same part) goes out.
TextTransfer TextPartTransfer(std::string_view text, std::string_view second, bool force,
                              const MimeOptions& options);

// How an attached file's part goes out: the transfer of its text when it is
// sent as a text part (inline or as a text document), SevenBit for the
// encoded forms (base64, uuencode, BinHex) and for a file that cannot be read.
TextTransfer FileTransfer(const std::string& path, const MimeOptions& options);

// Whether the attachment list (paths separated by ";") names a file: the
// message is then multipart.
bool HasAttachments(std::string_view attachments);

// Writes "Mime-Version: 1.0" and the message's Content-Type line (and a
// Content-Transfer-Encoding line when the single text needs one). Sets
// `boundary` to the message's boundary (beginning with CR LF, then "--"), or
// to "" when there are no attachments. Returns the quoted-printable flag of
// the single text (0 or 1; 0 with attachments), -1 on a write failure.
int MimeHeader(const OutgoingMessage& message, OutputSink& sink, std::string& boundary);

// Writes the Content-Type line of a text part with the charset of what is
// sent (TextCharset) and, unless the text goes as 7-bit ASCII, its
// Content-Transfer-Encoding line (TextPartTransfer: quoted-printable or
// 8bit). Returns 1 when the text is to be sent quoted-printable, 0
// otherwise, -1 on a write failure. Straightening curly quotes
// (FixCurlyQuotes) belongs to Windows-1252 text sent without
// quoted-printable: a text declared utf-8 is sent with its bytes unchanged.
int TextPartHeader(std::string_view text, std::string_view second, bool force, const MimeOptions& options,
                   OutputSink& sink);
// The charset a text part declares for the bytes it sends (the two texts
// taken together; `quotedPrintable`: curly quotes are sent, not
// straightened): us-ascii when no byte above 126 is sent, utf-8 when both
// texts are valid UTF-8, iso-8859-1 (read as Windows-1252, the program's
// own reading of stored 8-bit text) otherwise.
std::string TextCharset(std::string_view text, std::string_view second, bool quotedPrintable);

// Turns every line end (CR LF, CR alone, LF alone) into CR LF, also where a
// CR LF is cut by the end of a block.
class LineEndNormalizer {
 public:
  void Put(const char* data, size_t n, std::string& out);
  void Put(std::string_view text, std::string& out) { Put(text.data(), text.size(), out); }

 private:
  bool afterCr_ = false;
};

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
// in the form the options choose. A file sent as text gets its lines ended
// with CR LF and the transfer of FileTransfer; its charset is us-ascii,
// utf-8 for valid UTF-8, and iso-8859-1 for any other bytes (whose charset
// the file does not tell: that label takes every byte, so the reader gets
// the file's bytes back). Returns 1, or -1 when the file could not be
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
