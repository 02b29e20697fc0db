#pragma once
// Reading a message or body-part header as its lines arrive: an RFC 822
// tokenizer driven by a table of character classes, the header stored in the
// mailbox exactly as received, and the MIME facts gathered into a
// MessageDescriptor.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/descriptor.h"

class MailboxOutput;

// Character classes of header bytes (0 letter ... 21 question mark).
enum CharacterClass {
  kClassLetter, kClassDigit, kClassControl, kClassCR, kClassLF, kClassSpace, kClassTab,
  kClassQuote, kClassCloseParen, kClassOpenParen, kClassAt, kClassComma, kClassSemicolon,
  kClassColon, kClassBackslash, kClassDot, kClassOpenBracket, kClassCloseBracket, kClassOther,
  kClassEquals, kClassSlash, kClassQuestion,
};
int ClassOf(unsigned char c);

// True for a header line that only tells how a body is coded: Mime-Version
// and every Content-* field (Content-Type, Content-Transfer-Encoding,
// Content-Disposition, Content-ID, ...). The field name may be followed by
// blanks before its colon.
bool IsMimeField(std::string_view line);

enum TokenType {
  kTokenNeedInput = -1,  // more input must come before the next token
  kTokenSpace = 0,
  kTokenAtom = 1,
  kTokenQuoted = 2,   // text without the quotes
  kTokenText = 3,     // the rest of a line
  kTokenDomain = 4,   // text without the brackets
  kTokenComment = 5,  // with its parentheses
  kTokenSpecial = 6,  // one character; CR and LF are specials
  kTokenEndOfHeader = 7,
  kTokenEnd = 9,      // input ended, or a write failed
};

// Longest token; longer ones come in pieces of this length, of the same type.
constexpr size_t kTokenMax = 254;

class HeaderTokenizer {
 public:
  // Appends input; the bytes are a stream (line boundaries do not matter).
  void Feed(const char* bytes, size_t n);
  // No more input will come.
  void EndOfInput() { ended_ = true; }
  // The next token's type, kTokenNeedInput when it cannot be told yet (one
  // character of look-ahead is needed), or kTokenEnd once input has ended.
  int NextToken();
  // The token just returned, and the exact input bytes it covered.
  const std::string& token() const { return token_; }
  std::string_view raw() const { return raw_; }
  // True when the token just returned goes on from the one before, which
  // was cut at kTokenMax.
  bool Continues() const { return continues_; }
  // The rest of the current line comes as one text token.
  void SetTextMode() { mode_ = kLexText; }
  // Takes the input up to and including the next line feed (all of it when
  // there is none) and returns it.
  std::string_view ConsumeLine();
  // Input not yet covered by a token.
  std::string_view Unconsumed() const;
  bool AtStart() const { return consumedTotal_ == 0 && pos_ == 0; }

 private:
  // What the lexer is reading; from kLexSpace to kLexText the kind of the
  // token under way.
  enum LexMode {
    kLexIdle,        // no token read yet, or the end of the header was just returned
    kLexTokenStart,  // the next character decides the kind of token
    kLexSpace,
    kLexAtom,
    kLexComment,
    kLexQuoted,
    kLexDomain,
    kLexSpecial,
    kLexText,   // the rest of the line
    kLexEnded,  // input ended
  };
  // The lexer mode a token starts in, by the class of its first character.
  static LexMode StartMode(int characterClass);
  int TypeOfMode() const;
  void Take();
  // Take for the character at pos_ and, in one append, the characters after
  // it of the classes in `classes` (a bit per class), as far as the loop of
  // NextToken would take them one by one (look-ahead in the buffer,
  // kTokenMax). Never for a backslash, which escapes what follows.
  void TakeRun(uint32_t classes);
  // Take for the character at pos_ and, in one append, the characters after
  // it up to the first of `stops` (each a class of its own) within the same
  // bounds as TakeRun. A backslash at pos_ is taken alone, so that the
  // character it escapes is seen by the loop; `stops` must hold the
  // backslash for the same reason.
  void TakeUntil(std::string_view stops);
  void Skip() { ++pos_; }
  int Return(int type);

  std::string buf_;
  size_t pos_ = 0;         // next character
  size_t tokenStart_ = 0;  // first byte of the token being read
  size_t consumedTotal_ = 0;
  bool ended_ = false;
  LexMode mode_ = kLexIdle;
  std::string token_;
  std::string_view raw_;  // valid until the next Feed
  bool newToken_ = true;
  bool resuming_ = false;
  bool cut_ = false;        // the token returned last was cut at kTokenMax
  bool continues_ = false;
  bool escaped_ = false;  // the previous character taken was an unescaped backslash
  bool quoteOpened_ = false;
  int depth_ = 0;
};

// Reads one header. The header's bytes go to the mailbox as they arrive,
// except a Content-Transfer-Encoding line of a body that will be decoded.
class HeaderReader {
 public:
  HeaderReader(MessageDescriptor& descriptor, MailboxOutput& out, bool noDecode);
  // Takes one line (or a piece of one). Returns kTokenNeedInput while the
  // header goes on, kTokenEndOfHeader when this line ended it (the empty
  // line is stored too), kTokenEnd when a write failed.
  int FeedLine(const char* line, size_t n);
  // Input ended inside the header: what arrived is stored, completed by a
  // line end and the empty line, and interpreted as far as it goes (when
  // nothing arrived, only `emptyLine` asks for the empty line). Returns
  // kTokenEndOfHeader, or kTokenEnd when a write failed.
  int EndOfInput(bool emptyLine);
  bool done() const { return done_; }
  // Keeps a copy of the header as it is stored, up to `max` bytes, for a
  // caller that stores it in another form once it is complete.
  void KeepCopy(size_t max);
  // The copy, handed over; none without KeepCopy, and for a header longer
  // than its `max`, which is only stored as it came.
  std::optional<std::string> TakeCopy();

 private:
  int Run();
  void Fail();
  void AddValue(const std::string& value);
  void Act(int type);
  int Finish(int type);
  int Echo(std::string_view bytes);

  MessageDescriptor& d_;
  MailboxOutput& out_;
  bool noDecode_;
  HeaderTokenizer tokenizer_;
  int32_t lineStart_ = 0;
  bool suppress_ = false;   // leaving out the rest of this logical line
  std::string value_;       // raw text of a Status, Subject or From line
  // The parameter list the last value went to, null when it was not stored.
  std::vector<std::pair<std::string, std::string>>* lastValueList_ = nullptr;
  bool keepCopy_ = false;
  size_t copyMax_ = 0;
  std::string copy_;  // what was stored of the header so far
  bool done_ = false;
  bool started_ = false;
  char lastFed_ = 0;
};
