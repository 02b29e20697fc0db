#include "codec/outgoing_mime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QFile>
#include <QMimeDatabase>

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

// The transfer encoding of 8-bit text in lines of mail length (RFC 2045);
// a protocol word, never shown.
constexpr char kEightBitEncoding[] = "8bit";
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

// The name as it can stand in a header: UTF-8, control characters made
// harmless.
std::string HeaderSafeName(const std::string& name) {
  std::string utf8 = IsValidUtf8(name) ? name : TextFromStored(name).toStdString();
  for (char& c : utf8)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '_';
  return utf8;
}

// Content-Disposition: attachment with the file's name.
std::string DispositionLines(const std::string& name) {
  std::string disposition = Text(kTextContentDisposition) + " " + Text(kTextAttachmentDisposition) + ";";
  if (!HasHighBytes(name, false)) return Line(disposition + " " + Text(kTextFileNameParameter) + "=" + Quoted(name));
  return Line(disposition) +
         Line(" " + Text(kTextFileNameParameter) + "*=" + ExtendedParameterValue(Text(kTextUtf8), HeaderSafeName(name)));
}

// The header lines of a part that carries a file: its type with name=, and
// Content-Disposition: attachment with filename=, since readers that find
// no disposition may show the file inline or name it themselves. A name in
// ASCII goes as it is. Any other name would go out as raw 8-bit bytes,
// which no standard allows: it is written in UTF-8 as filename*= (RFC 2231),
// which today's readers take first, and as encoded words (RFC 2047) in
// name= for readers that know only those. No plain filename= beside
// filename*=: some readers take the plain one first.
std::string FilePartLines(const std::string& type, const std::string& subtype, const std::string& name) {
  if (!HasHighBytes(name, false)) return ContentTypeLine(type, subtype, kTextName, name) + DispositionLines(name);
  std::string plain;
  for (char c : EncodeHeaderText(HeaderSafeName(name), 0))
    if (c != '\r' && c != '\n') plain += c;
  return ContentTypeLine(type, subtype, kTextName, plain) + DispositionLines(name);
}

// The type of a file the [Mappings] do not name, as the system's MIME
// database knows it from the name and the first bytes; none for a file it
// cannot tell from any other.
bool SystemFileType(const std::string& path, std::string& type, std::string& subtype) {
  QMimeType found = QMimeDatabase().mimeTypeForFile(QFile::decodeName(path.c_str()));
  if (!found.isValid() || found.isDefault()) return false;
  std::string name = found.name().toStdString();
  size_t slash = name.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == name.size()) return false;
  type = name.substr(0, slash);
  subtype = name.substr(slash + 1);
  return true;
}

void AlertWithPath(int id, const std::string& path) { AlertOK(FormatText(id, path.c_str())); }

// What a text's bytes ask of its transfer encoding.
struct TextShape {
  bool high = false;      // a byte above 126 that is sent as it is
  bool curly = false;     // curly quotes that are straightened unless sent quoted-printable
  bool nul = false;       // NUL, which no line of mail may hold
  bool longLine = false;  // a line of more than kLongestMailLine bytes
  bool utf8 = true;       // valid UTF-8

  void Add(const TextShape& other) {
    high = high || other.high;
    curly = curly || other.curly;
    nul = nul || other.nul;
    longLine = longLine || other.longLine;
    utf8 = utf8 && other.utf8;
  }
};

// Line lengths as sent: every CR or LF ends a line (the sender turns each
// into CR LF).
class LineMeasure {
 public:
  void Add(unsigned char c) {
    if (c == '\r' || c == '\n') {
      length_ = 0;
      return;
    }
    if (++length_ > kLongestMailLine) tooLong_ = true;
  }
  bool TooLong() const { return tooLong_; }

 private:
  size_t length_ = 0;
  bool tooLong_ = false;
};

// A typed text as SendText puts it out: word wrap keeps its lines short,
// FixCurlyQuotes straightens the curly quotes of text that is not UTF-8.
TextShape TypedTextShape(std::string_view text, bool wordWrap) {
  TextShape shape;
  shape.utf8 = IsValidUtf8(text);
  bool straighten = !shape.utf8 && GetSettingNumber(kSwitchFixCurlyQuotes) != 0;
  LineMeasure lines;
  for (unsigned char c : text) {
    if (c > 126) {
      if (straighten && IsCurlyQuote(c)) shape.curly = true;
      else shape.high = true;
    }
    if (c == 0) shape.nul = true;
    lines.Add(c);
  }
  shape.longLine = !wordWrap && lines.TooLong();
  return shape;
}

TextShape TypedTextsShape(std::string_view text, std::string_view second, const MimeOptions& options) {
  TextShape shape = TypedTextShape(text, options.wordWrap);
  shape.Add(TypedTextShape(second, options.wordWrap));
  return shape;
}

TextTransfer TransferFor(const TextShape& shape, bool force, const MimeOptions& options) {
  if (!force && !shape.high && !shape.nul && !shape.longLine) return TextTransfer::SevenBit;
  if (shape.high && !shape.nul && !shape.longLine && !options.quotedPrintable && options.eightBitAllowed)
    return TextTransfer::EightBit;
  return TextTransfer::QuotedPrintable;
}

// Takes the fallback charset name when the string table has no text for UTF-8.
std::string Utf8Or(int fallbackId) {
  std::string name = Text(kTextUtf8);
  return name.empty() ? Text(fallbackId) : name;
}

std::string CharsetFor(const TextShape& shape, TextTransfer transfer) {
  bool sentHigh = shape.high || (shape.curly && transfer == TextTransfer::QuotedPrintable);
  if (!sentHigh) return Text(kTextUsAscii);
  return shape.utf8 ? Utf8Or(kTextIso88591) : Text(kTextIso88591);
}

// The Content-Type line of a text part, and its transfer-encoding line when
// the text needs one. The quoted-printable flag, or -1.
int WriteTextPartHeader(TextTransfer transfer, const std::string& charset, OutputSink& sink) {
  std::string line = ContentTypeLine(Text(kTextText), Text(kTextPlain), kTextCharset, charset);
  if (sink.Write(line.data(), line.size()) < 0) return -1;
  if (transfer == TextTransfer::SevenBit) return 0;
  bool qp = transfer == TextTransfer::QuotedPrintable;
  line = Line(Text(kTextTransferEncoding) + " " + (qp ? Text(kTextQuotedPrintable) : std::string(kEightBitEncoding)));
  if (sink.Write(line.data(), line.size()) < 0) return -1;
  return qp ? 1 : 0;
}

// The shape of a file's bytes, read in blocks: UTF-8 validity checked across
// the blocks' ends.
class FileShapeReader {
 public:
  void Add(const char* data, size_t n) {
    pending_.append(data, n);
    for (size_t i = 0; i < n; ++i) {
      unsigned char c = static_cast<unsigned char>(data[i]);
      if (c > 126) shape_.high = true;
      if (c == 0) shape_.nul = true;
      lines_.Add(c);
    }
    // Hold back a sequence cut by the block's end.
    size_t keep = 0;
    for (size_t k = 1; k <= 3 && k <= pending_.size(); ++k) {
      unsigned char c = static_cast<unsigned char>(pending_[pending_.size() - k]);
      if ((c & 0xC0) == 0xC0) {
        size_t length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        if (length > k) keep = k;
        break;
      }
      if ((c & 0xC0) != 0x80) break;
    }
    if (shape_.utf8 && !IsValidUtf8(std::string_view(pending_.data(), pending_.size() - keep))) shape_.utf8 = false;
    pending_.erase(0, pending_.size() - keep);
  }
  TextShape Finish() {
    if (!pending_.empty()) shape_.utf8 = false;
    shape_.longLine = lines_.TooLong();
    return shape_;
  }

 private:
  TextShape shape_;
  LineMeasure lines_;
  std::string pending_;
};

// Reads the whole file for its shape: 1, 0 when it cannot be opened, -1 on
// a read error.
int ReadFileShape(const std::string& path, TextShape& shape) {
  InputFile file(path);
  if (!file.ok()) return 0;
  FileShapeReader reader;
  char block[64 * 1024];
  long got;
  while ((got = file.Read(block, sizeof block)) > 0) reader.Add(block, static_cast<size_t>(got));
  if (got < 0) return -1;
  shape = reader.Finish();
  return 1;
}

// The forms of a MIME part holding a file.
enum class FileForm { BinHex, InlineText, TextDocument, EncodedDocument };

FileForm FormOf(bool textFile, const MappingContext& context, const MimeOptions& options) {
  if (options.encoding == AttachmentEncoding::BinHex && (!textFile || options.textAsDocument)) return FileForm::BinHex;
  if (textFile && !options.textAsDocument) return FileForm::InlineText;
  if (context.mimeType == Text(kTextText) && !options.textAsDocument) return FileForm::TextDocument;
  return FileForm::EncodedDocument;
}

// A file as a text/plain part: inline (its last line left as it ends), or
// as a text document (forced to a transfer encoding, since its bytes are
// not all text; its last line ended). Lines are cut after kLongestTextLine
// bytes, which only quoted-printable lets through.
int SendTextFile(const std::string& path, FileForm form, const MimeOptions& options, OutputSink& sink,
                 LineSplitter& lines) {
  TextShape shape;
  int read = ReadFileShape(path, shape);
  if (read <= 0) {
    AlertWithPath(read == 0 ? kTextCannotOpen : kTextAttachmentReadError, path);
    return -1;
  }
  InputFile file(path);
  if (!file.ok()) {
    AlertWithPath(kTextCannotOpen, path);
    return -1;
  }
  TextTransfer transfer = TransferFor(shape, form == FileForm::TextDocument, options);
  int qp = WriteTextPartHeader(transfer, CharsetFor(shape, transfer), sink);
  if (qp < 0 || (form == FileForm::TextDocument && lines.Put(DispositionLines(PathFileName(path))) < 0) ||
      lines.Put("\r\n") < 0)
    return -1;
  QuotedPrintableEncoder encoder;
  LineEndNormalizer normalizer;
  std::string normalized, line, out;
  auto sendLine = [&] {
    out.clear();
    if (qp) encoder.Encode(line.data(), line.size(), out);
    else out = line;
    line.clear();
    return lines.Put(out);
  };
  char block[kCopyBlock];
  long got;
  while ((got = file.Read(block, sizeof block)) > 0) {
    normalized.clear();
    normalizer.Put(block, static_cast<size_t>(got), normalized);
    for (char c : normalized) {
      line += c;
      if ((c == '\n' || line.size() == kLongestTextLine) && sendLine() < 0) return -1;
    }
    ProgressAdd(got);
  }
  if (got < 0) {
    AlertWithPath(kTextAttachmentReadError, path);
    return -1;
  }
  if (!line.empty()) {
    if (form == FileForm::TextDocument) line += "\r\n";
    if (sendLine() < 0) return -1;
  }
  return lines.Flush();
}

int SendEncodedDocument(const std::string& path, const MappingContext& context, const MimeOptions& options,
                        LineSplitter& lines) {
  InputFile file(path);
  if (!file.ok()) {
    AlertWithPath(kTextCannotOpen, path);
    return -1;
  }
  bool uuencode = options.encoding == AttachmentEncoding::Uuencode;
  std::string type = context.mimeType, subtype = context.mimeSubtype;
  if ((type.empty() || subtype.empty()) && !SystemFileType(path, type, subtype)) {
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
    for (char& c : name)
      if (static_cast<unsigned char>(c) < 32) c = '_';
    uu.Begin(name, out);
  }
  char block[kEncodeBlock];
  long got;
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

bool TextNeedsEncoding(std::string_view text, std::string_view second, bool force, const MimeOptions& options) {
  return TransferFor(TypedTextsShape(text, second, options), force, options) != TextTransfer::SevenBit;
}

TextTransfer TextPartTransfer(std::string_view text, std::string_view second, bool force,
                              const MimeOptions& options) {
  return TransferFor(TypedTextsShape(text, second, options), force, options);
}

std::string TextCharset(std::string_view text, std::string_view second, bool quotedPrintable) {
  MimeOptions options;
  options.wordWrap = true;
  return CharsetFor(TypedTextsShape(text, second, options),
                    quotedPrintable ? TextTransfer::QuotedPrintable : TextTransfer::EightBit);
}

int TextPartHeader(std::string_view text, std::string_view second, bool force, const MimeOptions& options,
                   OutputSink& sink) {
  TextShape shape = TypedTextsShape(text, second, options);
  TextTransfer transfer = TransferFor(shape, force, options);
  return WriteTextPartHeader(transfer, CharsetFor(shape, transfer), sink);
}

void LineEndNormalizer::Put(const char* data, size_t n, std::string& out) {
  for (size_t i = 0; i < n; ++i) {
    char c = data[i];
    if (c == '\n' && afterCr_) {
      afterCr_ = false;
      continue;
    }
    afterCr_ = c == '\r';
    if (c == '\r' || c == '\n') out += "\r\n";
    else out += c;
  }
}

TextTransfer FileTransfer(const std::string& path, const MimeOptions& options) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return TextTransfer::SevenBit;
  MappingContext context;
  int n = TextFileLines(path, context);
  if (n < 0) return TextTransfer::SevenBit;
  FileForm form = FormOf(n > 0, context, options);
  if (form != FileForm::InlineText && form != FileForm::TextDocument) return TextTransfer::SevenBit;
  TextShape shape;
  if (ReadFileShape(path, shape) <= 0) return TextTransfer::SevenBit;
  return TransferFor(shape, form == FileForm::TextDocument, options);
}

bool HasAttachments(std::string_view attachments) {
  return attachments.find_first_not_of("; ") != std::string_view::npos;
}

int MimeHeader(const OutgoingMessage& message, OutputSink& sink, std::string& boundary) {
  std::string line = Line(Text(kTextMimeVersion) + " " + Text(kTextMimeVersionValue));
  if (sink.Write(line.data(), line.size()) < 0) return -1;
  if (!HasAttachments(message.attachments)) {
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

int SendAttachment(const std::string& boundary, const std::string& path, const MimeOptions& options,
                   OutputSink& sink) {
  MappingContext context;
  struct stat info;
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
    FileForm form = FormOf(text, context, options);
    if (form == FileForm::BinHex) {
      uint32_t length = static_cast<uint32_t>(info.st_size) - (text ? static_cast<uint32_t>(n - 1) : 0);
      result = BinHexEncodeFile(length, text, context, path, sink);
    } else if (form == FileForm::EncodedDocument) {
      result = SendEncodedDocument(path, context, options, lines);
    } else {
      result = SendTextFile(path, form, options, sink, lines);
    }
  } else {
    result = -1;
  }
  ProgressPop();
  return result < 0 ? -1 : 1;
}
