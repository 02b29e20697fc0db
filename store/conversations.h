#pragma once
// Conversations: a mailbox's messages grouped by who answered whom, as the
// References and In-Reply-To headers tell (a chain with messages missing
// from the mailbox still holds together by its first id), and by subject
// without its "Re: " prefixes where a message carries neither header. The
// newest conversation comes first; within one, each answer follows what it
// answers, answers to one message in date order.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct Summary;
struct Toc;

// The headers threading needs, as a message carries them.
struct ThreadHeaders {
  std::string messageId;                // "<...>", "" when none
  std::vector<std::string> references;  // References, then In-Reply-To's id when References lacks it
};

// The headers of the message of `summary`, read from its mailbox file
// (the header only); empty when the file cannot be read.
ThreadHeaders ReadThreadHeaders(const Toc& toc, const Summary& summary);
// The same read from a message's text (its separator line first, or not),
// up to the blank line that ends its header.
ThreadHeaders ThreadHeadersOfText(std::string_view text);

// One message in conversation order.
struct ConversationRow {
  Summary* summary = nullptr;
  int depth = 0;          // 0 for the first message of a conversation
  int conversation = 0;   // its conversation's number, from 0 (the newest)
  bool first = false;     // the first row of its conversation
  int size = 1;           // first row: how many messages the conversation holds
};

// The messages of `summaries` in conversation order (every one exactly
// once); `headers` gives each message's threading headers.
std::vector<ConversationRow> BuildConversations(const std::vector<Summary*>& summaries,
                                                const std::function<ThreadHeaders(const Summary&)>& headers);

// A subject without its leading "Re:", "RE :", "Fwd:", "Aw:" prefixes and
// blanks, in lower case: what answers share with what they answer.
std::string BaseSubject(const char* subject);
// True when the subject begins with such a prefix.
bool IsAnswerSubject(const char* subject);
