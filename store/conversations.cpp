/*
 * Turns a mailbox's summaries into rows ordered by conversation. The header readers reduce a
 * message to its own id and the ids it answers; BuildConversations links messages to parents by
 * those ids, then by subject, gathers those left without a parent into groups and walks each
 * group's tree. From start to end it names a message by its index in the input vector, so parents,
 * children and groups share one numbering. Headers come through a callback, so the grouping itself
 * opens no file.
 */
#include "store/conversations.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <unordered_map>

#include "mailtext/message_ids.h"
#include "store/summary.h"
#include "store/toc_data.h"

namespace {

// A header is read up to this much: the ids are near its top.
constexpr int32_t kLongestHeaderRead = 64 * 1024;

// The value of a header field starting at `line` ("Name: value") when its
// name is `name`, with its folded continuation lines.
bool FieldValue(std::string_view header, size_t lineStart, std::string_view name, std::string& value) {
  // The length test comes first: the view need not end in a NUL, so strncasecmp must not run past
  // it.
  if (header.size() - lineStart <= name.size() || strncasecmp(header.data() + lineStart, name.data(), name.size()) != 0)
    return false;
  size_t at = lineStart + name.size();
  size_t end = at;
  while (true) {
    size_t lineEnd = header.find('\n', end);
    if (lineEnd == std::string_view::npos) {
      end = header.size();
      break;
    }
    end = lineEnd + 1;
    // A next line starting with a blank or tab continues the value, so "References: <a>\r\n <b>"
    // yields both ids. The line breaks stay in the value.
    if (end >= header.size() || (header[end] != ' ' && header[end] != '\t')) break;
  }
  value.assign(header.substr(at, end - at));
  return true;
}

}  // namespace

namespace {

// `subject` without its answer prefixes; `stripped` tells whether it had one.
std::string_view WithoutAnswerPrefixes(const char* subject, bool& stripped) {
  // A null subject counts as empty. The returned view points into the caller's text and lives no
  // longer than it.
  std::string_view text(subject ? subject : "");
  stripped = false;
  while (true) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    bool again = false;
    for (std::string_view prefix : {"re", "fwd", "fw", "aw", "sv", "antw"}) {
      if (text.size() <= prefix.size() || strncasecmp(text.data(), prefix.data(), prefix.size()) != 0) continue;
      size_t at = prefix.size();
      while (at < text.size() && text[at] == ' ') ++at;
      // "Re[2]:" counts as well.
      if (at < text.size() && text[at] == '[') {
        // Without a closing bracket `at` stays on '[', the colon test fails and nothing is
        // stripped.
        size_t close = text.find(']', at);
        if (close != std::string_view::npos) at = close + 1;
      }
      // The colon is what makes it a prefix: "Report: x" begins with "re" but stays whole.
      if (at < text.size() && text[at] == ':') {
        text.remove_prefix(at + 1);
        // Prefixes mix in any order, so the list is tried again from its start: "Re: Fwd: Lunch"
        // takes two rounds to become "Lunch".
        stripped = again = true;
        break;
      }
    }
    if (!again) return text;
  }
}

}  // namespace

std::string BaseSubject(const char* subject) {
  bool stripped = false;
  std::string base(WithoutAnswerPrefixes(subject, stripped));
  while (!base.empty() && (base.back() == ' ' || base.back() == '\t')) base.pop_back();
  // Taking unsigned char keeps bytes above 127 from reaching tolower as negative numbers, for
  // which it is undefined.
  std::transform(base.begin(), base.end(), base.begin(), [](unsigned char c) { return std::tolower(c); });
  return base;
}

bool IsAnswerSubject(const char* subject) {
  bool stripped = false;
  WithoutAnswerPrefixes(subject, stripped);
  return stripped;
}

ThreadHeaders ReadThreadHeaders(const Toc& toc, const Summary& summary) {
  std::ifstream in(toc.mailboxPath, std::ios::binary);
  if (!in) return {};
  in.seekg(summary.offset);
  // The clamp turns a negative length into an empty read instead of a huge allocation.
  std::string text(static_cast<size_t>(std::clamp(summary.length, 0, kLongestHeaderRead)), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A short file or a failed seek gives fewer bytes than asked; without the cut the rest would be
  // NULs.
  text.resize(static_cast<size_t>(in.gcount()));
  return ThreadHeadersOfText(text);
}

ThreadHeaders ThreadHeadersOfText(std::string_view text) {
  ThreadHeaders headers;
  size_t end = text.find("\r\n\r\n");
  if (end == std::string_view::npos) end = text.find("\n\n");
  std::string_view header = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
  std::string messageId, references, inReplyTo;
  // Continuation lines are visited too, but begin with a blank and so match no field name. A
  // repeated field replaces the earlier value.
  for (size_t line = 0; line < header.size();) {
    std::string value;
    if (FieldValue(header, line, "Message-ID:", value)) messageId = value;
    else if (FieldValue(header, line, "References:", value)) references = value;
    else if (FieldValue(header, line, "In-Reply-To:", value)) inReplyTo = value;
    size_t next = header.find('\n', line);
    if (next == std::string_view::npos) break;
    line = next + 1;
  }
  headers.messageId = ParseMessageId(messageId);
  headers.references = ParseMessageIds(references);
  std::vector<std::string> replied = ParseMessageIds(inReplyTo);
  // Appended last because BuildConversations searches from the back: the message directly answered
  // is tried before older ancestors.
  if (!replied.empty() && std::find(headers.references.begin(), headers.references.end(), replied.back()) ==
                              headers.references.end())
    headers.references.push_back(replied.back());
  return headers;
}

std::vector<ConversationRow> BuildConversations(const std::vector<Summary*>& summaries,
                                                const std::function<ThreadHeaders(const Summary&)>& headersOf) {
  const size_t n = summaries.size();
  std::vector<ThreadHeaders> headers(n);
  // Of several messages with the same id the lowest index keeps it, and answers attach to that
  // one.
  std::unordered_map<std::string, size_t> byId;
  for (size_t i = 0; i < n; ++i) {
    headers[i] = headersOf(*summaries[i]);
    // A message without an id, or with one another message has, stands alone by id.
    if (headers[i].messageId.empty() || !byId.emplace(headers[i].messageId, i).second) headers[i].messageId.clear();
  }
  std::vector<long> parent(n, -1);
  // Climbs from `candidate` through its parents, counting the candidate itself. The step limit
  // ends the climb even if the links formed a loop.
  auto descendsFrom = [&](size_t candidate, size_t ancestor) {
    for (long at = static_cast<long>(candidate), steps = 0; at >= 0 && steps <= static_cast<long>(n);
         at = parent[static_cast<size_t>(at)], ++steps)
      if (static_cast<size_t>(at) == ancestor) return true;
    return false;
  };
  // The nearest id of the chain that the mailbox holds is the parent.
  for (size_t i = 0; i < n; ++i) {
    const auto& refs = headers[i].references;
    // With references a, b, c of which only a and b are held, c is skipped and b becomes the
    // parent.
    for (auto ref = refs.rbegin(); ref != refs.rend(); ++ref) {
      auto found = byId.find(*ref);
      // Two messages naming each other would form a loop that no root reaches, and both would
      // vanish from the result. The first gets its parent; the second is refused.
      if (found == byId.end() || found->second == i || descendsFrom(found->second, i)) continue;
      parent[i] = static_cast<long>(found->second);
      break;
    }
  }
  // Messages that name no other: an answer by its subject joins the first
  // message of that subject that is not one.
  std::map<std::string, size_t> firstOfSubject;
  for (size_t i = 0; i < n; ++i)
    if (headers[i].references.empty() && !IsAnswerSubject(summaries[i]->Subject()))
      firstOfSubject.emplace(BaseSubject(summaries[i]->Subject()), i);
  // Each root's conversation: by the first id of a broken chain, by subject,
  // or its own.
  std::vector<std::string> groupOf(n);
  for (size_t i = 0; i < n; ++i) {
    if (parent[i] >= 0) continue;
    if (!headers[i].references.empty()) {
      // Two messages whose chains both start at a missing <a> share the key "r<a>" and so one
      // conversation. The letters r, s and i keep the three kinds of key apart.
      groupOf[i] = "r" + headers[i].references.front();
    } else if (IsAnswerSubject(summaries[i]->Subject())) {
      std::string base = BaseSubject(summaries[i]->Subject());
      auto anchor = firstOfSubject.find(base);
      if (anchor != firstOfSubject.end() && anchor->second != i && !descendsFrom(anchor->second, i)) {
        parent[i] = static_cast<long>(anchor->second);
        continue;
      }
      groupOf[i] = "s" + base;
    } else {
      // The index makes the key unique: two unrelated messages with the same plain subject stay
      // separate.
      groupOf[i] = "i" + std::to_string(i);
    }
  }
  std::vector<std::vector<size_t>> children(n);
  std::map<std::string, std::vector<size_t>> groups;
  for (size_t i = 0; i < n; ++i) {
    if (parent[i] >= 0) children[static_cast<size_t>(parent[i])].push_back(i);
    else groups[groupOf[i]].push_back(i);
  }
  // Equal dates fall back to the index, so the order is definite although std::sort is not stable.
  auto byDate = [&](size_t a, size_t b) {
    return summaries[a]->date != summaries[b]->date ? summaries[a]->date < summaries[b]->date : a < b;
  };
  for (auto& list : children) std::sort(list.begin(), list.end(), byDate);

  struct Conversation {
    std::vector<std::pair<size_t, int>> members;  // index, depth
    int32_t newest = INT32_MIN;
    size_t firstIndex = 0;
  };
  std::vector<Conversation> conversations;
  for (auto& [key, roots] : groups) {
    std::sort(roots.begin(), roots.end(), byDate);
    Conversation conversation;
    conversation.firstIndex = roots.front();
    for (size_t r = 0; r < roots.size(); ++r) {
      // Roots after the first hang under it: their common parent is missing.
      std::vector<std::pair<size_t, int>> stack{{roots[r], r == 0 ? 0 : 1}};
      while (!stack.empty()) {
        // Copied, not referenced, since pop_back destroys the element.
        auto [at, depth] = stack.back();
        stack.pop_back();
        conversation.members.emplace_back(at, depth);
        conversation.newest = std::max(conversation.newest, summaries[at]->date);
        // Pushed latest first so the earliest answer is popped first, and its whole subtree is
        // listed before the next answer.
        for (auto child = children[at].rbegin(); child != children[at].rend(); ++child)
          stack.emplace_back(*child, depth + 1);
      }
    }
    conversations.push_back(std::move(conversation));
  }
  // The map's key order ends here; conversations with equal newest dates follow the index of their
  // earliest root.
  std::sort(conversations.begin(), conversations.end(), [](const Conversation& a, const Conversation& b) {
    return a.newest != b.newest ? a.newest > b.newest : a.firstIndex < b.firstIndex;
  });
  std::vector<ConversationRow> rows;
  rows.reserve(n);
  for (size_t c = 0; c < conversations.size(); ++c)
    for (size_t m = 0; m < conversations[c].members.size(); ++m) {
      ConversationRow row;
      row.summary = summaries[conversations[c].members[m].first];
      row.depth = conversations[c].members[m].second;
      // Numbered after the sort, so 0 is the newest conversation.
      row.conversation = static_cast<int>(c);
      row.first = m == 0;
      row.size = m == 0 ? static_cast<int>(conversations[c].members.size()) : 1;
      rows.push_back(row);
    }
  return rows;
}
