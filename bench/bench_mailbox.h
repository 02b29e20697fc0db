#pragma once
// What the storage benchmarks share: a generated mailbox of realistic
// messages (about 10 KB each), medians, and timing a shell command.
#include <random>
#include <string>
#include <utility>
#include <vector>

// Writes `messages` messages to `path` (the same bytes for the same count);
// returns the size in bytes, or -1 when the file cannot be written. With
// `foreignEvery` > 0 every such message is mail from abroad: an encoded-word
// subject and a Latin-1 body as older versions stored it, a UTF-8 body under
// a header naming Latin-1 as it is stored now, or KOI8-R, in turn.
long GenerateMailbox(const std::string& path, int messages, int foreignEvery = 0);
double Median(std::vector<double> values);
// Runs the command, keeps the first line of its output, returns the seconds.
double TimeCommand(const std::string& command, std::string* output);
// Message `i` of the fetching benchmarks' set: a text part of about 10 KB
// and, for every other message, a binary attachment of 48 KB in base64
// (about 40 KB on average), CR LF line ends.
std::string MakeFetchedMessage(int i, std::mt19937& random);
// The words of `text`, split at white space.
std::vector<std::string> Words(const std::string& text);
// The fsync and fdatasync calls counted in the file `strace -f -c -o FILE`
// wrote ({0, 0} when it lists neither, {-1, -1} when it cannot be read).
std::pair<long, long> StraceSyncCounts(const std::string& countsFile);
// The machine's 1-minute load average, -1 when unknown.
double LoadAverage();
