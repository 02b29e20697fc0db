/*
 * Finds the mail account a message belongs to and the From text to use for it. AccountOfMessage
 * goes by the folder the message is stored in and falls back on the addresses in its header.
 * RedirectingSender goes the other way, from a finished From field back to the account named in
 * it, and formats that account with AccountFromText.
 */
#include "message/account_identity.h"

#include "app/settings.h"
#include "app/text_format.h"
#include "mailtext/trim.h"
#include "message/header_text.h"
#include "message/own_address.h"
#include "net/imap_folders.h"
#include "resources/string_ids.h"
#include "store/summary.h"
#include "store/toc.h"

namespace {

// The longest From text, as OwnAddress cuts it.
constexpr size_t kFromTextMax = 255;

}  // namespace

std::optional<ImapAccount> AccountOfHeader(const std::string& header) {
  for (int label : {kTextFirstFieldLabel, kTextCc})
    if (std::optional<std::string> list = HeaderValue(Text(label), header))
      if (std::optional<ImapAccount> account = ImapAccountInList(*list)) return account;
  return std::nullopt;
}

std::optional<ImapAccount> AccountOfMessage(const Summary* summary, const std::string& header) {
  if (summary && summary->toc) {
    const std::string& path = summary->toc->mailboxPath;
    size_t slash = path.rfind('/');
    // The folder keeps its trailing slash: "/mail/work/In" is looked up as "/mail/work/". A path
    // without a slash goes on to the header.
    if (slash != std::string::npos)
      if (std::optional<ImapAccount> account = AccountOfFolder(path.substr(0, slash + 1))) return account;
  }
  return AccountOfHeader(header);
}

std::string AccountFromText(const ImapAccount& account) {
  std::string address = SkipLeadingBlanks(account.address.c_str());
  // An account without a real name of its own takes the one from the settings; if that is blank
  // too, the address stands alone.
  std::string name = SkipLeadingBlanks((account.realName.empty() ? Text(kSettingRealName) : account.realName).c_str());
  std::string text = name.empty() ? address : FormatString("%s (%s)", address.c_str(), name.c_str());
  if (text.size() > kFromTextMax) text.resize(kFromTextMax);
  return text;
}

std::string RedirectingSender(const std::string& fromField) {
  // The form's words between and after its two parts: " (by way of " and ")".
  std::string form = Text(kTextByWayOf);
  size_t first = form.find("%s"), second = form.rfind("%s");
  // Equal positions mean the form has a single "%s" and cannot be split.
  if (first != std::string::npos && second != first) {
    std::string between = form.substr(first + 2, second - first - 2), after = form.substr(second + 2);
    // The last match counts, so the same words earlier in the field do no harm: "A (by way of
    // b@c)" yields "b@c".
    size_t start = fromField.rfind(between);
    if (start != std::string::npos && fromField.ends_with(after)) {
      start += between.size();
      std::string who = fromField.substr(start, fromField.size() - after.size() - start);
      if (std::optional<ImapAccount> account = ImapAccountForAddress(who)) return AccountFromText(*account);
    }
  }
  return OwnAddress().value_or("");
}
