#pragma once
// The IMAP accounts of the program, beside its POP account (which stays in
// the Configurations section as it always was). Each is kept in a section of
// VANTOR.INI of its own, "[IMAP Account N]" with N from 1, so a file without
// any reads unchanged and a file written with accounts still reads in a
// version that knows none.
#include <optional>
#include <string>
#include <vector>
#include "net/secret_store.h"
#include "net/server_security.h"
#include "net/sign_in.h"

struct ImapAccount {
  // 1, 2, ...: the N of its section; it names the account's secrets and its
  // local files, so it never changes while the account exists. 0 for an
  // account not stored yet.
  int id = 0;
  std::string name;     // shown: the folder of the mailbox tree ("Work")
  std::string address;  // the e-mail address, the From of mail sent through it
  std::string realName; // the From's name; "" for the RealName setting
  std::string user;     // the login; "" for the address
  std::string host;     // "name", "name:port", "[address]:port"
  TlsMode tlsMode = TlsMode::Automatic;  // Automatic: 993 implicit, else STARTTLS when offered
  bool requireTls = true;  // a new account never sends its password in clear
  ServerSignIn signIn;     // the password (kept as a secret) or OAuth 2.0
  bool savePassword = true;
  std::string smtpHost;    // "" for the SMTPServer setting
  std::string smtpUser;    // "" for `user`
  int checkMinutes = 10;   // the other mailboxes; the Inbox follows IDLE
  bool enabled = true;
  // Where sent mail goes on the server: "" for the folder marked \Sent,
  // "-" when the server keeps sent mail itself (Gmail: nothing is appended).
  std::string sentFolder;

  std::string LoginUser() const { return user.empty() ? address : user; }
};

// The accounts of the settings file in order of their ids; empty when none.
std::vector<ImapAccount> ImapAccounts();
std::optional<ImapAccount> ImapAccountById(int id);
// Writes the account (a new one, id 0, gets the next free id, set in
// `account`). False when the file could not be written.
bool StoreImapAccount(ImapAccount& account);
// Removes the account's section and its secrets (the local mailboxes stay,
// as ordinary ones). False when the file could not be written.
bool RemoveImapAccount(int id);

// The secrets of one account, an entry each in the keyring named by its
// login and server ("IMAP password for jo@imap.example.org"); sealed in the
// account's own section without a keyring, so that they go with it.
enum class AccountSecret { ImapPassword, ImapRefreshToken };
SecretLocation LocationOf(const ImapAccount& account, AccountSecret secret);
bool StoreAccountSecret(const ImapAccount& account, AccountSecret secret, const std::string& value);
std::optional<std::string> ReadAccountSecret(const ImapAccount& account, AccountSecret secret);
bool ForgetAccountSecret(const ImapAccount& account, AccountSecret secret);
// Where every account's secrets are, for moving them into the keyring at start.
std::vector<SecretLocation> ImapAccountSecretLocations();

// The account's password: the one in memory, the saved one, or one the user
// types (saved when savePassword is on). nullopt when the user cancelled.
std::optional<std::string> ObtainImapPassword(const ImapAccount& account);
// Forgets the password in memory (the server refused it), and the saved one
// with it: asking again is the only way to a password that works.
void ForgetImapPassword(const ImapAccount& account);

// The account whose address is `address` (letter case ignored), for mail
// composed with that From: its SMTP server and Sent folder. nullopt for the
// POP account's own address or any other.
std::optional<ImapAccount> ImapAccountForAddress(const std::string& address);
// The first account (in id order) whose address is an element of the
// address list `list` (a To or Cc field), under the same rule.
std::optional<ImapAccount> ImapAccountInList(const std::string& list);

// Whether mail sent through the account is appended to its Sent folder:
// not when its Sent folder is "-", nor on Gmail, which files sent mail itself.
bool AppendsSentMail(const ImapAccount& account);
