#pragma once
// The "Open Windows" records of VANTOR.INI: which windows were open at quit,
// so that the next start re-opens them.
#include <functional>
#include <string>
#include <vector>

struct OpenWindowRecord {
  int kind = 0;        // WindowKind 1..9
  int state = 0;       // 128 minimised, 64 maximised
  bool hasMailbox = false;
  std::string folder;   // relative to DataDir(), ends in "/" or is empty
  std::string mailbox;  // mailbox name
  int position = -1;    // kinds 3 and 4: the summary's index; -1 when missing
  int signature = 1;    // kind 7: 1 or 2
};

// "%d,%d[,%s,%s[,%d]]" or "7,%d,%d".
std::string FormatOpenWindowRecord(const OpenWindowRecord& record);
// False for a record to ignore (kind not 1..9). The maximised bit is cleared.
bool ParseOpenWindowRecord(const std::string& text, OpenWindowRecord& record);

// Replaces the section with the records, keys OpenWindow1, OpenWindow2, ...
bool WriteOpenWindowRecords(const std::vector<OpenWindowRecord>& records);
// The records in key order, up to the first missing key; ignored ones left out.
std::vector<OpenWindowRecord> ReadOpenWindowRecords();

// What the frame needs to record and re-open windows. Each window-owning
// subsystem registers an opener for its kinds at start-up.
using OpenWindowHandler = std::function<void(const OpenWindowRecord&)>;
void RegisterWindowOpener(int kind, OpenWindowHandler handler);
// Calls the registered opener for every record read; returns 1.
int RestoreOpenWindows();
