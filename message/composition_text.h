#pragma once
// How a composition is stored in the Out mailbox: six header lines in a fixed
// order (empty ones too), a blank line, the body.
#include <string>
#include <string_view>
#include <vector>

enum CompositionField { kFieldTo = 0, kFieldFrom, kFieldSubject, kFieldCc, kFieldBcc, kFieldAttachments, kFieldCount };

// Header lines kept with a composition that the user does not edit: the ids
// an answer threads by (sent as they are), and on a sent copy the Message-ID
// and Date it went out with. Ids as "<...>" separated by blanks; empty when
// there are none.
struct FixedHeader {
  std::string inReplyTo, references;
  std::string messageId, date;
};

struct CompositionText {
  std::string fields[kFieldCount];
  std::string body;
  FixedHeader fixed;
  // A redirect: the header lines of the message passed on that go out as
  // they came ("From: ...", "To: ...", "Date: ...", "Message-ID: ..."); the
  // user does not edit them. Empty for every other message.
  std::vector<std::string> redirected;
};

// The label as written to the file ("To:" ... "X-Attachments:").
std::string FieldFileLabel(int field);
// The label as shown in the window ("Attachments:" for the attachments).
std::string FieldLabel(int field);

// The stored text after the separator line: each field as its file label,
// a blank, its text without leading blanks and tabs, line feeds turned into
// blanks and carriage returns dropped; then the fixed header's lines that
// are not empty (In-Reply-To, References folded, Message-ID, Date); then
// each redirected line behind kTextRedirectedLabelPrefix, its line ends
// dropped; a blank line; the body, ending in CR LF. Lines that would pass
// as separators are escaped by the mailbox
// writer, not here.
std::string FormatComposition(const CompositionText& composition);
// The fields and body of a stored composition (separator line already
// dropped): header lines up to the first empty line whose name is one of the
// six file labels set that field (one blank after the colon skipped),
// those of the fixed header set it (their folded lines joined, ids read as
// ParseMessageIds reads them), those behind kTextRedirectedLabelPrefix are
// the redirected lines, in order; the rest is the body.
CompositionText ParseComposition(std::string_view text);
// The status a composition gets when saved: unchanged while queueing or when
// queued (7); otherwise 6 when To or Bcc holds any character, else 5.
int SavedCompositionStatus(int status, bool queueing, const CompositionText& composition);
