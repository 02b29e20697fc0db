#pragma once
// The mailbox tree: every folder (a directory; the root is DataDir()) holds a
// description file "descmap.pcv" mapping the names the user sees to 8.3 file
// names, one "name,file,type" line each. Type S is a system mailbox (root
// only), M a mailbox, F a folder (a sub-directory). The writers keep the S
// lines first, then the M lines and then the F lines, each in ascending byte
// order of their names. Folder paths end in "/". Files are matched without
// letter case and created with the case given.
#include <functional>
#include <string>
#include <vector>

constexpr char kEntrySystem = 'S', kEntryMailbox = 'M', kEntryFolder = 'F';
constexpr int kMailboxNameMax = 63;

struct DescriptionEntry {
  std::string name;
  std::string file;
  char type = kEntryMailbox;
};

// The entries of a folder's description file, lines of at most `lineLimit`
// bytes. ok (when given) is false when the file cannot be opened.
std::vector<DescriptionEntry> ReadDescription(const std::string& folder, bool* ok = nullptr, int lineLimit = 255);

// File name of the entry named `name` ("." appended to a mailbox file name
// without one), or "" when there is none. A folder without a description
// file gets one first (RebuildDescription).
std::string LookupFileName(const std::string& folder, const std::string& name);
// Display name of a mailbox file or folder path (without a trailing "/"),
// from its parent's description file; "" when not found.
std::string LookupDisplayName(const std::string& path);

// The name shown for a folder: its entry's name in its parent folder, or
// the last component of the data directory's path for DataDir().
std::string FolderDisplayName(const std::string& folder);
// The folder as a path from the top of the mailbox tree: "Mail" for the data
// directory, then each folder's name in its parent ("Mail / Work / Old"). A
// folder outside the data directory gets FolderDisplayName.
std::string FolderPathName(const std::string& folder);
// The folder that holds `folder` (both end in "/"): the path without its
// last component.
std::string ParentFolder(const std::string& folder);

// Adds an entry in order. With useGivenName false a new file name is made
// from the display name. Returns the file name used, or "" on failure (the
// description file is then unchanged).
std::string AddEntry(const std::string& folder, const std::string& name, char type, bool useGivenName,
                     const std::string& fileName = "");
// Removes every entry named `name`. 1, or -1 on failure (unchanged).
int RemoveEntry(const std::string& folder, const std::string& name);
// Registers the entry when missing and creates the mailbox file when it does
// not exist (nothing is truncated). 1, or 0 on failure (reported).
int EnsureSystemMailbox(const std::string& folder, const std::string& name, char type);
// A fresh description file from the directory's contents: in the root the
// three system lines first, mailbox files named from their TOC headers where
// these exist, folders named from their directory names. 1/0.
int RebuildDescription(const std::string& folder);
// Registers the mailbox files ("*.MBX") and folders ("*.FOL") of the tree
// below `folder` that no description line names. 1.
int ScanTree(const std::string& folder);

// The file name AddEntry makes: the name without the characters that cannot
// be in a file name, at most 8 characters, a counter written over its end
// until no file of that name exists; ".MBX" or ".FOL".
std::string MakeEntryFileName(const std::string& folder, const std::string& name, char type);
// A name as typed made fit for an entry: commas and ampersands become blanks,
// blanks stripped at both ends, at most 63 characters.
std::string CleanMailboxName(const std::string& typed);
// The mailbox name of a menu item text: "-> " and single "&" removed, "&&"
// reduced to "&", character 16 removed, blanks stripped.
std::string MenuItemMailboxName(const std::string& itemText);
// Name shown in a menu: every "&" doubled.
std::string MenuSafeName(const std::string& name);

// Path of the entry `fileName` in `folder` as it exists on disk (matched
// without letter case); folder + fileName when no such file exists.
std::string ResolvePath(const std::string& folder, const std::string& fileName);
// True when a file or directory of that name exists in the folder, letter
// case ignored.
bool ExistsNoCase(const std::string& folder, const std::string& fileName);

// Called whenever the tree changed (the frame rebuilds the Mailbox and
// Transfer menus once start-up is complete).
void SetMailboxTreeChangedHandler(std::function<void()> handler);
void MailboxTreeChanged();
