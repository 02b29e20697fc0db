#include "mailtext/encoded_words.h"

#include <QByteArray>

#include <strings.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "mailtext/charsets.h"
#include "mailtext/display_text.h"

namespace {

constexpr size_t kWordMax = 75;     // the longest encoded word
constexpr size_t kLineMax = 76;     // the longest line that holds encoded words
constexpr size_t kCharsetMax = 64;  // longer "charsets" are no encoded word's
constexpr std::string_view kWordStart = "=?";
constexpr std::string_view kWordEnd = "?=";
constexpr std::string_view kUtf8WordStart = "=?UTF-8?B?";
constexpr std::string_view kFold = "\r\n ";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsOnlyBlanks(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return IsBlank(c); });
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// --- decoding ----------------------------------------------------------

struct EncodedWord {
  size_t end = 0;  // just after its "?="
  std::string_view charset;
  std::string bytes;  // decoded, still in the charset
};

std::optional<std::string> DecodeQ(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '_') {
      out += ' ';
    } else if (c != '=') {
      out += c;
    } else if (i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::optional<std::string> DecodeB(std::string_view text) {
  auto result = QByteArray::fromBase64Encoding(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                               QByteArray::AbortOnBase64DecodingErrors);
  if (!result) return std::nullopt;
  return result.decoded.toStdString();
}

bool IsCharsetCharacter(char c) { return c > ' ' && c < 127 && c != '?' && c != '"'; }

// The encoded word that starts at `at`, when one does and its charset is
// known here.
std::optional<EncodedWord> ParseWord(std::string_view text, size_t at) {
  if (text.substr(at, kWordStart.size()) != kWordStart) return std::nullopt;
  size_t charsetStart = at + kWordStart.size();
  size_t question = text.find('?', charsetStart);
  if (question == std::string_view::npos || question == charsetStart || question - charsetStart > kCharsetMax)
    return std::nullopt;
  std::string_view charset = text.substr(charsetStart, question - charsetStart);
  if (!std::all_of(charset.begin(), charset.end(), IsCharsetCharacter)) return std::nullopt;
  if (question + 2 >= text.size() || text[question + 2] != '?') return std::nullopt;
  char encoding = text[question + 1];
  size_t payloadStart = question + 3;
  size_t close = text.find(kWordEnd, payloadStart);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view payload = text.substr(payloadStart, close - payloadStart);
  // An encoded word holds no blanks: "=?" in plain text is not the start of one.
  if (std::any_of(payload.begin(), payload.end(), IsBlank)) return std::nullopt;
  std::optional<std::string> bytes;
  if (encoding == 'B' || encoding == 'b') bytes = DecodeB(payload);
  else if (encoding == 'Q' || encoding == 'q') bytes = DecodeQ(payload);
  if (!bytes || !Utf8FromCharset(charset, "")) return std::nullopt;
  return EncodedWord{close + kWordEnd.size(), charset, std::move(*bytes)};
}

bool SameCharset(std::string_view a, std::string_view b) {
  a = a.substr(0, a.find('*'));
  b = b.substr(0, b.find('*'));
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Decoded text never carries a line end or another control into a header.
std::string WithoutControls(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < ' ' || c == 127) c = ' ';
  return text;
}

// --- encoding ----------------------------------------------------------

// Bytes of the UTF-8 character that begins at `at` (1 for a stray byte).
size_t CharacterLength(std::string_view text, size_t at) {
  unsigned char lead = static_cast<unsigned char>(text[at]);
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return std::min(length, text.size() - at);
}

size_t WordLength(size_t bytes) { return kUtf8WordStart.size() + (bytes + 2) / 3 * 4 + kWordEnd.size(); }

// Text as the program shows stored bytes, in UTF-8.
std::string Utf8Text(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  return TextFromStored(text).toStdString();
}

// Text that may not go on the wire as it is: bytes outside ASCII, controls,
// or what a reader would take for the start of an encoded word.
bool NeedsEncoding(std::string_view text) {
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 127 || (u < ' ' && c != '\t')) return true;
  }
  return text.find(kWordStart) != std::string_view::npos;
}

// Before encoded words that start at `column` after `out`: when not even a
// short word fits on the line any more and `out` ends in a blank, the line
// is folded at that blank.
void FoldBeforeWords(std::string& out, size_t& column) {
  if (column + WordLength(4) <= kLineMax || out.empty() || (out.back() != ' ' && out.back() != '\t')) return;
  out.insert(out.size() - 1, "\r\n");
  column = 1;
}

// UTF-8 text as encoded words, the first one at `column`: each holds whole
// characters, and a word that would pass the end of its line goes on a
// folded line of its own.
std::string EncodeWords(std::string_view utf8, size_t column) {
  std::string out;
  size_t at = 0;
  bool first = true;
  while (at < utf8.size()) {
    size_t shortest = WordLength(CharacterLength(utf8, at));
    if (!first) {
      if (column + 1 + shortest > kLineMax) {
        out += kFold;
        column = kFold.size() - 2;
      } else {
        out += ' ';
        ++column;
      }
    }
    size_t room = column < kLineMax ? kLineMax - column : 0;
    // A first word that cannot fit any more makes its line long rather than
    // folding text the caller wrote.
    size_t limit = std::min(kWordMax, room >= shortest ? room : kWordMax);
    size_t end = at + CharacterLength(utf8, at);
    while (end < utf8.size()) {
      size_t next = end + CharacterLength(utf8, end);
      if (WordLength(next - at) > limit) break;
      end = next;
    }
    QByteArray bytes(utf8.data() + at, static_cast<qsizetype>(end - at));
    std::string word = std::string(kUtf8WordStart) + bytes.toBase64().toStdString() + std::string(kWordEnd);
    out += word;
    column += word.size();
    at = end;
    first = false;
  }
  return out;
}

// The column where text appended to `written` would start, the line having
// begun at `column`.
size_t ColumnAfter(std::string_view written, size_t column) {
  size_t lineEnd = written.rfind('\n');
  return lineEnd == std::string_view::npos ? column + written.size() : written.size() - lineEnd - 1;
}

// Pieces of one address: plain text, a quoted string, a comment, an address
// in angle brackets (each of the last three with its delimiters).
enum class Piece { kPlain, kQuoted, kComment, kAngle };
struct Segment {
  Piece kind;
  std::string_view text;
};

// Where the quoted string or comment that starts at `at` ends (after its
// closing character, or at the end of the text).
size_t DelimitedEnd(std::string_view text, size_t at) {
  char open = text[at];
  int depth = 0;
  for (size_t i = at; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      ++i;
    } else if (open == '"' ? (c == '"' && i > at) : c == ')') {
      if (open == '"' || --depth == 0) return i + 1;
    } else if (open == '(' && c == '(') {
      ++depth;
    }
  }
  return text.size();
}

std::vector<Segment> Segments(std::string_view address) {
  std::vector<Segment> segments;
  size_t at = 0;
  while (at < address.size()) {
    char c = address[at];
    size_t end;
    Piece kind;
    if (c == '"' || c == '(') {
      end = DelimitedEnd(address, at);
      kind = c == '"' ? Piece::kQuoted : Piece::kComment;
    } else if (c == '<') {
      size_t close = address.find('>', at);
      end = close == std::string_view::npos ? address.size() : close + 1;
      kind = Piece::kAngle;
    } else {
      end = address.find_first_of("\"(<", at);
      if (end == std::string_view::npos) end = address.size();
      kind = Piece::kPlain;
    }
    segments.push_back({kind, address.substr(at, end - at)});
    at = end;
  }
  return segments;
}

// A quoted string or comment without its delimiters and escapes.
std::string Unescaped(std::string_view delimited) {
  std::string_view inner = delimited.substr(1);
  char close = delimited[0] == '"' ? '"' : ')';
  if (!inner.empty() && inner.back() == close) inner.remove_suffix(1);
  std::string out;
  for (size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '\\' && i + 1 < inner.size()) ++i;
    out += inner[i];
  }
  return out;
}

// A name made of plain words and quoted strings, encoded as one stretch of
// words so that the blanks between its parts survive; the blanks around it
// stay outside.
void AppendPhrase(std::string& out, const std::vector<Segment>& phrase, size_t column) {
  std::string raw, text;
  for (const Segment& s : phrase) {
    raw.append(s.text);
    if (s.kind == Piece::kQuoted) text += Unescaped(s.text);
    else text.append(s.text);
  }
  if (!NeedsEncoding(raw)) {
    out += raw;
    return;
  }
  size_t lead = raw.find_first_not_of(" \t");
  size_t trail = raw.find_last_not_of(" \t");
  size_t textLead = text.find_first_not_of(" \t");
  size_t textTrail = text.find_last_not_of(" \t");
  out.append(raw, 0, lead);
  size_t wordsColumn = ColumnAfter(out, column);
  FoldBeforeWords(out, wordsColumn);
  out += EncodeWords(std::string_view(text).substr(textLead, textTrail - textLead + 1), wordsColumn);
  out.append(raw, trail + 1);
}

// Each element of an address list (ending at a comma outside quotes,
// comments and angle brackets) put through `element`, which also sees what
// was written so far; the commas stay between them.
template <typename Element>
std::string MapAddressList(std::string_view list, Element element) {
  std::string out;
  size_t elementStart = 0;
  size_t at = 0;
  while (at <= list.size()) {
    char c = at < list.size() ? list[at] : ',';
    if (c == '"' || c == '(') {
      at = DelimitedEnd(list, at);
      continue;
    }
    if (c == '<') {
      size_t close = list.find('>', at);
      at = close == std::string_view::npos ? list.size() : close + 1;
      continue;
    }
    if (c == ',') {
      out += element(list.substr(elementStart, at - elementStart), out);
      if (at < list.size()) out += ',';
      elementStart = at + 1;
    }
    ++at;
  }
  return out;
}

// A decoded name as it may stand in an address: quoted (with escapes) when
// it holds a character that would change the address's meaning there.
std::string PhraseText(const std::string& name) {
  if (name.find_first_of("()<>@,;:\\\".[]") == std::string::npos) return name;
  std::string out = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The plain words of a name with their encoded words decoded; the blanks
// around them stay outside.
void AppendDecodedPhrase(std::string& out, std::string_view raw) {
  std::string decoded = DecodeEncodedWords(raw);
  size_t lead = decoded.find_first_not_of(" \t");
  if (decoded == raw || lead == std::string::npos) {
    out.append(raw);
    return;
  }
  size_t trail = decoded.find_last_not_of(" \t");
  out.append(decoded, 0, lead);
  out += PhraseText(decoded.substr(lead, trail - lead + 1));
  out.append(decoded, trail + 1);
}

std::string DecodeAddress(std::string_view address) {
  std::vector<Segment> segments = Segments(address);
  std::string out;
  bool beforeAngle = true;
  std::string_view phrase;
  auto flush = [&] {
    AppendDecodedPhrase(out, phrase);
    phrase = {};
  };
  bool hasAngle = std::any_of(segments.begin(), segments.end(), [](const Segment& s) { return s.kind == Piece::kAngle; });
  bool nameAlone = !hasAngle && std::none_of(segments.begin(), segments.end(), [](const Segment& s) {
    return s.kind != Piece::kComment && s.text.find('@') != std::string_view::npos;
  });
  for (const Segment& s : segments) {
    // Only the words in front of the angle brackets, or a name without an
    // address, name someone; an address itself is never touched.
    if ((hasAngle || nameAlone) && beforeAngle && s.kind == Piece::kPlain) {
      phrase = phrase.empty() ? s.text : std::string_view(phrase.data(), s.text.data() + s.text.size() - phrase.data());
      continue;
    }
    flush();
    if (s.kind == Piece::kAngle) beforeAngle = false;
    if (s.kind == Piece::kComment && s.text.find(kWordStart) != std::string_view::npos) {
      out += '(';
      for (char c : DecodeEncodedWords(Unescaped(s.text))) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
      }
      out += ')';
    } else {
      out.append(s.text);
    }
  }
  flush();
  return out;
}

std::string EncodeAddress(std::string_view address, size_t column) {
  std::vector<Segment> segments = Segments(address);
  bool hasAngle = std::any_of(segments.begin(), segments.end(), [](const Segment& s) { return s.kind == Piece::kAngle; });
  // Without angle brackets the text is an address, unless it holds no "@":
  // then it is a name alone, which goes encoded like any other.
  bool nameAlone = !hasAngle && std::none_of(segments.begin(), segments.end(), [](const Segment& s) {
    return s.kind != Piece::kComment && s.text.find('@') != std::string_view::npos;
  });
  std::string out;
  std::vector<Segment> phrase;
  bool beforeAngle = true;
  for (const Segment& s : segments) {
    bool phrasePart = (hasAngle || nameAlone) && beforeAngle && (s.kind == Piece::kPlain || s.kind == Piece::kQuoted);
    if (phrasePart) {
      phrase.push_back(s);
      continue;
    }
    AppendPhrase(out, phrase, column);
    phrase.clear();
    if (s.kind == Piece::kAngle) beforeAngle = false;
    if (s.kind == Piece::kComment && NeedsEncoding(s.text)) {
      out += '(';
      out += EncodeWords(Unescaped(s.text), ColumnAfter(out, column));
      out += ')';
    } else {
      out.append(s.text);
    }
  }
  AppendPhrase(out, phrase, column);
  return out;
}

}  // namespace

std::string DecodeEncodedWords(std::string_view text) {
  if (text.find(kWordStart) == std::string_view::npos) return std::string(text);
  // Plain stretches and decoded runs, in order; the plain ones are converted
  // only when something was decoded.
  struct Part {
    bool plain;
    std::string text;
  };
  std::vector<Part> parts;
  std::string_view runCharset;
  std::string runBytes;
  bool inRun = false;
  auto endRun = [&] {
    if (!inRun) return;
    parts.push_back({false, WithoutControls(Utf8FromCharset(runCharset, runBytes).value_or(runBytes))});
    runBytes.clear();
    inRun = false;
  };
  size_t plainStart = 0;
  size_t at = 0;
  while ((at = text.find(kWordStart, at)) != std::string_view::npos) {
    std::optional<EncodedWord> word = ParseWord(text, at);
    if (!word) {
      ++at;
      continue;
    }
    std::string_view between = text.substr(plainStart, at - plainStart);
    bool adjacent = inRun && IsOnlyBlanks(between);
    if (!adjacent || !SameCharset(word->charset, runCharset)) {
      endRun();
      if (!adjacent && !between.empty()) parts.push_back({true, std::string(between)});
      runCharset = word->charset;
      inRun = true;
    }
    runBytes += word->bytes;
    plainStart = at = word->end;
  }
  endRun();
  if (parts.empty()) return std::string(text);
  std::string out;
  for (const Part& part : parts) out += part.plain ? Utf8Text(part.text) : part.text;
  return out + Utf8Text(text.substr(plainStart));
}

std::string EncodeHeaderText(std::string_view text, size_t column) {
  std::string utf8 = Utf8Text(text);
  if (!NeedsEncoding(utf8)) return utf8;
  // From the first word that needs encoding to the end of the last one.
  size_t first = std::string::npos, lastEnd = 0;
  size_t at = 0;
  while (at < utf8.size()) {
    size_t start = utf8.find_first_not_of(" \t", at);
    if (start == std::string::npos) break;
    size_t end = utf8.find_first_of(" \t", start);
    if (end == std::string::npos) end = utf8.size();
    if (NeedsEncoding(std::string_view(utf8).substr(start, end - start))) {
      first = std::min(first, start);
      lastEnd = end;
    }
    at = end;
  }
  if (first == std::string::npos) {
    // Only the blanks between words need it (a control among them).
    first = 0;
    lastEnd = utf8.size();
  }
  std::string out = utf8.substr(0, first);
  size_t wordsColumn = column + first;
  FoldBeforeWords(out, wordsColumn);
  return out + EncodeWords(std::string_view(utf8).substr(first, lastEnd - first), wordsColumn) + utf8.substr(lastEnd);
}

std::string EncodeAddressList(std::string_view list, size_t column) {
  std::string utf8 = Utf8Text(list);
  if (!NeedsEncoding(utf8)) return utf8;
  return MapAddressList(utf8, [column](std::string_view element, const std::string& out) {
    return EncodeAddress(element, ColumnAfter(out, column));
  });
}

std::string DecodeAddressList(std::string_view list) {
  if (list.find(kWordStart) == std::string_view::npos) return std::string(list);
  return MapAddressList(list, [](std::string_view element, const std::string&) { return DecodeAddress(element); });
}

std::string EncodeNameAddr(std::string_view name, std::string_view address, size_t column) {
  std::string utf8 = Utf8Text(name);
  size_t lead = utf8.find_first_not_of(" \t"), trail = utf8.find_last_not_of(" \t");
  std::string angle = "<" + std::string(address) + ">";
  if (lead == std::string::npos) return std::string(address);
  utf8 = utf8.substr(lead, trail - lead + 1);
  if (!NeedsEncoding(utf8)) return PhraseText(utf8) + " " + angle;
  std::string out = EncodeWords(utf8, column);
  // The address goes on a line of its own rather than past the fold column.
  size_t after = ColumnAfter(out, column);
  return out + (after + 1 + angle.size() > kLineMax ? std::string(kFold) : std::string(" ")) + angle;
}

std::string EncodeFromValue(std::string_view from, size_t column) {
  size_t end = from.find_last_not_of(" \t");
  std::vector<Segment> segments = Segments(from.substr(0, end == std::string_view::npos ? 0 : end + 1));
  if (segments.size() == 2 && segments[0].kind == Piece::kPlain && segments[1].kind == Piece::kComment) {
    std::string_view plain = segments[0].text;
    size_t lead = plain.find_first_not_of(" \t"), trail = plain.find_last_not_of(" \t");
    if (lead != std::string_view::npos) {
      std::string_view address = plain.substr(lead, trail - lead + 1);
      if (address.find('@') != std::string_view::npos && address.find_first_of(" \t,;") == std::string_view::npos)
        return EncodeNameAddr(Unescaped(segments[1].text), address, column);
    }
  }
  return EncodeAddressList(from, column);
}
