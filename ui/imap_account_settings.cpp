/*
 * Decides whether the values of an account may be stored, stores them, and words the account's row
 * in the list. StoreCheckedImapAccount runs CheckImapAccount against the accounts stored now and
 * writes only when that finds no problem. The check itself shows no alert and leaves the account
 * alone, and the first failing test ends it, so one problem is reported at a time. The check
 * interval travels as typed text beside the account and enters it only once the check has passed.
 */
#include "ui/imap_account_settings.h"

#include <charconv>

#include "app/alerts.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "mailtext/letter_case.h"
#include "mailtext/trim.h"
#include "net/host_text.h"
#include "resources/string_ids.h"

namespace {

constexpr int kLongestCheckMinutes = 1440;

bool HoldsLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// Wants at least one character before the first "@" and one after it, and no space or tab
// anywhere: "jo@x" passes, "@x" and "jo@" do not.
bool IsUserAtHost(const std::string& address) {
  size_t at = address.find('@');
  return at != std::string::npos && at > 0 && at + 1 < address.size() &&
         address.find_first_of(" \t") == std::string::npos;
}

}  // namespace

ImapAccountProblem CheckImapAccount(const ImapAccount& account, const std::string& checkMinutes,
                                    const std::vector<ImapAccount>& others) {
  auto refuse = [](ImapAccountField field, std::string text) { return ImapAccountProblem{field, std::move(text)}; };
  // Comes first, so a line break in the name is reported as Text rather than Name. The typed
  // interval is not in the list; a line break there fails the number test below.
  for (const std::string* text : {&account.name, &account.address, &account.realName, &account.user, &account.host,
                                  &account.smtpHost, &account.smtpUser, &account.sentFolder,
                                  &account.signIn.provider.clientId, &account.signIn.provider.clientSecret,
                                  &account.signIn.provider.scopes, &account.signIn.provider.authorizationUrl,
                                  &account.signIn.provider.tokenUrl})
    if (HoldsLineBreak(*text)) return refuse(ImapAccountField::Text, Text(kTextImapAccountBadText));
  // The copy serves only the test for emptiness: a name of nothing but blanks counts as empty.
  std::string name = SkipLeadingBlanks(account.name.c_str());
  bool nameTaken = false;
  for (const ImapAccount& other : others)
    if (other.id != account.id && CompareNoCase(other.name, account.name) == 0) nameTaken = true;
  if (name.empty() || account.name.find('/') != std::string::npos || nameTaken)
    return refuse(ImapAccountField::Name, Text(kTextImapAccountBadName));
  if (!IsUserAtHost(account.address)) return refuse(ImapAccountField::Address, Text(kTextImapAccountNoAddress));
  for (const ImapAccount& other : others)
    if (other.id != account.id && CompareNoCase(other.address, account.address) == 0)
      return refuse(ImapAccountField::Address, FormatText(kTextImapAccountAddressTaken, account.address.c_str()));
  HostText host;
  if (SkipLeadingBlanks(account.host.c_str()).empty() || !ParseHostText(account.host, host) || host.host.empty())
    return refuse(ImapAccountField::Server, Text(kTextImapAccountNoServer));
  int minutes = 0;
  // from_chars stops at the first character that is no digit, so the end must be reached as well:
  // "10 min" yields 10 but stops at the blank and is refused. Empty text and numbers too large for
  // an int come back as an error.
  auto [end, error] = std::from_chars(checkMinutes.data(), checkMinutes.data() + checkMinutes.size(), minutes);
  if (error != std::errc() || end != checkMinutes.data() + checkMinutes.size() || minutes < 1 ||
      minutes > kLongestCheckMinutes)
    return refuse(ImapAccountField::CheckMinutes, Text(kTextImapAccountBadMinutes));
  return {};
}

ImapAccountField StoreCheckedImapAccount(ImapAccount& account, const std::string& checkMinutes) {
  ImapAccountProblem problem = CheckImapAccount(account, checkMinutes, ImapAccounts());
  if (problem.field != ImapAccountField::None) {
    AlertOK(problem.text);
    return problem.field;
  }
  // stoi cannot throw here, as the check has let through only whole numbers from 1 to 1440.
  account.checkMinutes = std::stoi(checkMinutes);
  if (!StoreImapAccount(account)) {
    AlertOK(FormatText(kTextImapAccountNotStored, account.name.c_str()));
    // A failed write has no culprit among the fields; some field other than None must be returned,
    // or the caller would take the account as stored.
    return ImapAccountField::Name;
  }
  return ImapAccountField::None;
}

std::string ImapAccountRow(const ImapAccount& account) {
  return FormatText(account.enabled ? kTextImapAccountListRow : kTextImapAccountDisabledRow, account.name.c_str(),
                    account.address.c_str(), account.host.c_str());
}
