#include "message/shown_text.h"

#include <algorithm>

#include "app/settings.h"
#include "mailtext/shown_lines.h"
#include "message/flowed_text.h"
#include "message/header_text.h"
#include "message/message_text.h"
#include "resources/string_ids.h"
#include "store/summary.h"

namespace {

long LineCount(std::string_view text) { return static_cast<long>(std::count(text.begin(), text.end(), '\n')); }

// CR LF, and a CR or LF alone, as the one line end the window knows; in
// one pass over the UTF-8 before it becomes text.
QString WithWindowLineEnds(std::string text) {
  size_t kept = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    char c = text[at];
    if (c == '\r') {
      c = '\n';
      if (at + 1 < text.size() && text[at + 1] == '\n') ++at;
    }
    text[kept++] = c;
  }
  text.resize(kept);
  return QString::fromStdString(text);
}

}  // namespace

ShownForm ShownFormOf(std::string_view whole, FlowedForm noted, bool joinFlowed) {
  ShownForm form;
  std::string_view header = whole.substr(0, BodyStart(whole));
  if (std::optional<std::string> type = HeaderValue(Text(kTextContentType), header))
    form.charset = ContentTypeParameter(*type, kTextCharset).value_or("");
  if (joinFlowed) {
    form.flowed = FlowedFormOfHeader(header);
    // The flowed parts of a multipart message lost their headers when it
    // was stored; the fetch noted their form in the summary.
    if (!form.flowed.flowed) form.flowed = noted;
  }
  return form;
}

ShownText ShowStoredText(std::string_view text, const ShownForm& form, const ShownLineReader* given) {
  std::optional<ShownLineReader> made;
  if (!given) given = &made.emplace(form.charset);
  const ShownLineReader& reader = *given;
  const size_t bodyStart = BodyStart(text);
  const std::string_view storedHeader = text.substr(0, bodyStart);
  // Lines with encoded words come decoded; with them the header is UTF-8.
  const std::string header = ShownHeader(storedHeader);
  std::string body = reader.Utf8Lines(text.substr(bodyStart));
  // Joined after reading: the lines of one paragraph may have been stored
  // in different forms.
  if (form.flowed.flowed) body = JoinFlowedLines(body, form.flowed.deleteSpace).text;
  ShownText shown;
  shown.text = WithWindowLineEnds(reader.Utf8Lines(header));
  shown.bodyStart = shown.text.size();
  shown.text += WithWindowLineEnds(std::move(body));
  shown.foldedHeaderLines = static_cast<int>(LineCount(storedHeader) - LineCount(header));
  return shown;
}

std::string ShownText::Utf8() const {
  QString lines = text;
  lines.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  return lines.toStdString();
}

ShownForm ReadShownForm(const Summary* summary) {
  bool join = GetSettingNumber(kSwitchJoinFlowedText) != 0;
  std::optional<std::string> whole = ReadMessageText(summary, 1);
  return ShownFormOf(whole ? *whole : std::string(), summary->flowedText, join);
}

std::optional<ShownMessage> ReadShownMessage(const Summary* summary, int showAll) {
  std::optional<std::string> whole = ReadMessageText(summary, 1);
  if (!whole) return std::nullopt;
  ShownMessage message;
  message.form = ShownFormOf(*whole, summary->flowedText, GetSettingNumber(kSwitchJoinFlowedText) != 0);
  message.stored = WithShownHeaderLines(summary, std::move(*whole), showAll);
  message.shown = ShowStoredText(message.stored, message.form);
  return message;
}
