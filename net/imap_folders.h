#pragma once
// Where an IMAP account's mail lies in the mailbox tree: the account is a
// folder of the data directory (an "F" line of the root's descmap.pcv, named
// after the account), and each server folder that holds mail is an ordinary
// mailbox in it, INBOX as "Inbox". The server's hierarchy is the tree's: a
// server folder "Work/Old" is the mailbox "Old" of the local folder "Work",
// and a server folder that has both mail and children is a folder of that
// name holding the mailbox of that name (the tree cannot hold a mailbox and
// a folder of one name side by side).
//
// A map file in the account's folder ("imapmap.pcv", plain text, replaced
// whole through a temporary file that reaches the disk first) ties each
// server folder name, as the server spells it (modified UTF-7), to its local
// folder and mailbox file, so that names the local tree cannot hold (too
// long, with commas, differing only in letter case) still map one to one.
#include <optional>
#include <string>
#include <vector>
#include "net/imap_session.h"

struct Toc;

struct MirroredMailbox {
  int accountId = 0;
  std::string serverName;   // as the server spells it: the argument of commands
  std::string folder;       // the local folder holding the mailbox (ends in "/")
  std::string displayName;  // the mailbox's name in that folder's descmap.pcv
  std::string specialUse;   // as ImapFolder::specialUse
  std::string file;         // its mailbox file in `folder` ("": looked up by displayName)
  bool IsInbox() const;
};

// The account's folder (ends in "/"); with `create` it is made and
// registered when missing. "" when it does not exist (or could not be made:
// told).
std::string AccountFolder(const ImapAccount& account, bool create);

// The mailboxes mirrored for the account, as its map file lists them.
std::vector<MirroredMailbox> MirroredMailboxes(const ImapAccount& account);

// Brings the local tree in step with the server's folder list: a local
// mailbox made for each new selectable folder, renamed for a folder the
// server renamed (same name gone, a new one whose messages are those of the
// old: the mirror decides and calls RenameMirroredMailbox), and for a folder
// gone from the server the local mailbox is kept with its mail but no longer
// mirrored (it becomes an ordinary mailbox of the account's folder, and the
// user is told once). The number of mailboxes mirrored after it, or -1 (told).
int MirrorFolderList(const ImapAccount& account, const std::vector<ImapFolder>& folders);
// Local follows a rename on the server (or a rename the user made that the
// server took). 1, or -1 (told).
int RenameMirroredMailbox(const ImapAccount& account, const std::string& from, const std::string& to);

// The mirrored mailbox a local mailbox is (by its mailbox file), nullopt
// for any mailbox that is not mirrored.
std::optional<MirroredMailbox> MirrorOf(const Toc* toc);
std::optional<MirroredMailbox> MirrorOfFile(const std::string& mailboxPath);
// The account whose folder holds `folder` (at any depth), nullopt when none.
std::optional<ImapAccount> AccountOfFolder(const std::string& folder);
// The account's mirrored mailbox with that special use ("\Trash", "\Sent"),
// nullopt when the server has none.
std::optional<MirroredMailbox> SpecialMailbox(const ImapAccount& account, const std::string& specialUse);

// The Toc of a mirrored mailbox (FindMailbox, full load); null after telling
// the user.
Toc* MirroredToc(const MirroredMailbox& mailbox);
// The sync state file of a mirrored mailbox: beside its mailbox file, with
// the extension ".IMS". "" when the mailbox is not in the tree.
std::string SyncStatePath(const MirroredMailbox& mailbox);
// The mailbox file of a mirrored mailbox ("" when it is not in the tree).
std::string MirroredMailboxPath(const MirroredMailbox& mailbox);

// For the mirror's look for renames before MirrorFolderList: the mirrored
// mailboxes whose server folder is not among `folders` (as selectable), and
// the selectable folders of `folders` that no mailbox mirrors yet.
std::vector<MirroredMailbox> VanishedMailboxes(const ImapAccount& account, const std::vector<ImapFolder>& folders);
std::vector<ImapFolder> UnmirroredFolders(const ImapAccount& account, const std::vector<ImapFolder>& folders);

// The Mailboxes window's path into the account: a mailbox or folder the
// user makes in an account's folder is made on the server too, one the user
// removes is removed there, one renamed is renamed there; each is done
// locally at once and kept in the account's journal for the next sync. Fills
// StoreHooks().mailboxCreated and mailboxRemoving.
void InstallImapFolderHooks();
// The user renames the entry `oldName` of `folder` to `newName` (cleaned as
// stored): before, whether the account's server can hold the name (false
// told: the rename does not happen; true: the map already names the file
// the rename will make, so that one a crash cuts short is finished at the
// next sync); after, with the name stored, the rename is kept in the
// journal. Both do nothing outside an account's folder.
bool ImapEntryRenaming(const std::string& folder, const std::string& oldName, const std::string& newName);
void ImapEntryRenamed(const std::string& folder, const std::string& newName);
// The user moves the mailbox `name` of `source` into `target` (the
// Mailboxes window's Move): before, whether that can be done (false told);
// after (`oldFile` its file in `source`), a move within the account is kept
// as a rename for the server, and a mailbox moved out of its account is no
// longer mirrored (the server keeps the folder, which the next sync mirrors
// afresh).
bool ImapMailboxMoving(const std::string& source, const std::string& name, const std::string& target);
void ImapMailboxMoved(const std::string& source, const std::string& oldFile, const std::string& name,
                      const std::string& target);
