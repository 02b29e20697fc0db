#pragma once
// SMTP: handing queued messages to the mail server.
//
// One sending run (an SmtpSession): Open, Hello, SendMessage for each
// message, Close. Results: a reply code or 1 for success; -1 after the user was
// told; -2 when the user cancelled a wait with Escape (nothing shown).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/connection.h"
#include "net/imap_account.h"
#include "net/smtp_extensions.h"

// One message as the queue hands it over: the composition's field texts and
// its Out summary's values.
struct SmtpMessage {
  std::string to, from, subject, cc, bcc;
  std::string attachments;      // paths separated by ";"
  std::string body;
  unsigned short options = 0;   // the MessageOptions word
  short priority = 3;           // 1 highest .. 5 lowest
  int32_t date = 0;             // the summary's date (seconds); names the MIME boundary
  std::string inReplyTo, references;  // ids ("<...>" separated by blanks), sent when not empty
  // A redirect: the original's header lines ("From: ...", "Date: ...") that
  // go out as they came, below the resent fields (RFC 5322 section 3.6.6)
  // that name the user (`from`, also the envelope sender), `to` and `cc`.
  std::vector<std::string> redirected;
  // When set, receives the message as it went out after DATA: header and
  // body with CR LF line ends, without the doubled dots of the transfer.
  std::string* sentCopy = nullptr;

  // Told the expanded text of a recipient field (kTextFirstFieldLabel To, kTextCc Cc, kTextBcc Bcc),
  // so the stored message keeps the addresses it was sent to.
  std::function<void(int field, const std::string& expanded)> storeExpandedField;

  // Set by SmtpSession::SendMessage.
  // A 5xx for a recipient, or no recipient at all: the message is
  // unsendable (status 5) until its recipients change.
  bool recipientRefused = false;
  int32_t sentDate = 0;           // the time of the Date line sent (0 when none was sent)
  std::string dateLine;           // that line, without CR LF
  std::string messageId;          // the Message-ID sent, "<...>"
};

// What sending needs from the rest of the program.
struct SmtpServices {
  // Nickname expansion of a recipient field; no value after telling the
  // user. Empty: the fields are sent as they are.
  std::function<std::optional<std::string>(std::string_view)> expandNicknames;
};
SmtpServices& SmtpServicesInUse();

// The host to send through: the SMTPServer setting, or else the host of the
// POP account (the text after its "@"). Returns 1, or -1 after telling the
// user that neither names one (kTextNoAccount no account, kTextNoMachine no host in it).
int SmtpServerHost(std::string& host);

// Where mail from `from` (its From text) goes. The mail of an IMAP
// account's address (ImapAccountForAddress) names the account; when the
// account has an SMTP server of its own, the mail goes there, signing in as
// the account. Otherwise `host` is "": the server all other mail goes
// through (SmtpServerHost), with its own login.
struct SmtpRoute {
  std::optional<ImapAccount> account;  // whose address the From is
  std::string host;                    // the account's own SMTP server, or ""
  // Messages of the same server and login share one conversation.
  bool SameServer(const SmtpRoute& other) const {
    return host == other.host && (host.empty() || account->id == other.account->id);
  }
};
SmtpRoute SmtpRouteFor(const std::string& from);

// One sending run: the connection it claims, whether the server greeted us,
// and how many messages it took on this connection.
class SmtpSession {
 public:
  // Opens the connection to `host` (the SMTPServer text, or the POP
  // account's host): the Open result (1, -1, -2).
  int Open(const std::string& host);
  // Signs in as the IMAP account (its SMTP user, else its login, with its
  // password; TLS as its Require TLS says) in place of the Configuration's
  // SMTP login; nullopt goes back to that one. Set before Open: it lasts
  // for the session, a reconnect included.
  void SignInAs(std::optional<ImapAccount> account) { account_ = std::move(account); }
  // Reads the greeting and says EHLO (HELO when the server does not know
  // it); then STARTTLS when the server offers it, and AUTH over TLS when it
  // offers PLAIN or LOGIN (the SMTP user, else the POP account's user, with
  // the POP password), or, when the server signs in with OAuth 2.0, AUTH
  // OAUTHBEARER or XOAUTH2 with an access token, over TLS only. The EHLO or HELO reply code, or a negative result
  // (told): a server without TLS when Require TLS is set for it, a refused
  // login, a failed handshake.
  int Hello();
  // 1 when the server took the message after the final ".", -1 otherwise.
  int SendMessage(SmtpMessage& message);
  // QUIT and close, and lets go of the connection. Returns 1.
  int Close();

  // Sends `command` + `argument` and reads the reply into `reply`: the reply
  // code, or a negative result. `shown` (when not empty) is the progress
  // text: what is happening, in words. A code of 400 or more closes the
  // connection; unless `quiet` it is also shown (kTextTransferError) and -1
  // is returned.
  int Command(const std::string& command, const char* argument, char* reply, int replySize, const std::string& shown,
              bool quiet);
  // Reads reply lines up to the last one (its code not followed by "-"): its
  // code. `lines`, when given, receives the text of every line after its
  // code and separator.
  int ReadReply(char* reply, int replySize, std::vector<std::string>* lines = nullptr);
  // Whether the server took our login (AUTH) on this connection.
  bool Authenticated() const { return authenticated_; }
  const SmtpExtensions& Extensions() const { return extensions_; }

 private:
  // `eightBit`: MAIL FROM announced BODY=8BITMIME, so text may go as 8bit.
  int SendHeaderAndBody(SmtpMessage& message, const std::string& signature, bool eightBit, char* reply);
  // Counts the addresses the server took in `sent`.
  int SendRecipients(SmtpMessage& message, const std::string& list, char* reply, int& sent);
  // The conversation is over: the connection is closed without QUIT.
  void Hangup();
  // Sends `line` (with its CR LF; the log gets `logText` in its place when
  // given) and reads the reply: its code, whatever it is, or the negative
  // result of a transport failure (the connection then closed).
  int Exchange(const std::string& line, char* reply, int replySize, const char* logText = nullptr,
               std::vector<std::string>* lines = nullptr);
  // EHLO, or HELO after a refusal of it: the reply code, or negative.
  int Greet(const std::string& name, char* reply, int replySize);
  // AUTH PLAIN or LOGIN: 1, or -1 after telling the refusal.
  int Authenticate(char* reply, int replySize);
  // OAuth 2.0 (only over TLS): OAUTHBEARER or XOAUTH2 with the access
  // token of the SMTP server, as the server offers, renewed once after a
  // refusal. 1, or -1 after telling why, or a transport's negative result.
  int AuthenticateWithToken();
  // The MAIL FROM parameters: SIZE when the server announced it, and
  // BODY=8BITMIME when `eightBit` (some part goes out as 8bit).
  std::string MailParameters(long size, bool eightBit) const;

  // The login and password Authenticate sends: 1, or -1 (the user cancelled).
  int LoginOf(std::string& user, std::string& password);
  // The password was refused: the next attempt asks for it again.
  void ForgetRefusedPassword();
  bool RequiresTls() const;

  ConnectionClaim connection_;
  std::optional<ImapAccount> account_;
  bool connected_ = false;
  std::string host_;              // for a reconnect
  int messagesOnConnection_ = 0;  // delivered since the connection was greeted
  SmtpExtensions extensions_;
  bool authenticated_ = false;
};

// The addresses of an expanded recipient list: split at commas outside
// quotes and comments, each reduced to its bare address, empty ones left out.
// Returns 1, or -1 after telling the user (kTextUnclosedComment unclosed quote or comment,
// kTextAddressTooLong an address longer than 255 characters).
int SplitRecipients(const std::string& list, std::vector<std::string>& addresses);
