#pragma once
// The texts of a message made from another one: the reply, the forwarded and
// the redirected message, and a message sent again (also the one a mail
// server returned). Text work, but for the forward's look at the files it
// carries; reading the source message and opening the composition are the
// caller's.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "message/composition_text.h"

enum AnswerType { kAnswerReply = 2, kAnswerForward = 3, kAnswerRedirect = 4 };

// ">" before the first line and after every line feed, so every line is
// quoted and a text ending in a line feed ends with a lone ">".
std::string QuoteText(std::string_view text);
// "Re: " before the subject unless it already begins with "re:" in any letter
// case; "Re: " alone for a message without a subject.
std::string ReplySubject(const std::optional<std::string>& subject);
// How an Out-mailbox composition reads as a source: each non-empty field as
// its window label and text, a blank line, the body.
std::string CompositionSourceText(const CompositionText& composition);

// What the answer is made from.
struct AnswerSource {
  std::string text;        // the message as shown (header lines as the switches leave them)
  std::string header;      // every header line, for the addresses and the subject
  std::string dateText;    // the date and sender columns of its summary,
  std::string senderText;  // for the reply-to-all attribution
  // An Out-mailbox composition: its subject and addresses are what the user
  // typed, not header text that may carry encoded words.
  bool outgoing = false;
};
struct AnswerChoices {
  AnswerType type = kAnswerReply;
  std::optional<std::string> recipient;  // a name from a recipient sub-menu
  bool replyToAll = false;
  bool includeSelf = false;             // IncludeSelf: the user's own addresses stay
  std::string ownAddress;               // redirect: who passes it on
};
struct AnswerText {
  CompositionText composition;        // From empty: the user's own address goes in
  std::optional<std::string> priority;  // the source's X-Priority value
  bool withoutSignature = false;        // redirect
  std::vector<std::string> attachmentsLeft;  // forward: for TellAttachmentsLeft
};
// The new message. A reply without Reply-To and From gets an empty To. The
// subject and the names in the addresses of a received message are taken
// with their encoded words (RFC 2047) decoded, so that the user edits them
// as text; sending encodes them again. A forward carries the source's
// received attachments (TakeForwardedAttachments).
AnswerText BuildAnswer(const AnswerSource& source, const AnswerChoices& choices);

// Send Again from a stored message's whole text. For a received message
// (`received`) whose body holds kTextUnsentMessageFollows, the fields and
// body come from what follows that text (the returned message); a part cut
// short gives what could be read: the header values found, and an empty body
// when its header never ends. A received message's subject and names come
// decoded.
struct ResendText {
  CompositionText composition;
  std::optional<std::string> priority;
};
ResendText ResendFromText(std::string_view text, bool received);
