#include "codec/message_decoder.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

#include "app/alerts.h"
#include "app/files.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "codec/apple_single.h"
#include "codec/attachment_file.h"
#include "codec/base64.h"
#include "codec/binhex.h"
#include "codec/flowed_spans.h"
#include "codec/header_reader.h"
#include "codec/html_text.h"
#include "codec/mailbox_output.h"
#include "codec/mappings.h"
#include "codec/part_roles.h"
#include "codec/quoted_printable.h"
#include "mailtext/decoded_header.h"
#include "codec/text_part_output.h"
#include "resources/string_ids.h"

namespace {

// The part of the BinHex announcement a line must begin with: "(This file
// must be converted". Other BinHex tools finish the sentence their own way
// ("...; you knew that already.)"), so only its opening is compared.
constexpr size_t kAnnouncementLength = 28;
// Our own announcement is compared this far: after it the data begins at the
// next ":" wherever it stands. After another tool's, the data must open the
// next line that is not blank, since a sentence may merely begin alike.
constexpr size_t kOwnAnnouncementLength = 41;
// Multiparts nested deeper than this are kept as text: real mail nests a
// few levels, and each level costs memory an attacker could multiply.
constexpr size_t kNestingMax = 64;
// An enclosed message's header longer than this (real ones, long chains of
// Received lines included, stay far below) is stored as it came rather
// than held in memory to be decoded.
constexpr size_t kEnclosedHeaderMax = 256 * 1024;

// kHtmlHandler: HTML shown as text, its original saved as a file.
// kDropHandler: a version of the text that a better alternative replaces.
enum Handler { kTextHandler, kMultipartHandler, kAppleFileHandler, kAttachmentHandler, kHtmlHandler, kDropHandler };
enum Transfer { kTransferNone, kTransferBase64, kTransferQuotedPrintable };
enum Phase { kPhaseHeader, kPhaseBody, kPhasePreamble, kPhaseEpilogue };
// Handler results.
enum Result { kAtBoundary = 1, kAtClosingBoundary = 2, kMessageEnded = 3, kFailure = 4 };

bool SameNoCase(const std::string& a, int id) {
  std::string b = Text(id);
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// 1 when the line is the boundary, 2 when it is the closing boundary, else 0.
// Blanks may follow a boundary (transport padding).
int BoundaryKind(const char* line, size_t n, const std::string& boundary) {
  if (boundary.empty() || n < boundary.size() || memcmp(line, boundary.data(), boundary.size()) != 0) return 0;
  size_t i = boundary.size();
  int kind = 1;
  if (i + 1 < n && line[i] == '-' && line[i + 1] == '-') {
    kind = 2;
    i += 2;
  }
  while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
  return i < n && (line[i] == '\r' || line[i] == '\n') ? kind : 0;
}

// The charset a part's text is in, as its header names it: empty when it
// names none (or is no MIME part), and then its bytes stay as they are.
std::string CharsetOf(const MessageDescriptor& d) {
  if (!d.mime10) return std::string();
  return FindParameter(Text(kTextCharset), d).value_or(std::string());
}

}  // namespace

struct Frame;

struct MessageDecoder::Impl {
  Impl(File* mailbox, int32_t messageStart, int32_t messageSize, bool noDecode);

  void Line(const char* line, size_t n);
  int Finish();

  // Frames.
  void HeaderDone(size_t index);
  void StoreEnclosedHeader(Frame& frame, std::string_view stored);
  void Prepare(Frame& frame);
  void Start(size_t index);
  void BodyLine(size_t index, const char* line, size_t n);
  void EndFrame(int result);
  void ChildEnded(Frame& parent, Frame& child);
  void PushPart(size_t parentIndex);
  void AlternativePartStarts(Frame& parent, Frame& part);
  void AlternativePartEnded(Frame& parent, Frame& part);
  bool StartHtml(Frame& frame, bool enclosed);
  void EndHtml(Frame& frame, int result);
  int Enclosing(size_t index, const char* line, size_t n);

  // Shared services of the handlers.
  int NoteAttachment(const std::string& path);
  File* OpenFile(Frame& frame, const std::string& name);
  bool CloseFile(Frame& frame, bool keep);
  void RemoveFiles();
  bool WriteFile(Frame& frame, const char* bytes, size_t n);
  void WriteAttachmentLine(Frame& frame, std::string& bytes);
  int Decode(Frame& frame, std::string& buffer);
  void ShowProgress(Frame& frame);
  void Fail();

  MailboxOutput out;
  int32_t messageSize;
  bool noDecode;
  std::vector<std::unique_ptr<Frame>> stack;
  MessageDescriptor* message = nullptr;  // the message's own descriptor (stack bottom)
  std::unique_ptr<MessageDescriptor> messageDescriptor;
  int32_t conversionErrors = 0;
  int32_t attachmentSaved = 0;
  bool failed = false;
  bool finished = false;
  bool headerEnded = false;
  bool headerJustEnded = false;
  // Where the stored text came from flowed parts.
  FlowedSpans flowedSpans;
  // Attachment files completed for this message, under their temporary
  // names until the caller keeps the message (CommitAttachments).
  std::vector<std::unique_ptr<AttachmentFile>> finishedFiles;
  std::function<bool(const std::string& path)> reservedNames;
  // Where attachments go: the caller's for a whole check, or this message's own.
  AttachmentPlace ownPlace;
  AttachmentPlace* place = &ownPlace;
  std::string scratch;
};

// Converts BinHex text met in a text body into an attachment file.
class BinHexText : public BinHexDecoder {
 public:
  BinHexText(MessageDecoder::Impl& impl, Frame& frame) : impl_(impl), frame_(frame) {}
  // Looks at one line of the body. Returns true while a conversion runs.
  // `store` becomes false when the line is not to be stored.
  bool Line(const char* line, size_t n, bool& store);
  // The body ended.
  void EndOfBody();
  bool running() const { return watching_ != kWatching; }

 protected:
  bool OnHeader(const BinHexHeader& header) override;
  bool OnFork(const char* bytes, size_t n) override;
  void OnCrcError() override;

 private:
  void Complete(bool& store);
  enum { kWatching, kWaitingForColon, kDecoding };
  MessageDecoder::Impl& impl_;
  Frame& frame_;
  // Looked up once per body rather than for every line watched.
  const std::string announcement_ = Text(kTextBinHexAnnouncement);
  int watching_ = kWatching;
  bool ownAnnouncement_ = false;
  int32_t start_ = -1;
  bool text_ = false;
};

// Reads an applefile part (AppleSingle, or the header file of AppleDouble).
class AppleFileReader : public AppleSingleParser {
 public:
  AppleFileReader(MessageDecoder::Impl& impl, Frame& frame) : impl_(impl), frame_(frame) {}

 protected:
  void OnName(const std::string& name) override;
  void OnFinderInfo(const std::string& type, const std::string& creator) override;
  bool OnDataStart() override;
  void OnData(const unsigned char* bytes, size_t n) override;

 private:
  MessageDecoder::Impl& impl_;
  Frame& frame_;
  MappingContext mapping_;
  bool mapped_ = false;
  bool nameDone_ = false;
};

struct Frame {
  MessageDescriptor* d = nullptr;
  std::unique_ptr<MessageDescriptor> owned;
  Phase phase = kPhaseHeader;
  std::unique_ptr<HeaderReader> header;
  Handler handler = kTextHandler;
  Transfer transfer = kTransferNone;
  Base64Decoder base64;
  QuotedPrintableDecoder quotedPrintable;
  std::string boundary;
  bool scan = false, decode = false;
  std::unique_ptr<BinHexText> binHex;
  std::unique_ptr<AppleFileReader> apple;
  std::unique_ptr<AttachmentFile> attachment;
  File* file = nullptr;  // the attachment's, while it is written
  std::string path;
  std::string heldLineEnd;
  bool progressPushed = false;
  int32_t progressTotal = 0;
  long progressShown = -1;
  // Multipart: where the current part began, where the epilogue began, and
  // what the applefile half of an AppleDouble pair found.
  int32_t partStart = 0;
  int32_t epilogueStart = 0;
  bool haveAppleName = false;
  std::string appleName;
  bool appleNameIsFile = false;
  // Within a version of the text that lost to a better alternative: its
  // text parts are dropped; its files are saved as anywhere.
  bool dropText = false;
  // multipart/alternative: the version of the text kept so far (where its
  // text lies, whether it is a single part, the files and the last
  // "Attachment Converted" line before it), and the part being read.
  struct Version {
    AlternativeRank rank = kRankNone;
    int32_t start = 0;
    int32_t end = 0;
    bool single = false;
    size_t filesBefore = 0;
    int32_t attachmentSavedBefore = 0;
  };
  bool alternative = false;
  Version kept;
  Version reading;
  // HTML shown as text: the markup gathered for the conversion (while it is
  // short enough to convert), and where its text begins in the mailbox.
  std::string markup;
  bool markupTooLong = false;
  int32_t markupTextStart = 0;
  // A text part: where its text begins in the mailbox, and the lines of it
  // (or of HTML kept as its markup) on their way there; none when the
  // message is stored as received.
  int32_t textStart = 0;
  std::unique_ptr<TextPartOutput> text;
};

// --- BinHex text -------------------------------------------------------

bool BinHexText::Line(const char* line, size_t n, bool& store) {
  store = true;
  if (watching_ == kWatching) {
    start_ = -1;
    // Only a line of its own announces BinHex, and it starts where all the
    // text before it is in the mailbox.
    if (frame_.text && !frame_.text->AtLineStart()) return false;
    if (n >= kAnnouncementLength && announcement_.size() >= kAnnouncementLength &&
        memcmp(line, announcement_.data(), kAnnouncementLength) == 0) {
      Reset();
      start_ = impl_.out.Position();
      watching_ = kWaitingForColon;
      ownAnnouncement_ = n >= kOwnAnnouncementLength && announcement_.size() >= kOwnAnnouncementLength &&
                         memcmp(line, announcement_.data(), kOwnAnnouncementLength) == 0;
      return true;
    }
    return false;
  }
  size_t from = 0;
  if (watching_ == kWaitingForColon && ownAnnouncement_) {
    const char* colon = static_cast<const char*>(memchr(line, ':', n));
    if (!colon) return true;
    from = static_cast<size_t>(colon - line) + 1;
    watching_ = kDecoding;
  } else if (watching_ == kWaitingForColon) {
    // The data opens on the next line that is not blank, with its ":".
    // Anything else means the sentence was prose that merely began like an
    // announcement; that line may itself be one.
    if (std::all_of(line, line + n, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }))
      return true;
    if (line[0] != ':') {
      watching_ = kWatching;
      return Line(line, n, store);
    }
    from = 1;
    watching_ = kDecoding;
  }
  bool ended = false;
  Feed(line + from, n - from, ended);
  if (outcome() == kGood && frame_.progressPushed) Progress(static_cast<long>(charactersConsumed()), nullptr, -1);
  if (!ended) return true;
  Complete(store);
  return false;
}

void BinHexText::Complete(bool& store) {
  bool good = outcome() == kGood && stage() == kFinished;
  // A text that ends before its last CRC leaves a damaged file: counted like
  // a CRC error, so the message is stored again as received.
  if (!good && frame_.file && crcErrors() == 0) ++impl_.conversionErrors;
  if (frame_.file && impl_.CloseFile(frame_, good)) {
    // The BinHex text gives way to the line naming the file.
    impl_.out.CutBack(start_);
    if (frame_.text) frame_.text->DropHeld();
    impl_.NoteAttachment(frame_.path);
    store = false;
  }
  watching_ = kWatching;
}

void BinHexText::EndOfBody() {
  if (watching_ != kDecoding) return;
  bool store = true;
  Complete(store);
}

bool BinHexText::OnHeader(const BinHexHeader& header) {
  text_ = header.type == Text(kTextTypeText);
  std::string name = header.name;
  MappingContext mapping;
  if (MapMacType(mapping, header.type, header.creator)) AddMappedExtension(mapping, name);
  if (!impl_.OpenFile(frame_, name)) return false;
  ProgressPush();
  frame_.progressPushed = true;
  Progress(0, FormatText(kTextDecoding, frame_.path.c_str()).c_str(),
           static_cast<long>(static_cast<int64_t>(header.dataLength) * 4 / 3));
  return true;
}

bool BinHexText::OnFork(const char* bytes, size_t n) {
  if (!text_) return impl_.WriteFile(frame_, bytes, n);
  // Macintosh text ends its lines with CR alone.
  size_t from = 0;
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i] != '\r') continue;
    if (!impl_.WriteFile(frame_, bytes + from, i + 1 - from) || !impl_.WriteFile(frame_, "\n", 1)) return false;
    from = i + 1;
  }
  return impl_.WriteFile(frame_, bytes + from, n - from);
}

void BinHexText::OnCrcError() {
  AlertOK(Text(kTextCrcError));
  ++impl_.conversionErrors;
}

// --- AppleSingle / AppleDouble -------------------------------------------

void AppleFileReader::OnName(const std::string& name) {
  nameDone_ = true;
  if (frame_.d->foundNameIsSavedFile) return;
  frame_.d->foundName = name;
  if (mapped_) AddMappedExtension(mapping_, frame_.d->foundName);
}

void AppleFileReader::OnFinderInfo(const std::string& type, const std::string& creator) {
  mapped_ = MapMacType(mapping_, type, creator);
  if (mapped_ && nameDone_ && !frame_.d->foundNameIsSavedFile) AddMappedExtension(mapping_, frame_.d->foundName);
}

bool AppleFileReader::OnDataStart() {
  std::string name = frame_.d->foundName;
  if (name.empty()) name = SuggestedFileName(*frame_.d);
  if (name.empty()) name = impl_.message->subject;
  if (!impl_.OpenFile(frame_, name)) return false;
  frame_.d->foundName = frame_.path;
  frame_.d->foundNameIsSavedFile = true;
  // The data fork replaces the part: its header when it held only MIME
  // lines, and the bytes before the data fork, which were never stored.
  bool enclosed = frame_.d != impl_.message;
  // The line naming the file follows when it is complete (EndFrame).
  impl_.out.CutBack(enclosed && frame_.d->mimeOnly ? frame_.d->startOffset : frame_.d->bodyOffset);
  ProgressPush();
  frame_.progressPushed = true;
  frame_.progressTotal = frame_.d->remaining;
  Progress(0, FormatText(kTextDecoding, frame_.path.c_str()).c_str(), frame_.d->remaining);
  return true;
}

void AppleFileReader::OnData(const unsigned char* bytes, size_t n) {
  impl_.WriteFile(frame_, reinterpret_cast<const char*>(bytes), n);
}

// --- the pipeline ----------------------------------------------------------

MessageDecoder::Impl::Impl(File* mailbox, int32_t messageStart, int32_t size, bool noDecodeFlag)
    : out(mailbox), messageSize(size), noDecode(noDecodeFlag) {
  auto frame = std::make_unique<Frame>();
  messageDescriptor.reset(CreateDescriptor(size));
  frame->d = messageDescriptor.get();
  message = frame->d;
  frame->header = std::make_unique<HeaderReader>(*frame->d, out, noDecode);
  frame->d->startOffset = messageStart;
  stack.push_back(std::move(frame));
  if (out.failed()) failed = true;
  out.SetCutBackListener([this](int32_t offset) { flowedSpans.CutBack(offset); });
}

void MessageDecoder::Impl::Fail() {
  if (failed) return;
  failed = true;
  for (auto& frame : stack)
    if (frame->file) CloseFile(*frame, false);
}

int MessageDecoder::Impl::NoteAttachment(const std::string& path) {
  // The line is one of its own, whatever the text before it ended with.
  if (out.EndLine() < 0) {
    Fail();
    return -1;
  }
  attachmentSaved = out.Position();
  std::string line = Text(kTextAttachmentConverted) + path + "\r\n";
  if (out.Write(line.data(), line.size()) < 0) {
    Fail();
    return -1;
  }
  flowedSpans.AddNeutral(attachmentSaved, out.Position());
  return 1;
}

File* MessageDecoder::Impl::OpenFile(Frame& frame, const std::string& name) {
  frame.attachment = AttachmentFile::Open(name.empty() ? Text(kTextUntitled) : name, *place, message->subject,
                                          message->from);
  frame.file = frame.attachment ? frame.attachment->file() : nullptr;
  frame.path = frame.attachment ? frame.attachment->path() : std::string();
  return frame.file;
}

bool MessageDecoder::Impl::CloseFile(Frame& frame, bool keep) {
  if (!frame.attachment) return false;
  if (frame.progressPushed) {
    Progress(1, nullptr, 1);
    ProgressPop();
    frame.progressPushed = false;
  }
  // Two attachments of one message never settle on the same name.
  auto promised = [this](const std::string& path) {
    return std::any_of(finishedFiles.begin(), finishedFiles.end(),
                       [&path](const auto& finished) { return finished->path() == path; }) ||
           (reservedNames && reservedNames(path));
  };
  bool saved = keep && frame.attachment->Finish(promised) > 0;
  if (keep && !saved) Fail();
  if (saved) {
    frame.path = frame.attachment->path();
    if (frame.d->foundNameIsSavedFile) frame.d->foundName = frame.path;
    finishedFiles.push_back(std::move(frame.attachment));
  }
  // An attachment not saved takes its temporary file with it.
  frame.attachment.reset();
  frame.file = nullptr;
  return saved;
}

void MessageDecoder::Impl::RemoveFiles() {
  for (auto& frame : stack)
    if (frame->attachment) CloseFile(*frame, false);
  // Not committed: each takes its temporary file with it.
  finishedFiles.clear();
}

bool MessageDecoder::Impl::WriteFile(Frame& frame, const char* bytes, size_t n) {
  if (!frame.file || n == 0) return true;
  if (FileWrite(frame.file, bytes, static_cast<long>(n)) < 0) {
    Fail();
    return false;
  }
  return true;
}

void MessageDecoder::Impl::WriteAttachmentLine(Frame& frame, std::string& bytes) {
  if (frame.transfer != kTransferBase64) {
    // The line end before a boundary belongs to the boundary, not to the
    // file: each line end waits until another line follows.
    WriteFile(frame, frame.heldLineEnd.data(), frame.heldLineEnd.size());
    frame.heldLineEnd.clear();
    size_t keep = bytes.size();
    if (keep >= 2 && bytes.compare(keep - 2, 2, "\r\n") == 0) keep -= 2;
    else if (keep >= 1 && bytes[keep - 1] == '\n') keep -= 1;
    frame.heldLineEnd = bytes.substr(keep);
    bytes.resize(keep);
  }
  WriteFile(frame, bytes.data(), bytes.size());
}

int MessageDecoder::Impl::Decode(Frame& frame, std::string& buffer) {
  size_t n = buffer.size();
  int errors = 0;
  if (frame.transfer == kTransferBase64) errors = frame.base64.Decode(buffer.data(), n);
  else if (frame.transfer == kTransferQuotedPrintable) errors = frame.quotedPrintable.Decode(buffer.data(), n);
  buffer.resize(n);
  conversionErrors += errors;
  return errors;
}

void MessageDecoder::Impl::ShowProgress(Frame& frame) {
  long total = frame.progressPushed ? frame.progressTotal : messageSize;
  if (total <= 0) return;
  long current = total - frame.d->remaining;
  // Redraw only when the bar moves by a visible step.
  if (frame.progressShown >= 0 && (current - frame.progressShown) * 200 < total) return;
  frame.progressShown = current;
  Progress(current, nullptr, -1);
}

void MessageDecoder::Impl::Prepare(Frame& frame) {
  MessageDescriptor& d = *frame.d;
  frame.transfer = kTransferNone;
  frame.handler = kTextHandler;
  if (!d.mime10) return;
  if (SameNoCase(d.transferEncoding, kTextBase64)) frame.transfer = kTransferBase64;
  else if (SameNoCase(d.transferEncoding, kTextQuotedPrintable)) frame.transfer = kTransferQuotedPrintable;
  if (SameNoCase(d.type, kTextText) && IsTextAttachment(d)) {
    frame.handler = kAttachmentHandler;
  } else if (IsHtmlPart(d)) {
    frame.handler = kHtmlHandler;
  } else if (SameNoCase(d.type, kTextText) || SameNoCase(d.type, kTextMessage)) {
    frame.handler = kTextHandler;
  } else if (SameNoCase(d.type, kTextMultipart)) {
    std::optional<std::string> boundary = FindParameter(Text(kTextBoundary), d);
    // Without a boundary the parts cannot be told apart: the body is text.
    if (boundary && !boundary->empty() && stack.size() <= kNestingMax) {
      frame.boundary = "--" + *boundary;
      frame.handler = kMultipartHandler;
      frame.alternative = IsAlternative(d);
    }
  } else if (SameNoCase(d.type, kTextApplication) &&
             (SameNoCase(d.subtype, kTextMacBinHex) || SameNoCase(d.transferEncoding, kTextXUuencode))) {
    frame.handler = kTextHandler;
  } else if (SameNoCase(d.type, kTextApplication) && SameNoCase(d.subtype, kTextAppleFile)) {
    frame.handler = kAppleFileHandler;
  } else {
    frame.handler = kAttachmentHandler;
  }
}

void MessageDecoder::Impl::Start(size_t index) {
  Frame& frame = *stack[index];
  MessageDescriptor& d = *frame.d;
  bool enclosed = index > 0;
  frame.phase = kPhaseBody;
  frame.decode = !noDecode && frame.transfer != kTransferNone;
  if (frame.dropText && (frame.handler == kTextHandler || frame.handler == kHtmlHandler)) frame.handler = kDropHandler;
  // HTML whose original cannot be saved (stored as received, or the user
  // did not choose a file) stays as it came: nothing of it is lost.
  if (frame.handler == kHtmlHandler && !StartHtml(frame, enclosed)) frame.handler = kTextHandler;
  switch (frame.handler) {
    case kHtmlHandler:
      break;
    case kDropHandler:
      // Its header goes with its text, MIME lines or not: it is a version
      // of the letter the reader does not see.
      if (enclosed) out.CutBack(d.startOffset);
      break;
    case kTextHandler:
      frame.scan = !noDecode && !d.partial;
      if (enclosed && d.mimeOnly) out.CutBack(d.startOffset);
      if (d.richtext) {
        std::string tag = FormatText(kTextOpenTag, Text(kTextRich).c_str());
        out.Write(tag.data(), tag.size());
      }
      if (frame.scan) frame.binHex = std::make_unique<BinHexText>(*this, frame);
      frame.textStart = out.Position();
      if (!noDecode) frame.text = std::make_unique<TextPartOutput>(out, CharsetOf(d));
      break;
    case kMultipartHandler:
      frame.phase = kPhasePreamble;
      break;
    case kAppleFileHandler:
      if (!noDecode) frame.apple = std::make_unique<AppleFileReader>(*this, frame);
      break;
    case kAttachmentHandler: {
      if (noDecode) break;
      std::string name = SuggestedFileName(d);
      bool named = !name.empty();
      // A subject is no file name: a "." in it starts no extension (a
      // blank instead, as Save As proposes a subject).
      if (!named) name = message->subject;
      if (!named) std::replace(name.begin(), name.end(), '.', ' ');
      if (name.empty()) name = Text(kTextUntitled);
      MappingContext mapping;
      bool mapped = MapIncomingType(mapping, d) && AddMappedExtension(mapping, name);
      // A file without a name of its own still opens with the right program.
      if (!named && !mapped) {
        std::string extension = MimeTypeExtension(d.type, d.subtype);
        if (!extension.empty()) name += "." + extension;
      }
      if (!OpenFile(frame, name)) break;
      // A part's header that held only MIME lines goes; the message's own
      // header always stays (its start offset is the separator line's).
      // The line naming the file follows when it is complete (EndFrame).
      if (enclosed && d.mimeOnly) out.CutBack(d.startOffset);
      ProgressPush();
      frame.progressPushed = true;
      frame.progressTotal = d.remaining;
      Progress(0, FormatText(kTextDecoding, frame.path.c_str()).c_str(), d.remaining);
      break;
    }
  }
  if (out.failed()) Fail();
}

// The boundary kind of a line for the multipart enclosing frame `index`.
int MessageDecoder::Impl::Enclosing(size_t index, const char* line, size_t n) {
  if (index == 0) return 0;
  return BoundaryKind(line, n, stack[index - 1]->boundary);
}

void MessageDecoder::Impl::BodyLine(size_t index, const char* line, size_t n) {
  Frame& frame = *stack[index];
  MessageDescriptor& d = *frame.d;
  if (frame.handler == kMultipartHandler) {
    if (frame.phase == kPhasePreamble) {
      int kind = BoundaryKind(line, n, frame.boundary);
      if (kind == 0) {
        if (out.Write(line, n) < 0) Fail();
        return;
      }
      if (kind == kAtBoundary) {
        // Preamble and boundary are dropped; so is a nested multipart's
        // header that held only MIME lines.
        out.CutBack(index > 0 && d.mimeOnly ? d.startOffset : d.bodyOffset);
        PushPart(index);
      } else {
        if (out.Write(line, n) < 0) Fail();
        frame.epilogueStart = out.Position();
        frame.phase = kPhaseEpilogue;
      }
      return;
    }
    // The epilogue, up to the enclosing multipart's next boundary.
    int kind = Enclosing(index, line, n);
    if (kind) {
      out.CutBack(frame.epilogueStart);
      EndFrame(kind);
      return;
    }
    if (out.Write(line, n) < 0) Fail();
    return;
  }
  int kind = Enclosing(index, line, n);
  if (kind) {
    EndFrame(kind);
    return;
  }
  d.remaining -= static_cast<int32_t>(n);
  scratch.assign(line, n);
  switch (frame.handler) {
    case kTextHandler: {
      if (frame.decode) Decode(frame, scratch);
      bool running = frame.binHex && frame.binHex->running();
      if (!running) ShowProgress(frame);
      bool store = true;
      if (frame.scan && frame.binHex) frame.binHex->Line(scratch.data(), scratch.size(), store);
      if (store && (frame.text ? frame.text->Write(scratch.data(), scratch.size()) : out.Write(scratch.data(), scratch.size())) < 0)
        Fail();
      break;
    }
    case kHtmlHandler:
      if (frame.decode) Decode(frame, scratch);
      if (frame.text->Write(scratch.data(), scratch.size()) < 0) Fail();
      if (!frame.markupTooLong && frame.markup.size() + scratch.size() <= kHtmlConvertedMax) {
        frame.markup += scratch;
      } else {
        frame.markupTooLong = true;
        std::string().swap(frame.markup);
      }
      WriteAttachmentLine(frame, scratch);
      ShowProgress(frame);
      break;
    case kDropHandler:
      break;
    case kAttachmentHandler:
      if (frame.file) {
        if (frame.decode) Decode(frame, scratch);
        WriteAttachmentLine(frame, scratch);
      } else if (out.Write(scratch.data(), scratch.size()) < 0) {
        Fail();
      }
      ShowProgress(frame);
      break;
    case kAppleFileHandler:
      if (!frame.apple) {
        if (out.Write(scratch.data(), scratch.size()) < 0) Fail();
        break;
      }
      if (frame.decode) Decode(frame, scratch);
      frame.apple->Feed(reinterpret_cast<const unsigned char*>(scratch.data()), scratch.size());
      ShowProgress(frame);
      break;
    default:
      break;
  }
}

void MessageDecoder::Impl::PushPart(size_t parentIndex) {
  Frame& parent = *stack[parentIndex];
  parent.partStart = out.Position();
  auto part = std::make_unique<Frame>();
  part->owned.reset(CreateDescriptor(parent.d->remaining));
  part->d = part->owned.get();
  part->header = std::make_unique<HeaderReader>(*part->d, out, noDecode);
  stack.push_back(std::move(part));
}

void MessageDecoder::Impl::HeaderDone(size_t index) {
  Frame& frame = *stack[index];
  std::optional<std::string> enclosedHeader = frame.header->TakeCopy();
  frame.header.reset();
  if (index == 0) {
    headerEnded = true;
    headerJustEnded = true;
    Prepare(frame);
    Start(0);
    return;
  }
  Frame& parent = *stack[index - 1];
  MessageDescriptor& d = *frame.d;
  if (SameNoCase(d.type, kTextMessage) && SameNoCase(d.subtype, kTextRfc822)) {
    // The enclosed message's own header is read as the next part's header.
    out.CutBack(parent.partStart);
    stack.pop_back();
    PushPart(index - 1);
    // Stored as received, it keeps its header as it came too.
    if (!noDecode) stack.back()->header->KeepCopy(kEnclosedHeaderMax);
    return;
  }
  if (enclosedHeader) StoreEnclosedHeader(frame, *enclosedHeader);
  d.mime10 = true;
  if (parent.haveAppleName) {
    // The data half of an AppleDouble pair is saved under the Macintosh name.
    std::string name = parent.appleName;
    if (parent.appleNameIsFile) {
      // The header half's file goes (its temporary file with it).
      std::erase_if(finishedFiles, [&parent](const auto& finished) { return finished->path() == parent.appleName; });
      name = BaseName(parent.appleName);
    }
    if (!name.empty()) SetSuggestedFileName(d, name);
    d.type.clear();
    d.subtype.clear();
    parent.haveAppleName = false;
  }
  Prepare(frame);
  if (parent.dropText) frame.dropText = true;
  else if (parent.alternative) AlternativePartStarts(parent, frame);
  Start(index);
}

// The header of an enclosed message is stored as a message's header is
// shown, since nothing after the fetch finds it among the body's lines: its
// MIME lines, which only told how its body was sent, go, and its encoded
// words are decoded. Its body is then read by its own Content-Type.
void MessageDecoder::Impl::StoreEnclosedHeader(Frame& frame, std::string_view stored) {
  MessageDescriptor& d = *frame.d;
  std::string kept;
  bool anyLine = false;
  for (size_t at = 0; at < stored.size();) {
    size_t end = LogicalLineEnd(stored, at);
    std::string_view line = stored.substr(at, end - at);
    at = end;
    if (IsMimeField(line)) continue;
    if (line != "\r\n" && line != "\n") anyLine = true;
    kept.append(line);
  }
  if (out.CutBack(d.startOffset) < 0) return Fail();
  // A header with nothing left to read leaves no empty line behind.
  if (anyLine) {
    std::string shown = DecodedHeader(kept);
    for (size_t at = 0; at < shown.size();) {
      size_t lf = shown.find('\n', at);
      size_t end = lf == std::string::npos ? shown.size() : lf + 1;
      if (out.Write(shown.data() + at, end - at) < 0) return Fail();
      at = end;
    }
  }
  d.bodyOffset = out.Position();
}

void MessageDecoder::Impl::AlternativePartStarts(Frame& parent, Frame& part) {
  Frame::Version& reading = parent.reading;
  reading = Frame::Version{};
  reading.rank = RankAsAlternative(*part.d);
  if (reading.rank == kRankNone) return;
  if (parent.kept.rank > reading.rank) {
    part.dropText = true;
    return;
  }
  reading.start = parent.partStart;
  reading.single = part.handler != kMultipartHandler;
  // A later version as good as the one kept replaces it: the program shows
  // the last one it can. It is cut only when nothing else lies between
  // (the usual plain-then-HTML order never gets here); otherwise both stay.
  bool replaces = parent.kept.rank != kRankNone && parent.kept.single && parent.kept.end == parent.partStart &&
                  part.d->mimeOnly;
  if (replaces) {
    finishedFiles.resize(std::min(finishedFiles.size(), parent.kept.filesBefore));
    attachmentSaved = parent.kept.attachmentSavedBefore;
    out.CutBack(parent.kept.start);
    part.d->startOffset = part.d->bodyOffset = parent.kept.start;
    parent.partStart = reading.start = parent.kept.start;
    parent.kept = Frame::Version{};
  }
  reading.filesBefore = finishedFiles.size();
  reading.attachmentSavedBefore = attachmentSaved;
}

void MessageDecoder::Impl::AlternativePartEnded(Frame& parent, Frame& part) {
  if (parent.reading.rank == kRankNone || part.dropText) return;
  parent.kept = parent.reading;
  parent.kept.end = out.Position();
  parent.reading = Frame::Version{};
}

bool MessageDecoder::Impl::StartHtml(Frame& frame, bool enclosed) {
  if (noDecode) return false;
  MessageDescriptor& d = *frame.d;
  std::string name = message->subject.empty() ? Text(kTextUntitled) : message->subject;
  if (!OpenFile(frame, name + Text(kTextHtmlExtension))) return false;
  if (enclosed && d.mimeOnly) out.CutBack(d.startOffset);
  frame.markupTextStart = out.Position();
  frame.text = std::make_unique<TextPartOutput>(out, CharsetOf(d));
  ProgressPush();
  frame.progressPushed = true;
  frame.progressTotal = d.remaining;
  Progress(0, FormatText(kTextDecoding, frame.path.c_str()).c_str(), d.remaining);
  return true;
}

void MessageDecoder::Impl::EndHtml(Frame& frame, int result) {
  if (result == kMessageEnded) WriteFile(frame, frame.heldLineEnd.data(), frame.heldLineEnd.size());
  // The markup stays as the text when it cannot be read.
  if (frame.text->Finish() < 0) Fail();
  if (failed || !CloseFile(frame, true)) return;
  std::optional<std::string> text;
  if (!frame.markupTooLong) text = HtmlToText(frame.markup, CharsetOf(*frame.d));
  if (text) {
    out.CutBack(frame.markupTextStart);
    // In UTF-8 already.
    TextPartOutput lines(out, std::string_view());
    if (lines.Write(text->data(), text->size()) < 0 || lines.Finish() < 0) Fail();
  }
  if (!failed) NoteAttachment(frame.path);
}

void MessageDecoder::Impl::ChildEnded(Frame& parent, Frame& child) {
  if (parent.alternative) AlternativePartEnded(parent, child);
  parent.d->remaining -= out.Position() - parent.partStart;
  if (SameNoCase(child.d->subtype, kTextAppleFile) && SameNoCase(parent.d->subtype, kTextAppleDouble)) {
    parent.haveAppleName = true;
    parent.appleName = child.d->foundName;
    parent.appleNameIsFile = child.d->foundNameIsSavedFile;
    out.CutBack(parent.partStart);
  }
}

void MessageDecoder::Impl::EndFrame(int result) {
  // A result that ends a part can end the enclosing multiparts too; they are
  // ended in a loop, however deep the nesting.
  for (;;) {
    std::unique_ptr<Frame> frame = std::move(stack.back());
    stack.pop_back();
    switch (frame->handler) {
      case kTextHandler:
        if (frame->phase == kPhaseBody) {
          if (frame->text && frame->text->Finish() < 0) Fail();
          if (frame->binHex) frame->binHex->EndOfBody();
          if (frame->d->richtext) {
            std::string tag = FormatText(kTextCloseTag, Text(kTextRich).c_str()) + "\r\n";
            out.Write(tag.data(), tag.size());
          }
          // Text stored as received (not decoded) may still carry its
          // transfer encoding's soft line breaks: it is never joined.
          FlowedForm form = FlowedFormOfPart(*frame->d);
          if (form.flowed && !noDecode && !frame->d->richtext)
            flowedSpans.AddFlowed(frame->textStart, out.Position(), form);
        }
        break;
      case kMultipartHandler:
        if (frame->phase == kPhaseEpilogue && result == kMessageEnded) out.CutBack(frame->epilogueStart);
        break;
      case kHtmlHandler:
        if (frame->phase == kPhaseBody) EndHtml(*frame, result);
        else CloseFile(*frame, false);
        break;
      case kDropHandler:
        break;
      default:
        if (result == kMessageEnded) WriteFile(*frame, frame->heldLineEnd.data(), frame->heldLineEnd.size());
        if (!failed && CloseFile(*frame, true)) NoteAttachment(frame->path);
        break;
    }
    if (out.failed()) Fail();
    if (failed || stack.empty()) return;
    Frame& parent = *stack.back();
    ChildEnded(parent, *frame);
    frame.reset();
    switch (result) {
      case kAtBoundary:
        PushPart(stack.size() - 1);
        return;
      case kAtClosingBoundary:
        parent.epilogueStart = out.Position();
        parent.phase = kPhaseEpilogue;
        return;
      default:
        break;  // the multipart ends with the same result
    }
  }
}

void MessageDecoder::Impl::Line(const char* line, size_t n) {
  if (failed || finished || stack.empty()) return;
  size_t index = stack.size() - 1;
  Frame& frame = *stack[index];
  if (frame.phase == kPhaseHeader) {
    int t = frame.header->FeedLine(line, n);
    if (t == kTokenEnd) Fail();
    else if (t == kTokenEndOfHeader) HeaderDone(index);
    return;
  }
  BodyLine(index, line, n);
}

int MessageDecoder::Impl::Finish() {
  if (!finished) {
    finished = true;
    while (!failed && !stack.empty()) {
      size_t index = stack.size() - 1;
      Frame& frame = *stack[index];
      if (frame.phase == kPhaseHeader) {
        if (frame.header->EndOfInput(index == 0) == kTokenEnd) {
          Fail();
        } else if (index == 0) {
          HeaderDone(index);
        } else {
          // A part cut off in its header has no body to decode.
          EndFrame(kMessageEnded);
        }
        continue;
      }
      EndFrame(kMessageEnded);
    }
    // Whatever wrote the message's last line, the next separator line
    // begins a line.
    if (!failed && out.EndLine() < 0) Fail();
    if (out.failed()) Fail();
    // A message with conversion errors is stored again as received, which
    // leaves the files decoded from it without a message naming them.
    if (conversionErrors != 0 || failed) RemoveFiles();
  }
  return failed ? -1 : 1;
}

// --- the public face ---------------------------------------------------------

MessageDecoder::MessageDecoder(File* mailbox, int32_t messageStart, int32_t messageSize, bool noDecode)
    : impl_(std::make_unique<Impl>(mailbox, messageStart, messageSize, noDecode)) {}

MessageDecoder::~MessageDecoder() {
  // A message abandoned before Finish (its connection dropped) leaves no
  // file behind, finished or not: nothing stored names them.
  if (!impl_->finished) {
    impl_->Fail();
    impl_->RemoveFiles();
  }
}

void MessageDecoder::Discard() { impl_->RemoveFiles(); }

int MessageDecoder::CommitAttachments() {
  int result = 1;
  for (auto& finished : impl_->finishedFiles)
    if (finished->Commit() < 0) result = -1;
  impl_->finishedFiles.clear();
  return result;
}

std::vector<std::unique_ptr<AttachmentFile>> MessageDecoder::TakeAttachments() {
  std::vector<std::unique_ptr<AttachmentFile>> taken;
  taken.swap(impl_->finishedFiles);
  return taken;
}

void MessageDecoder::SetReservedNames(std::function<bool(const std::string& path)> reserved) {
  impl_->reservedNames = std::move(reserved);
}

void MessageDecoder::SetAttachmentPlace(AttachmentPlace* place) { impl_->place = place ? place : &impl_->ownPlace; }

int MessageDecoder::FeedLine(const char* line, size_t length) {
  impl_->headerJustEnded = false;
  impl_->Line(line, length);
  if (impl_->failed) return kFeedFailed;
  return impl_->headerJustEnded ? kFeedHeaderEnded : kFeedTaken;
}

int MessageDecoder::Finish() { return impl_->Finish(); }

const MessageDescriptor& MessageDecoder::Descriptor() const { return *impl_->message; }
bool MessageDecoder::HeaderEnded() const { return impl_->headerEnded; }
int32_t MessageDecoder::ConversionErrors() const { return impl_->conversionErrors; }
int32_t MessageDecoder::AttachmentSaved() const { return impl_->attachmentSaved; }

FlowedForm MessageDecoder::StoredFlowedForm() const {
  const Impl& impl = *impl_;
  if (!impl.finished || impl.failed || impl.conversionErrors != 0) return FlowedForm{};
  return impl.flowedSpans.FormOf(impl.message->bodyOffset, impl.out.Position());
}
