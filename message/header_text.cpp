/*
 * Works on header text as byte ranges, without building a parsed header. The functions step from
 * line to line with NextLine and treat a line that starts with a blank or tab as part of the one
 * before. BodyStart gives the split that ShownMessageText uses to decode the header apart from the
 * body.
 */
#include "message/header_text.h"

#include <vector>

#include "mailtext/decoded_header.h"
#include "mailtext/display_text.h"
#include "mailtext/letter_case.h"

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && CompareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

// Offset after the line starting at `at` (after its LF, or the end).
size_t NextLine(std::string_view text, size_t at) {
  size_t lf = text.find('\n', at);
  return lf == std::string_view::npos ? text.size() : lf + 1;
}

bool IsContinuation(std::string_view text, size_t at) {
  return at < text.size() && (text[at] == ' ' || text[at] == '\t');
}

}  // namespace

std::string FilterHeader(std::string_view text, std::string_view tabooList) {
  std::vector<std::string_view> names;
  size_t start = 0;
  // The list's end counts as a comma. In "A,,B" the second comma is found at 2, where `start`
  // already is, so nothing is stored; after "B" `start` becomes 5, past the size of 4, and the
  // loop ends.
  while (start <= tabooList.size()) {
    size_t comma = tabooList.find(',', start);
    if (comma == std::string_view::npos) comma = tabooList.size();
    if (comma > start) names.push_back(tabooList.substr(start, comma - start));
    start = comma + 1;
  }
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    size_t lf = text.find('\n', at);
    if (lf == std::string_view::npos) break;
    std::string_view line = text.substr(at, lf - at);
    if (line.find(':') == std::string_view::npos) break;
    size_t end = lf + 1;
    while (IsContinuation(text, end)) end = NextLine(text, end);
    bool taboo = false;
    for (std::string_view name : names) {
      if (StartsWithNoCase(line, name)) {
        taboo = true;
        break;
      }
    }
    // Folds are dropped with their line; left behind, they would read as a continuation of the
    // line kept before it.
    if (!taboo) out.append(text.substr(at, end - at));
    at = end;
  }
  out.append(text.substr(at));
  return out;
}

std::optional<std::string> HeaderValue(std::string_view label, std::string_view text) {
  size_t at = 0;
  // A CR or LF at the start of a line is the blank line, so a label in the body is not found.
  while (at < text.size() && text[at] != '\r' && text[at] != '\n') {
    if (StartsWithNoCase(text.substr(at), label)) {
      size_t p = at + label.size();
      while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
      size_t end = NextLine(text, p);
      while (IsContinuation(text, end)) end = NextLine(text, end);
      std::string value;
      for (size_t i = p; i < end; ++i) {
        char c = text[i];
        // The blank that begins a folded line stays and separates the joined parts.
        if (c != '\r' && c != '\n' && c != '\t') value.push_back(c);
      }
      return value;
    }
    at = NextLine(text, at);
  }
  return std::nullopt;
}

size_t BodyStart(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && text[at] != '\r' && text[at] != '\n') at = NextLine(text, at);
  return at < text.size() ? NextLine(text, at) : text.size();
}

std::string ShownHeader(std::string_view header) { return DecodedHeader(header); }

std::string ShownMessageText(std::string_view stored) {
  size_t bodyStart = BodyStart(stored);
  std::string_view header = stored.substr(0, bodyStart);
  std::string shown = ShownHeader(header);
  if (shown == header) return std::string(stored);
  std::string_view body = stored.substr(bodyStart);
  // The decoded header is UTF-8, so a body in another encoding is converted before the two are
  // joined.
  return shown + (IsValidUtf8(body) ? std::string(body) : TextFromStored(body).toStdString());
}
