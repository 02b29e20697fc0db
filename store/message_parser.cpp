#include "store/message_parser.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/alerts.h"
#include "app/files.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "mailtext/address.h"
#include "mailtext/encoded_words.h"
#include "mailtext/letter_case.h"
#include "mailtext/separator_line.h"
#include "mailtext/trim.h"
#include "resources/string_ids.h"
#include "store/dates.h"
#include "store/summary.h"
#include "store/toc_data.h"

namespace {

constexpr size_t kLineMax = 512;  // header lines are examined up to this many bytes
// A folded name or subject longer than this fills its field many times over.
constexpr size_t kFoldedMax = 2048;

// A line of the mailbox file: in the read window, or the kept beginning of
// a long line. The byte after it belongs to its owner too (LineAsText).
struct Line {
  char* text = nullptr;
  size_t length = 0;  // without the line feed
};

// Reads the window starting at `from`; false on a read error (reported).
bool Fill(ParseState& state, File* file, int64_t from) {
  if (state.buffer.size() != static_cast<size_t>(state.bufferSize)) state.buffer.resize(state.bufferSize);
  state.bufferPosition = from;
  state.bufferLength = 0;
  while (state.bufferLength < state.buffer.size()) {
    ssize_t got = pread(file->handle, state.buffer.data() + state.bufferLength,
                        state.buffer.size() - state.bufferLength, from + static_cast<int64_t>(state.bufferLength));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      if (file->report) AlertOK(FormatText(kTextReadFailed, file->name.c_str()));
      return false;
    }
    if (got == 0) break;
    state.bufferLength += static_cast<size_t>(got);
  }
  return true;
}

bool WindowAtEnd(const ParseState& state) { return state.bufferLength < state.buffer.size(); }

// Bytes available from `position` within the window (0 when outside it).
size_t Available(const ParseState& state, int64_t position) {
  if (position < state.bufferPosition) return 0;
  int64_t end = state.bufferPosition + static_cast<int64_t>(state.bufferLength);
  return position < end ? static_cast<size_t>(end - position) : 0;
}

// Reads the line at lineStart and moves lineStart past its line feed. A line
// longer than the window is given by its first bytes. 1, 0 at the end, -1.
int NextLine(ParseState& state, File* file, Line& line) {
  int64_t position = state.lineStart;
  for (int attempt = 0;; ++attempt) {
    size_t available = Available(state, position);
    char* start = state.buffer.data() + (position - state.bufferPosition);
    if (available > 0) {
      const char* feed = static_cast<const char*>(memchr(start, '\n', available));
      if (feed) {
        line.text = start;
        line.length = static_cast<size_t>(feed - start);
        state.lineStart = position + static_cast<int64_t>(line.length) + 1;
        return 1;
      }
      if (WindowAtEnd(state) && state.bufferPosition + static_cast<int64_t>(state.bufferLength) > position &&
          (attempt > 0 || state.bufferPosition == position)) {
        line.text = start;
        line.length = available;
        state.lineStart = position + static_cast<int64_t>(available);
        return 1;
      }
    } else if (attempt > 0 && WindowAtEnd(state)) {
      return 0;
    }
    if (attempt > 0) break;  // the window starts at the line and holds no line feed
    if (!Fill(state, file, position)) return -1;
  }
  // A line longer than the window: keep its beginning, skip to its end.
  std::string& kept = state.longLine;
  kept.assign(state.buffer.data(), std::min<size_t>(state.bufferLength, kLineMax));
  int64_t scan = position + static_cast<int64_t>(state.bufferLength);
  while (true) {
    if (!Fill(state, file, scan)) return -1;
    const char* feed = static_cast<const char*>(memchr(state.buffer.data(), '\n', state.bufferLength));
    size_t piece = feed ? static_cast<size_t>(feed - state.buffer.data()) : state.bufferLength;
    if (kept.size() < kLineMax) kept.append(state.buffer.data(), std::min(piece, kLineMax - kept.size()));
    if (feed) {
      state.lineStart = scan + static_cast<int64_t>(piece) + 1;
      break;
    }
    scan += static_cast<int64_t>(state.bufferLength);
    if (WindowAtEnd(state)) {
      state.lineStart = scan;
      break;
    }
  }
  if (!kept.empty() && kept.back() == '\r') kept.pop_back();
  line.text = kept.data();
  line.length = kept.size();
  return 1;
}

// Moves lineStart to the next line start at or after it whose line begins
// with the separator's first word. 1 found, 0 at the end (lineStart = the
// file's end), -1 on a read error. Bodies are most of a mailbox: the window
// is searched for the word's first letter, which is rare in text, rather
// than line by line.
int SkipToCandidate(ParseState& state, File* file) {
  const char* word = kSeparatorStart;
  const size_t wordLength = kSeparatorStartLength;
  int64_t position = state.lineStart;
  bool atLineStart = true;
  while (true) {
    size_t available = Available(state, position);
    if (available < wordLength && !(WindowAtEnd(state) && available > 0)) {
      if (!Fill(state, file, position)) return -1;
      available = Available(state, position);
    }
    if (available == 0) {
      state.lineStart = position;
      return 0;
    }
    const char* start = state.buffer.data() + (position - state.bufferPosition);
    const char* end = start + available;
    if (atLineStart && available >= wordLength && memcmp(start, word, wordLength) == 0) {
      state.lineStart = position;
      return 1;
    }
    const char* cutCandidate = nullptr;  // a line start whose word runs past the window
    for (const char* letter = start + 1; letter < end;) {
      letter = static_cast<const char*>(memchr(letter, word[0], static_cast<size_t>(end - letter)));
      if (!letter) break;
      if (letter[-1] == '\n') {
        if (static_cast<size_t>(end - letter) < wordLength) {
          cutCandidate = letter;
          break;
        }
        if (memcmp(letter, word, wordLength) == 0) {
          state.lineStart = position + (letter - start);
          return 1;
        }
      }
      ++letter;
    }
    if (WindowAtEnd(state)) {
      state.lineStart = position + static_cast<int64_t>(available);
      return 0;
    }
    if (cutCandidate) {
      position += cutCandidate - start;
      atLineStart = true;
    } else {
      position += static_cast<int64_t>(available);
      atLineStart = end[-1] == '\n';
    }
  }
}

// The line as a C string of at most kLineMax - 1 bytes, a carriage return or
// NUL ending it. It is ended in place, and the byte put back when this
// goes: copying each header line and separator cost more than reading it.
class LineAsText {
 public:
  explicit LineAsText(const Line& line) : text_(line.text) {
    size_t n = std::min(line.length, kLineMax - 1);
    char* cr = static_cast<char*>(memchr(line.text, '\r', n));
    end_ = cr ? cr : line.text + n;
    saved_ = *end_;
    *end_ = '\0';
  }
  ~LineAsText() { *end_ = saved_; }
  LineAsText(const LineAsText&) = delete;
  LineAsText& operator=(const LineAsText&) = delete;
  const char* c_str() const { return text_; }

 private:
  const char* text_;
  char* end_;
  char saved_;
};

// A line a caller holds (its bytes are not ours to change), copied into
// `out` (kLineMax bytes) as LineAsText would end it.
Line CopiedLine(const char* text, size_t length, char* out) {
  size_t n = std::min(length, kLineMax - 1);
  memcpy(out, text, n);
  return Line{out, n};
}

bool StartsWithSeparatorWord(const Line& line) {
  return line.length >= kSeparatorStartLength &&
         memcmp(line.text, kSeparatorStart, kSeparatorStartLength) == 0;
}

// True when the line is a separator; date gets its value.
bool SeparatorLine(const Line& line, int32_t& date) {
  date = 0;
  if (!StartsWithSeparatorWord(line)) return false;
  LineAsText text(line);
  return ReadSeparatorDate(text.c_str(), date);
}

// A separator line ends the message; the next parse starts with it.
bool StopAtSeparator(ParseState& state, const Line& line, int64_t lineBegin) {
  int32_t date;
  if (!SeparatorLine(line, date)) return false;
  state.pendingSeparator = true;
  state.pendingDate = date;
  state.separatorStart = lineBegin;
  return true;
}

// The header fields a summary takes, in the order they are tested.
enum HeaderField { kDateField, kFromField, kToField, kCcField, kBccField, kSubjectField, kStatusField, kReplyToField,
                   kPriorityField, kFieldCount, kOtherLine = kFieldCount, kFoldedLine };

// Header prefixes, looked up once, with the fields each first letter may
// start: most header lines ("Received:", "Message-Id:") are told apart by
// it and are never copied or compared further.
struct Prefixes {
  std::string text[kFieldCount];
  uint16_t byFirstLetter[256] = {};
  Prefixes() {
    const int ids[kFieldCount] = {kTextPrintDate, kTextFrom, kTextFirstFieldLabel, kTextCc,       kTextBcc,
                                  kTextSubject,   kTextStatus, kTextReplyTo,       kTextXPriority};
    for (int field = 0; field < kFieldCount; ++field) {
      text[field] = Text(ids[field]);
      if (text[field].empty()) continue;
      unsigned char first = static_cast<unsigned char>(text[field][0]);
      byFirstLetter[tolower(first)] |= static_cast<uint16_t>(1u << field);
      byFirstLetter[toupper(first)] |= static_cast<uint16_t>(1u << field);
    }
  }
};

const Prefixes& HeaderPrefixes() {
  static const Prefixes prefixes;
  return prefixes;
}

// What a header line of `length` bytes is to a summary: one of its fields
// (the prefix compared without letter case), the continuation of a folded
// value, or nothing.
HeaderField FieldOfLine(const char* line, size_t length, const FoldedField& folded) {
  static const Prefixes& prefixes = HeaderPrefixes();
  if (length == 0) return kOtherLine;
  if ((line[0] == ' ' || line[0] == '\t') && folded.kind != FoldedField::kNone) return kFoldedLine;
  for (unsigned fields = prefixes.byFirstLetter[static_cast<unsigned char>(line[0])]; fields; fields &= fields - 1) {
    int field = std::countr_zero(fields);
    const std::string& prefix = prefixes.text[field];
    if (length < prefix.size()) continue;
    size_t i = 1;
    while (i < prefix.size() && LowerAscii(line[i]) == LowerAscii(prefix[i])) ++i;
    if (i == prefix.size()) return static_cast<HeaderField>(field);
  }
  return kOtherLine;
}

// The sender's name and the subject as they are shown: encoded words decoded.
// Encoded words begin "=?": a value without one is shown as it is, and is
// not copied once more to find that out.
std::string Shown(std::string text) {
  if (text.find("=?") == std::string::npos) return text;
  return DecodeEncodedWords(text);
}
std::string ShownSender(std::string_view value) { return Shown(DisplayName(value)); }
std::string ShownSubject(const std::string& value) { return Shown(TrimmedCopy(value)); }

// `field` as its setter keeps `text` (cut to `size` bytes).
void Keep(std::string& field, const std::string& text, int size) { field.assign(KeptText(text.c_str(), size)); }

// Applies a header line (as LineAsText gives it) whose field FieldOfLine told.
void HeaderLine(Summary* summary, HeaderTexts& texts, bool outgoing, const char* line, HeaderField field,
                FoldedField& folded) {
  if (field == kFoldedLine) {
    // A folded line goes on with the value above: encoded words of a long
    // name or subject are spread over several lines.
    if (folded.raw.size() < kFoldedMax) folded.raw += line;
    if (folded.kind == FoldedField::kSender) Keep(texts.sender, ShownSender(folded.raw), kSenderSize);
    else Keep(texts.subject, ShownSubject(folded.raw), kSubjectSize);
    return;
  }
  folded.kind = FoldedField::kNone;
  if (field == kOtherLine) return;
  static const Prefixes& prefixes = HeaderPrefixes();
  const char* value = line + prefixes.text[field].size();
  auto takeSender = [&] {
    folded.kind = FoldedField::kSender;
    folded.raw.assign(value);
    Keep(texts.sender, ShownSender(value), kSenderSize);
  };
  switch (field) {
    case kDateField:
      if (!texts.dateText.empty()) return;
      summary->date = ReadDate(value, false);
      MakeDateText(summary->date, line, texts.dateText);
      break;
    case kFromField:
    case kReplyToField:
      // So the later of From: and Reply-To: wins.
      if (!outgoing) takeSender();
      break;
    case kToField:
    case kCcField:
    case kBccField:
      if (outgoing && texts.sender.empty()) {
        size_t length = strlen(line);
        Keep(texts.sender, ShownSender(length > 4 ? line + 4 : ""), kSenderSize);
        if (!texts.sender.empty()) SetStatus(summary, kStatusSendable);
      }
      break;
    case kSubjectField:
      if (!texts.subject.empty()) return;
      folded.kind = FoldedField::kSubject;
      folded.raw.assign(value);
      Keep(texts.subject, ShownSubject(folded.raw), kSubjectSize);
      break;
    case kStatusField: {
      const char* p = value;
      while (*p && isspace(static_cast<unsigned char>(*p))) ++p;
      if (toupper(static_cast<unsigned char>(*p)) == 'R') SetStatus(summary, kStatusRead);
      break;
    }
    case kPriorityField:
      SetPriorityFromText(summary, value);
      break;
    default:
      break;
  }
}

// A line of the header, given as it is in the file. Lines no field wants
// are not copied. False for the empty line that ends the header.
bool TakeHeaderLine(Summary* summary, HeaderTexts& texts, bool outgoing, const Line& line, FoldedField& folded) {
  // LineAsText ends a line at its first carriage return or NUL.
  if (line.length == 0 || line.text[0] == '\r' || line.text[0] == '\0') return false;
  HeaderField field = FieldOfLine(line.text, line.length, folded);
  if (field == kOtherLine) {
    folded.kind = FoldedField::kNone;
    return true;
  }
  LineAsText text(line);
  HeaderLine(summary, texts, outgoing, text.c_str(), field, folded);
  return true;
}

}  // namespace

void HeaderTexts::From(const Summary& summary) {
  dateText.assign(summary.DateText());
  sender.assign(summary.Sender());
  subject.assign(summary.Subject());
}

void ResetParseState(ParseState& state, int64_t position) {
  state.lineStart = position;
  state.pendingSeparator = false;
  state.pendingDate = 0;
  state.separatorStart = position;
  state.bufferPosition = 0;
  state.bufferLength = 0;
}

int ParseNextMessage(Summary* summary, File* file, ParseState& state) {
  // The summary is filled while it is in no list: detached from its Toc, the
  // setters mark nothing dirty and tell no window.
  Toc* toc = summary->toc;
  bool outgoing = toc && toc->kind == kMailboxOut;
  summary->toc = nullptr;
  struct Restore {
    Summary* summary;
    Toc* toc;
    ~Restore() { summary->toc = toc; }
  } restore{summary, toc};

  int32_t date = 0;
  int64_t offset;
  Line line;
  if (state.pendingSeparator) {
    date = state.pendingDate;
    offset = state.separatorStart;
    state.pendingSeparator = false;
  } else {
    offset = state.lineStart;
    int result = NextLine(state, file, line);
    if (result <= 0) return result;
    SeparatorLine(line, date);
  }
  summary->date = date;
  if (outgoing) summary->status = kStatusUnsendable;

  int64_t end = state.lineStart;
  bool inHeader = true;
  FoldedField& folded = state.folded;
  folded.kind = FoldedField::kNone;
  folded.raw.clear();
  HeaderTexts& texts = state.texts;
  texts.From(*summary);
  while (inHeader) {
    int64_t lineBegin = state.lineStart;
    if (NextLine(state, file, line) <= 0) break;  // a read error here ends the walk like the end
    if (StopAtSeparator(state, line, lineBegin)) break;
    inHeader = TakeHeaderLine(summary, texts, outgoing, line, folded);
    end = state.lineStart;
  }
  // The body: only lines that begin like a separator need a look.
  while (!inHeader && !state.pendingSeparator) {
    int found = SkipToCandidate(state, file);
    if (found <= 0) {
      end = state.lineStart;
      break;
    }
    int64_t lineBegin = state.lineStart;
    if (NextLine(state, file, line) <= 0) {
      end = state.lineStart;
      break;
    }
    if (StopAtSeparator(state, line, lineBegin)) break;
    end = state.lineStart;
  }
  if (state.pendingSeparator) end = state.separatorStart;
  summary->offset = static_cast<int32_t>(offset);
  summary->length = static_cast<int32_t>(end - offset);
  if (!outgoing && texts.dateText.empty()) MakeDateText(summary->date, nullptr, texts.dateText);
  texts.To(*summary);
  return 1;
}

int SeekToMessageAt(File* file, ParseState& state, int64_t position) {
  // The rest of the line holding the byte before `position` (nothing of it
  // when that byte ends a line) is no line start.
  ResetParseState(state, position - 1);
  Line line;
  int result = NextLine(state, file, line);
  if (result <= 0) return result;
  while (true) {
    result = SkipToCandidate(state, file);
    if (result <= 0) return result;
    int64_t lineBegin = state.lineStart;
    result = NextLine(state, file, line);
    if (result <= 0) return result;
    if (StopAtSeparator(state, line, lineBegin)) return 1;
  }
}

HeaderSummary::HeaderSummary(bool outgoing, const std::string& separatorLine) : outgoing_(outgoing) {
  char copy[kLineMax];
  SeparatorLine(CopiedLine(separatorLine.data(), separatorLine.size(), copy), fields_.date);
  if (outgoing_) fields_.status = kStatusUnsendable;
}

void HeaderSummary::Feed(const char* text, size_t length) {
  if (ended_) return;
  if (length > 0 && text[length - 1] == '\n') --length;  // the file's lines come without it
  char copy[kLineMax];
  ended_ = !TakeHeaderLine(&fields_, texts_, outgoing_, CopiedLine(text, length, copy), folded_);
}

Summary* HeaderSummary::NewSummary(int32_t offset, int32_t length) const {
  if (length == 0) return nullptr;
  Summary* summary = new Summary;
  CopySummaryValues(fields_, *summary);
  summary->offset = offset;
  summary->length = length;
  HeaderTexts texts = texts_;
  if (!outgoing_ && texts.dateText.empty()) MakeDateText(summary->date, nullptr, texts.dateText);
  texts.To(*summary);
  return summary;
}
