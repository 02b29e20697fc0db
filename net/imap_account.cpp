/*
 * Keeps IMAP accounts as numbered sections of the settings file and finds the right one for a
 * password, an address or a recipient list. Nothing but passwords is cached here: each look-up
 * reads the sections again, so a stored change shows at the next call. The id ties an account's
 * parts together, naming its section and its slot in the passwords held in memory, while the names
 * of its saved secrets come from login and host. Storing and removing therefore also tidy the
 * secrets, using the account as it was before the change.
 */
#include "net/imap_account.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <utility>

#include "app/ini_file.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "mailtext/address.h"
#include "mailtext/letter_case.h"
#include "net/host_text.h"
#include "net/password.h"
#include "net/secret_store.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

constexpr int kDefaultCheckMinutes = 10;
constexpr int kLongestCheckMinutes = 1440;

std::string SectionOf(int id) { return FormatText(kTextImapAccountSection, id); }

// A whole number, or `fallback` for anything else.
int NumberOr(const std::string& text, int fallback) {
  int number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must be a number: "12 " and "+5" give the fallback, as do an empty text and one
  // too large for an int.
  return error == std::errc() && end == text.data() + text.size() ? number : fallback;
}

// The N of a section named "IMAP Account N" (letter case ignored, as every
// section name of the file), or 0 for any other section.
int AccountIdOfSection(const std::string& section) {
  // The section name is matched against the same format SectionOf fills in, cut at its "%d", so
  // the two stay inverse: "IMAP Account 12" leaves "12" between the two halves.
  std::string format = Text(kTextImapAccountSection);
  size_t mark = format.find("%d");
  if (mark == std::string::npos) return 0;
  std::string before = format.substr(0, mark), after = format.substr(mark + 2);
  // Leaves at least one character for the number and keeps the prefix and suffix from overlapping
  // in the cuts below.
  if (section.size() <= before.size() + after.size()) return 0;
  if (CompareNoCase(section.substr(0, before.size()), before) != 0) return 0;
  if (CompareNoCase(section.substr(section.size() - after.size()), after) != 0) return 0;
  std::string digits = section.substr(before.size(), section.size() - before.size() - after.size());
  // "IMAP Account 01" is not the section SectionOf(1) names.
  if (digits.empty() || digits[0] == '0') return 0;
  // A negative number such as "-3" parses, and becomes 0 here like any other unusable text.
  return std::max(NumberOr(digits, 0), 0);
}

ImapAccount ReadAccount(int id) {
  std::string section = SectionOf(id);
  std::vector<std::pair<std::string, std::string>> pairs = ReadProfileSection(SettingsPath(), section);
  // A missing key reads as empty text, which NumberOr turns into that setting's default; of two
  // keys with the same name the first counts.
  auto value = [&pairs](int key) {
    std::string name = Text(key);
    for (const auto& [k, v] : pairs)
      if (CompareNoCase(k, name) == 0) return v;
    return std::string();
  };
  ImapAccount account;
  account.id = id;
  account.name = value(kTextImapNameKey);
  account.address = value(kTextImapAddressKey);
  account.realName = value(kTextImapRealNameKey);
  account.user = value(kTextImapUserKey);
  account.host = value(kTextImapServerKey);
  // Any value other than these two modes leaves the struct's default, Automatic.
  int mode = NumberOr(value(kTextImapTlsModeKey), 0);
  if (mode == static_cast<int>(TlsMode::Implicit) || mode == static_cast<int>(TlsMode::Negotiated))
    account.tlsMode = static_cast<TlsMode>(mode);
  // Only an explicit "0" lets a password cross in clear.
  account.requireTls = NumberOr(value(kTextImapRequireTlsKey), 1) != 0;
  account.signIn = SignInInSection(section);
  account.savePassword = NumberOr(value(kTextImapSavePasswordKey), 1) != 0;
  account.smtpHost = value(kTextImapSmtpServerKey);
  account.smtpUser = value(kTextSmtpUserKey);
  int minutes = NumberOr(value(kTextImapCheckMinutesKey), kDefaultCheckMinutes);
  // A value out of range is not clamped: 0 and 2000 both give 10.
  account.checkMinutes = minutes >= 1 && minutes <= kLongestCheckMinutes ? minutes : kDefaultCheckMinutes;
  account.enabled = NumberOr(value(kTextImapEnabledKey), 1) != 0;
  account.sentFolder = value(kTextImapSentFolderKey);
  return account;
}

std::vector<int> StoredIds() {
  std::vector<int> ids;
  for (const std::string& section : ReadSectionNames(SettingsPath()))
    if (int id = AccountIdOfSection(section)) ids.push_back(id);
  // ImapAccountById searches this list by halves and NextFreeId takes its last element as the
  // highest, so it must be sorted. Two sections whose names differ in letter case give the same
  // id, which is kept once.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// A line break inside a value would end its line in the settings file and turn the rest into a
// line of its own.
bool FitsOneLine(const std::string& value) { return value.find_first_of("\r\n") == std::string::npos; }

// An id never given before, also not to an account since removed: its
// sync state and secrets could otherwise be taken for the new one's.
int NextFreeId() {
  std::vector<int> ids = StoredIds();
  // Both sources are needed: the setting remembers ids whose sections are gone, the sections cover
  // a setting that is missing or behind. With the setting at 5 and sections 1 and 3 the next id is
  // 6; with neither it is 1.
  long last = std::max<long>(GetSettingLong(kSettingLastImapAccount), ids.empty() ? 0 : ids.back());
  return static_cast<int>(std::max<long>(last, 0) + 1);
}

// The passwords known in this run, by account id; never written anywhere.
class HeldPasswords {
 public:
  // Makes an empty slot when there is none. The reference stays good while other ids are added or
  // forgotten, as map entries don't move, but not past Forget of the same id.
  std::optional<std::string>& Of(int id) { return passwords_[id]; }
  void Forget(int id) {
    auto found = passwords_.find(id);
    if (found == passwords_.end()) return;
    if (found->second) WipePassword(*found->second);
    passwords_.erase(found);
  }

 private:
  std::map<int, std::optional<std::string>> passwords_;
};

HeldPasswords& Held() {
  static HeldPasswords held;
  return held;
}

// The address the POP account sends with (ReturnAddress, else POPAccount).
std::string PopAccountAddress() {
  std::string address = BareAddress(Text(kSettingReturnAddress));
  return address.empty() ? BareAddress(Text(kSettingPopAccount)) : address;
}

}  // namespace

std::vector<ImapAccount> ImapAccounts() {
  std::vector<ImapAccount> accounts;
  for (int id : StoredIds()) accounts.push_back(ReadAccount(id));
  return accounts;
}

std::optional<ImapAccount> ImapAccountById(int id) {
  if (id <= 0) return std::nullopt;
  std::vector<int> ids = StoredIds();
  // An id without a section gives nullopt, where ReadAccount alone would return an account made of
  // defaults.
  if (!std::binary_search(ids.begin(), ids.end(), id)) return std::nullopt;
  return ReadAccount(id);
}

// Checks the texts before anything is written, and reads the old account before its section is
// overwritten, since the clean-up of secrets at the end compares the two. An id that has no
// section is treated as a new account and replaced by a fresh one.
bool StoreImapAccount(ImapAccount& account) {
  for (const std::string* text : {&account.name, &account.address, &account.realName, &account.user, &account.host,
                                  &account.smtpHost, &account.smtpUser, &account.sentFolder})
    if (!FitsOneLine(*text)) return false;
  std::optional<ImapAccount> before = ImapAccountById(account.id);
  int id = before ? account.id : NextFreeId();
  std::string section = SectionOf(id);
  std::string tlsMode = std::to_string(static_cast<int>(account.tlsMode));
  std::string minutes = std::to_string(account.checkMinutes);
  // The list below holds bare pointers into `account`, `tlsMode` and `minutes`, so these must stay
  // unchanged until the keys are written.
  auto text = [](const std::string& value) { return value.empty() ? nullptr : value.c_str(); };
  std::vector<std::pair<std::string, const char*>> keys = {
      {Text(kTextImapNameKey), text(account.name)},
      {Text(kTextImapAddressKey), text(account.address)},
      {Text(kTextImapRealNameKey), text(account.realName)},
      {Text(kTextImapUserKey), text(account.user)},
      {Text(kTextImapServerKey), text(account.host)},
      {Text(kTextImapTlsModeKey), tlsMode.c_str()},
      {Text(kTextImapRequireTlsKey), account.requireTls ? "1" : "0"},
      {Text(kTextImapSavePasswordKey), account.savePassword ? "1" : "0"},
      {Text(kTextImapSmtpServerKey), text(account.smtpHost)},
      {Text(kTextSmtpUserKey), text(account.smtpUser)},
      {Text(kTextImapCheckMinutesKey), minutes.c_str()},
      {Text(kTextImapEnabledKey), account.enabled ? "1" : "0"},
      {Text(kTextImapSentFolderKey), text(account.sentFolder)},
  };
  if (!WriteProfileKeys(SettingsPath(), section, keys)) return false;
  if (!before) {
    // Raised once the section is written, so a failed write uses up no id; without it, removing
    // the newest account would free its id for the next one.
    SetSettingLong(kSettingLastImapAccount, id);
    WriteChangedSettings();
  }
  // Set before the sign-in is stored: if that fails, the section already exists, and a second call
  // updates it instead of adding another account.
  account.id = id;
  if (!StoreSignInInSection(section, account.signIn)) return false;
  // A password belongs to the login at the server it was typed for.
  if (before && (before->LoginUser() != account.LoginUser() || before->host != account.host)) {
    Held().Forget(id);
    // The old account is passed because login and host are part of the secret's name; the new one
    // would point at a different entry.
    ForgetAccountSecret(*before, AccountSecret::ImapPassword);
    ForgetAccountSecret(*before, AccountSecret::ImapRefreshToken);
  } else if (!account.savePassword) {
    // Drops the saved copy; the password held in memory still serves for this run.
    ForgetAccountSecret(account, AccountSecret::ImapPassword);
  }
  return true;
}

bool RemoveImapAccount(int id) {
  std::optional<ImapAccount> account = ImapAccountById(id);
  // An account that is already gone counts as removed.
  if (!account) return true;
  Held().Forget(id);
  // The secrets first: the section names where their sealed forms are.
  ForgetAccountSecret(*account, AccountSecret::ImapPassword);
  ForgetAccountSecret(*account, AccountSecret::ImapRefreshToken);
  return WriteProfileString(SettingsPath(), SectionOf(id), nullptr, nullptr);
}

SecretLocation LocationOf(const ImapAccount& account, AccountSecret secret) {
  bool password = secret == AccountSecret::ImapPassword;
  // The login falls back to the address when no user is set, so changing either that or the host
  // changes the name. Code that alters an account must forget its secrets under the old values
  // first.
  std::string login = account.LoginUser() + "@" + account.host;
  return {FormatText(password ? kTextImapPasswordSecret : kTextImapRefreshTokenSecret, login.c_str()),
          SectionOf(account.id), Text(password ? kTextImapPasswordTextKey : kTextImapRefreshTokenTextKey)};
}

bool StoreAccountSecret(const ImapAccount& account, AccountSecret secret, const std::string& value) {
  return StoreSecretAt(LocationOf(account, secret), value);
}

std::optional<std::string> ReadAccountSecret(const ImapAccount& account, AccountSecret secret) {
  return ReadSecretAt(LocationOf(account, secret));
}

bool ForgetAccountSecret(const ImapAccount& account, AccountSecret secret) {
  return ForgetSecretAt(LocationOf(account, secret));
}

std::vector<SecretLocation> ImapAccountSecretLocations() {
  std::vector<SecretLocation> locations;
  // Lists two places per account, whether or not a secret is stored there.
  for (const ImapAccount& account : ImapAccounts())
    for (AccountSecret secret : {AccountSecret::ImapPassword, AccountSecret::ImapRefreshToken})
      locations.push_back(LocationOf(account, secret));
  return locations;
}

// Tries memory, then the saved secret, then the user. `held` refers to the slot in the map, so
// whatever a later step puts there is found by the next call without asking again; an empty
// password counts as none.
std::optional<std::string> ObtainImapPassword(const ImapAccount& account) {
  std::optional<std::string>& held = Held().Of(account.id);
  if (held && !held->empty()) return held;
  // An account not stored yet has id 0, and no section of its own to keep a secret in.
  bool saves = account.savePassword && account.id > 0;
  if (saves) {
    if (std::optional<std::string> saved = ReadAccountSecret(account, AccountSecret::ImapPassword);
        saved && !saved->empty()) {
      held = std::move(saved);
      return held;
    }
  }
  std::string shown = FormatText(kTextImapAccountPasswordFor, (account.LoginUser() + "@" + account.host).c_str());
  if (!AskPassword(nullptr, shown.c_str(), &held) || !held) return std::nullopt;
  // The result is not looked at: a password that could not be saved is still returned and stays in
  // memory.
  if (saves) StoreAccountSecret(account, AccountSecret::ImapPassword, *held);
  return held;
}

void ForgetImapPassword(const ImapAccount& account) {
  Held().Forget(account.id);
  ForgetAccountSecret(account, AccountSecret::ImapPassword);
}

std::optional<ImapAccount> ImapAccountForAddress(const std::string& address) {
  std::string bare = BareAddress(address);
  // The POP account wins when an IMAP account has the same address. The test for an empty address
  // keeps it from matching an account that has none.
  if (bare.empty() || CompareNoCase(bare, PopAccountAddress()) == 0) return std::nullopt;
  // The loop keeps the returned vector alive, so the match can be moved out of it.
  for (ImapAccount& account : ImapAccounts())
    if (CompareNoCase(BareAddress(account.address), bare) == 0) return std::move(account);
  return std::nullopt;
}

std::optional<ImapAccount> ImapAccountInList(const std::string& list) {
  std::string pop = PopAccountAddress();
  for (ImapAccount& account : ImapAccounts()) {
    std::string bare = BareAddress(account.address);
    if (bare.empty() || CompareNoCase(bare, pop) == 0) continue;
    // The order of the accounts decides, not that of the list: with accounts 1 and 2 both named in
    // it, account 1 is returned.
    if (AddressListContains(bare, list)) return std::move(account);
  }
  return std::nullopt;
}

bool AppendsSentMail(const ImapAccount& account) {
  if (account.sentFolder == "-") return false;
  // Port and letter case must go before the comparison: "IMAP.Gmail.com:993" becomes
  // "imap.gmail.com".
  std::string host = HostWithoutPort(account.host);
  for (char& c : host) c = LowerAscii(c);
  for (std::string_view gmail : {"gmail.com", "googlemail.com"})
    if (host == gmail || host.ends_with("." + std::string(gmail))) return false;
  return true;
}
