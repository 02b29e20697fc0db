#pragma once
// Where the secret store keeps a secret sealed in VANTOR.INI when no
// keyring takes it, read straight from the settings, for the secret-store
// tests to look at what the file holds.
#include <string>

#include "app/ini_file.h"
#include "app/settings.h"
#include "net/secret_store.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

// The sealed text `secret` has in the file ("" when none).
inline std::string SealedTextInFile(Secret secret) {
  if (secret == Secret::PopPassword) return Text(kSettingSavePasswordText);
  int key = secret == Secret::SmtpPassword      ? kTextSmtpPasswordTextKey
            : secret == Secret::PopRefreshToken ? kTextPopRefreshTokenTextKey
                                                : kTextSmtpRefreshTokenTextKey;
  return ReadProfileString(SettingsPath(), StringResource(kSectionMiscellaneous), Text(key), "");
}
