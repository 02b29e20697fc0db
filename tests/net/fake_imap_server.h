#pragma once
// An IMAP server held in memory, answering the mirror's commands as a
// server with UIDPLUS (and, as configured, CONDSTORE, QRESYNC and MOVE)
// would: folders with UIDVALIDITY, UIDs, flags and modseqs. Every command is
// logged in a short form ("SELECT INBOX", "FETCH FLAGS 1:*") for tests that
// count round trips. A body goes to the sink in small pieces of varying
// size, as a network would hand it on.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "net/imap_mirror.h"

struct FakeImapMessage {
  std::string text;  // CR LF line ends
  uint8_t flags = 0;
  uint64_t modSeq = 1;
};

struct FakeImapFolder {
  uint32_t uidValidity = 1;
  uint32_t uidNext = 1;
  uint64_t highestModSeq = 1;
  std::string specialUse;
  std::map<uint32_t, FakeImapMessage> messages;
  std::map<uint32_t, uint64_t> expunged;  // UID -> the modseq of its expunge
};

class FakeImapServer : public ImapMirrorServer {
 public:
  FakeImapServer();

  // The server's side of things, as another client would change them.
  uint32_t Add(const std::string& folder, const std::string& text, uint8_t flags = 0);
  void SetFlags(const std::string& folder, uint32_t uid, uint8_t flags);
  void Expunge(const std::string& folder, uint32_t uid);
  // The folder deleted and made again with the same messages under new UIDs.
  void Recreate(const std::string& folder);
  FakeImapFolder& Folder(const std::string& name) { return folders[name]; }
  // The folders written to a file and read back, for a server that outlives
  // a client process killed in a test. Load: false when unreadable.
  bool SaveFolders(const std::string& path) const;
  bool LoadFolders(const std::string& path);
  // The folder list as LIST gives it.
  std::vector<ImapFolder> FolderList() const;

  ImapCapabilities capabilities;
  std::map<std::string, FakeImapFolder> folders;
  std::vector<std::string> log;
  ImapEvents pendingEvents;
  // Called before each body piece goes to the sink (the message's ordinal
  // among those this server has sent, the piece's offset in its text), and
  // after each message ended: tests kill or cut the conversation there.
  std::function<void(int message, size_t offset)> beforePiece;
  std::function<void(int message)> afterMessage;
  // Called with each command as it is logged, before it is carried out.
  std::function<void(const std::string& command)> onCommand;
  // Ends the conversation inside the body of the message with this ordinal (-1 never).
  int byeInsideMessage = -1;
  int messagesSent = 0;

  int Open() override;
  bool IsOpen() const override { return open_; }
  const ImapCapabilities& Capabilities() const override { return capabilities; }
  int ListFolders(std::vector<ImapFolder>& list) override;
  int CreateFolder(const std::string& name) override;
  int RenameFolder(const std::string& from, const std::string& to) override;
  int DeleteFolder(const std::string& name) override;
  int Select(const std::string& name, const ImapKnownMailbox& known, ImapSelected& selected) override;
  const std::string& SelectedFolder() const override { return selected_; }
  int FetchFlags(const std::string& uidSet, uint64_t changedSince, bool withSize,
                 std::vector<ImapMessageFlags>& messages, std::vector<uint32_t>* vanished) override;
  int FetchMessages(const std::vector<uint32_t>& uids, uint64_t firstBytes, ImapMessageSink& sink) override;
  int StoreFlags(const std::vector<uint32_t>& uids, uint8_t flags, bool add) override;
  int MoveMessages(const std::vector<uint32_t>& uids, const std::string& target,
                   std::vector<uint32_t>* newUids) override;
  int CopyMessages(const std::vector<uint32_t>& uids, const std::string& target,
                   std::vector<uint32_t>* newUids) override;
  int ExpungeMessages(const std::vector<uint32_t>& uids) override;
  int Append(const std::string& folder, std::string_view text, uint8_t flags, int64_t date,
             uint32_t* newUid) override;
  ImapEvents TakeEvents() override;

 private:
  void Log(std::string command);
  // A NO: the command failed, the conversation goes on.
  int Refused(const std::string& what);
  FakeImapFolder* Selected();
  std::vector<uint32_t> UidsOf(const std::string& set) const;
  int Transfer(const std::vector<uint32_t>& uids, const std::string& target, std::vector<uint32_t>* newUids,
               bool move);

  bool open_ = false;
  std::string selected_;
};
