#pragma once
// Opening a received attachment from the line that names it in the stored
// text ("Attachment Converted: <path>"), with the program the desktop
// chooses for its kind of file.
#include <functional>
#include <optional>
#include <string>

// The path an "Attachment Converted: " line names, or nullopt when `line`
// (one line of the text, without its line end) is no such line.
std::optional<std::string> AttachmentPathOfLine(const std::string& line);

// The file's real path when it is a file inside the attachment directory,
// or inside the data directory's Attachments folder, where a check saves
// when the user would not choose a place; nullopt otherwise.
std::optional<std::string> ReceivedAttachmentFile(const std::string& path);

// Hands a file to the desktop; false when nothing could open it.
using AttachmentOpener = std::function<bool(const std::string& path)>;
// The windows install the desktop's opener here at start-up; without one,
// no file opens. Returns the previous opener.
AttachmentOpener SetAttachmentOpener(AttachmentOpener opener);

// Opens the file that `line` names. Returns 1 when it was handed to the
// desktop, 0 when the line names no file (nothing happens), -1 after telling
// the user that the file is gone (kTextAttachmentMissing), that it is no
// file in the attachment directory (kTextAttachmentNotReceived: the letter's
// own text can name any file in a line of this form), or that nothing could
// open it (kTextAttachmentNotOpened).
int OpenAttachmentOfLine(const std::string& line);
