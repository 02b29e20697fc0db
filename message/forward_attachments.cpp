/*
 * Sorts the attachment lines of a message's body into files to carry along and lines to keep.
 * TakeForwardedAttachments copies the header as it is, then takes the body line by line;
 * ReasonToLeave decides whether a line gives way to an entry in the list or stays in the text with
 * a reason. TellAttachmentsLeft joins such reasons into a single alert.
 */
#include "message/forward_attachments.h"

#include <sys/stat.h>

#include <filesystem>

#include "app/alerts.h"
#include "app/text_format.h"
#include "codec/attachment_file.h"
#include "message/attachment_opening.h"
#include "message/header_text.h"
#include "resources/string_ids.h"

namespace {

// Why the file that an attachment line names cannot go with the forward:
// the alert entry, or "" when it can.
std::string ReasonToLeave(const std::string& path, const std::optional<std::string>& file) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return FormatText(kTextForwardAttachmentGone, path.c_str());
  // The name tested is that of the resolved file, not the one written in the line, since the
  // resolved path is what goes into the list.
  if (!file || IsProgramFileName(std::filesystem::path(*file).filename().string()))
    return FormatText(kTextForwardAttachmentElsewhere, path.c_str());
  // The list has no way to quote its separator.
  if (file->find(';') != std::string::npos) return FormatText(kTextForwardAttachmentSemicolon, path.c_str());
  return "";
}

}  // namespace

ForwardedAttachments TakeForwardedAttachments(std::string_view text) {
  ForwardedAttachments result;
  size_t body = BodyStart(text);
  result.text.reserve(text.size());
  result.text.append(text.substr(0, body));
  size_t position = body;
  while (position < text.size()) {
    size_t end = text.find('\n', position);
    // `end` lies past the LF, so a kept line is copied with its own line end.
    end = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(position, end - position);
    position = end;
    std::optional<std::string> path = AttachmentPathOfLine(std::string(line));
    if (path) {
      std::optional<std::string> file = ReceivedAttachmentFile(*path);
      std::string reason = ReasonToLeave(*path, file);
      if (reason.empty()) {
        // The `continue` passes over the append below, and that alone takes the line out of the
        // text.
        result.list += *file + ";";
        continue;
      }
      result.left.push_back(std::move(reason));
    }
    result.text.append(line);
  }
  return result;
}

void TellAttachmentsLeft(const std::vector<std::string>& left) {
  if (left.empty()) return;
  std::string entries;
  for (const std::string& entry : left) entries += entry;
  AlertOK(FormatText(kTextForwardAttachmentsLeft, entries.c_str()));
}
