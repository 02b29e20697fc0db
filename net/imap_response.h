#pragma once
// IMAP4rev1 responses (RFC 3501 and the extensions the program speaks: RFC
// 7162 CONDSTORE/QRESYNC, RFC 6851 MOVE, RFC 4315 UIDPLUS, RFC 6154
// SPECIAL-USE, RFC 2177 IDLE) read as a stream: bytes go in as the
// connection receives them, whole responses come out. A message body in a
// FETCH (a literal of any size) is never held whole: its bytes go to the
// handler as they arrive, so a message of several megabytes costs no more
// memory than a small one.
//
// What the server sends is outside input. Anything that does not follow the
// grammar ends the parse with an error text saying what was wrong and where
// (the session tells the user once and closes); a response name or a
// response code the program does not know is not an error, it is handed on
// as read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One value of a response: an atom (NIL included, as the atom "NIL"), a
// number, a string (quoted or literal, undone), or a parenthesised list.
// Flags like \Seen and section names like BODY[HEADER] are atoms.
struct ImapValue {
  enum class Kind { Atom, Number, String, List };
  Kind kind = Kind::Atom;
  std::string text;     // Atom and String: the text; Number: its digits
  uint64_t number = 0;  // Number
  std::vector<ImapValue> items;  // List
  // A FETCH body item's value whose bytes went to the handler instead (see
  // ImapResponse::data); its `text` is then empty.
  bool streamed = false;
  bool IsNil() const;   // the atom NIL, letter case ignored
  bool IsAtom(std::string_view name) const;  // letter case ignored
};

struct ImapResponse {
  enum class Kind {
    Untagged,      // "* ..."
    Tagged,        // "<tag> OK|NO|BAD ..."
    Continuation,  // "+ ..."
  };
  Kind kind = Kind::Untagged;
  std::string tag;  // Tagged only
  // OK, NO, BAD, BYE or PREAUTH in upper case for a status response (every
  // tagged one, and untagged ones like "* OK [UIDVALIDITY 3]"); "" for data.
  std::string status;
  // The number before the name in "* 23 EXISTS", "* 5 FETCH (...)",
  // "* 3 EXPUNGE"; 0 with `numbered` false when there is none.
  bool numbered = false;
  uint32_t number = 0;
  // The response name in upper case for data ("CAPABILITY", "LIST", "FLAGS",
  // "EXISTS", "RECENT", "EXPUNGE", "FETCH", "VANISHED", "ENABLED", "STATUS",
  // "SEARCH", ...); "" for status responses and continuations.
  std::string name;
  // The response code of a status response ("[UIDVALIDITY 3]": code
  // "UIDVALIDITY" in upper case, codeArgs {3}); "" when there is none.
  // "[PERMANENTFLAGS (\Seen \*)]" has one List argument; "[COPYUID 7 1:3
  // 10:12]" three (the sets as atoms, also a set of one UID; so are the
  // sets of APPENDUID and of a VANISHED response). Arguments that do not
  // read as values (an unknown code's free text) are one Atom as received.
  std::string code;
  std::vector<ImapValue> codeArgs;
  // The human-readable text after a status (or after "+"), without its line end.
  std::string text;
  // Everything after the name of a data response, as values. For FETCH a
  // single List of item name, value pairs ("UID" 5 "FLAGS" (...) ...). A
  // body item that went to the handler (see ImapResponseHandler) is in the
  // list with its name and an empty String value with `streamed` set.
  std::vector<ImapValue> data;
};

// Value of a FETCH item by name (letter case ignored; "BODY[]" matches
// "body[]"), null when the response has no such item.
const ImapValue* FetchItem(const ImapResponse& response, std::string_view name);

// Receives what the parser reads, in order.
class ImapResponseHandler {
 public:
  virtual ~ImapResponseHandler() = default;
  // A whole response.
  virtual void Response(ImapResponse&& response) = 0;
  // A body item of the FETCH response of message `sequence` begins: `item`
  // as it stands in the response ("BODY[]", "BODY[HEADER]", "BODY[1]<0>",
  // "RFC822", "BINARY[]"), `size` the literal's length. Any items read before
  // it in the same response (UID, FLAGS, ...) are in `before` so far. Return
  // false to have the body's bytes dropped instead of handed on (BodyEnd
  // still follows). A body the server sends as a quoted string comes this
  // way too; one sent as NIL stays in the response as the atom NIL.
  virtual bool BodyBegin(uint32_t sequence, std::string_view item, uint64_t size,
                         const std::vector<ImapValue>& before) = 0;
  // The next bytes of that body, as they arrive (any split, CR LF kept).
  // Return false to stop the parse (the Feed result is then -1 with the
  // error "stopped"); nothing more is read.
  virtual bool BodyData(const char* bytes, size_t size) = 0;
  // The body's literal ended; the rest of its response follows.
  virtual void BodyEnd() = 0;
};

class ImapResponseParser {
 public:
  // Literals other than bodies (strings in LIST, ENVELOPE, ...) are kept in
  // memory; one longer than this, or more than eight times this in one
  // response, ends the parse with an error.
  static constexpr uint64_t kLargestHeldLiteral = 1 << 20;
  // Lines (outside literals) longer than this end the parse with an error;
  // the lines of one response around its literals count together.
  static constexpr size_t kLongestLine = 1 << 20;

  explicit ImapResponseParser(ImapResponseHandler& handler);
  ~ImapResponseParser();
  ImapResponseParser(const ImapResponseParser&) = delete;
  ImapResponseParser& operator=(const ImapResponseParser&) = delete;

  // Takes the next bytes (any split). Returns 1 when they were taken (whole
  // responses among them handed on), -1 when the input broke the grammar or
  // a limit, or the handler stopped it: Error() then says what, and every
  // later Feed returns -1 at once.
  int Feed(const char* bytes, size_t size);
  // True between responses (nothing partly read); a stream that ends
  // otherwise ended inside a response.
  bool AtResponseBoundary() const;
  // What broke the parse, for the user and the log ("" while none did): a
  // short English phrase with the offending bytes quoted, at most 200 bytes.
  const std::string& Error() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
