/*
 * Classifies a message part from the type, subtype, disposition and parameters held in its
 * descriptor. Type words are compared without regard to letter case against strings from the
 * resource table, while the raw disposition value is tokenized afresh for each question about it.
 * The answers build on one another: RankAsAlternative consults IsTextAttachment before it looks at
 * the subtype, so a text part that counts as a file is not ranked as a version of the letter.
 */
#include "codec/part_roles.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "app/settings.h"
#include "codec/header_reader.h"
#include "resources/string_ids.h"

namespace {

bool SameNoCase(const std::string& a, int id) {
  std::string b = Text(id);
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The disposition value's tokens: its type, then the names of its parameters.
struct Disposition {
  std::string type;
  bool namesFile = false;
};

Disposition ReadDisposition(const std::string& value) {
  Disposition result;
  if (value.empty()) return result;
  HeaderTokenizer tokenizer;
  tokenizer.Feed(value.data(), value.size());
  // The value gets a line end of its own, which the loop below takes as its stop.
  tokenizer.Feed("\r\n", 2);
  tokenizer.EndOfInput();
  const std::string filename = Text(kTextFileNameParameter);
  bool expectName = false;
  for (;;) {
    int t = tokenizer.NextToken();
    if (t == kTokenNeedInput || t == kTokenEnd || t == kTokenEndOfHeader) break;
    if (t == kTokenSpace || t == kTokenComment) continue;
    const std::string& token = tokenizer.token();
    if (t == kTokenSpecial && (token == "\r" || token == "\n")) break;
    if (result.type.empty()) {
      // A value that does not begin with an atom leaves the type empty and its parameters unread.
      if (t != kTokenAtom) break;
      result.type = Lower(token);
      continue;
    }
    if (t == kTokenSpecial && token == ";") {
      expectName = true;
      continue;
    }
    if (expectName && t == kTokenAtom) {
      // filename, filename* (RFC 2231 with a charset) and filename*0, *1...
      std::string name = Lower(token);
      // The "*" must follow directly, so a longer name such as "filenames" is not taken for an
      // extended form.
      if (name == filename || (name.size() > filename.size() && name.compare(0, filename.size(), filename) == 0 &&
                               name[filename.size()] == '*'))
        result.namesFile = true;
    }
    // Cleared after the token that follows ";", so a parameter value that happens to read
    // "filename" does not set namesFile.
    expectName = false;
  }
  return result;
}

}  // namespace

std::string DispositionType(const MessageDescriptor& descriptor) { return ReadDisposition(descriptor.disposition).type; }

bool DispositionNamesFile(const MessageDescriptor& descriptor) {
  return ReadDisposition(descriptor.disposition).namesFile;
}

bool IsHtmlPart(const MessageDescriptor& descriptor) {
  return SameNoCase(descriptor.type, kTextText) && SameNoCase(descriptor.subtype, kTextHtml);
}

FlowedForm FlowedFormOfPart(const MessageDescriptor& descriptor) {
  FlowedForm form;
  if (!SameNoCase(descriptor.type, kTextText) || !SameNoCase(descriptor.subtype, kTextPlain)) return form;
  std::optional<std::string> format = FindParameter(Text(kTextFormatParameter), descriptor);
  form.flowed = format && SameNoCase(*format, kTextFlowed);
  std::optional<std::string> delSp = FindParameter(Text(kTextDelSpParameter), descriptor);
  // delsp counts only together with format=flowed; on other text it is ignored.
  form.deleteSpace = form.flowed && delSp && SameNoCase(*delSp, kTextYesValue);
  return form;
}

bool IsAlternative(const MessageDescriptor& descriptor) {
  return SameNoCase(descriptor.type, kTextMultipart) && SameNoCase(descriptor.subtype, kTextAlternative);
}

bool IsTextAttachment(const MessageDescriptor& descriptor) {
  if (!SameNoCase(descriptor.type, kTextText)) return false;
  // The subtype alone decides here, so even a calendar part marked "inline" counts as a file.
  if (SameNoCase(descriptor.subtype, kTextCalendar) || SameNoCase(descriptor.subtype, kTextVcard) ||
      SameNoCase(descriptor.subtype, kTextXVcard))
    return true;
  Disposition disposition = ReadDisposition(descriptor.disposition);
  return disposition.type == Lower(Text(kTextAttachmentDisposition)) || disposition.namesFile ||
         !SuggestedFileName(descriptor).empty();
}

AlternativeRank RankAsAlternative(const MessageDescriptor& descriptor) {
  // Must come before the text test, which would give a nested multipart kRankNone.
  if (SameNoCase(descriptor.type, kTextMultipart)) return kRankOther;
  if (!SameNoCase(descriptor.type, kTextText) || IsTextAttachment(descriptor)) return kRankNone;
  if (SameNoCase(descriptor.subtype, kTextPlain)) return kRankPlain;
  if (IsHtmlPart(descriptor)) return kRankOther;
  return kRankNone;
}
