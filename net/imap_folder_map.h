#pragma once
// The map file of an IMAP account's folder ("imapmap.pcv"): which server
// folder each local mailbox and folder of the account stands for. Plain
// text, one entry a line, fields separated by tabs with the bytes a field
// cannot hold written as %XX; replaced whole through a temporary file that
// reaches the disk before the rename, so after a crash it is the old map or
// the new one.
#include <string>
#include <vector>

struct ImapFolderMapEntry {
  char type = 'M';          // 'M' a mailbox, 'F' a folder (of the descmap.pcv lines)
  std::string serverName;   // as the server spells it (modified UTF-7)
  std::string folder;       // the local folder holding the entry, from the account's folder ("" or "WORK.FOL/")
  std::string file;         // the entry's mailbox file or directory there
  std::string displayName;  // the entry's name in that folder's descmap.pcv
  std::string specialUse;   // "\Sent", ...; "" for none
  // A mailbox being moved into `folder`: where its files were (from the
  // account's folder, "WORK.MBX" or "WORK.FOL/OLD.MBX") until the move is
  // done; "" for none.
  std::string movingFrom;
};

struct ImapFolderMap {
  int accountId = 0;
  // The server's hierarchy delimiter: 0 for a flat name space. Unknown
  // until the first folder list came.
  bool delimiterKnown = false;
  char delimiter = 0;
  std::vector<ImapFolderMapEntry> entries;

  // The entry of that type and server name (INBOX in any letter case), or null.
  ImapFolderMapEntry* Find(char type, const std::string& serverName);
  const ImapFolderMapEntry* Find(char type, const std::string& serverName) const;
};

// The map file's path in the account folder `accountFolder` (ends in "/").
std::string ImapFolderMapPath(const std::string& accountFolder);
// Reads the map. False when the file is missing, cannot be read or is not a
// map (its first line is not a map's); lines that do not parse are dropped.
bool ReadImapFolderMap(const std::string& path, ImapFolderMap& map);
// Only the account id of the map's header: 0 for a file that is no map.
int ImapFolderMapAccount(const std::string& path);
// Writes the whole map crash-safely. False when the disk refused (the old
// file then stays whole); nothing is told.
bool WriteImapFolderMap(const std::string& path, const ImapFolderMap& map);

// Whether two server names name the same folder: byte for byte, except
// INBOX, which is INBOX in any letter case.
bool SameServerFolder(const std::string& a, const std::string& b);
