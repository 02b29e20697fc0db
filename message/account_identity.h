#pragma once
// The identity of mail composed from a message of an IMAP account: a reply,
// forward or redirect goes out with that account's address and name, and
// through its SMTP server (net/smtp.h, SmtpRouteFor).
#include <optional>
#include <string>

#include "net/imap_account.h"

struct Summary;

// The account a received message belongs to, from its header: the first
// account whose address is among its To, then its Cc recipients; nullopt
// for mail of the POP account or of nobody's.
std::optional<ImapAccount> AccountOfHeader(const std::string& header);
// The account of a message: the one whose folder holds its mailbox, else
// the one its header names (AccountOfHeader, for a message taken out of an
// account's folder into a local mailbox).
std::optional<ImapAccount> AccountOfMessage(const Summary* summary, const std::string& header);

// The From text of mail sent as the account: its address, with its real
// name (else the RealName setting) in parentheses, as OwnAddress gives the
// POP account's.
std::string AccountFromText(const ImapAccount& account);

// The sender a redirect goes out as, from its From field ("<original> (by
// way of <who passes it on>)"): the account named after "by way of", else
// the user's own address ("" when none is set).
std::string RedirectingSender(const std::string& fromField);
