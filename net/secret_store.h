#pragma once
// The user's secrets (saved passwords, OAuth refresh tokens) kept in the
// desktop's keyring (the Secret Service, through QtKeychain). Where no
// keyring answers, they are kept sealed in VANTOR.INI as saved passwords
// always were (see ScramblePassword), and the Configuration dialog says so.
#include <optional>
#include <string>
#include <vector>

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

// A secret kept in a place of its own (an IMAP account's): its keyring
// entry, and where its sealed form goes in VANTOR.INI without a keyring.
struct SecretLocation {
  std::string entry;    // "IMAP password for jo@imap.example.org"
  std::string section;
  std::string fileKey;
};
bool StoreSecretAt(const SecretLocation& location, const std::string& value);
std::optional<std::string> ReadSecretAt(const SecretLocation& location);
bool ForgetSecretAt(const SecretLocation& location);

// True when the keyring answered (checked once per run; false in a session
// without a Secret Service).
bool KeyringAvailable();

// At start: a password still sealed in VANTOR.INI moves into the keyring
// and leaves the file, when a keyring answers; so do those of `others`
// (the IMAP accounts'). Returns the number moved.
int MoveSealedSecretsToKeyring(const std::vector<SecretLocation>& others = {});
