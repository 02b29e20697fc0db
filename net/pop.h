#pragma once
// POP3: fetching new mail into the In mailbox.
//
// Results: 1 or a count for success; -1 after the user was told; -2 when
// the user cancelled a network wait with Escape (nothing shown).
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/connection.h"

class PopMailDrop;
struct PopCapabilities;

// What a mail check needs from the rest of the program. Other empty
// members do nothing.
struct CheckMailHooks {
  // The In mailbox as the check sees it; empty: the real one (the store and
  // the decoders).
  std::function<std::unique_ptr<PopMailDrop>()> mailDrop;
  // Queueing: true when queued messages are due now; sends them (mode 4).
  std::function<bool()> queuedMailDue;
  std::function<void()> sendQueued;
  // New mail came: the sound (when the Sound switch is on) and the main window's icon.
  std::function<void()> playNewMailSound;
  std::function<void()> showNewMailIcon;
};
CheckMailHooks& MailCheckHooks();

// The POPAccount setting split at its last "@" (a login may be an address). False after telling the
// user that it is missing (kTextNoAccount) or names no host (kTextNoMachine).
bool SplitPopAccount(std::string& user, std::string& host);

// Makes the POP password known: the one in memory, the saved one, or one
// the user types (saved when SavePassword is on). False when the user
// cancelled the dialog.
bool ObtainPopPassword();

// The whole check (the Check Mail command and the automatic check).
void CheckMail();
// Start-up: when the last check of the account was cut short (a crash),
// takes off the In mailbox the messages it stored without recording their
// ids (the next check fetches them again), before anything else is added
// to In. Failures are told; the mark then stays for the next check.
void RecoverInterruptedCheck();

// One conversation with the POP server: the connection it claims, whether
// the server has accepted us, and the message being fetched.
class PopSession {
 public:
  // Connects and logs in: the message count (>= 0), or a negative result.
  // Returns 1 at once when already logged in.
  int Open();
  // Sends command + argument and reads the status line into `reply` (without
  // its line end). 1 for "+", -1 for "-" (shown with kTextTransferError), or the
  // transport's negative result. The password never reaches the log or an alert.
  int Command(const char* command, const char* argument, char* reply, int replySize);
  // The unique id of each of the `count` messages (index 0 for message 1):
  // 1 when the server gave a listing, 0 when it has no UIDL ("-ERR"), or the
  // transport's negative result. Nothing is shown for a refusal. A message
  // whose id is missing, malformed or shared with another message gets an
  // empty id (it is to be handled as without UIDL; what was wrong is logged
  // once); `wellFormed` receives every well-formed id listed, shared ones too.
  int ListUids(int count, std::vector<std::string>& uids, std::vector<std::string>& wellFormed);
  // The LIST size of each of the `count` messages (-1 where the listing
  // gives none): 1, 0 when the server refused the listing (all -1), or the
  // transport's negative result. Nothing is shown for a refusal.
  int ListSizes(int count, std::vector<int64_t>& sizes);
  // DELE of message `number`: 1, -1 (told) or the transport's negative result.
  int Delete(int number);
  // The messages whose DELE the server accepted in this conversation.
  const std::vector<int>& Deleted() const { return deleted_; }
  // Whether the last Close ended with a QUIT the server accepted: only then
  // are the messages of Deleted gone.
  bool QuitAccepted() const { return quitAccepted_; }
  // QUIT (when logged in and the conversation has not ended: after a
  // failure or a cancel nobody waits for an answer) and close. Returns 1,
  // or -1 when the QUIT failed (told).
  int Close();
  // Closes without QUIT, so that the server keeps every message.
  void Abandon();
  // Lets go of the connection (destroying it when this session made it).
  void Release() { connection_.Release(); }
  // A line of a RETR or TOP response, dot-unstuffed: its length, 0 at the end
  // of the response, negative on a transport failure. `buffer` holds `size` bytes.
  int ReadMessageLine(char* buffer, int size);
  // 1 when message `number` has a "Status: R" line (any "Status: " line with
  // `anyStatus`), 0 when not, or the negative result of a failure.
  int MessageSeen(int number, bool anyStatus);
  // The first message not yet read (count + 1 when all are), or the
  // negative result of a failure.
  int FirstUnread(int count);
  // Fetches message `number` into `drop`: the number of messages stored
  // (> 0), 0 when it was skipped, -1 on a failure (told) or kNetCancelled.
  // A big message (Skip Big Messages) comes in part through TOP, unless the
  // TOP response shows it whole: a small one is then fetched again with
  // RETR, a big one in few long lines is kept as received; either counts as
  // fetched whole (FetchedWhole).
  int FetchMessage(PopMailDrop& drop, int number, int total, int index);
  // Whether the last message fetched came whole (RETR) rather than in part (TOP).
  bool FetchedWhole() const { return !fetchedInPart_; }
  // The LIST size of the last message fetched, -1 when the server's figure
  // was not a positive number.
  int64_t ListedSize() const { return listedSize_; }
  // From now on a message fetched whole is deleted on the server even with
  // Leave Mail On Server (a server without ids cannot keep it there).
  void DeleteFetchedMail() { deleteFetched_ = true; }
  // The messages the check fetches after the one it fetches next, in that
  // order and with no other command between them. Where the server takes
  // pipelined commands, Skip Big Messages is off and no DELE follows a
  // fetch, FetchMessage sends the LIST and RETR of up to kSendAhead of them
  // while a message comes, so that the next one is already on its way: the
  // commands on the wire stay the same and in the same order. Any other
  // command first reads away the answers still due (what they brought is
  // dropped; such a message is asked for again at its turn).
  void PlanFetches(std::vector<int> numbers) { planned_ = std::move(numbers); }
  static constexpr size_t kSendAhead = 8;

 private:
  int ReadStatusLine(char* reply, int replySize);
  // CAPA: 1 with `capabilities` filled, 0 when the server does not know
  // it (nothing is known then), or the transport's negative result.
  int ListCapabilities(PopCapabilities& capabilities);
  // APOP when the greeting gave a `timestamp` (only in clear: TLS already
  // keeps the password from the wire), SASL PLAIN when the server lists it
  // but not USER, else USER and PASS. 1, or -1 after telling the refusal.
  int LogIn(const std::string& user, const PopCapabilities& capabilities, const std::string& timestamp);
  // OAuth 2.0 (only over TLS): OAUTHBEARER or XOAUTH2 with `token`, as the
  // server offers, renewed once after a refusal. 1, or -1 after telling why
  // (no mechanism offered, refused twice), or the transport's negative result.
  int LogInWithToken(const std::string& user, const std::string& host, const PopCapabilities& capabilities,
                     const std::string& token);
  // Sends one SASL response line (the log shows the password's placeholder
  // for it) and reads the status line: 1 for "+", 0 for "-", or negative.
  int Respond(std::string response, char* reply, int replySize);
  // Command without showing a refusal: 1 for "+", 0 for "-", or negative.
  int Exchange(const char* command, const char* argument, char* reply, int replySize);
  // Tells the user that the server refused command + argument with `reply`; -1.
  int TellRefusal(const char* command, const char* argument, const char* reply);
  // The status line of a command sent before (see ListAnswer), as Command
  // gives it.
  int Answer(const char* command, const char* argument, char* reply, int replySize);
  // Sends `lines` (may be empty) and, with `ahead`, the LIST and RETR of
  // the planned messages not sent yet, up to kSendAhead of them, in one
  // write: 1 or the transport's negative result.
  int SendWithPlanned(std::string lines, bool ahead);
  // The answer to a LIST of message `argument` sent together with its RETR
  // (the server takes pipelined commands and the LIST answer cannot change
  // what follows): as Command gives it; the RETR answer is then Answer's to
  // read. A refused LIST has the RETR answer (and any message it brings)
  // read away before the refusal is told, so that the conversation stays
  // in step.
  int ListAnswer(const std::string& argument, char* reply, int replySize);
  // Reads away the LIST and RETR answers of the messages sent ahead (and
  // what they bring): 1, or the transport's negative result. Nothing is
  // shown for a refusal among them: their turn never came.
  int ReadAwaySentAhead();
  // Reads a RETR-like response to its end line: 0, or negative.
  int SkipResponse();
  int StoreMessage(PopMailDrop& drop);

  ConnectionClaim connection_;
  bool loggedIn_ = false;
  // The server takes pipelined commands (PIPELINING in its CAPA listing).
  bool pipelining_ = false;
  // The messages whose LIST and RETR went out before their turn, in order;
  // their answers are still to be read.
  std::deque<int> sentAhead_;
  std::vector<int> planned_;
  // Whether the next piece read begins a line: a long line comes in pieces,
  // and only a line's first piece may be the end line or carry a stuffed dot.
  bool atLineStart_ = true;
  // LIST size of the message being fetched (0 when the server's figure is
  // not a positive 32-bit number); -1 for TOP.
  int32_t messageSize_ = 0;
  int64_t listedSize_ = -1;
  std::vector<int> deleted_;
  bool quitAccepted_ = false;
  bool fetchedInPart_ = false;
  // The last TOP response held a whole message small enough to fetch again.
  bool topWasWhole_ = false;
  bool noDecode_ = false;    // the message is stored as received
  bool deleteFetched_ = false;
  int32_t conversionErrors_ = 0;
};
