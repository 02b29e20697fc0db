#pragma once
// What the header reader learns about a message or a body part, and what the
// body decoders need to know of it.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Text fields of a descriptor keep at most this many characters.
constexpr int kDescriptorFieldMax = 31;

// Which known header the current line is (its position in the list the
// header reader loads), kHeaderNone for any other.
enum HeaderIndex : short {
  kHeaderContentType = 0,
  kHeaderTransferEncoding = 1,
  kHeaderDisposition = 2,
  kHeaderStatus = 3,
  kHeaderMimeVersion = 4,
  kHeaderSubject = 5,
  kHeaderFrom = 6,
  kHeaderNone = 7,
};

// Where the reader is in a header line; kept in the descriptor between lines.
enum HeaderParseState : short {
  kParseLineStart = 0,     // the field name comes next
  kParseAfterName = 1,     // the colon comes next
  kParseValueText = 2,     // the rest of the logical line is the value as text
  kParseType = 3,          // Content-Type: the type
  kParseTypeSlash = 4,     // the "/" after the type
  kParseSubtype = 5,
  kParseAfterParameter = 6,  // ";" before a parameter, or the line ends
  kParseParameterName = 7,
  kParseParameterEquals = 8,
  kParseParameterValue = 9,
  kParseTransferEncoding = 10,  // Content-Transfer-Encoding: the encoding
  kParseMimeVersion = 11,       // MIME-Version: the version
  kParseDispositionType = 12,   // Content-Disposition: the disposition type
};

struct MessageDescriptor {
  // Bytes still expected; lowered as body lines are consumed (drives the
  // progress bar). Starts as the expected size.
  int32_t remaining = 0;
  std::vector<std::pair<std::string, std::string>> parameters;  // of Content-Type, in the order met
  std::vector<std::pair<std::string, std::string>> dispositionParameters;  // of Content-Disposition
  HeaderParseState parseState = kParseLineStart;
  short headerIndex = kHeaderNone;
  std::string type, subtype, transferEncoding;
  std::string status, subject, from;  // header values, cut to 31 characters
  // The Subject and From values as received, uncut (up to 512 bytes), for
  // showing them decoded while the message comes.
  std::string wholeSubject, wholeFrom;
  std::string lastParameterName;
  // The Content-Disposition value as received (up to 512 bytes), "" without one.
  std::string disposition;
  int32_t startOffset = 0;  // where this header begins in the mailbox file
  int32_t bodyOffset = 0;   // where it ended
  bool mimeOnly = true;     // every line was a well-formed MIME line
  bool mime10 = false;      // Mime-Version: 1.0
  bool richtext = false;
  bool partial = false;
  // Set by the applefile part of an AppleDouble pair: the Macintosh name it
  // found, or the full path of the file it saved; carried to the data part.
  std::string foundName;
  bool foundNameIsSavedFile = false;
};

MessageDescriptor* CreateDescriptor(int32_t expectedSize);
void DestroyDescriptor(MessageDescriptor* descriptor);

// The value of the Content-Type parameter `name` (compared without regard
// to case) in any of its forms, read by ParameterValue: "boundary*=" and
// "charset*0*=" serve as "boundary=" and "charset=" do. None when the part
// has no such parameter.
std::optional<std::string> FindParameter(const std::string& name, const MessageDescriptor& descriptor);
// Appends a pair. Returns 1 (0 when the descriptor already holds so many
// parameters that more would only serve an attack; the header reader then stops).
int AddParameter(MessageDescriptor& descriptor, const std::string& name, const std::string& value);
// The same for a parameter of the Content-Disposition line.
int AddDispositionParameter(MessageDescriptor& descriptor, const std::string& name, const std::string& value);
// Replaces the value of an existing pair of that name, or appends one. Its
// RFC 2231 forms (name*, name*0, ...) go, so that the value set is the one read.
void SetParameter(MessageDescriptor& descriptor, const std::string& name, const std::string& value);

// The file name a part suggests, in UTF-8 where its charset is known: the
// Content-Disposition's "filename" (RFC 2183), which today's mailers mean
// as the name to save under, or when it has none the Content-Type's
// "name", each in any of its forms (see FileNameParameterValue). Empty
// when the part names no file.
std::string SuggestedFileName(const MessageDescriptor& descriptor);
// From now on the part suggests `name`, whatever its header said.
void SetSuggestedFileName(MessageDescriptor& descriptor, const std::string& name);

// True for "base64" and "quoted-printable", compared without regard to case.
bool IsDecodedEncoding(const std::string& encoding);

// `text` trimmed of leading and trailing blanks and cut to 31 characters.
std::string DescriptorField(const std::string& text);
