#pragma once
// What Find Settings found, as the Configuration dialog shows it and fills
// its fields with: nothing here is stored; the dialog's OK stores it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "net/imap_account.h"
#include "net/settings_lookup.h"
#include "ui/configuration_settings.h"

// The servers found, a line each ("Incoming (POP): pop.example.org port
// 995, TLS from the start, OAuth 2.0 (Google)"), where they came from,
// and what the dialog cannot take (a provider without POP); or, when
// nothing was found, every place that was asked.
// For an IMAP account (`forImap`) the note is about a provider without IMAP.
std::string DescribeFoundSettings(const FoundSettings& found, bool anythingFound, bool forImap = false);

// Looks `address` up with `finder` (FindMailSettings' contract) under the
// busy cursor, shows what was found and asks whether to use it. What to
// fill in; nullopt when the address has no domain (told, with where to type
// it), nothing was found (told, with what was asked), or the user cancelled
// or declined.
using SettingsFinder = std::function<int(std::string_view address, FoundSettings& found)>;
std::optional<FoundSettings> AskFoundSettings(const std::string& address, const SettingsFinder& finder, bool forImap);

// Fills `values` from what was found for `address`: the POP account (login,
// host and a port other than the usual one), the SMTP server, their TLS
// choices (Require TLS ticked for a secured server) and sign-in methods
// with the OAuth 2.0 provider's preset (the client id kept). Fields without
// a server found stay as they are. True when anything changed.
bool ApplyFoundSettings(const FoundSettings& found, ConfigurationValues& values);
// The same for an IMAP account: its server, TLS, sign-in (the login left
// empty where it is the address) and SMTP server.
bool ApplyFoundSettings(const FoundSettings& found, ImapAccount& account);
