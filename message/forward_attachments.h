#pragma once
// What a forward carries of the files its source received: the files that
// the "Attachment Converted: " lines of the source's text name go into the
// new message's attachment list, their lines out of the quoted text.
#include <string>
#include <string_view>
#include <vector>

struct ForwardedAttachments {
  std::string text;                // the source's text without the lines of the files carried
  std::string list;                // the attachment list: each file's path followed by ";"
  std::vector<std::string> left;   // the lines kept, each as its alert entry (why it stays)
};
// Reads the lines of the body of `text` (a message as shown, CR LF or LF
// line ends). A file is carried when it is a received attachment still on
// disk (ReceivedAttachmentFile), not named like the program's own data, and
// its path can stand in the list (no ";"); its real path goes in. Any other
// such line stays in the text: a file gone, one outside the attachment
// directory (the letter's own text can name any file), or a path with ";".
ForwardedAttachments TakeForwardedAttachments(std::string_view text);

// One alert (kTextForwardAttachmentsLeft) listing the entries; nothing when
// there are none.
void TellAttachmentsLeft(const std::vector<std::string>& left);
