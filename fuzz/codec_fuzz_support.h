#pragma once
// Shared set-up of the codec fuzz targets: a scratch data directory with
// automatic attachment saving into it, and a mailbox file to write to.
#include <cstddef>
#include <cstdint>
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
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      line(reinterpret_cast<const char*>(data + start), i + 1 - start);
      start = i + 1;
    }
  }
  if (start < size) line(reinterpret_cast<const char*>(data + start), size - start);
}
