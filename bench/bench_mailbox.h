#pragma once
// What the storage benchmarks share: a generated mailbox of realistic
// messages (about 10 KB each), medians, and timing a shell command.
#include <string>
#include <vector>

// Writes `messages` messages to `path` (the same bytes for the same count);
// returns the size in bytes, or -1 when the file cannot be written.
long GenerateMailbox(const std::string& path, int messages);
double Median(std::vector<double> values);
// Runs the command, keeps the first line of its output, returns the seconds.
double TimeCommand(const std::string& command, std::string* output);
