#pragma once
// Rearranging the mailbox tree: renaming, removing and moving mailboxes and
// folders together with their files, their description lines and the Tocs
// already loaded for them (a mailbox open in a window keeps its window and
// its summaries, changed or not). Every change of the tree ends with
// MailboxTreeChanged(), so the Mailbox and Transfer menus follow. Failures
// have been told to the user.
#include <string>
#include <vector>

#include "store/description.h"

// The entries a folder lists for the user: its mailboxes (M) and folders
// (F) in the order of its description file (lines of at most 256 bytes);
// empty when the file cannot be read. System mailboxes are not listed.
std::vector<DescriptionEntry> ListFolder(const std::string& folder);
// The folder an F entry of `folder` stands for (ends in "/").
std::string SubFolderPath(const std::string& folder, const std::string& fileName);
// True when `folder` is `ancestor` or lies below it.
bool FolderIsWithin(const std::string& folder, const std::string& ancestor);

enum class TreeEditResult {
  kDone,
  kNothing,  // the cleaned name was empty: nothing happens, the dialog stays
  kRefused,  // the name exists or cannot be used (told): the dialog stays
  kFailed,   // a file or description file could not be changed (told)
};

// Gives the entry `oldName` of `folder` the name typed (commas and ampersands
// become blanks, blanks stripped). A name in use gives
// kTextTheMailboxFolderAlreadyExists, one holding control characters
// kTextMailboxNameUnusable. The entry gets a new file name made from the new
// name; the mailbox file (or folder directory) and the TOC file are renamed,
// the TOC header takes the name, and Tocs loaded from inside a renamed folder
// follow it. On a failure the tree is left as it was. `newName` receives the
// name stored.
TreeEditResult RenameTreeEntry(const std::string& folder, const std::string& oldName, const std::string& typedName,
                               std::string& newName);

// Whether the entry holds nothing: a folder whose description file exists
// and is empty; a mailbox whose TOC header counts no message. `found` is
// false (and the result false) when the mailbox cannot be loaded (told).
bool TreeEntryIsEmpty(const std::string& folder, const DescriptionEntry& entry, bool& found);

// Removes the entry and what it holds: a mailbox's windows are closed
// (MailboxSuperclose on for the while, so its message windows go too) and
// its file and TOC file deleted; a folder's entries are removed the same way,
// then its description file and its directory. Only what the description
// files name inside the folder is touched: a file name leading out of its
// folder and a folder that is a link are left alone, and so are files no
// line names (the directory then stays with them). 1, or 0 when a window
// refused to close or a file could not be deleted (what was removed until
// then stays removed and out of the description files).
int RemoveTreeEntry(const std::string& folder, const DescriptionEntry& entry);

// Moves the mailbox `name` of `sourceFolder` into `targetFolder` under a new
// file name there: description lines, mailbox file and TOC file (copied when
// the folders are on different file systems); a loaded Toc follows with its
// window. 1 moved; 0 not moved but the next item may go (the name exists in
// the target: kTextTheMailboxFolderAlreadyExists; no such mailbox); -1 a file
// or description file failed (told; the move is undone).
int MoveMailbox(const std::string& sourceFolder, const std::string& name, const std::string& targetFolder);
