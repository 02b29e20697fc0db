#pragma once
// The user's secrets (saved passwords, OAuth refresh tokens) kept in the
// desktop's keyring (the Secret Service, through QtKeychain). Where no
// keyring answers, they are kept sealed in VANTOR.INI as saved passwords
// always were (see ScramblePassword), and the Configuration dialog says so.
#include <optional>
#include <string>

#include "net/imap_account.h"

// The secrets the program keeps, one entry each in the keyring.
enum class Secret {
  PopPassword,
  SmtpPassword,
  PopRefreshToken,
  SmtpRefreshToken,
};

// Keeps `value` as `secret`, replacing an earlier one. False when neither
// the keyring nor the settings file could take it.
bool StoreSecret(Secret secret, const std::string& value);
// The kept value; nullopt when none is kept (or it cannot be read).
std::optional<std::string> ReadSecret(Secret secret);
// Forgets `secret` wherever it is kept. False when it could not be removed.
bool ForgetSecret(Secret secret);

// The secrets of one IMAP account, an entry each in the keyring named by
// its login and server; sealed in the account's own section without one.
enum class AccountSecret { ImapPassword, ImapRefreshToken };
bool StoreAccountSecret(const ImapAccount& account, AccountSecret secret, const std::string& value);
std::optional<std::string> ReadAccountSecret(const ImapAccount& account, AccountSecret secret);
bool ForgetAccountSecret(const ImapAccount& account, AccountSecret secret);

// True when the keyring answered (checked once per run; false in a session
// without a Secret Service).
bool KeyringAvailable();

// At start: a password still sealed in VANTOR.INI (also an IMAP account's) moves into the keyring
// and leaves the file, when a keyring answers. Returns the number moved.
int MoveSealedSecretsToKeyring();
