#pragma once
// The message ids of threading: a Message-ID, In-Reply-To and References
// read from whatever a source carries, and the References of an answer kept
// within the bounds receivers take.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The ids of a Message-ID, In-Reply-To or References value, each as
// "<left@right>", in order, repeats left out. Blanks and line breaks inside
// angle brackets are dropped (a fold in the middle of an id); a word
// without brackets that holds an "@" counts as an id; comments are skipped.
// What cannot stand as an id on the wire (no "@", a left or right part that
// is no dot-atom, characters outside ASCII, longer than 250) is left out.
std::vector<std::string> ParseMessageIds(std::string_view value);
// The id of a Message-ID value: its first id as ParseMessageIds reads it;
// a value without angle brackets is one id, blanks inside it dropped.
// "" when it holds none.
std::string ParseMessageId(std::string_view value);

// The References of an answer to a message with these header values: its
// References (else its In-Reply-To when that names one id) followed by its
// own Message-ID (as ParseMessageId reads it). Empty when that holds no usable
// id. A long chain loses ids from its middle, never the first or the last
// ones, so that it has at most kMaxReferences ids and its line stays within
// kMaxReferencesBytes.
constexpr size_t kMaxReferences = 20;
constexpr size_t kMaxReferencesBytes = 980;
std::vector<std::string> AnswerReferences(std::string_view references, std::string_view inReplyTo,
                                          std::string_view messageId);

// "label id id ...": the ids folded before the one that would pass column
// 78, one blank between them; no CR LF at the end.
std::string FoldedIdLine(std::string_view label, const std::vector<std::string>& ids);
// The ids joined by single blanks.
std::string JoinIds(const std::vector<std::string>& ids);
