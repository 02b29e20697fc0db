/*
 * Converts a composition between its fields in memory and the message text stored for it, and
 * works out the status it gets on saving. FormatComposition writes the fields, then ids, date and
 * redirected lines, a blank line and the body; ParseComposition reads the same layout back. Both
 * take their labels from the string resources and share FixedIdFields, so the id lines cannot
 * differ between writing and reading.
 */
#include "message/composition_text.h"

#include <array>
#include <utility>

#include "app/settings.h"
#include "mailtext/letter_case.h"
#include "mailtext/message_ids.h"
#include "mailtext/trim.h"
#include "resources/string_ids.h"

namespace {

constexpr int kStatusUnsendable = 5, kStatusSendable = 6, kStatusQueued = 7;
constexpr size_t kAttachmentsLabelSkip = 2;  // "X-"

// The fixed header's id lines, with their labels, in the order they are written.
template <typename Header>
auto FixedIdFields(Header& fixed) {
  using Value = decltype(&fixed.inReplyTo);
  // Holds pointers into the header passed in, which must outlive the array; a const header gives
  // pointers to const, so one function serves both writing and parsing.
  return std::array<std::pair<int, Value>, 3>{
      {{kTextInReplyToLabel, &fixed.inReplyTo}, {kTextReferencesLabel, &fixed.references}, {kTextMessageIdLabel, &fixed.messageId}}};
}

bool StartsLabel(std::string_view line, int label) {
  std::string name = Text(label);
  return line.size() >= name.size() && CompareNoCase(line.substr(0, name.size()), name) == 0;
}

}  // namespace

// Relies on the label ids following one another in the order of the fields.
std::string FieldFileLabel(int field) { return Text(kTextFirstFieldLabel + field); }

std::string FieldLabel(int field) {
  std::string label = FieldFileLabel(field);
  if (field == kFieldAttachments && label.size() > kAttachmentsLabelSkip) label.erase(0, kAttachmentsLabelSkip);
  return label;
}

std::string FormatComposition(const CompositionText& composition) {
  std::string out;
  for (int i = 0; i < kFieldCount; ++i) {
    out += FieldFileLabel(i);
    out += ' ';
    const std::string& text = composition.fields[i];
    size_t start = text.find_first_not_of(" \t");
    // An empty or all-blank value still writes its label, so each field has a line in the file.
    if (start == std::string::npos) start = text.size();
    for (size_t k = start; k < text.size(); ++k) {
      char c = text[k];
      // A field must stay on one line: "a\r\nb" is written as "a b", since a line end inside it
      // would start another header line.
      if (c == '\r') continue;
      out.push_back(c == '\n' ? ' ' : c);
    }
    out += "\r\n";
  }
  const FixedHeader& fixed = composition.fixed;
  for (auto [label, ids] : FixedIdFields(fixed))
    if (!ids->empty()) out += FoldedIdLine(Text(label), ParseMessageIds(*ids)) + "\r\n";
  if (!fixed.date.empty()) out += Text(kTextDateLabel) + " " + fixed.date + "\r\n";
  for (const std::string& line : composition.redirected) {
    out += Text(kTextRedirectedLabelPrefix);
    for (char c : line)
      if (c != '\r' && c != '\n') out.push_back(c);
    out += "\r\n";
  }
  out += "\r\n";
  out += composition.body;
  // The stored body always ends in a line feed, so "Hi" is read back as "Hi\r\n".
  if (composition.body.empty() || composition.body.back() != '\n') out += "\r\n";
  return out;
}

CompositionText ParseComposition(std::string_view text) {
  CompositionText composition;
  std::string* continued = nullptr;  // the fixed value a folded line goes on
  const std::string redirectedPrefix = Text(kTextRedirectedLabelPrefix);
  size_t at = 0;
  while (at < text.size()) {
    size_t lf = text.find('\n', at);
    size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
    std::string_view line = text.substr(at, next - at);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    at = next;
    // The first empty line ends the header. `at` has already moved past it, so the body starts
    // there; when no empty line comes, the body is empty.
    if (line.empty()) break;
    if (line[0] == ' ' || line[0] == '\t') {
      // Folded lines are joined only to an id or date value; after any other line they are
      // dropped.
      if (continued) *continued += " " + std::string(line);
      continue;
    }
    continued = nullptr;
    // Tested before the other labels, so a redirected original's own header lines are kept whole
    // and not taken for this message's fields.
    if (line.starts_with(redirectedPrefix)) {
      composition.redirected.emplace_back(line.substr(redirectedPrefix.size()));
      continue;
    }
    // Starts as the date but is replaced by whichever id label the line begins with, so the check
    // below covers all four fixed lines.
    std::pair<int, std::string*> dateField{kTextDateLabel, &composition.fixed.date};
    for (auto [label, value] : FixedIdFields(composition.fixed))
      if (StartsLabel(line, label)) dateField = {label, value};
    if (StartsLabel(line, dateField.first)) {
      continued = dateField.second;
      *continued = std::string(line.substr(Text(dateField.first).size()));
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = line.substr(0, colon + 1);
    for (int i = 0; i < kFieldCount; ++i) {
      // Field labels must match exactly, letter case included, unlike the fixed labels above; an
      // unknown label is ignored.
      if (name == FieldFileLabel(i)) {
        std::string_view value = line.substr(colon + 1);
        if (!value.empty() && value[0] == ' ') value.remove_prefix(1);
        composition.fields[i] = std::string(value);
        break;
      }
    }
  }
  composition.body = std::string(text.substr(at));
  FixedHeader& fixed = composition.fixed;
  // Done after the loop, when folded values are complete: each is reduced to its ids in JoinIds
  // form.
  for (auto [label, ids] : FixedIdFields(fixed)) *ids = JoinIds(ParseMessageIds(*ids));
  fixed.date = TrimmedCopy(fixed.date);
  return composition;
}

int SavedCompositionStatus(int status, bool queueing, const CompositionText& composition) {
  // Queueing leaves the status alone, as does 7, already queued. Otherwise text in To or Bcc gives
  // 6, and both empty gives 5.
  if (queueing || status == kStatusQueued) return status;
  return composition.fields[kFieldTo].empty() && composition.fields[kFieldBcc].empty() ? kStatusUnsendable
                                                                                       : kStatusSendable;
}
