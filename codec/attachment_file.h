#pragma once
// Where received attachments are saved: safe file names inside the
// attachment directory, never overwriting a file that is there.
#include <functional>
#include <string>

struct File;

// The file name for a suggested attachment name: cut at the first CR or LF;
// the base (before the last ".") keeps up to 64 of its characters that are
// printable ASCII and not one of  \t\r\n".*+,/:;<=>?[\]|  and the extension
// (after the last ".") up to 16 such characters. An empty base becomes
// "Untitled"; an empty extension drops the ".". The result never contains a
// "/" and never is "." or "..".
std::string MakeDosFileName(const std::string& name);

// A path in `directory` for `name` at which no file exists: the name itself,
// or the base followed by 1, 2, ... and the extension (REPORT.DOC, then
// REPORT1.DOC, REPORT2.DOC). Returns "" after telling the user (kTextDirectoryUnusable)
// when the directory does not exist or cannot be written to.
std::string MakeUniqueName(const std::string& directory, const std::string& name);

// Asks the user where to save a file: the chosen path, or "" when cancelled.
using SaveFileChooser =
    std::function<std::string(const std::string& title, const std::string& name, const std::string& directory)>;
// The program installs the Save dialog here; without one, asking the user
// counts as cancelled. Returns the previous chooser.
SaveFileChooser SetSaveFileChooser(SaveFileChooser chooser);

// Opens a new file for a received attachment named `suggestedName`: in the
// directory AutoReceiveAttachmentsDirectory (the data directory when that is
// empty) under a unique name when AutoReceiveAttachments is on, otherwise
// (or when that directory is unusable) where the user chooses in the Save
// Attachment dialog. Returns the open file (buffered, for writing) and sets
// `path`; null when the user cancelled or the file could not be created.
File* OpenAttachmentFile(const std::string& suggestedName, std::string& path);
