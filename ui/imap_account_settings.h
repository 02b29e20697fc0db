#pragma once
// What the IMAP account dialog edits, without the dialog: the checks an
// account must pass before it is stored, and its row in the Configuration
// dialog's account list.
#include <string>
#include <vector>

#include "net/imap_account.h"

// The fields the checks can refuse, for putting the focus on the culprit.
enum class ImapAccountField { None, Name, Address, Server, CheckMinutes, Text };

struct ImapAccountProblem {
  ImapAccountField field = ImapAccountField::None;
  std::string text;  // the alert, "" when none
};

// The field whose value would be refused, and why: a name that is empty,
// holds a "/" (it names a folder of the mailbox tree) or is another
// account's (letter case ignored); an address without "user@host", or
// another account's; no server, or one whose "[" has no "]"; a check
// interval (as typed) that is no whole number from 1 to 1440; a line break
// in any text. `others`: the stored accounts (the one edited, same id, is
// left out).
ImapAccountProblem CheckImapAccount(const ImapAccount& account, const std::string& checkMinutes,
                                    const std::vector<ImapAccount>& others);

// Checks, then stores the account (a new one gets its id): ImapAccountField::None
// when stored; otherwise the refused field after telling the user (AlertOK),
// and nothing stored.
ImapAccountField StoreCheckedImapAccount(ImapAccount& account, const std::string& checkMinutes);

// The account's row in the list: "Work  (jo@work.example, imap.work.example)",
// marked when it is not checked.
std::string ImapAccountRow(const ImapAccount& account);
