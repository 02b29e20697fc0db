#include "net/imap_response.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "app/settings.h"
#include "app/text_format.h"
#include "mailtext/letter_case.h"
#include "resources/string_ids.h"

namespace {

// Lists nest this deep at most: a value is destroyed recursively, and a
// line of a megabyte of "(" must not exhaust the stack.
constexpr unsigned kDeepestList = 100;
// The strings held for one response (literals that are not bodies) together.
constexpr uint64_t kMostHeldPerResponse = 8 * ImapResponseParser::kLargestHeldLiteral;
// Bytes of the input an error quotes.
constexpr size_t kQuotedBytes = 60;
constexpr size_t kLongestError = 200;

bool EqualsNoCase(std::string_view a, std::string_view b) { return CompareNoCase(a, b) == 0; }

std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Ends an atom: the atom-specials that can follow one in a response.
bool EndsAtom(char c) {
  return c == ' ' || c == '(' || c == ')' || c == '"' || c == '{' || IsControl(static_cast<unsigned char>(c));
}

bool IsStatusWord(std::string_view word) {
  for (std::string_view status : {"OK", "NO", "BAD", "BYE", "PREAUTH"})
    if (EqualsNoCase(word, status)) return true;
  return false;
}

// The item names whose values are message text: these go to the handler.
bool IsBodyItem(std::string_view name) {
  std::string upper = UpperAscii(name);
  return upper.starts_with("BODY[") || upper.starts_with("BINARY[") || upper == "RFC822" || upper == "RFC822.TEXT" ||
         upper == "RFC822.HEADER";
}

// `from` on, as an error quotes it: printable ASCII as it is, other bytes as \xNN.
std::string Quoted(std::string_view from) {
  std::string quoted = "\"";
  size_t shown = 0;
  for (; shown < from.size() && quoted.size() < kQuotedBytes; ++shown) {
    unsigned char c = static_cast<unsigned char>(from[shown]);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      quoted += static_cast<char>(c);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      quoted += "\\x";
      quoted += kHex[c >> 4];
      quoted += kHex[c & 15];
    }
  }
  quoted += shown < from.size() ? "\"..." : "\"";
  return quoted;
}

ImapValue MakeValue(ImapValue::Kind kind, std::string text) {
  ImapValue value;
  value.kind = kind;
  value.text = std::move(text);
  return value;
}

// An atom, or a number when it is all digits and fits.
ImapValue AtomOrNumber(std::string_view token) {
  ImapValue value = MakeValue(ImapValue::Kind::Atom, std::string(token));
  if (!token.empty() && std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    auto [end, fault] = std::from_chars(token.data(), token.data() + token.size(), value.number);
    if (fault == std::errc() && end == token.data() + token.size())
      value.kind = ImapValue::Kind::Number;
    else
      value.number = 0;
  }
  return value;
}

// What reading the values of one line came to.
enum class LineEnd { Complete, Literal, Error };

}  // namespace

bool ImapValue::IsNil() const { return IsAtom("NIL"); }

bool ImapValue::IsAtom(std::string_view name) const { return kind == Kind::Atom && EqualsNoCase(text, name); }

const ImapValue* FetchItem(const ImapResponse& response, std::string_view name) {
  if (response.name != "FETCH" || response.data.empty() || response.data[0].kind != ImapValue::Kind::List)
    return nullptr;
  const std::vector<ImapValue>& items = response.data[0].items;
  for (size_t i = 0; i + 1 < items.size(); i += 2)
    if (items[i].kind == ImapValue::Kind::Atom && EqualsNoCase(items[i].text, name)) return &items[i + 1];
  return nullptr;
}

struct ImapResponseParser::State {
  explicit State(ImapResponseHandler& h) : handler(h) {}

  enum class Mode { Line, HeldLiteral, BodyLiteral, Broken };

  ImapResponseHandler& handler;
  Mode mode = Mode::Line;
  std::string line;             // the line being received, without its end
  size_t earlierLineBytes = 0;  // line bytes of this response before `line`
  uint64_t heldBytes = 0;       // literals held for this response
  bool started = false;         // a data response continues after a literal
  ImapResponse response;
  // The open lists: [0] holds the response's own values, the innermost is last.
  std::vector<ImapValue> open;
  uint64_t literalLeft = 0;
  std::string literal;
  bool bodyWanted = false;
  std::string error;

  int Fail(std::string message) {
    if (message.size() > kLongestError) message.resize(kLongestError);
    error = std::move(message);
    mode = Mode::Broken;
    return -1;
  }
  int Fail(int textId, std::string_view from) { return Fail(FormatText(textId, Quoted(from).c_str())); }

  void Reset() {
    response = ImapResponse();
    open.clear();
    started = false;
    earlierLineBytes = 0;
    heldBytes = 0;
  }

  void Finish() {
    handler.Response(std::move(response));
    Reset();
  }

  int Feed(const char* bytes, size_t size);
  int TakeLine();
  int StartResponse(std::string_view text);
  int ReadStatus(std::string_view text);
  int ContinueValues(std::string_view text);
  LineEnd ReadValues(std::string_view text, std::vector<ImapValue>& stack, uint64_t* literalSize, std::string* fault);
  bool AtBodyItem() const;
  int BeginLiteral(uint64_t size);
  int QuotedBody();
  bool AnnounceBody(uint64_t size);
  void MarkSetArguments();
};

// Reads values into `stack` (its back is the list being filled) until the
// text ends. A literal's length ends the text: `literalSize` gets it (null:
// literals are not allowed here). On Error `fault` names what was wrong and
// the text is left where it was found.
LineEnd ImapResponseParser::State::ReadValues(std::string_view text, std::vector<ImapValue>& stack,
                                              uint64_t* literalSize, std::string* fault) {
  size_t at = 0;
  auto failWith = [&](int textId, size_t from) {
    *fault = FormatText(textId, Quoted(text.substr(from)).c_str());
    return LineEnd::Error;
  };
  while (at < text.size()) {
    char c = text[at];
    if (c == ' ') {
      ++at;
    } else if (c == '(') {
      if (stack.size() > kDeepestList) {
        *fault = FormatText(kTextImapDeepList, kDeepestList, Quoted(text.substr(at)).c_str());
        return LineEnd::Error;
      }
      stack.push_back(MakeValue(ImapValue::Kind::List, ""));
      ++at;
    } else if (c == ')') {
      if (stack.size() < 2) return failWith(kTextImapStrayClose, at);
      ImapValue closed = std::move(stack.back());
      stack.pop_back();
      stack.back().items.push_back(std::move(closed));
      ++at;
    } else if (c == '"') {
      std::string value;
      size_t end = at + 1;
      for (; end < text.size() && text[end] != '"'; ++end) {
        if (text[end] == '\\' && end + 1 < text.size()) ++end;
        value += text[end];
      }
      if (end >= text.size()) return failWith(kTextImapUnclosedQuote, at);
      stack.back().items.push_back(MakeValue(ImapValue::Kind::String, std::move(value)));
      at = end + 1;
      if (literalSize && AtBodyItem() && &stack == &open) {
        // A body sent quoted reaches the handler as a literal's would.
        if (QuotedBody() < 0) {
          *fault = error;
          return LineEnd::Error;
        }
      }
    } else if (c == '{' || (c == '~' && at + 1 < text.size() && text[at + 1] == '{')) {
      size_t digits = text.find('{', at) + 1;
      size_t close = text.find('}', digits);
      uint64_t size = 0;
      auto [end, result] = close == std::string_view::npos
                               ? std::from_chars_result{nullptr, std::errc::invalid_argument}
                               : std::from_chars(text.data() + digits, text.data() + close, size);
      if (!literalSize || close != text.size() - 1 || close == digits || result != std::errc() ||
          end != text.data() + close)
        return failWith(kTextImapBadLiteral, at);
      *literalSize = size;
      return LineEnd::Literal;
    } else if (IsControl(static_cast<unsigned char>(c))) {
      return failWith(kTextImapControlByte, at);
    } else {
      size_t end = at;
      while (end < text.size() && !EndsAtom(text[end])) {
        if (text[end] == '[') {
          // A section ("BODY[HEADER.FIELDS (FROM TO)]") is part of its atom.
          size_t close = text.find(']', end);
          if (close == std::string_view::npos) return failWith(kTextImapUnclosedBracket, at);
          end = close;
        }
        ++end;
      }
      stack.back().items.push_back(AtomOrNumber(text.substr(at, end - at)));
      at = end;
    }
  }
  return LineEnd::Complete;
}

// True when the value about to be read is that of a body item of a FETCH.
bool ImapResponseParser::State::AtBodyItem() const {
  if (response.name != "FETCH" || open.size() != 2 || !open[0].items.empty()) return false;
  const std::vector<ImapValue>& items = open[1].items;
  // Called before the value is read (odd count: a name waits for its value),
  // or right after a quoted one was added (even count, the last a String).
  size_t nameAt;
  if (items.size() % 2 == 1)
    nameAt = items.size() - 1;
  else if (!items.empty() && items.back().kind == ImapValue::Kind::String && !items.back().streamed)
    nameAt = items.size() - 2;
  else
    return false;
  return items[nameAt].kind == ImapValue::Kind::Atom && IsBodyItem(items[nameAt].text);
}

// Tells the handler of the body item whose name was read last, and puts its
// value in the response.
bool ImapResponseParser::State::AnnounceBody(uint64_t size) {
  std::vector<ImapValue>& items = open[1].items;
  // The handler gets the items before this one, without its name.
  ImapValue name = std::move(items.back());
  items.pop_back();
  bool wanted = handler.BodyBegin(response.number, name.text, size, items);
  items.push_back(std::move(name));
  items.push_back(MakeValue(ImapValue::Kind::String, ""));
  items.back().streamed = true;
  return wanted;
}

int ImapResponseParser::State::QuotedBody() {
  std::vector<ImapValue>& items = open[1].items;
  ImapValue body = std::move(items.back());
  items.pop_back();
  bool wanted = AnnounceBody(body.text.size());
  if (wanted && !body.text.empty() && !handler.BodyData(body.text.data(), body.text.size()))
    return Fail(Text(kTextImapStopped));
  handler.BodyEnd();
  return 1;
}

int ImapResponseParser::State::BeginLiteral(uint64_t size) {
  literalLeft = size;
  started = true;
  if (AtBodyItem()) {
    bodyWanted = AnnounceBody(size);
    mode = Mode::BodyLiteral;
    if (size == 0) {
      handler.BodyEnd();
      mode = Mode::Line;
    }
    return 1;
  }
  if (size > kLargestHeldLiteral)
    return Fail(FormatText(kTextImapLargeLiteral, static_cast<unsigned long long>(size),
                           static_cast<unsigned>(kLargestHeldLiteral), Quoted(line).c_str()));
  if (heldBytes + size > kMostHeldPerResponse)
    return Fail(FormatText(kTextImapHeldTooMuch, static_cast<unsigned long long>(kMostHeldPerResponse),
                           Quoted(line).c_str()));
  heldBytes += size;
  literal.clear();
  literal.reserve(size);
  mode = size == 0 ? Mode::Line : Mode::HeldLiteral;
  if (size == 0) open.back().items.push_back(MakeValue(ImapValue::Kind::String, ""));
  return 1;
}

// The UID sets of VANISHED are atoms even when they are one number, so that
// the caller reads every set the same way.
void ImapResponseParser::State::MarkSetArguments() {
  if (response.name != "VANISHED") return;
  for (ImapValue& value : response.data)
    if (value.kind == ImapValue::Kind::Number) value.kind = ImapValue::Kind::Atom;
}

int ImapResponseParser::State::ContinueValues(std::string_view text) {
  uint64_t size = 0;
  std::string fault;
  switch (ReadValues(text, open, &size, &fault)) {
    case LineEnd::Error:
      return mode == Mode::Broken ? -1 : Fail(std::move(fault));
    case LineEnd::Literal:
      return BeginLiteral(size);
    case LineEnd::Complete:
      break;
  }
  if (open.size() != 1) return Fail(kTextImapUnclosedList, line);
  response.data = std::move(open[0].items);
  MarkSetArguments();
  Finish();
  return 1;
}

// The rest of a status response or continuation: "[CODE args] text" or text.
int ImapResponseParser::State::ReadStatus(std::string_view text) {
  if (!text.empty() && text[0] == '[') {
    size_t close = 1;
    for (bool quoted = false; close < text.size(); ++close) {
      if (quoted && text[close] == '\\')
        ++close;
      else if (text[close] == '"')
        quoted = !quoted;
      else if (!quoted && text[close] == ']')
        break;
    }
    if (close >= text.size()) return Fail(kTextImapUnclosedCode, text);
    std::string_view inside = text.substr(1, close - 1);
    size_t nameEnd = std::min(inside.find(' '), inside.size());
    response.code = UpperAscii(inside.substr(0, nameEnd));
    if (nameEnd < inside.size()) {
      std::string_view arguments = inside.substr(nameEnd + 1);
      std::vector<ImapValue> stack(1);
      std::string fault;
      if (ReadValues(arguments, stack, nullptr, &fault) == LineEnd::Complete && stack.size() == 1)
        response.codeArgs = std::move(stack[0].items);
      else
        response.codeArgs.push_back(MakeValue(ImapValue::Kind::Atom, std::string(arguments)));
    }
    // The UID sets of COPYUID and APPENDUID, as atoms whatever their form.
    size_t firstSet = response.code == "COPYUID" || response.code == "APPENDUID" ? 1 : response.codeArgs.size();
    for (size_t i = firstSet; i < response.codeArgs.size(); ++i)
      if (response.codeArgs[i].kind == ImapValue::Kind::Number) response.codeArgs[i].kind = ImapValue::Kind::Atom;
    text.remove_prefix(close + 1);
    if (!text.empty() && text[0] == ' ') text.remove_prefix(1);
  }
  response.text = std::string(text);
  Finish();
  return 1;
}

int ImapResponseParser::State::StartResponse(std::string_view text) {
  if (text[0] == '+') {
    response.kind = ImapResponse::Kind::Continuation;
    text.remove_prefix(1);
    if (!text.empty() && text[0] == ' ') text.remove_prefix(1);
    return ReadStatus(text);
  }
  size_t tagEnd = std::min(text.find(' '), text.size());
  std::string_view tag = text.substr(0, tagEnd);
  if (tag.empty() || tagEnd == text.size() || std::any_of(tag.begin(), tag.end(), [](char c) {
        return EndsAtom(c) || c == '+' || c == '%' || c == '\\' || static_cast<unsigned char>(c) > 0x7f;
      }))
    return Fail(kTextImapBadStart, text);
  std::string_view rest = text.substr(tagEnd + 1);
  size_t wordEnd = std::min(rest.find(' '), rest.size());
  std::string_view word = rest.substr(0, wordEnd);
  std::string_view afterWord = rest.substr(std::min(wordEnd + 1, rest.size()));
  if (tag != "*") {
    if (!EqualsNoCase(word, "OK") && !EqualsNoCase(word, "NO") && !EqualsNoCase(word, "BAD"))
      return Fail(kTextImapTaggedWithoutStatus, text);
    response.kind = ImapResponse::Kind::Tagged;
    response.tag = std::string(tag);
    response.status = UpperAscii(word);
    return ReadStatus(afterWord);
  }
  response.kind = ImapResponse::Kind::Untagged;
  if (IsStatusWord(word)) {
    response.status = UpperAscii(word);
    return ReadStatus(afterWord);
  }
  ImapValue number = AtomOrNumber(word);
  if (number.kind == ImapValue::Kind::Number) {
    if (number.number > UINT32_MAX) return Fail(kTextImapUnexpected, text);
    response.numbered = true;
    response.number = static_cast<uint32_t>(number.number);
    wordEnd = std::min(afterWord.find(' '), afterWord.size());
    word = afterWord.substr(0, wordEnd);
    afterWord = afterWord.substr(std::min(wordEnd + 1, afterWord.size()));
  }
  if (word.empty() || std::any_of(word.begin(), word.end(), [](char c) {
        return EndsAtom(c) || c == '[' || c == ']' || c == '\\' || static_cast<unsigned char>(c) > 0x7f;
      }))
    return Fail(kTextImapWithoutName, text);
  response.name = UpperAscii(word);
  open.assign(1, ImapValue());
  return ContinueValues(afterWord);
}

// A whole line (outside literals) is in `line`.
int ImapResponseParser::State::TakeLine() {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  for (size_t i = 0; i < line.size(); ++i)
    if (line[i] == '\0' || line[i] == '\r') return Fail(kTextImapControlByte, std::string_view(line).substr(i));
  int result;
  if (started) {
    result = ContinueValues(line);
  } else if (line.empty()) {
    // An empty line between responses says nothing; some servers send one
    // after a literal.
    result = 1;
  } else {
    result = StartResponse(line);
  }
  if (mode != Mode::Broken && started) earlierLineBytes += line.size();
  line.clear();
  return result;
}

int ImapResponseParser::State::Feed(const char* bytes, size_t size) {
  while (size > 0) {
    switch (mode) {
      case Mode::Broken:
        return -1;
      case Mode::Line: {
        const char* lf = static_cast<const char*>(memchr(bytes, '\n', size));
        size_t take = lf ? static_cast<size_t>(lf - bytes) : size;
        if (earlierLineBytes + line.size() + take > kLongestLine) {
          line.append(bytes, std::min(take, kQuotedBytes));
          return Fail(FormatText(kTextImapLongLine, static_cast<unsigned>(kLongestLine), Quoted(line).c_str()));
        }
        line.append(bytes, take);
        if (!lf) return 1;
        bytes += take + 1;
        size -= take + 1;
        if (TakeLine() < 0) return -1;
        break;
      }
      case Mode::HeldLiteral: {
        size_t take = static_cast<size_t>(std::min<uint64_t>(literalLeft, size));
        literal.append(bytes, take);
        bytes += take;
        size -= take;
        literalLeft -= take;
        if (literalLeft == 0) {
          open.back().items.push_back(MakeValue(ImapValue::Kind::String, std::move(literal)));
          literal = std::string();
          mode = Mode::Line;
        }
        break;
      }
      case Mode::BodyLiteral: {
        size_t take = static_cast<size_t>(std::min<uint64_t>(literalLeft, size));
        if (bodyWanted && !handler.BodyData(bytes, take)) return Fail(Text(kTextImapStopped));
        bytes += take;
        size -= take;
        literalLeft -= take;
        if (literalLeft == 0) {
          handler.BodyEnd();
          mode = Mode::Line;
        }
        break;
      }
    }
  }
  return mode == Mode::Broken ? -1 : 1;
}

ImapResponseParser::ImapResponseParser(ImapResponseHandler& handler) : state_(std::make_unique<State>(handler)) {}

ImapResponseParser::~ImapResponseParser() = default;

int ImapResponseParser::Feed(const char* bytes, size_t size) {
  if (state_->mode == State::Mode::Broken) return -1;
  return state_->Feed(bytes, size);
}

bool ImapResponseParser::AtResponseBoundary() const {
  return state_->mode == State::Mode::Line && !state_->started && state_->line.empty();
}

const std::string& ImapResponseParser::Error() const { return state_->error; }
