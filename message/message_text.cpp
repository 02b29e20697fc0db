#include "message/message_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "app/alerts.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "message/header_text.h"
#include "store/summary.h"
#include "store/toc.h"

namespace {

constexpr int kTextDefaultTaboo = 3200, kTextReadError = 3201;
constexpr int kSwitchShowAllHeaders = 10123, kSettingTabooHeaders = 10306;
constexpr int kTabooBufferSize = 2048;

// The bytes at the summary's place, or none when they cannot be read whole.
std::optional<std::string> ReadStoredBytes(const Summary* summary) {
  if (!summary->toc || summary->offset < 0 || summary->length <= 0) return std::nullopt;
  int handle = open(summary->toc->mailboxPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return std::nullopt;
  std::string bytes(static_cast<size_t>(summary->length), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = pread(handle, bytes.data() + done, bytes.size() - done, summary->offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  close(handle);
  if (done != bytes.size()) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<std::string> ReadMessageText(const Summary* summary, int showAll) {
  std::optional<std::string> bytes = ReadStoredBytes(summary);
  size_t lf = bytes ? bytes->find('\n') : std::string::npos;
  // The message must still begin with its separator line.
  if (!bytes || lf == std::string::npos || !IsSeparatorLine(bytes->data(), static_cast<int>(lf))) {
    AlertOK(FormatText(kTextReadError, summary->toc ? summary->toc->mailboxPath.c_str() : ""));
    return std::nullopt;
  }
  std::string text = bytes->substr(lf + 1);
  if (showAll < 0) showAll = GetSettingNumber(kSwitchShowAllHeaders);
  if (IsOutgoing(summary->status) || showAll != 0) return text;
  char taboo[kTabooBufferSize];
  LoadText(kSettingTabooHeaders, taboo, kTabooBufferSize);
  std::string list = taboo[0] ? taboo : Text(kTextDefaultTaboo);
  return FilterHeader(text, list);
}
