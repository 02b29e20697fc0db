#pragma once
// One conversation with an account's IMAP server: connecting (TLS as the
// account says), signing in, and the commands the mirror needs, each sent
// and answered through the program's connection object (so Escape, the time
// limits and the progress texts work as for POP and SMTP).
//
// Results as for the other sessions: 1 (or a count) for success; -1 after
// the user was told (or, in a background session, after LastFailure was set
// and logged); kNetCancelled when the user cancelled a wait (nothing told).
// A NO answer to a command is -1 with the server's text told; a BAD answer,
// a malformed response or a BYE end the conversation (-1, told once; every
// later command returns -1 without a word).
//
// Untagged responses that come with any answer (EXISTS, EXPUNGE, VANISHED,
// FETCH of flags another client changed) are collected in Events for the
// mirror to take; they are never lost between commands.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "net/imap_account.h"
#include "net/imap_response.h"

class Connection;

struct ImapCapabilities {
  bool idle = false, condstore = false, qresync = false, move = false, uidplus = false;
  bool specialUse = false, xlist = false, literalPlus = false, enable = false;
  bool startTls = false, loginDisabled = false;
  bool gmail = false;  // X-GM-EXT-1: sent mail is kept by the server itself
  std::vector<std::string> authMechanisms;  // upper case, from AUTH=...
};

// A folder of the server as LIST gives it.
struct ImapFolder {
  std::string name;       // as the server names it (modified UTF-7): the argument of commands
  std::string shownName;  // decoded to UTF-8 (as received when it does not decode)
  char delimiter = 0;     // the hierarchy delimiter, 0 for a flat name space
  // "\Sent", "\Trash", "\Drafts", "\Junk", "\Archive", "\All", "\Flagged" (SPECIAL-USE
  // or the XLIST names, which say \Spam for \Junk); "" for none. INBOX is not special.
  std::string specialUse;
  bool noSelect = false;  // \Noselect or \NonExistent: a folder that holds only folders
  bool IsInbox() const;   // "INBOX", letter case ignored
};

// A message's flags as the server reports them.
struct ImapMessageFlags {
  uint32_t uid = 0;
  uint8_t flags = 0;     // ImapFlag bits
  uint64_t modSeq = 0;   // 0 without CONDSTORE
  uint64_t size = 0;     // RFC822.SIZE when asked, else 0
};

// What the mirror knows of a mailbox from its last sync, for QRESYNC.
struct ImapKnownMailbox {
  uint32_t uidValidity = 0;  // 0: nothing known (a plain SELECT)
  uint64_t highestModSeq = 0;
  std::string knownUids;     // UID set of the messages held locally ("" for all)
};

// What SELECT (with QRESYNC or CONDSTORE when the server has them) told.
struct ImapSelected {
  uint32_t uidValidity = 0;
  uint32_t uidNext = 0;       // 0 when the server did not say
  uint32_t exists = 0;
  uint64_t highestModSeq = 0; // 0: no CONDSTORE for this mailbox (NOMODSEQ)
  bool readOnly = false;
  // With QRESYNC and a known UIDVALIDITY that still holds: the messages
  // expunged and those whose flags changed since the known modseq.
  bool resynced = false;
  std::vector<uint32_t> vanished;
  std::vector<ImapMessageFlags> changed;
};

// Receives the messages a FETCH brings, one after the other. The session
// never keeps a body: its bytes go here as they arrive.
class ImapMessageSink {
 public:
  virtual ~ImapMessageSink() = default;
  // A message's text begins (BODY[] or its first bytes): `uid` when the
  // server sent it before the body, else 0; `size` the length of this text.
  // False: the bytes are dropped (the message is not wanted after all).
  virtual bool BeginMessage(uint32_t uid, uint64_t size) = 0;
  // The next bytes of that text (any split; CR LF as sent). False stops the
  // whole fetch (the session then ends the conversation: -1).
  virtual bool MessageBytes(const char* bytes, size_t size) = 0;
  // The message's FETCH response ended: its UID, flags and size. False
  // stops the fetch as above. A message whose text never began (the server
  // gave flags only) ends here too, with `hadText` false.
  virtual bool EndMessage(const ImapMessageFlags& message, bool hadText) = 0;
  // The conversation ended inside a message's text (a BYE, the connection
  // closed, a malformed response): what was begun is to be thrown away.
  virtual void AbandonMessage() = 0;
};

// Unsolicited news of the selected mailbox, collected between commands.
struct ImapEvents {
  bool existsChanged = false;
  uint32_t exists = 0;
  std::vector<uint32_t> expungedSequences;  // EXPUNGE (without QRESYNC)
  std::vector<uint32_t> vanishedUids;       // VANISHED (with QRESYNC)
  std::vector<ImapMessageFlags> flagChanges; // FETCH with a UID
  bool bye = false;                          // the server is going away
  bool Empty() const;
};

// Where accounts that sign in with OAuth 2.0 get their access tokens (the
// sessions' AccessTokenSource serves the POP and SMTP servers alone, with
// their providers): each account has a provider of its own. None is
// installed by default; such an account is then told to use its password.
class ImapTokenSource {
 public:
  virtual ~ImapTokenSource() = default;
  // As AccessTokenSource::AccessToken, for `account`'s provider.
  virtual std::optional<std::string> AccessToken(const ImapAccount& account) = 0;
  // As AccessTokenSource::RenewAfterRefusal.
  virtual bool RenewAfterRefusal(const ImapAccount& account) = 0;
};
// Installs `source` (not owned; null removes it).
void SetImapTokenSource(ImapTokenSource* source);

class ImapSession {
 public:
  // `connection` null: the session makes a securable connection of its own
  // (IMAP sessions do not take the POP/SMTP claim: the Inbox of each account
  // stays open in IDLE while the program runs). Tests pass a connection over
  // their scripted server.
  explicit ImapSession(const ImapAccount& account, Connection* connection = nullptr);
  ~ImapSession();
  ImapSession(const ImapSession&) = delete;
  ImapSession& operator=(const ImapSession&) = delete;

  // Failures are kept (LastFailure) and logged instead of told; the caller
  // tells the user once (no storm of alerts from a session in IDLE).
  void SetBackground(bool background);
  const std::string& LastFailure() const;

  // Connects, reads the greeting, secures the stream (implicit TLS,
  // STARTTLS), signs in (AUTHENTICATE PLAIN, LOGIN, or XOAUTH2/OAUTHBEARER
  // with a token of the account's provider, over TLS only) and ENABLEs
  // QRESYNC when offered. The password comes from ObtainImapPassword (asked
  // before connecting); a refused one is forgotten. The token comes from the
  // installed ImapTokenSource. 1 when signed in (at once when already);
  // after a conversation ended, Open starts a new one.
  int Open();
  bool IsOpen() const;
  const ImapCapabilities& Capabilities() const;

  // LIST "" "*" (with RETURN (SPECIAL-USE) where offered, else XLIST where
  // offered). 1 with `folders` filled.
  int ListFolders(std::vector<ImapFolder>& folders);
  int CreateFolder(const std::string& name);
  int RenameFolder(const std::string& from, const std::string& to);
  int DeleteFolder(const std::string& name);

  // SELECT `name` (QRESYNC with `known` when the server has it and known
  // has a UIDVALIDITY, else CONDSTORE when it has that). 1 with `selected` filled.
  // The news not yet taken of the mailbox selected before is dropped (its
  // sequence numbers and UIDs mean other messages), and so is what that
  // mailbox still said during the SELECT.
  int Select(const std::string& name, const ImapKnownMailbox& known, ImapSelected& selected);
  // The mailbox selected last ("" none).
  const std::string& SelectedFolder() const;

  // UID FETCH `uidSet` (FLAGS UID [MODSEQ] [RFC822.SIZE]) with CHANGEDSINCE
  // `changedSince` when > 0 (and VANISHED with QRESYNC). 1 with `messages`
  // (and `vanished`, when given) filled.
  int FetchFlags(const std::string& uidSet, uint64_t changedSince, bool withSize,
                 std::vector<ImapMessageFlags>& messages, std::vector<uint32_t>* vanished = nullptr);
  // UID FETCH of the messages' texts with BODY.PEEK (nothing is marked
  // read by fetching): the whole text, or with `firstBytes` > 0 only its
  // first bytes (BODY.PEEK[]<0.n>). The sink gets each message. 1 when every
  // FETCH response came (a UID the server no longer has simply brings none).
  int FetchMessages(const std::vector<uint32_t>& uids, uint64_t firstBytes, ImapMessageSink& sink);
  // UID STORE +FLAGS.SILENT / -FLAGS.SILENT of `flags` on `uids`.
  int StoreFlags(const std::vector<uint32_t>& uids, uint8_t flags, bool add);
  // Moves `uids` of the selected mailbox into `target`: UID MOVE, or COPY,
  // STORE \Deleted and UID EXPUNGE (plain EXPUNGE only when no other
  // message is marked \Deleted; when one is, the originals stay marked
  // \Deleted, the copies made, and it counts as done) without MOVE. `newUids` (when given) gets
  // the target's UIDs in the order of `uids` from COPYUID (0 where unknown).
  int MoveMessages(const std::vector<uint32_t>& uids, const std::string& target,
                   std::vector<uint32_t>* newUids = nullptr);
  int CopyMessages(const std::vector<uint32_t>& uids, const std::string& target,
                   std::vector<uint32_t>* newUids = nullptr);
  // Removes `uids` for good: STORE \Deleted then UID EXPUNGE (UIDPLUS), or
  // EXPUNGE when no other message is marked \Deleted; else -1 told.
  int ExpungeMessages(const std::vector<uint32_t>& uids);
  // APPENDs `text` (a whole message, CR LF line ends) to `folder` with
  // `flags` and, when > 0, the internal date `date` (seconds since 1970).
  // `newUid` gets the APPENDUID's UID (0 when the server gave none).
  int Append(const std::string& folder, std::string_view text, uint8_t flags, int64_t date,
             uint32_t* newUid = nullptr);
  int Noop();

  // IDLE on the selected mailbox: 1 once the server said "+ idling". A
  // server without IDLE is told once per session; later calls give -1 silently.
  int StartIdle();
  // In IDLE: reads what has arrived without waiting (nothing when nothing
  // came) into Events. 1, or -1 when the conversation ended (told as set).
  // Outside IDLE it reads what came unasked between commands the same way.
  int PollIdle();
  // DONE and its answer. 1.
  int StopIdle();
  bool Idling() const;

  // What came unasked since the last call; cleared.
  ImapEvents TakeEvents();

  // LOGOUT (when the conversation has not ended) and close. 1 or -1.
  int Close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
