#pragma once
// What a mirrored mailbox knew of its server folder at its last sync: the
// folder's UIDVALIDITY, UIDNEXT and HIGHESTMODSEQ, and the UID of every
// message held locally with the flags both sides agreed on then (the base
// against which a later change on either side is seen, so that flags merge
// instead of one side overwriting the other).
//
// The link from a local message to its UID is the summary's serverUid (kept
// in its TOC record); this file is the mailbox's side of it. It is replaced
// whole through a temporary file that reaches the disk before the rename,
// so after a crash it is the old state or the new one.
//
// A sync that appends new messages first records the mailbox file's size in
// `openMark` (the file forced to the disk before a byte is appended); the
// messages' records and their UIDs here are written together at the end of
// each group. A state whose mark is open at start tells of a sync cut short:
// what the mailbox holds past that size was stored without its UIDs
// recorded and is cut off before anything else is added (those messages are
// fetched again), so nothing is ever held twice.
#include <cstdint>
#include <map>
#include <set>
#include <string>

struct ImapSyncState {
  uint32_t uidValidity = 0;    // 0: never synced
  uint32_t uidNext = 0;
  uint64_t highestModSeq = 0;  // 0: the server keeps no modseqs for it
  std::map<uint32_t, uint8_t> messages;  // UID -> flags (ImapFlag bits) at the last sync
  int64_t openMark = -1;       // the mailbox's size before an unfinished append, -1 none
  // The messages fetched only in part (Skip Big Messages): their whole text
  // is still on the server only, fetched when the user opens them.
  std::set<uint32_t> partial;

  bool operator==(const ImapSyncState&) const = default;
};

// Reads the file. False when it does not exist or cannot be read or is not
// a state file (the state is then empty: the mailbox is synced afresh, its
// messages matched by Message-ID before anything is fetched).
bool LoadSyncState(const std::string& path, ImapSyncState& state);
// Writes the whole state crash-safely. False when the disk refused (the old
// file then stays whole).
bool SaveSyncState(const std::string& path, const ImapSyncState& state);
