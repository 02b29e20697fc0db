#pragma once
// The standard Open, Save As and directory dialogs. Each returns the path
// chosen, or "" when the user cancelled or the dialog failed. `title` and
// the initial file and directory may be empty.
#include <string>

enum FileDialogMode { kFileDialogPlain = 0, kFileDialogSaveText = 1, kFileDialogDirectory = 2 };

std::string ChooseFileToOpen(const std::string& title, const std::string& initialFile, const std::string& initialDir);
// Mode kFileDialogSaveText adds the "Guess Paragraphs" and "Include Headers"
// check boxes, whose states are written back to their switches when the
// dialog ends (after OK and Cancel alike). The dialog asks before replacing
// an existing file.
std::string ChooseFileToSave(const std::string& title, const std::string& initialFile, const std::string& initialDir,
                             int mode);
// A directory, without a trailing "/" (except for the root itself).
std::string ChooseDirectory(const std::string& title, const std::string& initialDir);
