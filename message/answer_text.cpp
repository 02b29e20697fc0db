#include "message/answer_text.h"

#include "app/settings.h"
#include "app/text_format.h"
#include "mailtext/encoded_words.h"
#include "mailtext/letter_case.h"
#include "mailtext/message_ids.h"
#include "mailtext/trim.h"
#include "message/forward_attachments.h"
#include "message/header_text.h"
#include "message/own_address.h"
#include "resources/string_ids.h"

namespace {

constexpr std::string_view kQuotePrefix = ">";

std::string Value(std::string_view label, std::string_view header) {
  return HeaderValue(label, header).value_or("");
}

// A header that never ends leaves an empty body.
std::string BodyOf(std::string_view text) { return std::string(text.substr(BodyStart(text))); }

// A received address list as text to edit: its names decoded.
std::string AddressesOf(std::string_view label, const AnswerSource& source) {
  std::string value = Value(label, source.header);
  return source.outgoing ? value : DecodeAddressList(value);
}

// A received subject as text to edit: a header keeps its encoded words.
std::optional<std::string> ReceivedSubject(std::string_view header) {
  std::optional<std::string> subject = HeaderValue(Text(kTextSubject), header);
  if (subject) *subject = DecodeEncodedWords(*subject);
  return subject;
}

// The ids an answer threads by; none when the source has no usable
// Message-ID. A forward continues the conversation but answers no one.
void ThreadAnswer(std::string_view header, bool reply, FixedHeader& fixed) {
  std::vector<std::string> chain = AnswerReferences(
      Value(Text(kTextReferencesLabel), header), Value(Text(kTextInReplyToLabel), header),
      Value(Text(kTextMessageIdLabel), header));
  if (chain.empty()) return;
  fixed.references = JoinIds(chain);
  if (reply) fixed.inReplyTo = chain.back();
}

// The lines of the original header that a redirect keeps, as they came
// (encoded words and all), the ids it threads by too; From always, so the
// message is known as a redirect even when its source had none.
std::vector<std::string> RedirectedLines(std::string_view header) {
  std::vector<std::string> lines;
  for (int label : {kTextFrom, kTextReplyTo, kTextFirstFieldLabel, kTextCc, kTextDateLabel, kTextMessageIdLabel,
                    kTextInReplyToLabel, kTextReferencesLabel}) {
    std::optional<std::string> value = HeaderValue(Text(label), header);
    if (value || label == kTextFrom) lines.push_back(Text(label) + " " + value.value_or(""));
  }
  return lines;
}

}  // namespace

// "a\nb\n" becomes ">a\n>b\n>".
std::string QuoteText(std::string_view text) {
  std::string quoted;
  // Allows for one mark per 16 characters; shorter lines only cost a reallocation.
  quoted.reserve(text.size() + text.size() / 16 + kQuotePrefix.size());
  quoted += kQuotePrefix;
  for (char c : text) {
    quoted += c;
    if (c == '\n') quoted += kQuotePrefix;
  }
  return quoted;
}

// "RE: Lunch" stays as it is, while "Regards" becomes "Re: Regards", because the colon is part of
// the test.
std::string ReplySubject(const std::optional<std::string>& subject) {
  constexpr std::string_view kReplyMark = "re:";
  if (subject && subject->size() >= kReplyMark.size() &&
      CompareNoCase(std::string_view(*subject).substr(0, kReplyMark.size()), kReplyMark) == 0)
    return *subject;
  return Text(kTextRe) + subject.value_or("");
}

std::string CompositionSourceText(const CompositionText& composition) {
  std::string text;
  for (int field = 0; field < kFieldCount; ++field) {
    const std::string& value = composition.fields[field];
    size_t start = value.find_first_not_of(" \t");
    // A field of spaces and tabs only counts as empty and gets no line.
    if (start == std::string::npos) continue;
    text += FieldLabel(field) + " " + value.substr(start) + "\r\n";
  }
  // The blank line is written even when all fields are empty, so the body cannot be read as header
  // lines.
  return text + "\r\n" + composition.body;
}

AnswerText BuildAnswer(const AnswerSource& source, const AnswerChoices& choices) {
  AnswerText answer;
  CompositionText& made = answer.composition;
  std::optional<std::string> subject =
      source.outgoing ? HeaderValue(Text(kTextSubject), source.header) : ReceivedSubject(source.header);
  if (choices.recipient) made.fields[kFieldTo] = *choices.recipient;
  switch (choices.type) {
    case kAnswerReply: {
      made.fields[kFieldSubject] = ReplySubject(subject);
      made.body = QuoteText(BodyOf(source.text));
      ThreadAnswer(source.header, true, made.fixed);
      if (!choices.recipient) {
        bool hasReplyTo = HeaderValue(Text(kTextReplyTo), source.header).has_value();
        made.fields[kFieldTo] = AddressesOf(Text(hasReplyTo ? kTextReplyTo : kTextFrom), source);
      }
      if (choices.replyToAll) {
        made.body = FormatText(kTextAttribution, source.dateText.c_str(), source.senderText.c_str()) +
                    made.body;
        std::string others = AddressesOf(Text(kTextFirstFieldLabel), source);
        std::string cc = AddressesOf(Text(kTextCc), source);
        if (!others.empty()) {
          if (!choices.includeSelf) RemoveSelf(others);
          // A kept element brings its leading blank along; the join has its own.
          TrimSpaces(others);
          // Without a sender the others alone, not a list that starts with a comma.
          if (!others.empty())
            made.fields[kFieldTo] = made.fields[kFieldTo].empty() ? others : made.fields[kFieldTo] + ", " + others;
        }
        if (!choices.includeSelf) RemoveSelf(cc);
        TrimSpaces(cc);
        made.fields[kFieldCc] = cc;
      }
      break;
    }
    case kAnswerForward: {
      made.fields[kFieldSubject] = subject.value_or("");
      ForwardedAttachments carried = TakeForwardedAttachments(source.text);
      made.fields[kFieldAttachments] = std::move(carried.list);
      made.body = QuoteText(carried.text);
      answer.attachmentsLeft = std::move(carried.left);
      ThreadAnswer(source.header, false, made.fixed);
      break;
    }
    case kAnswerRedirect:
      made.fields[kFieldSubject] = subject.value_or("");
      made.fields[kFieldFrom] = FormatText(kTextByWayOf, AddressesOf(Text(kTextFrom), source).c_str(),
                                             choices.ownAddress.c_str());
      made.body = BodyOf(source.text);
      made.redirected = RedirectedLines(source.header);
      answer.withoutSignature = true;
      break;
  }
  answer.priority = HeaderValue(Text(kTextXPriority), source.header);
  return answer;
}

ResendText ResendFromText(std::string_view text, bool received) {
  std::string_view source = text;
  if (received) {
    size_t body = BodyStart(text);
    size_t marker = text.find(Text(kTextUnsentMessageFollows), body);
    if (marker != std::string_view::npos) source = text.substr(marker);
  }
  ResendText resend;
  CompositionText& made = resend.composition;
  auto addresses = [&](int label) {
    std::string value = Value(Text(label), source);
    return received ? DecodeAddressList(value) : value;
  };
  made.fields[kFieldTo] = addresses(kTextFirstFieldLabel);
  made.fields[kFieldSubject] = received ? ReceivedSubject(source).value_or("") : Value(Text(kTextSubject), source);
  made.fields[kFieldCc] = addresses(kTextCc);
  made.fields[kFieldBcc] = addresses(kTextBcc);
  made.fields[kFieldAttachments] = Value(Text(kTextXAttachments), source);
  made.body = BodyOf(source);
  // The message sent again answers what it answered; its own Message-ID and Date it gets anew.
  made.fixed.inReplyTo = JoinIds(ParseMessageIds(Value(Text(kTextInReplyToLabel), source)));
  made.fixed.references = JoinIds(ParseMessageIds(Value(Text(kTextReferencesLabel), source)));
  resend.priority = HeaderValue(Text(kTextXPriority), source);
  return resend;
}
