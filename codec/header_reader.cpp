#include "codec/header_reader.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "app/settings.h"
#include "codec/mailbox_output.h"
#include "resources/string_ids.h"

namespace {

// The known header names, in the order of HeaderIndex.
constexpr int kHeaderNameIds[] = {3402, 3413, 3414, 2811, 3400, 1702, 1701};
// Enough of a Status, Subject or From line to fill its 31-character field.
constexpr size_t kValueMax = 512;
// A parameter value longer than this (a file name in many encoded words, cut
// into tokens) is no name anybody wrote; what follows is dropped.
constexpr size_t kParameterValueMax = 4096;

struct ClassTable {
  unsigned char value[256];
  void Set(char c, int cls) { value[static_cast<unsigned char>(c)] = static_cast<unsigned char>(cls); }
  ClassTable() {
    for (int c = 0; c < 256; ++c) {
      int k = kClassOther;
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) k = kClassLetter;
      else if (c >= '0' && c <= '9') k = kClassDigit;
      else if (c < 32 && c != 9 && c != 10 && c != 13) k = kClassControl;
      value[c] = static_cast<unsigned char>(k);
    }
    Set('\r', kClassCR);
    Set('\n', kClassLF);
    Set(' ', kClassSpace);
    Set('\t', kClassTab);
    Set('"', kClassQuote);
    Set(')', kClassCloseParen);
    Set('(', kClassOpenParen);
    Set('@', kClassAt);
    Set(',', kClassComma);
    Set(';', kClassSemicolon);
    Set(':', kClassColon);
    Set('\\', kClassBackslash);
    Set('.', kClassDot);
    Set('[', kClassOpenBracket);
    Set(']', kClassCloseBracket);
    Set('=', kClassEquals);
    Set('/', kClassSlash);
    Set('?', kClassQuestion);
  }
};
const ClassTable kClasses;

// The texts every header line (or every header) is compared with, looked
// up once rather than for each line.
struct ReaderTexts {
  std::vector<std::string> headerNames;  // the known names without their colons
  std::string contentFieldPrefix = Text(kTextContentFieldPrefix);
  std::string xAttachmentId = Text(kTextXAttachmentId);
  std::string text = Text(kTextText);
  std::string plain = Text(kTextPlain);
  std::string partial = Text(kTextPartial);
  std::string richtext = Text(kTextRichtext);
  std::string mimeVersionValue = Text(kTextMimeVersionValue);
  ReaderTexts() {
    for (int id : kHeaderNameIds) {
      std::string name = Text(id);
      if (!name.empty() && name.back() == ':') name.pop_back();
      headerNames.push_back(name);
    }
  }
};

const ReaderTexts& Texts() {
  static const ReaderTexts texts;
  return texts;
}

bool SameNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Today's clients give every part Content-ID, Content-Description and the
// like, and Gmail an X-Attachment-Id: lines about the part, not the letter,
// which go with the part's header like the MIME lines they stand beside.
bool IsPartDescriptionField(const std::string& name) {
  const std::string& prefix = Texts().contentFieldPrefix;
  return (name.size() > prefix.size() && strncasecmp(name.c_str(), prefix.c_str(), prefix.size()) == 0) ||
         SameNoCase(name, Texts().xAttachmentId);
}

// Appends `raw` less its CR and LF bytes, a piece at a time between them.
void AppendWithoutLineEnds(std::string& to, std::string_view raw) {
  while (!raw.empty()) {
    size_t piece = raw.size();
    for (char end : {'\r', '\n'}) {
      const void* found = memchr(raw.data(), end, piece);
      if (found) piece = static_cast<size_t>(static_cast<const char*>(found) - raw.data());
    }
    to.append(raw.data(), piece);
    raw.remove_prefix(std::min(raw.size(), piece + 1));
  }
}

constexpr uint32_t ClassBit(int characterClass) { return 1u << characterClass; }

}  // namespace

int ClassOf(unsigned char c) { return kClasses.value[c]; }

bool IsMimeField(std::string_view line) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  std::string name(line.substr(0, colon));
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  const std::string& prefix = Texts().contentFieldPrefix;
  return (name.size() > prefix.size() && strncasecmp(name.c_str(), prefix.c_str(), prefix.size()) == 0) ||
         SameNoCase(name, Texts().headerNames[kHeaderMimeVersion]);
}

// --- tokenizer ---------------------------------------------------------

HeaderTokenizer::LexMode HeaderTokenizer::StartMode(int characterClass) {
  switch (characterClass) {
    case kClassLetter:
    case kClassDigit:
    case kClassOther:
      return kLexAtom;
    case kClassSpace:
    case kClassTab:
      return kLexSpace;
    case kClassQuote:
      return kLexQuoted;
    case kClassCloseParen:
      return kLexComment;
    case kClassOpenBracket:
      return kLexDomain;
    default:
      return kLexSpecial;
  }
}

void HeaderTokenizer::Feed(const char* bytes, size_t n) {
  // Drop what earlier tokens covered, so a long header does not pile up.
  if (tokenStart_ > 4096) {
    buf_.erase(0, tokenStart_);
    pos_ -= tokenStart_;
    consumedTotal_ += tokenStart_;
    tokenStart_ = 0;
  }
  // Room for a header of usual length at once, rather than growing line by line.
  if (buf_.capacity() < buf_.size() + n) buf_.reserve(std::max<size_t>(2 * (buf_.size() + n), 1024));
  buf_.append(bytes, n);
}

int HeaderTokenizer::TypeOfMode() const {
  switch (mode_) {
    case kLexSpace: return kTokenSpace;
    case kLexAtom: return kTokenAtom;
    case kLexComment: return kTokenComment;
    case kLexQuoted: return kTokenQuoted;
    case kLexDomain: return kTokenDomain;
    case kLexSpecial: return kTokenSpecial;
    case kLexText: return kTokenText;
    default: return kTokenEnd;
  }
}

void HeaderTokenizer::Take() {
  char c = buf_[pos_++];
  token_ += c;
  escaped_ = c == '\\' && !escaped_;
}

void HeaderTokenizer::TakeRun(uint32_t classes) {
  const size_t limit = std::min(buf_.size() - 1, pos_ + (kTokenMax - token_.size()));
  size_t end = pos_ + 1;
  // One bit test per byte: the fuzzer's comparison tracking pays for each
  // comparison made here.
  while (end < limit && ((classes >> ClassOf(static_cast<unsigned char>(buf_[end]))) & 1u) != 0) ++end;
  if (token_.capacity() < kTokenMax) token_.reserve(kTokenMax);
  token_.append(buf_, pos_, end - pos_);
  pos_ = end;
  escaped_ = false;
}

void HeaderTokenizer::TakeUntil(std::string_view stops) {
  if (buf_[pos_] == '\\') {
    Take();
    return;
  }
  const size_t limit = std::min(buf_.size() - 1, pos_ + (kTokenMax - token_.size()));
  // memchr per stop character rather than a loop over the bytes: each search
  // only looks before the nearest stop found so far.
  size_t end = limit;
  for (char stop : stops) {
    if (end <= pos_ + 1) break;
    const void* found = memchr(buf_.data() + pos_ + 1, stop, end - pos_ - 1);
    if (found) end = static_cast<size_t>(static_cast<const char*>(found) - buf_.data());
  }
  if (token_.capacity() < kTokenMax) token_.reserve(kTokenMax);
  token_.append(buf_, pos_, end - pos_);
  pos_ = end;
  escaped_ = false;
}

int HeaderTokenizer::Return(int type) {
  raw_ = std::string_view(buf_).substr(tokenStart_, pos_ - tokenStart_);
  tokenStart_ = pos_;
  return type;
}

std::string_view HeaderTokenizer::ConsumeLine() {
  size_t lf = buf_.find('\n', pos_);
  pos_ = lf == std::string::npos ? buf_.size() : lf + 1;
  Return(kTokenText);
  return raw_;
}

std::string_view HeaderTokenizer::Unconsumed() const { return std::string_view(buf_).substr(tokenStart_); }

int HeaderTokenizer::NextToken() {
  if (mode_ == kLexEnded) return kTokenEnd;
  if (mode_ == kLexIdle) mode_ = kLexTokenStart;
  if (!resuming_) {
    newToken_ = true;
    tokenStart_ = pos_;
    continues_ = cut_;
    cut_ = false;
  }
  resuming_ = false;
  for (;;) {
    if (pos_ + 1 >= buf_.size()) {
      // One character of look-ahead is needed.
      if (ended_) {
        mode_ = kLexEnded;
        return kTokenEnd;
      }
      resuming_ = true;
      return kTokenNeedInput;
    }
    int e = ClassOf(static_cast<unsigned char>(buf_[pos_]));
    int f = ClassOf(static_cast<unsigned char>(buf_[pos_ + 1]));
    if (newToken_) {
      token_.clear();
      newToken_ = false;
    }
    if (token_.size() >= kTokenMax) {
      // The token goes on in the next call as a further token of its type.
      newToken_ = true;
      cut_ = true;
      return Return(TypeOfMode());
    }
    // A folded line continues the same logical line.
    if (e == kClassLF && (f == kClassSpace || f == kClassTab)) e = kClassSpace;
  dispatch:
    switch (mode_) {
      case kLexTokenStart:
        // The token is empty and the character still unread: it goes
        // straight to the mode it starts.
        mode_ = StartMode(e);
        depth_ = 0;
        escaped_ = false;
        quoteOpened_ = false;
        goto dispatch;
      case kLexSpace:
        if (e == kClassSpace || e == kClassTab) {
          // A folded line break is taken alone: its look-ahead decides.
          TakeRun(ClassBit(kClassSpace) | ClassBit(kClassTab));
        } else {
          mode_ = kLexTokenStart;
          return Return(kTokenSpace);
        }
        break;
      case kLexAtom:
        if (e == kClassLetter || e == kClassDigit || e == kClassOther || e == kClassDot) {
          TakeRun(ClassBit(kClassLetter) | ClassBit(kClassDigit) | ClassBit(kClassOther) | ClassBit(kClassDot));
        } else {
          mode_ = kLexTokenStart;
          return Return(kTokenAtom);
        }
        break;
      case kLexComment:
        if (escaped_) {
          Take();
        } else if (e == kClassCloseParen) {
          Take();
          if (--depth_ == 0) {
            mode_ = kLexTokenStart;
            return Return(kTokenComment);
          }
        } else if (e == kClassOpenParen) {
          Take();
          ++depth_;
        } else if (e == kClassCR) {
          depth_ = 0;
          mode_ = kLexTokenStart;
          return Return(kTokenComment);
        } else {
          TakeUntil("()\r\\");
        }
        break;
      case kLexQuoted:
        if (escaped_) {
          Take();
        } else if (e == kClassQuote) {
          Skip();
          if (quoteOpened_) {
            mode_ = kLexTokenStart;
            return Return(kTokenQuoted);
          }
          quoteOpened_ = true;
        } else if (e == kClassCR) {
          mode_ = kLexTokenStart;
          return Return(kTokenQuoted);
        } else {
          TakeUntil("\"\r\\");
        }
        break;
      case kLexDomain:
        if (escaped_) {
          Take();
        } else if (e == kClassOpenBracket) {
          Skip();
        } else if (e == kClassCloseBracket) {
          Skip();
          mode_ = kLexTokenStart;
          return Return(kTokenDomain);
        } else if (e == kClassCR) {
          mode_ = kLexTokenStart;
          return Return(kTokenDomain);
        } else {
          TakeUntil("[]\r\\");
        }
        break;
      case kLexSpecial:
        if (e == kClassLF && f == kClassCR) {
          Take();
          mode_ = kLexIdle;
          return Return(kTokenEndOfHeader);
        }
        if (e == kClassQuote) {
          mode_ = kLexQuoted;
        } else if (e == kClassOpenParen) {
          mode_ = kLexComment;
        } else {
          Take();
          mode_ = kLexTokenStart;
          return Return(kTokenSpecial);
        }
        break;
      case kLexText:
        if (e == kClassCR) {
          mode_ = kLexTokenStart;
          return Return(kTokenText);
        }
        TakeUntil("\r\\");
        break;
      default:
        return kTokenEnd;
    }
  }
}

// --- reader ------------------------------------------------------------

HeaderReader::HeaderReader(MessageDescriptor& descriptor, MailboxOutput& out, bool noDecode)
    : d_(descriptor), out_(out), noDecode_(noDecode) {
  d_.type = Texts().text;
  d_.subtype = Texts().plain;
  d_.startOffset = d_.bodyOffset = lineStart_ = out_.Position();
}

void HeaderReader::KeepCopy(size_t max) {
  keepCopy_ = true;
  copyMax_ = max;
}

std::optional<std::string> HeaderReader::TakeCopy() {
  if (!keepCopy_) return std::nullopt;
  keepCopy_ = false;
  return std::move(copy_);
}

int HeaderReader::Echo(std::string_view bytes) {
  if (suppress_ || bytes.empty()) return 1;
  if (keepCopy_) {
    if (copy_.size() + bytes.size() <= copyMax_) {
      copy_.append(bytes);
    } else {
      keepCopy_ = false;
      std::string().swap(copy_);
    }
  }
  return out_.Write(bytes.data(), bytes.size());
}

void HeaderReader::Fail() {
  // A Content-Disposition line never counted against a MIME-only header:
  // one the reader cannot follow still does not.
  if (d_.headerIndex != kHeaderDisposition) d_.mimeOnly = false;
  d_.headerIndex = kHeaderNone;  // the rest of the line is no header's value
  tokenizer_.SetTextMode();
  d_.parseState = kParseValueText;
}

void HeaderReader::AddValue(const std::string& value) {
  bool disposition = d_.headerIndex == kHeaderDisposition;
  int stored = disposition ? AddDispositionParameter(d_, d_.lastParameterName, value)
                           : AddParameter(d_, d_.lastParameterName, value);
  lastValueList_ = !stored ? nullptr : disposition ? &d_.dispositionParameters : &d_.parameters;
}

int HeaderReader::Finish(int type) {
  int ps = d_.parseState;
  // The last line's end is not seen on its own: its state counts as at any
  // line end (Python's email package puts MIME-Version last in a part).
  if (ps != kParseLineStart && ps != kParseValueText && ps != kParseAfterParameter && ps != kParseMimeVersion &&
      d_.headerIndex != kHeaderDisposition)
    d_.mimeOnly = false;
  d_.bodyOffset = out_.Position();
  done_ = true;
  return out_.failed() ? kTokenEnd : type;
}

int HeaderReader::FeedLine(const char* line, size_t n) {
  if (done_) return kTokenEndOfHeader;
  if (!started_) {
    started_ = true;
    // A header that is only its empty line (a body part without header
    // lines): the line that follows is already body.
    if (n > 0 && (line[0] == '\r' || line[0] == '\n')) {
      if (Echo(std::string_view(line, n)) < 0) return Finish(kTokenEnd);
      return Finish(kTokenEndOfHeader);
    }
  }
  if (n > 0) lastFed_ = line[n - 1];
  tokenizer_.Feed(line, n);
  return Run();
}

int HeaderReader::EndOfInput(bool emptyLine) {
  if (done_) return kTokenEndOfHeader;
  if (!started_) {
    if (emptyLine && Echo("\r\n") < 0) return Finish(kTokenEnd);
    return Finish(kTokenEndOfHeader);
  }
  // The message ended inside its header: what came is kept, completed by a
  // line end and the empty line, so it reads as a header without a body.
  if (lastFed_ != '\n') tokenizer_.Feed("\r\n", 2);
  tokenizer_.Feed("\r\n", 2);
  tokenizer_.EndOfInput();
  int t = Run();
  if (t == kTokenEndOfHeader || done_) return t;
  suppress_ = false;
  if (Echo(tokenizer_.Unconsumed()) < 0) return Finish(kTokenEnd);
  return Finish(kTokenEndOfHeader);
}

int HeaderReader::Run() {
  for (;;) {
    int t = tokenizer_.NextToken();
    if (t == kTokenNeedInput || t == kTokenEnd) return t;
    if (Echo(tokenizer_.raw()) < 0) return Finish(kTokenEnd);
    if (t == kTokenEndOfHeader) {
      suppress_ = false;
      if (Echo(tokenizer_.ConsumeLine()) < 0) return Finish(kTokenEnd);
      return Finish(kTokenEndOfHeader);
    }
    Act(t);
    if (out_.failed()) return Finish(kTokenEnd);
  }
}

void HeaderReader::Act(int t) {
  if (t == kTokenComment) t = kTokenSpace;
  const std::string& token = tokenizer_.token();
  if (t == kTokenSpecial && token == "\r") return;
  if (t == kTokenSpecial && token == "\n") {
    // The end of a logical header line.
    int ps = d_.parseState;
    if (ps != kParseValueText && ps != kParseAfterParameter && ps != kParseMimeVersion &&
        d_.headerIndex != kHeaderDisposition)
      d_.mimeOnly = false;
    d_.parseState = kParseLineStart;
    d_.headerIndex = kHeaderNone;
    suppress_ = false;
    lineStart_ = out_.Position();
    return;
  }
  if (d_.parseState == kParseValueText) {
    // Each further token of a Status, Subject or From line adds to its value.
    std::string* field = d_.headerIndex == kHeaderStatus    ? &d_.status
                         : d_.headerIndex == kHeaderSubject ? &d_.subject
                         : d_.headerIndex == kHeaderFrom    ? &d_.from
                                                            : nullptr;
    if (field && value_.size() < kValueMax) {
      AppendWithoutLineEnds(value_, tokenizer_.raw());
      *field = DescriptorField(value_);
      if (field == &d_.subject) d_.wholeSubject = value_;
      if (field == &d_.from) d_.wholeFrom = value_;
    }
    // The disposition decides whether a text part is shown or saved.
    if (d_.headerIndex == kHeaderDisposition && d_.disposition.size() < kValueMax) {
      AppendWithoutLineEnds(d_.disposition, tokenizer_.raw());
    }
    return;
  }
  if (t == kTokenSpace) return;
  switch (d_.parseState) {
    case kParseLineStart: {
      if (t != kTokenAtom) {
        Fail();
        return;
      }
      d_.headerIndex = kHeaderNone;
      const std::vector<std::string>& names = Texts().headerNames;
      for (int i = 0; i < kHeaderNone; ++i) {
        if (SameNoCase(token, names[i])) {
          d_.headerIndex = static_cast<short>(i);
          break;
        }
      }
      d_.parseState = kParseAfterName;
      if (d_.headerIndex == kHeaderSubject || d_.headerIndex == kHeaderFrom ||
          (d_.headerIndex == kHeaderNone && !IsPartDescriptionField(token)))
        d_.mimeOnly = false;
      return;
    }
    case kParseAfterName:
      if (t == kTokenSpecial && token == ":") {
        switch (d_.headerIndex) {
          case kHeaderContentType: d_.parseState = kParseType; break;
          case kHeaderTransferEncoding: d_.parseState = kParseTransferEncoding; break;
          case kHeaderMimeVersion: d_.parseState = kParseMimeVersion; break;
          case kHeaderDisposition: d_.parseState = kParseDispositionType; break;
          default:
            value_.clear();
            tokenizer_.SetTextMode();
            d_.parseState = kParseValueText;
            break;
        }
      } else if (t != kTokenSpecial) {
        Fail();
      }
      return;
    case kParseType:
      if (t == kTokenAtom) {
        d_.type = DescriptorField(token);
        d_.parseState = kParseTypeSlash;
      } else {
        Fail();
      }
      return;
    case kParseTypeSlash:
      if (t == kTokenSpecial && token == "/") d_.parseState = kParseSubtype;
      else Fail();
      return;
    case kParseSubtype:
      if (t == kTokenAtom) {
        d_.subtype = DescriptorField(token);
        d_.parseState = kParseAfterParameter;
        lastValueList_ = nullptr;
        d_.partial = SameNoCase(d_.subtype, Texts().partial);
        if (SameNoCase(d_.subtype, Texts().richtext)) d_.richtext = true;
      } else {
        Fail();
      }
      return;
    case kParseDispositionType:
      if (t == kTokenAtom) {
        // The type decides whether a text part is shown or saved.
        if (d_.disposition.empty()) d_.disposition = token;
        d_.parseState = kParseAfterParameter;
        lastValueList_ = nullptr;  // the rest of a long type is no value's
      } else {
        Fail();
      }
      return;
    case kParseAfterParameter:
      if (tokenizer_.Continues() && (t == kTokenAtom || t == kTokenQuoted)) {
        // The rest of a value longer than one token.
        if (lastValueList_ && lastValueList_->back().second.size() < kParameterValueMax)
          lastValueList_->back().second += token;
      } else if (t == kTokenSpecial && token == ";") {
        d_.parseState = kParseParameterName;
      } else {
        Fail();
      }
      return;
    case kParseParameterName:
      if (t == kTokenAtom) {
        d_.lastParameterName = token.substr(0, kDescriptorFieldMax);
        d_.parseState = kParseParameterEquals;
      } else {
        Fail();
      }
      return;
    case kParseParameterEquals:
      if (t == kTokenSpecial && token == "=") d_.parseState = kParseParameterValue;
      else Fail();
      return;
    case kParseParameterValue:
      if (t == kTokenAtom || t == kTokenQuoted) {
        AddValue(token);
        d_.parseState = kParseAfterParameter;
      } else {
        Fail();
      }
      return;
    case kParseTransferEncoding:
      d_.transferEncoding = DescriptorField(token);
      if (!noDecode_ && IsDecodedEncoding(d_.transferEncoding)) {
        // The stored header is the received one without this line.
        out_.CutBack(lineStart_);
        if (keepCopy_) copy_.resize(std::min(copy_.size(), static_cast<size_t>(lineStart_ - d_.startOffset)));
        suppress_ = true;
      }
      tokenizer_.SetTextMode();
      d_.parseState = kParseValueText;
      return;
    case kParseMimeVersion:
      d_.mime10 = SameNoCase(token, Texts().mimeVersionValue);
      return;
    default:
      Fail();
      return;
  }
}
