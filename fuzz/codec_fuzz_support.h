#pragma once
// Shared set-up of the codec fuzz targets: a scratch data directory with
// automatic attachment saving into it, and a mailbox file to write to.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

struct File;

// Prepares the directories and settings once; returns the mailbox file,
// emptied for the next input.
File* FuzzMailbox();
// The attachment directory (ends in "/"); emptied by FuzzCleanAttachments.
const std::string& FuzzAttachmentDirectory();
void FuzzCleanAttachments();
// Calls `line` for each line of the input (pieces ending in LF; the last may not).
template <typename Function>
void ForEachLine(const uint8_t* data, size_t size, Function line) {
  const char* start = reinterpret_cast<const char*>(data);
  const char* end = start + size;
  while (start < end) {
    // memchr, not a loop over the bytes: the fuzzer's comparison tracking
    // would otherwise pay for every byte of the input.
    const char* feed = static_cast<const char*>(memchr(start, '\n', static_cast<size_t>(end - start)));
    const char* next = feed ? feed + 1 : end;
    line(start, static_cast<size_t>(next - start));
    start = next;
  }
}
