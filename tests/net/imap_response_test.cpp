/*
 * Feeds bytes to ImapResponseParser and checks what it hands on, what it refuses and with which
 * error. Transcript is the handler the parser calls back; it writes each response and body down
 * through the Show functions, so a case is compared as one piece of text. Two tables hold input to
 * be accepted and input to be refused, and the tests after them cover limits, streaming, declined
 * bodies, stopping and the boundary between responses. Feed gives 1 while the parser can go on and
 * -1 from the first fault onwards, so a parser that has failed is not reused for another case.
 */
#include "net/imap_response.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/settings.h"
#include "app/text_format.h"
#include "resources/string_ids.h"

namespace {

using namespace std::string_literals;

// Declared ahead because ShowAll and Show call each other for nested lists.
std::string Show(const ImapValue& value);

std::string ShowAll(const std::vector<ImapValue>& values) {
  std::string shown;
  for (const ImapValue& value : values) shown += (shown.empty() ? "" : " ") + Show(value);
  return shown;
}

// Values in a form that shows their kinds: #number, "string", (list),
// <streamed>, an atom as it is.
std::string Show(const ImapValue& value) {
  switch (value.kind) {
    case ImapValue::Kind::Atom:
      return value.text;
    case ImapValue::Kind::Number:
      return "#" + std::to_string(value.number);
    case ImapValue::Kind::String:
      // Text is put between the quotes without escaping, so the value a"b\c is shown as "a"b\c". A
      // streamed string has no text of its own: its bytes went to BodyData.
      return value.streamed ? "<streamed>" : "\"" + value.text + "\"";
    case ImapValue::Kind::List:
      return "(" + ShowAll(value.items) + ")";
  }
  // Reached only by a kind outside the cases above, as each of them returns.
  return "?";
}

// Empty fields are left out, so a transcript cannot tell an empty text from an absent one: "+
// \r\n" and "+\r\n" both give "+". The number has a flag of its own and would be shown even as 0.
std::string Show(const ImapResponse& response) {
  std::string shown;
  switch (response.kind) {
    case ImapResponse::Kind::Untagged:
      shown = "*";
      break;
    case ImapResponse::Kind::Tagged:
      shown = "tag=" + response.tag;
      break;
    case ImapResponse::Kind::Continuation:
      shown = "+";
      break;
  }
  if (!response.status.empty()) shown += " status=" + response.status;
  if (response.numbered) shown += " number=" + std::to_string(response.number);
  if (!response.name.empty()) shown += " name=" + response.name;
  // The brackets follow a code even when it has no arguments, so READ-WRITE is shown as
  // "READ-WRITE[]".
  if (!response.code.empty()) shown += " code=" + response.code + "[" + ShowAll(response.codeArgs) + "]";
  if (!response.text.empty()) shown += " text=" + response.text;
  if (!response.data.empty()) shown += " data=" + ShowAll(response.data);
  return shown;
}

// Writes down everything the parser hands on, in order; the bytes of a body
// are joined, so any split of the input gives the same transcript.
class Transcript : public ImapResponseHandler {
 public:
  void Response(ImapResponse&& response) override {
    // Shown before the move below, which may leave the response empty.
    text += Show(response) + "\n";
    responses.push_back(std::move(response));
  }
  // Takes the items of the response read ahead of this body, which is how a handler can know the
  // UID before the bytes come. Returning false declines the body.
  bool BodyBegin(uint32_t sequence, std::string_view item, uint64_t size,
                 const std::vector<ImapValue>& before) override {
    text += "begin " + std::to_string(sequence) + " " + std::string(item) + " " + std::to_string(size) + " after (" +
            ShowAll(before) + ")\n";
    // Without this a second body in the same response would be written down joined to the first.
    body.clear();
    return wantBodies;
  }
  // Returning false ends the parse with kTextImapStopped. The bytes are appended first, so a test
  // can still see what arrived before the stop.
  bool BodyData(const char* bytes, size_t size) override {
    body.append(bytes, size);
    bodyBytes += size;
    return !stopInBody;
  }
  // Runs for an empty and for a declined body as well, which both show up as "body []".
  void BodyEnd() override { text += "body [" + body + "]\n"; }

  std::string text;
  std::string body;
  // Adds up over all bodies, while body starts again at each BodyBegin.
  uint64_t bodyBytes = 0;
  std::vector<ImapResponse> responses;
  bool wantBodies = true;
  bool stopInBody = false;
};

// Uses EXPECT and not ASSERT, as GoogleTest's ASSERT macros can only be used in functions that
// return void. A failed parse therefore still returns the transcript up to the fault.
std::string ParseWhole(const std::string& input) {
  Transcript transcript;
  ImapResponseParser parser(transcript);
  EXPECT_EQ(parser.Feed(input.data(), input.size()), 1) << parser.Error();
  EXPECT_TRUE(parser.AtResponseBoundary());
  return transcript.text;
}

// Input and transcript are std::string so that they can hold NUL bytes. A literal with a NUL
// inside needs the s suffix, or it would be cut off there.
struct GoodCase {
  const char* name;
  std::string input;
  std::string transcript;
};

// The kind marks matter here. In "COPYUID 38505 304,319:320 3956" the first argument is #38505,
// but 3956 has no mark: a set stays an atom even when it is a single number, as VANISHED 405 does.
// Digits that do not fit a number stay an atom too. A literal is taken by its length alone: the 10
// bytes after {10} are In ("{1} with its CR LF, so the quote, the parenthesis and the inner length
// are data, and only the next CR LF ends the response.
const GoodCase kGoodCases[] = {
    {"untagged status with code", "* OK [UIDVALIDITY 3857529045] UIDs valid\r\n",
     "* status=OK code=UIDVALIDITY[#3857529045] text=UIDs valid\n"},
    {"tagged", "A1 OK [READ-WRITE] SELECT completed\r\n", "tag=A1 status=OK code=READ-WRITE[] text=SELECT completed\n"},
    {"status words in any case", "a2 no [trycreate] no such mailbox\r\n",
     "tag=a2 status=NO code=TRYCREATE[] text=no such mailbox\n"},
    {"tagged BAD without text", "x.1 BAD\r\n", "tag=x.1 status=BAD\n"},
    {"continuation", "+ idling\r\n", "+ text=idling\n"},
    {"bare continuation", "+\r\n", "+\n"},
    {"continuation with a space only", "+ \r\n", "+\n"},
    {"numbered data", "* 23 EXISTS\r\n* 3 EXPUNGE\r\n", "* number=23 name=EXISTS\n* number=3 name=EXPUNGE\n"},
    {"capabilities", "* CAPABILITY IMAP4rev1 IDLE MOVE LITERAL+ AUTH=PLAIN\r\n",
     "* name=CAPABILITY data=IMAP4rev1 IDLE MOVE LITERAL+ AUTH=PLAIN\n"},
    {"list", "* LIST (\\HasNoChildren \\Sent) \"/\" \"Sent Items\"\r\n",
     "* name=LIST data=(\\HasNoChildren \\Sent) \"/\" \"Sent Items\"\n"},
    {"list with a literal name", "* LIST () NIL {10}\r\nIn (\"{1}\r\n\r\n",
     "* name=LIST data=() NIL \"In (\"{1}\r\n\"\n"},
    {"a name that reads as a number stays readable as text", "* LIST () \".\" 2024\r\n",
     "* name=LIST data=() \".\" #2024\n"},
    {"quoted specials undone", "* LIST () \"/\" \"a\\\"b\\\\c\"\r\n", "* name=LIST data=() \"/\" \"a\"b\\c\"\n"},
    {"atom with a tilde", "* LIST (\\Noselect) \"/\" ~/Mail/foo\r\n",
     "* name=LIST data=(\\Noselect) \"/\" ~/Mail/foo\n"},
    {"flags", "* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft $Junk)\r\n",
     "* name=FLAGS data=(\\Answered \\Flagged \\Deleted \\Seen \\Draft $Junk)\n"},
    {"code with a list", "* OK [PERMANENTFLAGS (\\Deleted \\Seen \\*)] Limited\r\n",
     "* status=OK code=PERMANENTFLAGS[(\\Deleted \\Seen \\*)] text=Limited\n"},
    {"copyuid sets are atoms", "A3 OK [COPYUID 38505 304,319:320 3956] Done\r\n",
     "tag=A3 status=OK code=COPYUID[#38505 304,319:320 3956] text=Done\n"},
    {"appenduid set is an atom", "A4 OK [APPENDUID 38505 3955] APPEND completed\r\n",
     "tag=A4 status=OK code=APPENDUID[#38505 3955] text=APPEND completed\n"},
    {"vanished earlier", "* VANISHED (EARLIER) 41,43:116,118\r\n* VANISHED 405\r\n",
     "* name=VANISHED data=(EARLIER) 41,43:116,118\n* name=VANISHED data=405\n"},
    {"highest modseq past 32 bits", "* OK [HIGHESTMODSEQ 715194045007] Highest\r\n",
     "* status=OK code=HIGHESTMODSEQ[#715194045007] text=Highest\n"},
    {"fetch of flags", "* 12 FETCH (UID 4827 MODSEQ (98305) FLAGS (\\Seen))\r\n",
     "* number=12 name=FETCH data=(UID #4827 MODSEQ (#98305) FLAGS (\\Seen))\n"},
    {"literal inside an envelope is held", "* 3 FETCH (UID 7 ENVELOPE (\"d\" {3}\r\nabc NIL))\r\n",
     "* number=3 name=FETCH data=(UID #7 ENVELOPE (\"d\" \"abc\" NIL))\n"},
    {"bye", "* BYE Autologout; idle for too long\r\n", "* status=BYE text=Autologout; idle for too long\n"},
    {"preauth", "* PREAUTH IMAP4rev1 server logged in\r\n", "* status=PREAUTH text=IMAP4rev1 server logged in\n"},
    {"a literal length in status text is text", "* OK [ALERT] see {5}\r\n", "* status=OK code=ALERT[] text=see {5}\n"},
    {"unknown response handed on", "* XUNKNOWN foo \"bar\" (1 2)\r\n", "* name=XUNKNOWN data=foo \"bar\" (#1 #2)\n"},
    {"literal length in a code is text", "* OK [X {3}]\r\n", "* status=OK code=X[{3}]\n"},
    {"unknown code with free text", "* OK [XFOO weird ( text] hi\r\n", "* status=OK code=XFOO[weird ( text] text=hi\n"},
    {"status", "* STATUS blurdybloop (MESSAGES 231 UIDNEXT 44292)\r\n",
     "* name=STATUS data=blurdybloop (MESSAGES #231 UIDNEXT #44292)\n"},
    {"empty search", "* SEARCH\r\n", "* name=SEARCH\n"},
    {"esearch", "* ESEARCH (TAG \"A1\") UID ALL 1:3,5\r\n", "* name=ESEARCH data=(TAG \"A1\") UID ALL 1:3,5\n"},
    {"too many digits for a number", "* SEARCH 99999999999999999999999\r\n",
     "* name=SEARCH data=99999999999999999999999\n"},
    {"empty line between responses", "* 1 EXISTS\r\n\r\n* 2 EXISTS\r\n",
     "* number=1 name=EXISTS\n* number=2 name=EXISTS\n"},
    {"bare line feed", "* 1 RECENT\n", "* number=1 name=RECENT\n"},
    {"body literal", "* 5 FETCH (UID 9 BODY[] {4}\r\nab\r\n FLAGS ())\r\n",
     "begin 5 BODY[] 4 after (UID #9)\nbody [ab\r\n]\n* number=5 name=FETCH data=(UID #9 BODY[] <streamed> FLAGS "
     "())\n"},
    {"section with spaces and a partial", "* 5 FETCH (BODY[HEADER.FIELDS (FROM TO)]<0> {2}\r\nab)\r\n",
     "begin 5 BODY[HEADER.FIELDS (FROM TO)]<0> 2 after ()\nbody [ab]\n"
     "* number=5 name=FETCH data=(BODY[HEADER.FIELDS (FROM TO)]<0> <streamed>)\n"},
    {"two bodies in one response", "* 2 FETCH (BODY[HEADER] {1}\r\nh BODY[TEXT] {0}\r\n UID 3)\r\n",
     "begin 2 BODY[HEADER] 1 after ()\nbody [h]\nbegin 2 BODY[TEXT] 0 after (BODY[HEADER] <streamed>)\nbody []\n"
     "* number=2 name=FETCH data=(BODY[HEADER] <streamed> BODY[TEXT] <streamed> UID #3)\n"},
    {"rfc822 and binary literal8", "* 1 FETCH (RFC822 {1}\r\nx BINARY[1] ~{2}\r\n\0y)\r\n"s,
     "begin 1 RFC822 1 after ()\nbody [x]\nbegin 1 BINARY[1] 2 after (RFC822 <streamed>)\nbody [\0y]\n"
     "* number=1 name=FETCH data=(RFC822 <streamed> BINARY[1] <streamed>)\n"s},
    {"quoted body", "* 1 FETCH (UID 1 BODY[] \"hi\")\r\n",
     "begin 1 BODY[] 2 after (UID #1)\nbody [hi]\n* number=1 name=FETCH data=(UID #1 BODY[] <streamed>)\n"},
    {"NIL body", "* 1 FETCH (UID 1 BODY[] NIL)\r\n", "* number=1 name=FETCH data=(UID #1 BODY[] NIL)\n"},
    {"bodystructure is no body", "* 1 FETCH (BODY (\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" {1}\r\n1 1))\r\n",
     "* number=1 name=FETCH data=(BODY (\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" \"1\" #1))\n"},
};

// Every response of the table, fed whole, byte by byte and split in two at
// every place: the same transcript each time.
TEST(ImapResponse, ReadsEveryResponseWhateverTheSplit) {
  for (const GoodCase& test : kGoodCases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(ParseWhole(test.input), test.transcript);
    // Feeding single bytes puts a break inside each token, each CR LF and each literal length at
    // once, so the parser has to keep its whole state between calls.
    Transcript bytes;
    ImapResponseParser byByte(bytes);
    for (char c : test.input) ASSERT_EQ(byByte.Feed(&c, 1), 1) << byByte.Error();
    EXPECT_EQ(bytes.text, test.transcript);
    // Both parts hold at least one byte; the unsplit input was fed above. The work grows with the
    // square of the input's length, so the table's inputs are best kept short.
    for (size_t split = 1; split < test.input.size(); ++split) {
      Transcript halves;
      ImapResponseParser parser(halves);
      ASSERT_EQ(parser.Feed(test.input.data(), split), 1) << split;
      ASSERT_EQ(parser.Feed(test.input.data() + split, test.input.size() - split), 1) << split;
      // ASSERT ends the test at the first split that differs, which keeps one fault from being
      // reported for each later split.
      ASSERT_EQ(halves.text, test.transcript) << split;
      EXPECT_TRUE(parser.AtResponseBoundary());
    }
  }
}

struct BadCase {
  const char* name;
  std::string input;
  int textId;  // the error's text, its quoted bytes left out
};

// Opens lists without closing them, so at 101 the depth has to be refused before the missing
// parentheses are noticed.
std::string Deep(int depth) { return "* X " + std::string(depth, '(') + "\r\n"; }

// Several inputs break more than one rule, and the expected text fixes which is reported.
// "(BODY[HEADER {5}" leaves both the section and the list open, and the section is named. The
// sizes sit at the edge of their limits: 1048577 is one more than the largest held literal,
// 1048576, which is read further below. 99999999999 does not fit the 32 bits of a sequence number,
// though a larger number is fine as an argument, as HIGHESTMODSEQ shows in the table above.
const BadCase kBadCases[] = {
    {"no tag", "hello\r\n", kTextImapBadStart},
    {"empty tag", " A1 OK\r\n", kTextImapBadStart},
    {"tag with a parenthesis", "A(1 OK done\r\n", kTextImapBadStart},
    {"tagged data", "A1 FOO bar\r\n", kTextImapTaggedWithoutStatus},
    {"tagged BYE", "A1 BYE\r\n", kTextImapTaggedWithoutStatus},
    {"untagged without a name", "* \r\n", kTextImapWithoutName},
    {"number without a name", "* 5\r\n", kTextImapWithoutName},
    {"name that is no atom", "* 5 \"FETCH\"\r\n", kTextImapWithoutName},
    {"number too large for a sequence number", "* 99999999999 EXISTS\r\n", kTextImapUnexpected},
    {"unclosed code", "* OK [UIDVALIDITY 3 oops\r\n", kTextImapUnclosedCode},
    {"unclosed quote", "* LIST () \"/\" \"Inbox\r\n", kTextImapUnclosedQuote},
    {"unclosed section", "* 1 FETCH (BODY[HEADER {5}\r\n", kTextImapUnclosedBracket},
    {"literal length not a number", "* LIST () NIL {x}\r\n", kTextImapBadLiteral},
    {"empty literal length", "* LIST () NIL {}\r\n", kTextImapBadLiteral},
    {"literal length with a plus", "* LIST () NIL {5+}\r\nabcde\r\n", kTextImapBadLiteral},
    {"literal length not at the end", "* LIST () NIL {5} x\r\n", kTextImapBadLiteral},
    {"literal length beyond 64 bits", "* 1 FETCH (BODY[] {99999999999999999999999}\r\n", kTextImapBadLiteral},
    {"stray parenthesis", "* SEARCH 1)\r\n", kTextImapStrayClose},
    {"unclosed list", "* 1 FETCH (UID 1\r\n", kTextImapUnclosedList},
    {"list unclosed after a literal", "* 1 FETCH (BODY[] {1}\r\nx\r\n", kTextImapUnclosedList},
    {"control character", "* 1 FETCH (UID 1 \x01)\r\n", kTextImapControlByte},
    {"NUL in text", "* OK a\0b\r\n"s, kTextImapControlByte},
    {"bare CR", "* OK a\rb\r\n", kTextImapControlByte},
    {"lists too deep", Deep(101), kTextImapDeepList},
    {"held literal too big", "* LIST () NIL {1048577}\r\n", kTextImapLargeLiteral},
};

// Keeps the part of the message before its first placeholder; a text without '%' is kept whole, as
// find then gives npos. A text that began with '%' would give an empty prefix, which matches any
// error.
std::string WithoutArguments(int textId) {
  std::string text = Text(textId);
  return text.substr(0, text.find('%'));
}

// Each fault ends the parse with its own error, quoting the bytes, and the
// parser takes nothing after it.
TEST(ImapResponse, EndsWithAClearErrorOnInputOutsideTheGrammar) {
  for (const BadCase& test : kBadCases) {
    SCOPED_TRACE(test.name);
    Transcript transcript;
    ImapResponseParser parser(transcript);
    EXPECT_EQ(parser.Feed(test.input.data(), test.input.size()), -1);
    // rfind with position 0 looks only at the start, so this tests for a prefix.
    EXPECT_EQ(parser.Error().rfind(WithoutArguments(test.textId), 0), 0u) << parser.Error();
    EXPECT_NE(parser.Error().find('"'), std::string::npos) << parser.Error();
    // However long the faulty line is, the message may quote only a short piece of it.
    EXPECT_LE(parser.Error().size(), 200u);
    EXPECT_TRUE(transcript.responses.empty());
    // This is a good response of 12 bytes, refused only because the parser has already failed.
    EXPECT_EQ(parser.Feed("* 1 EXISTS\r\n", 12), -1);
    EXPECT_TRUE(transcript.responses.empty());
  }
  // Within the limits the same shapes are read.
  EXPECT_EQ(ParseWhole(Deep(100).replace(Deep(100).size() - 2, 0, std::string(100, ')'))),
            "* name=X data=" + std::string(100, '(') + std::string(100, ')') + "\n");
  // 1 << 20 is 1048576, the length given in the braces; the two have to change together.
  std::string held = "* LIST () NIL {1048576}\r\n" + std::string(1 << 20, 'a') + "\r\n";
  Transcript transcript;
  ImapResponseParser parser(transcript);
  ASSERT_EQ(parser.Feed(held.data(), held.size()), 1) << parser.Error();
  ASSERT_EQ(transcript.responses.size(), 1u);
  // Index 2 is the name, after the empty list and NIL.
  EXPECT_EQ(transcript.responses[0].data[2].text.size(), 1u << 20);
}

// Strings held for one response count together: eight of the largest
// pass, a ninth does not.
TEST(ImapResponse, LimitsTheStringsHeldForOneResponse) {
  // One literal of the largest size allowed, so that it is the sum and not a single string that
  // meets the limit.
  std::string literal = "{1048576}\r\n" + std::string(1 << 20, 's');
  // Eight make 8388608 bytes, which pass; the ninth brings the sum to 9437184.
  for (int count : {8, 9}) {
    std::string input = "* X";
    for (int i = 0; i < count; ++i) input += " " + literal;
    input += "\r\n";
    Transcript transcript;
    ImapResponseParser parser(transcript);
    EXPECT_EQ(parser.Feed(input.data(), input.size()), count == 8 ? 1 : -1) << count;
    EXPECT_EQ(transcript.responses.size(), count == 8 ? 1u : 0u);
    if (count == 9) EXPECT_EQ(parser.Error().rfind(WithoutArguments(kTextImapHeldTooMuch), 0), 0u);
  }
}

// The responses before a fault are handed on; the error quotes what was
// wrong, control bytes shown escaped.
TEST(ImapResponse, ErrorQuotesTheOffendingBytes) {
  Transcript transcript;
  ImapResponseParser parser(transcript);
  // Two lists are open when \Seen is read. The first two parentheses close them and the third has
  // nothing to close.
  std::string input = "* 1 EXISTS\r\n* 2 FETCH (UID 5 FLAGS (\\Seen)))\r\n";
  EXPECT_EQ(parser.Feed(input.data(), input.size()), -1);
  EXPECT_EQ(transcript.text, "* number=1 name=EXISTS\n");
  // The quoted bytes are the stray parenthesis alone, not the line before it.
  EXPECT_EQ(parser.Error(), FormatText(kTextImapStrayClose, "\")\""));
}

// A body of several megabytes reaches the handler as it is fed, not once
// it is whole.
TEST(ImapResponse, StreamsABodyAsItArrives) {
  // 6291456 bytes, far more than the 1048576 allowed for a held literal, so this passes only if a
  // streamed body is not counted against that limit. The size has to be a multiple of kChunk, as
  // the loop below sends whole chunks; it makes 96.
  constexpr size_t kSize = 6 << 20;
  constexpr size_t kChunk = 65536;
  // Replaces BodyData so that the bytes are checked and counted instead of collected; the rest of
  // Transcript stays in use.
  class Counting : public Transcript {
   public:
    bool BodyData(const char* bytes, size_t size) override {
      // The byte at position p has to be 'a' + p % 26. As 65536 % 26 is 16, the second chunk
      // starts with 'q' and not 'a', so a chunk that is repeated or dropped shows up.
      for (size_t i = 0; i < size; ++i)
        if (bytes[i] != static_cast<char>('a' + (received + i) % 26)) wrong = true;
      received += size;
      return true;
    }
    uint64_t received = 0;
    bool wrong = false;
  } handler;
  ImapResponseParser parser(handler);
  std::string head = "* 7 FETCH (UID 70 BODY[] {" + std::to_string(kSize) + "}\r\n";
  ASSERT_EQ(parser.Feed(head.data(), head.size()), 1);
  EXPECT_FALSE(parser.AtResponseBoundary());
  std::string chunk(kChunk, 0);
  for (size_t sent = 0; sent < kSize; sent += kChunk) {
    for (size_t i = 0; i < kChunk; ++i) chunk[i] = static_cast<char>('a' + (sent + i) % 26);
    ASSERT_EQ(parser.Feed(chunk.data(), chunk.size()), 1);
    // After each call the handler has the whole chunk, so the parser keeps none of it back.
    ASSERT_EQ(handler.received, sent + kChunk);
  }
  EXPECT_FALSE(handler.wrong);
  // The body is complete here, but the FETCH list is still open.
  EXPECT_FALSE(parser.AtResponseBoundary());
  std::string tail = " FLAGS (\\Seen))\r\n";
  ASSERT_EQ(parser.Feed(tail.data(), tail.size()), 1) << parser.Error();
  EXPECT_TRUE(parser.AtResponseBoundary());
  ASSERT_EQ(handler.responses.size(), 1u);
  // Asked for in lower case though the server sent UID: FetchItem does not mind the case of the
  // name.
  const ImapValue* uid = FetchItem(handler.responses[0], "uid");
  ASSERT_NE(uid, nullptr);
  EXPECT_EQ(uid->number, 70u);
  const ImapValue* body = FetchItem(handler.responses[0], "body[]");
  ASSERT_NE(body, nullptr);
  EXPECT_TRUE(body->streamed);
  EXPECT_TRUE(body->text.empty());
  // An item the response does not have gives a null pointer.
  EXPECT_EQ(FetchItem(handler.responses[0], "RFC822"), nullptr);
}

// A body the handler declines is skipped; the rest of its response and the
// next responses are read as usual.
TEST(ImapResponse, SkipsADeclinedBody) {
  Transcript transcript;
  transcript.wantBodies = false;
  ImapResponseParser parser(transcript);
  // The body is five opening parentheses. Read as grammar they would open lists that are never
  // closed, so the response only comes out right if exactly five bytes are skipped.
  std::string input = "* 1 FETCH (BODY[] {5}\r\n(((((  UID 9)\r\n* 2 EXISTS\r\n";
  ASSERT_EQ(parser.Feed(input.data(), input.size()), 1) << parser.Error();
  EXPECT_EQ(transcript.bodyBytes, 0u);
  // BodyBegin and BodyEnd still come for the declined body; only BodyData is left out. The item
  // stays in the data as streamed.
  EXPECT_EQ(transcript.text,
            "begin 1 BODY[] 5 after ()\nbody []\n* number=1 name=FETCH data=(BODY[] <streamed> UID #9)\n"
            "* number=2 name=EXISTS\n");
}

// A handler that stops in a body ends the parse: nothing after it is read.
TEST(ImapResponse, StopsWhenTheHandlerSaysSo) {
  // A body may come as a literal or as a quoted string, and the handler has to be able to stop
  // either.
  for (std::string input :
       {"* 1 FETCH (BODY[] {5}\r\nabcde)\r\n* 2 EXISTS\r\n", "* 1 FETCH (BODY[] \"abcde\")\r\n* 2 EXISTS\r\n"}) {
    Transcript transcript;
    transcript.stopInBody = true;
    ImapResponseParser parser(transcript);
    EXPECT_EQ(parser.Feed(input.data(), input.size()), -1);
    EXPECT_EQ(parser.Error(), Text(kTextImapStopped));
    // The stop comes before the response is complete, so Response is not called even for the one
    // that held the body.
    EXPECT_TRUE(transcript.responses.empty());
    EXPECT_EQ(transcript.body, "abcde");
    EXPECT_EQ(parser.Feed("\r\n", 2), -1);
  }
}

// Between responses only: inside a line, a held literal and a body the
// stream has not reached a boundary.
TEST(ImapResponse, TellsWhetherAResponseIsPartlyRead) {
  Transcript transcript;
  ImapResponseParser parser(transcript);
  EXPECT_TRUE(parser.AtResponseBoundary());
  // Cuts a held literal and then a streamed body in the middle, and sends the last CR and LF of
  // the first response apart.
  for (std::string piece :
       {"* LIST () NIL {3}\r\n", "ab", "c", "\r", "\n", "* 1 FETCH (BODY[] {2}\r\n", "x", "y", ")", "\r\n"}) {
    ASSERT_EQ(parser.Feed(piece.data(), piece.size()), 1) << parser.Error();
    // Compares the whole piece. The first piece ends with a line feed too, but three bytes of
    // literal are still to come after it.
    bool boundary = piece == "\n" || piece == "\r\n";
    EXPECT_EQ(parser.AtResponseBoundary(), boundary) << piece;
  }
  EXPECT_EQ(transcript.responses.size(), 2u);
}

// A line that never ends is refused at the limit, before it is all held.
TEST(ImapResponse, RefusesALineBeyondTheLimit) {
  Transcript transcript;
  ImapResponseParser parser(transcript);
  std::string start = "* SEARCH ";
  ASSERT_EQ(parser.Feed(start.data(), start.size()), 1);
  // Grows until it alone reaches the limit and holds no line feed, so the refusal cannot wait for
  // the end of the line.
  std::string numbers;
  while (numbers.size() < ImapResponseParser::kLongestLine) numbers += "12345 ";
  EXPECT_EQ(parser.Feed(numbers.data(), numbers.size()), -1);
  EXPECT_EQ(parser.Error().rfind(WithoutArguments(kTextImapLongLine), 0), 0u) << parser.Error();

  // The limit counts the lines of a response around its literals too.
  Transcript second;
  ImapResponseParser again(second);
  // Each half stays below the limit by itself, provided the limit is well above 20, and the two
  // together go past it.
  std::string half(ImapResponseParser::kLongestLine / 2 + 10, 'a');
  std::string input = "* X " + half + " {1}\r\nz " + half + "\r\n";
  EXPECT_EQ(again.Feed(input.data(), input.size()), -1);
  EXPECT_TRUE(second.responses.empty());
}

}  // namespace
