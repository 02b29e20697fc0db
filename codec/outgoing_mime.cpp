/*
 * Writes the MIME side of an outgoing message to an OutputSink: the message's own MIME header
 * lines, the boundary lines, and one part for an attached file. MimeHeader comes first and sets
 * the boundary string, which stays empty for a message without attachments; the same string is
 * then passed to SendAttachment for a file and to WriteClosingBoundary at the end. SendAttachment
 * classifies the file with TextFileLines, which also fills a MappingContext, and picks one of four
 * forms: inline text, text document, encoded document or BinHex. File data is read in blocks and
 * goes through a LineSplitter, which must be flushed at the end. Failures come back as -1.
 */
#include "codec/outgoing_mime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/alerts.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "codec/base64.h"
#include "codec/binhex.h"
#include "codec/quoted_printable.h"
#include "codec/rfc2231.h"
#include "codec/uuencode.h"
#include "mailtext/display_text.h"
#include "mailtext/encoded_words.h"
#include "mailtext/message_options.h"
#include "resources/string_ids.h"

namespace {

// "utf-8": asked of the string table; until it is there, such text is
// declared iso-8859-1 as before.

constexpr size_t kLongLine = 1000;
constexpr size_t kCopyBlock = 2048;
constexpr size_t kEncodeBlock = 1024;
// Longest piece SendTextDocument collects before passing it on, so a file without line feeds
// cannot grow the buffer without limit.
constexpr size_t kLongestTextLine = 2047;

// Passes text on to the sink one line at a time (see OutputSink).
class LineSplitter {
 public:
  explicit LineSplitter(OutputSink& sink) : sink_(sink) {}
  // Writes each line up to and including its LF and keeps the rest for the next call.
  // Put("ab\ncd") writes "ab\n" and holds "cd", so text split anywhere between two calls still
  // reaches the sink as whole lines.
  int Put(const char* data, size_t n) {
    while (n > 0) {
      const char* lf = static_cast<const char*>(memchr(data, '\n', n));
      size_t take = lf ? static_cast<size_t>(lf - data) + 1 : n;
      pending_.append(data, take);
      if (lf && Flush() < 0) return -1;
      data += take;
      n -= take;
    }
    return 1;
  }
  int Put(const std::string& text) { return Put(text.data(), text.size()); }
  // Sends what is held back, even without a line end. The destructor does not do this, so a caller
  // must end with Flush or lose an unfinished last line. Nothing pending counts as success, and
  // the held text is dropped even when the write fails.
  int Flush() {
    if (pending_.empty()) return 1;
    int r = sink_.Write(pending_.data(), pending_.size());
    pending_.clear();
    return r < 0 ? -1 : 1;
  }

 private:
  OutputSink& sink_;
  // Text after the last LF seen; after a successful Put it holds no LF.
  std::string pending_;
};

// A file read in blocks with POSIX calls.
class InputFile {
 public:
  // O_CLOEXEC keeps the descriptor from being inherited by a program started while the file is
  // being sent. Check ok() before Read.
  explicit InputFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~InputFile() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // Bytes read, 0 at the end, -1 on an error.
  long Read(char* buffer, size_t n) {
    // A read interrupted by a signal before it delivered anything is repeated; other errors go to
    // the caller as -1. A short read is not the end of the file, only 0 is.
    for (;;) {
      ssize_t got = read(fd_, buffer, n);
      if (got >= 0 || errno != EINTR) return static_cast<long>(got);
    }
  }

 private:
  int fd_;
};

std::string Line(const std::string& text) { return text + "\r\n"; }

// A parameter value as a quoted string: quotes and backslashes escaped,
// control characters (a file name may hold line ends) made harmless.
std::string Quoted(const std::string& value) {
  std::string out = "\"";
  for (char c : value) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') out += '\\';
    // A raw CR or LF here would end the header line early, so control characters become
    // underscores. Bytes above 127 pass unchanged; FilePartLines encodes such names before they
    // get here.
    out += u < 32 || u == 127 ? '_' : c;
  }
  return out + "\"";
}

std::string ContentTypeLine(const std::string& type, const std::string& subtype, int parameterId,
                            const std::string& value) {
  return Line(Text(kTextContentType) + " " + type + "/" + subtype + "; " + Text(parameterId) + "=" + Quoted(value));
}

// The four curly quote positions of Windows-1252.
bool IsCurlyQuote(unsigned char c) { return c >= 145 && c <= 148; }

// The limit is 126, so DEL (127) counts as high too. With curly quotes ignored, valid UTF-8 beyond
// ASCII is still noticed, because its lead bytes are 194 or more.
bool HasHighBytes(std::string_view text, bool ignoreCurlyQuotes) {
  for (unsigned char c : text)
    if (c > 126 && !(ignoreCurlyQuotes && IsCurlyQuote(c))) return true;
  return false;
}

// The header lines of a part that carries a file. A name in ASCII goes as
// name= alone. Any other name would go out as raw 8-bit bytes, which no
// standard allows: it is written in UTF-8 as filename*= (RFC 2231) in a
// Content-Disposition line, which today's readers take first, and as
// encoded words (RFC 2047) in name= for readers that know only those. No
// plain filename= beside filename*=: some readers take the plain one first.
std::string FilePartLines(const std::string& type, const std::string& subtype, const std::string& name) {
  if (!HasHighBytes(name, false)) return ContentTypeLine(type, subtype, kTextName, name);
  std::string utf8 = IsValidUtf8(name) ? name : TextFromStored(name).toStdString();
  // The filename*= value does not go through Quoted, so control characters are replaced here. They
  // are single bytes in UTF-8, so the replacement cannot damage a longer sequence.
  for (char& c : utf8)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '_';
  // Line ends among the encoded words are dropped, since Quoted would turn each of them into an
  // underscore inside the name.
  std::string plain;
  for (char c : EncodeHeaderText(utf8, 0))
    if (c != '\r' && c != '\n') plain += c;
  return ContentTypeLine(type, subtype, kTextName, plain) +
         Line(Text(kTextContentDisposition) + " " + Text(kTextAttachmentDisposition) + ";") +
         Line(" " + Text(kTextFileNameParameter) + "*=" + ExtendedParameterValue(Text(kTextUtf8), utf8));
}

// A line counts without its line end: 999 characters pass, 1000 do not. CR and LF each end a line,
// so a CR LF pair only adds an empty line, which does no harm. Empty text gives false.
bool HasLongLine(std::string_view text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    if (end - start >= kLongLine) return true;
    start = end + 1;
  }
  return false;
}

void AlertWithPath(int id, const std::string& path) { AlertOK(FormatText(id, path.c_str())); }

// The three forms of a MIME part holding a file.
int SendInlineText(const std::string& path, const MimeOptions& options, OutputSink& sink, LineSplitter& lines);
int SendTextDocument(const std::string& path, const MimeOptions& options, OutputSink& sink, LineSplitter& lines);
int SendEncodedDocument(const std::string& path, const MappingContext& context, const MimeOptions& options,
                        LineSplitter& lines);

// Whether a file's bytes are valid UTF-8 with at least one byte above 126.
bool FileIsUtf8(const std::string& path) {
  InputFile file(path);
  if (!file.ok()) return false;
  std::string chunk;
  char block[64 * 1024];
  long got;
  bool high = false;
  while ((got = file.Read(block, sizeof block)) > 0) {
    chunk.append(block, static_cast<size_t>(got));
    // Hold back a sequence cut by the block's end.
    size_t keep = 0;
    // Looks back at most three bytes for the lead byte of the last sequence. If the block ends in
    // E2 82, the first two bytes of a three-byte sequence, k reaches 2 with length 3, so keep is 2
    // and both bytes wait for the next block. A complete sequence or an ASCII byte leaves keep at
    // 0.
    for (size_t k = 1; k <= 3 && k <= chunk.size(); ++k) {
      unsigned char c = static_cast<unsigned char>(chunk[chunk.size() - k]);
      if ((c & 0xC0) == 0xC0) {
        size_t length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        if (length > k) keep = k;
        break;
      }
      if ((c & 0xC0) != 0x80) break;
    }
    std::string_view whole(chunk.data(), chunk.size() - keep);
    if (!IsValidUtf8(whole)) return false;
    high = high || HasHighBytes(whole, false);
    chunk.erase(0, chunk.size() - keep);
  }
  // A read error or a sequence cut off by the end of the file gives false, and so does pure ASCII,
  // for which the caller then declares iso-8859-1.
  return got == 0 && chunk.empty() && high;
}

// The Content-Type line of a text part, and its transfer-encoding line when
// the text needs one. The quoted-printable flag, or -1.
int WriteTextPartHeader(bool needs, const std::string& charset, const MimeOptions& options, OutputSink& sink) {
  std::string line = ContentTypeLine(Text(kTextText), Text(kTextPlain), kTextCharset, charset);
  if (sink.Write(line.data(), line.size()) < 0) return -1;
  // Without a need for encoding the transfer-encoding line is left out and the flag is 0. The flag
  // is also 0 when the line says binary, so in both cases the caller sends the text unencoded.
  if (!needs) return 0;
  line = Line(Text(kTextTransferEncoding) + " " + Text(options.quotedPrintable ? kTextQuotedPrintable : kTextBinary));
  if (sink.Write(line.data(), line.size()) < 0) return -1;
  return options.quotedPrintable ? 1 : 0;
}

// Takes the fallback charset name when the string table has no text for UTF-8.
std::string Utf8Or(int fallbackId) {
  std::string name = Text(kTextUtf8);
  return name.empty() ? Text(fallbackId) : name;
}

int SendInlineText(const std::string& path, const MimeOptions& options, OutputSink& sink, LineSplitter& lines) {
  InputFile file(path);
  if (!file.ok()) {
    AlertWithPath(kTextCannotOpen, path);
    return -1;
  }
  // Empty texts and no force give a us-ascii header without a transfer-encoding line. The header
  // goes straight to the sink, which keeps the order only because the splitter holds nothing yet;
  // the empty line after it ends the part's header.
  if (TextPartHeader("", "", false, options, sink) < 0 || lines.Put("\r\n") < 0) return -1;
  char block[kCopyBlock];
  // Kept across blocks: when a CR is the last byte of one block and its LF the first of the next,
  // no second CR is added.
  char previous = 0;
  long got;
  std::string out;
  while ((got = file.Read(block, sizeof block)) > 0) {
    // Lines go out with CR LF, as SMTP wants, whatever the file uses.
    out.clear();
    for (long i = 0; i < got; ++i) {
      if (block[i] == '\n' && previous != '\r') out += '\r';
      out += block[i];
      previous = block[i];
    }
    if (lines.Put(out) < 0) return -1;
    ProgressAdd(got);
  }
  if (got < 0) {
    AlertWithPath(kTextAttachmentReadError, path);
    return -1;
  }
  // A last line without a line end goes out as it is; the CR LF that opens the next boundary ends
  // it.
  return lines.Flush();
}

int SendTextDocument(const std::string& path, const MimeOptions& options, OutputSink& sink, LineSplitter& lines) {
  InputFile file(path);
  if (!file.ok()) {
    AlertWithPath(kTextCannotOpen, path);
    return -1;
  }
  // The encoding is forced, so the transfer-encoding line is always written. The charset is
  // settled by a separate pass over the whole file, because the header must go out before the
  // text.
  int qp = WriteTextPartHeader(true, FileIsUtf8(path) ? Utf8Or(kTextIso88591) : Text(kTextIso88591), options, sink);
  if (qp < 0 || lines.Put("\r\n") < 0) return -1;
  QuotedPrintableEncoder encoder;
  std::string line, out;
  char block[kCopyBlock];
  long got;
  // Sends the collected text and empties the buffer. A complete line ends with exactly one CR LF
  // whether the file had LF or CR LF; a piece of an overlong line gets no line end, so the pieces
  // join up again.
  auto sendLine = [&](bool complete) {
    if (complete) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      line += "\r\n";
    }
    out.clear();
    if (qp) encoder.Encode(line.data(), line.size(), out);
    else out = line;
    line.clear();
    return lines.Put(out);
  };
  while ((got = file.Read(block, sizeof block)) > 0) {
    for (long i = 0; i < got; ++i) {
      if (block[i] == '\n') {
        if (sendLine(true) < 0) return -1;
        continue;
      }
      line += block[i];
      // A line of 5000 characters goes out as pieces of 2047, 2047 and 906, and only the last gets
      // the CR LF.
      if (line.size() == kLongestTextLine && sendLine(false) < 0) return -1;
    }
    ProgressAdd(got);
  }
  if (got < 0) {
    AlertWithPath(kTextAttachmentReadError, path);
    return -1;
  }
  // A last line without LF is completed with CR LF. After a file that ends in LF the buffer is
  // empty, so no extra line appears.
  if (!line.empty() && sendLine(true) < 0) return -1;
  return lines.Flush();
}

int SendEncodedDocument(const std::string& path, const MappingContext& context, const MimeOptions& options,
                        LineSplitter& lines) {
  InputFile file(path);
  if (!file.ok()) {
    AlertWithPath(kTextCannotOpen, path);
    return -1;
  }
  // SendAttachment does not come here with BinHex chosen, so anything but uuencode means base64.
  bool uuencode = options.encoding == AttachmentEncoding::Uuencode;
  std::string type = context.mimeType, subtype = context.mimeSubtype;
  // The mapping is used only when both halves are known; otherwise the part is
  // application/octet-stream.
  if (type.empty() || subtype.empty()) {
    type = Text(kTextApplication);
    subtype = Text(kTextOctetStream);
  }
  std::string name = PathFileName(path);
  std::string header = FilePartLines(type, subtype, name) +
                       Line(Text(kTextTransferEncoding) + " " + Text(uuencode ? kTextXUuencode : kTextBase64)) + "\r\n";
  if (lines.Put(header) < 0) return -1;
  Base64Encoder base64;
  UuencodeEncoder uu;
  std::string out;
  if (uuencode) {
    // The name stands on a line of its own in the uuencoded text, where a line end inside it would
    // break the format.
    for (char& c : name)
      if (static_cast<unsigned char>(c) < 32) c = '_';
    uu.Begin(name, out);
  }
  char block[kEncodeBlock];
  long got;
  // The line from Begin is still in out and goes ahead of the first block. For an empty file the
  // loop does not run, and that line is sent together with the output of Finish. Blocks are not
  // multiples of three bytes, so one encoder must see them all in order.
  while ((got = file.Read(block, sizeof block)) > 0) {
    if (uuencode) uu.Encode(block, static_cast<size_t>(got), out);
    else base64.Encode(block, static_cast<size_t>(got), out);
    if (lines.Put(out) < 0) return -1;
    out.clear();
    ProgressAdd(got);
  }
  if (got < 0) {
    AlertWithPath(kTextAttachmentReadError, path);
    return -1;
  }
  if (uuencode) uu.Finish(out);
  else base64.Finish(out);
  if (lines.Put(out) < 0) return -1;
  return lines.Flush();
}

}  // namespace

MimeOptions MimeOptionsFromWord(unsigned short options) {
  MimeOptions result;
  result.quotedPrintable = options & kOptionQuotedPrintable;
  result.wordWrap = options & kOptionWordWrap;
  result.textAsDocument = options & kOptionTextAsDocument;
  // MIME wins when both bits are set; BinHex is what remains when neither is.
  if (options & kOptionMime) result.encoding = AttachmentEncoding::Mime;
  else if (options & kOptionUuencode) result.encoding = AttachmentEncoding::Uuencode;
  else result.encoding = AttachmentEncoding::BinHex;
  return result;
}

// Says whether the text must be declared as more than plain us-ascii. The second text is the
// signature when MimeHeader asks. Long lines matter only without word wrap, and curly quotes do
// not count while the setting that fixes them is on.
bool TextNeedsEncoding(std::string_view text, std::string_view second, bool force, const MimeOptions& options) {
  if (force) return true;
  bool ignoreCurly = GetSettingNumber(kSwitchFixCurlyQuotes) != 0;
  if (HasHighBytes(text, ignoreCurly) || HasHighBytes(second, ignoreCurly)) return true;
  return !options.wordWrap && (HasLongLine(text) || HasLongLine(second));
}

std::string TextCharset(std::string_view text, std::string_view second, bool needsEncoding) {
  if (!needsEncoding) return Text(kTextUsAscii);
  // UTF-8 needs at least one high byte and both texts valid. One invalid text makes the whole part
  // iso-8859-1, since a part has a single charset, and so does forced text that is pure ASCII.
  bool utf8 = (HasHighBytes(text, false) || HasHighBytes(second, false)) && IsValidUtf8(text) && IsValidUtf8(second);
  return utf8 ? Utf8Or(kTextIso88591) : Text(kTextIso88591);
}

int TextPartHeader(std::string_view text, std::string_view second, bool force, const MimeOptions& options,
                   OutputSink& sink) {
  bool needs = TextNeedsEncoding(text, second, force, options);
  return WriteTextPartHeader(needs, TextCharset(text, second, needs), options, sink);
}

// Returns the quoted-printable flag for the body of a single-part message, 0 for a multipart, or
// -1. An empty boundary afterwards tells the caller that there are no parts. The empty line that
// ends the header is not written here.
int MimeHeader(const OutgoingMessage& message, OutputSink& sink, std::string& boundary) {
  std::string line = Line(Text(kTextMimeVersion) + " " + Text(kTextMimeVersionValue));
  if (sink.Write(line.data(), line.size()) < 0) return -1;
  // A list of nothing but semicolons and spaces counts as no attachments.
  if (message.attachments.find_first_not_of("; ") == std::string_view::npos) {
    boundary.clear();
    return TextPartHeader(message.body, message.signature, false, message.options, sink);
  }
  boundary = FormatText(kTextBoundaryFormat, static_cast<long>(message.date));
  // The parameter is the boundary without its CR LF and leading "--".
  line = ContentTypeLine(Text(kTextMultipart), Text(kTextMixed), kTextBoundary, boundary.substr(4));
  return sink.Write(line.data(), line.size()) < 0 ? -1 : 0;
}

// The boundary begins with CR LF, which ends whatever the previous part left on its last line, so
// parts need no line end of their own.
int WritePartStart(const std::string& boundary, OutputSink& sink) {
  LineSplitter lines(sink);
  return lines.Put(boundary + "\r\n") < 0 ? -1 : lines.Flush();
}

int WriteClosingBoundary(const std::string& boundary, OutputSink& sink) {
  LineSplitter lines(sink);
  return lines.Put(boundary + "--\r\n") < 0 ? -1 : lines.Flush();
}

std::string PathFileName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Returns 0 for a file that is not text, its LF count plus one for text, or -1 when it cannot be
// read. Also fills the context: first from the extension, then, for text, with defaults for the
// fields still empty.
int TextFileLines(const std::string& path, MappingContext& context) {
  std::string name = PathFileName(path);
  size_t dot = name.rfind('.');
  // "notes." has no extension and is not mapped; only the part after the last dot counts, so
  // "a.tar.gz" gives "gz".
  if (dot != std::string::npos && dot + 1 < name.size()) MapOutgoingExtension(context, name.substr(dot + 1));
  std::string textType = Text(kTextTypeText);
  bool mappedText = context.type.size() >= 4 && context.type.compare(0, 4, textType) == 0;
  // A file mapped to a type other than text is settled without being read.
  if (!context.type.empty() && !mappedText) return 0;
  InputFile file(path);
  if (!file.ok()) return -1;
  long lineFeeds = 0;
  char block[kCopyBlock];
  long got;
  while ((got = file.Read(block, sizeof block)) > 0) {
    for (long i = 0; i < got; ++i) {
      unsigned char c = static_cast<unsigned char>(block[i]);
      if (c == '\n') ++lineFeeds;
      bool textByte = c == 9 || c == 10 || c == 12 || c == 13 || c == 26 || (c >= 32 && c <= 127);
      // One byte outside the text set rules out an unmapped file, while a file mapped to text is
      // accepted whatever it holds and is read on only for its LF count.
      if (!textByte && !mappedText) return 0;
    }
  }
  if (got < 0) return -1;
  if (context.mimeType.empty() || context.mimeSubtype.empty()) {
    context.mimeType = Text(kTextText);
    context.mimeSubtype = Text(kTextPlain);
  }
  context.type = textType;
  if (context.creator.empty()) context.creator = Text(kTextCreatorText);
  // The extra one keeps text without any LF, even an empty file, apart from the 0 that means not
  // text. SendAttachment takes it off again.
  return static_cast<int>(lineFeeds + 1);
}

// Writes one BinHex part. dataLength goes into the header before any data, so it must already be
// the number of bytes the encoder will get; for a text file that is the size without its LFs.
int BinHexEncodeFile(uint32_t dataLength, bool textFile, const MappingContext& context, const std::string& path,
                     OutputSink& sink) {
  InputFile file(path);
  if (!file.ok()) {
    AlertWithPath(kTextCannotOpen, path);
    return -1;
  }
  BinHexHeader header;
  header.creator = context.creator.empty() ? Text(textFile ? kTextCreatorText : kTextUnknownMac) : context.creator;
  header.type = context.type.empty() ? Text(textFile ? kTextTypeText : kTextUnknownMac) : context.type;
  header.name = PathFileName(path);
  header.dataLength = dataLength;
  LineSplitter lines(sink);
  std::string announcement = Text(kTextBinHexAnnouncement);
  if (!announcement.empty() && announcement.back() == ':') announcement.pop_back();  // the encoder opens with it
  std::string out = FilePartLines(Text(kTextApplication), Text(kTextMacBinHex), header.name) + "\r\n" +
                    "\r\n" + announcement;
  BinHexEncoder encoder;
  encoder.Begin(header, out);
  if (lines.Put(out) < 0) return -1;
  char block[kCopyBlock];
  long got;
  while ((got = file.Read(block, sizeof block)) > 0) {
    out.clear();
    if (textFile) {
      // Macintosh text: lines end with CR alone.
      std::string kept;
      // Dropping the LFs turns "a\r\nb" into "a\rb", 3 bytes instead of 4. The same LFs were taken
      // off dataLength by SendAttachment.
      for (long i = 0; i < got; ++i)
        if (block[i] != '\n') kept += block[i];
      encoder.Encode(kept.data(), kept.size(), out);
    } else {
      encoder.Encode(block, static_cast<size_t>(got), out);
    }
    if (lines.Put(out) < 0) return -1;
    ProgressAdd(static_cast<long>(out.size()));
  }
  if (got < 0) {
    AlertWithPath(kTextFileError, path);
    return -1;
  }
  out.clear();
  encoder.Finish(out);
  if (lines.Put(out) < 0 || lines.Flush() < 0) return -1;
  Progress(1, nullptr, 1);
  return 1;
}

// Sends the boundary and one file as a part, returning 1 or -1. The file is read once to classify
// it and opened again by the function that sends it, which reports its own open and read errors.
int SendAttachment(const std::string& boundary, const std::string& path, const MimeOptions& options,
                   OutputSink& sink) {
  MappingContext context;
  struct stat info;
  // Directories, devices and missing files are refused before anything is written or any progress
  // pushed, so this return needs no ProgressPop. Later paths all run through the one at the end.
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    AlertWithPath(kTextCannotOpen, path);
    return -1;
  }
  ProgressPush();
  Progress(0, FormatText(kTextSendingFile, path.c_str()).c_str(), static_cast<long>(info.st_size));
  int result = WritePartStart(boundary, sink);
  int n = result < 0 ? -1 : TextFileLines(path, context);
  if (result >= 0 && n < 0) AlertWithPath(kTextCannotOpen, path);
  if (result >= 0 && n >= 0) {
    LineSplitter lines(sink);
    bool text = n > 0;
    if (options.encoding == AttachmentEncoding::BinHex && (!text || options.textAsDocument)) {
      // n - 1 is the LF count. A text file of 100 bytes with 4 LFs gives n = 5 and a length of 96,
      // matching what BinHexEncodeFile passes on.
      uint32_t length = static_cast<uint32_t>(info.st_size) - (text ? static_cast<uint32_t>(n - 1) : 0);
      result = BinHexEncodeFile(length, text, context, path, sink);
    } else if (text && !options.textAsDocument) {
      result = SendInlineText(path, options, sink, lines);
    } else if (context.mimeType == Text(kTextText) && !options.textAsDocument) {
      // Reached when the extension mapped to MIME type text but TextFileLines returned 0, for
      // instance because of bytes above 127 in a file with no mapped type.
      result = SendTextDocument(path, options, sink, lines);
    } else {
      // Everything else, including text the user wants sent as a document when BinHex is not
      // chosen.
      result = SendEncodedDocument(path, context, options, lines);
    }
  } else {
    result = -1;
  }
  ProgressPop();
  return result < 0 ? -1 : 1;
}
