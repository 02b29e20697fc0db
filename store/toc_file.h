#pragma once
// TOC files: their place beside the mailbox file and their byte layout
// (little-endian, no padding, strings NUL-padded).
#include <cstdint>
#include <string>

struct Summary;
struct Toc;

constexpr int kTocHeaderSize = 104;
constexpr int kSummaryRecordSize = 218;

// TOC path of a mailbox path: everything after the last "." becomes "toc".
std::string TocPathOf(const std::string& mailboxPath);

// The 104-byte header of `toc` with `count` summaries (stored modulo 65536)
// and, when it is known (not -1), the recorded size of the mailbox file.
void EncodeTocHeader(const Toc& toc, int count, char* out);
// The 218-byte record of `summary`.
void EncodeSummaryRecord(const Summary& summary, char* out);
// Reads a header into `toc`; count gets the stored count, and the recorded
// mailbox size is -1 when the header records none. False when a string field
// holds a line feed (the file is damaged).
bool DecodeTocHeader(const char* in, Toc& toc, int& count);
// Reads a record into `summary`; false when a string field holds a line feed.
bool DecodeSummaryRecord(const char* in, Summary& summary);
