/*
 * Reads message ids out of header values, builds the id chain of an answer and writes ids back as
 * header text. Both parsers pass candidates through IdOf, which drops blanks, checks each side of
 * the "@" and adds the brackets, and AnswerReferences takes its ids from these parsers. A value
 * without a usable id gives an empty result, not an error.
 */
#include "mailtext/message_ids.h"

#include <algorithm>

namespace {

constexpr size_t kMaxIdLength = 250;
constexpr size_t kFoldColumn = 78;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsAtomCharacter(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// Dots may only separate runs of atom characters: "a.b" passes, "a..b" and "a." fail. The last
// character is known to be no dot before the loop, so text[i + 1] stays inside the text.
bool IsDotAtom(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '.') {
      if (text[i + 1] == '.') return false;
    } else if (!IsAtomCharacter(text[i])) {
      return false;
    }
  }
  return true;
}

// A domain literal as the right part: "[" printable ASCII without brackets
// or backslash "]".
bool IsLiteral(std::string_view text) {
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
  return std::all_of(text.begin() + 1, text.end() - 1,
                     [](char c) { return c > ' ' && c < 127 && c != '[' && c != ']' && c != '\\'; });
}

// The id with its brackets, or "" when `inner` cannot stand as one.
std::string IdOf(std::string_view text) {
  std::string inner;
  for (char c : text)
    if (!IsBlank(c)) inner.push_back(c);
  size_t at = inner.find('@');
  // The limit counts the two brackets, which leaves 248 characters for the part inside.
  if (at == std::string::npos || inner.size() + 2 > kMaxIdLength) return "";
  std::string_view left = std::string_view(inner).substr(0, at), right = std::string_view(inner).substr(at + 1);
  if (!IsDotAtom(left) || !(IsDotAtom(right) || IsLiteral(right))) return "";
  return "<" + inner + ">";
}

// Where the comment that starts at `at` ends (after its ")", or the end).
size_t CommentEnd(std::string_view value, size_t at) {
  // Comments nest, and a backslash takes the next byte with it: "(a \) (b)) c" ends before " c".
  int depth = 0;
  for (size_t i = at; i < value.size(); ++i) {
    if (value[i] == '\\') ++i;
    else if (value[i] == '(') ++depth;
    else if (value[i] == ')' && --depth == 0) return i + 1;
  }
  return value.size();
}

size_t LineLength(const std::vector<std::string>& ids) {
  size_t length = 0;
  for (const std::string& id : ids) length += id.size() + 1;
  return length;
}

}  // namespace

std::vector<std::string> ParseMessageIds(std::string_view value) {
  std::vector<std::string> ids;
  size_t at = 0;
  while (at < value.size()) {
    char c = value[at];
    if (IsBlank(c)) {
      ++at;
      continue;
    }
    size_t end;
    std::string id;
    if (c == '(') {
      at = CommentEnd(value, at);
      continue;
    }
    if (c == '<') {
      end = value.find('>', at);
      end = end == std::string_view::npos ? value.size() : end + 1;
      // A "<" that is never closed takes the rest of the value, so the last byte is cut off only
      // when it is the ">".
      id = IdOf(value.substr(at + 1, end - at - 1 - (value[end - 1] == '>' ? 1 : 0)));
    } else {
      end = at;
      while (end < value.size() && !IsBlank(value[end]) && value[end] != '<' && value[end] != '(') ++end;
      id = IdOf(value.substr(at, end - at));
    }
    if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    at = end;
  }
  return ids;
}

std::string ParseMessageId(std::string_view value) {
  // Without brackets the whole value is one id: "a b@c" gives "<ab@c>", where ParseMessageIds
  // would split at the blank and give "<b@c>".
  if (value.find('<') == std::string_view::npos) return IdOf(value);
  std::vector<std::string> ids = ParseMessageIds(value);
  return ids.empty() ? "" : ids.front();
}

std::vector<std::string> AnswerReferences(std::string_view references, std::string_view inReplyTo,
                                          std::string_view messageId) {
  std::string own = ParseMessageId(messageId);
  if (own.empty()) return {};
  std::vector<std::string> chain = ParseMessageIds(references);
  if (chain.empty()) {
    std::vector<std::string> parent = ParseMessageIds(inReplyTo);
    if (parent.size() == 1) chain = parent;
  }
  // The message's own id goes last, even when a broken chain named it before.
  chain.erase(std::remove(chain.begin(), chain.end(), own), chain.end());
  chain.push_back(own);
  // Erasing the second id repeatedly keeps the start of the thread and its newest ids: a chain of
  // 26 loses its second to seventh.
  while (chain.size() > 2 && (chain.size() > kMaxReferences || LineLength(chain) > kMaxReferencesBytes))
    chain.erase(chain.begin() + 1);
  if (chain.size() == 2 && LineLength(chain) > kMaxReferencesBytes) chain.erase(chain.begin());
  return chain;
}

std::string FoldedIdLine(std::string_view label, const std::vector<std::string>& ids) {
  std::string line(label);
  size_t column = line.size();
  bool first = true;
  for (const std::string& id : ids) {
    // The first id stays on the label's line whatever its length. After an 11-character label, an
    // id of 40 brings the column to 52; another would reach 93, so it starts a new line, whose
    // leading blank marks a continuation.
    if (!first && column + 1 + id.size() > kFoldColumn) {
      line += "\r\n";
      column = 0;
    }
    line += ' ';
    line += id;
    column += 1 + id.size();
    first = false;
  }
  return line;
}

std::string JoinIds(const std::vector<std::string>& ids) {
  std::string joined;
  for (const std::string& id : ids) joined += (joined.empty() ? "" : " ") + id;
  return joined;
}
