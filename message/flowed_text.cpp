#include "message/flowed_text.h"

#include <algorithm>
#include <optional>

#include "mailtext/letter_case.h"
#include "mailtext/trim.h"
#include "message/attachment_opening.h"
#include "message/header_text.h"
#include "app/settings.h"
#include "resources/string_ids.h"

namespace {

constexpr char kQuoteMark = '>';

bool SameNoCase(std::string_view a, int textId) { return CompareNoCase(a, Text(textId)) == 0; }

// One line of a flowed body, read.
struct FlowedLine {
  int depth = 0;
  std::string_view text;  // after the quote marks and the stuffed space
  bool flowed = false;
  bool alone = false;  // never part of a paragraph: the signature separator, an attachment line
};

FlowedLine ReadFlowedLine(std::string_view line, std::string_view signatureSeparator) {
  FlowedLine read;
  // A line the program wrote in place of an attachment stands alone: joined,
  // it could no longer be opened. It may follow a flowed part whose last
  // line ends in a space, or replace BinHex text within one.
  if (AttachmentPathOfLine(std::string(line))) {
    read.text = line;
    read.alone = true;
    return read;
  }
  while (static_cast<size_t>(read.depth) < line.size() && line[read.depth] == kQuoteMark) ++read.depth;
  std::string_view text = line.substr(read.depth);
  if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  read.text = text;
  read.alone = text == signatureSeparator;
  read.flowed = !read.alone && !text.empty() && text.back() == ' ';
  return read;
}

}  // namespace

FlowedForm FlowedFormOfHeader(std::string_view header) {
  FlowedForm form;
  std::optional<std::string> value = HeaderValue(Text(kTextContentType), header.substr(0, BodyStart(header)));
  if (!value) return form;
  std::string_view type(*value);
  std::string_view mediaType = type.substr(0, type.find(';'));
  size_t slash = mediaType.find('/');
  if (slash == std::string_view::npos || !SameNoCase(TrimmedCopy(mediaType.substr(0, slash)), kTextText) ||
      !SameNoCase(TrimmedCopy(mediaType.substr(slash + 1)), kTextPlain))
    return form;
  std::optional<std::string> format = ContentTypeParameter(type, kTextFormatParameter);
  form.flowed = format && SameNoCase(*format, kTextFlowed);
  std::optional<std::string> delSp = ContentTypeParameter(type, kTextDelSpParameter);
  form.deleteSpace = form.flowed && delSp && SameNoCase(*delSp, kTextYesValue);
  return form;
}

size_t JoinedText::JoinedOffset(size_t offset) const {
  if (lines.empty() || offset < lines.front().start) return offset;
  auto after = std::upper_bound(lines.begin(), lines.end(), offset,
                                [](size_t value, const Line& line) { return value < line.start; });
  const Line& line = *(after - 1);
  if (offset < line.from) return line.to;
  return line.to + std::min(offset - line.from, line.length);
}

JoinedText JoinFlowedLines(std::string_view body, bool deleteSpace) {
  const std::string separator = Text(kTextSignatureSeparator);
  JoinedText joined;
  std::string& out = joined.text;
  out.reserve(body.size());
  bool inParagraph = false;  // the line before was flowed and goes on in this one
  int paragraphDepth = 0;
  size_t at = 0;
  while (at < body.size()) {
    size_t lf = body.find('\n', at);
    bool ended = lf != std::string_view::npos;
    const size_t lineStart = at;
    std::string_view line = body.substr(at, ended ? lf - at : std::string_view::npos);
    at = ended ? lf + 1 : body.size();
    if (ended && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    FlowedLine read = ReadFlowedLine(line, separator);
    if (inParagraph && read.depth != paragraphDepth) {
      // A flowed line whose paragraph cannot go on at another depth ends it.
      out += "\r\n";
      inParagraph = false;
    }
    if (inParagraph && read.alone) {
      out += "\r\n";
      inParagraph = false;
    }
    if (!inParagraph) {
      paragraphDepth = read.depth;
      if (read.depth > 0) out.append(static_cast<size_t>(read.depth), kQuoteMark);
      if (read.depth > 0 && !read.text.empty()) out.push_back(' ');
    }
    std::string_view text = read.text;
    if (read.flowed && deleteSpace) text.remove_suffix(1);
    joined.lines.push_back({lineStart, static_cast<size_t>(read.text.data() - body.data()), out.size(), text.size()});
    out.append(text);
    inParagraph = read.flowed;
    if (!read.flowed) out += "\r\n";
  }
  if (inParagraph) out += "\r\n";
  // A last line without its end stays so.
  if (!body.empty() && body.back() != '\n' && out.size() >= 2) out.resize(out.size() - 2);
  return joined;
}

JoinedText JoinedFlowedMessage(std::string_view text, FlowedForm form) {
  if (!form.flowed) return JoinedText{std::string(text), {}};
  size_t bodyStart = BodyStart(text);
  JoinedText joined = JoinFlowedLines(text.substr(bodyStart), form.deleteSpace);
  joined.text.insert(0, text.substr(0, bodyStart));
  for (JoinedText::Line& line : joined.lines) {
    line.start += bodyStart;
    line.from += bodyStart;
    line.to += bodyStart;
  }
  return joined;
}
