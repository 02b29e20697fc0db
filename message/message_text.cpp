/*
 * Reads one message out of its mailbox file and hides unwanted header lines. ReadMessageText
 * checks the file's size, reads the bytes, checks for the separator line and passes the rest to
 * WithShownHeaderLines, which can also be called on text already read.
 */
#include "message/message_text.h"

#include <sys/stat.h>

#include "app/alerts.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "message/header_text.h"
#include "resources/string_ids.h"
#include "store/summary.h"
#include "store/toc.h"

namespace {

constexpr int kTabooBufferSize = 2048;

// True when the mailbox file still reaches to the end of the message.
bool StillThere(const Summary* summary) {
  struct stat info;
  if (!summary->toc || summary->offset < 0 || summary->length <= 0) return false;
  if (stat(summary->toc->mailboxPath.c_str(), &info) != 0) return false;
  // Widened before adding, so the sum is not formed in a narrower type. With offset 1000 and
  // length 500 the file must hold at least 1500 bytes.
  return static_cast<long long>(summary->offset) + summary->length <= static_cast<long long>(info.st_size);
}

void ReportUnreadable(const Summary* summary) {
  AlertOK(FormatText(kTextErrorInReadingFile, summary->toc ? summary->toc->mailboxPath.c_str() : ""));
}

}  // namespace

std::optional<std::string> ReadMessageText(const Summary* summary, int showAll) {
  if (!StillThere(summary)) {
    ReportUnreadable(summary);
    return std::nullopt;
  }
  bool ok = false;
  std::string bytes = ReadMessageBytes(summary, &ok);
  // No alert here, as the user would otherwise be told twice.
  if (!ok) return std::nullopt;  // reported by the store
  size_t lf = bytes.find('\n');
  // The message must still begin with its separator line.
  if (lf == std::string::npos || !IsSeparatorLine(bytes.data(), static_cast<int>(lf))) {
    ReportUnreadable(summary);
    return std::nullopt;
  }
  return WithShownHeaderLines(summary, bytes.substr(lf + 1), showAll);
}

std::string WithShownHeaderLines(const Summary* summary, std::string text, int showAll) {
  if (showAll < 0) showAll = GetSettingNumber(kSwitchShowAllHeaders);
  if (IsOutgoing(summary->status) || showAll != 0) return text;
  char taboo[kTabooBufferSize];
  LoadText(kSettingTabooHeaders, taboo, kTabooBufferSize);
  // An empty setting falls back to the list in the string table, so it does not turn the filtering
  // off.
  std::string list = taboo[0] ? taboo : Text(kTextReceivedStatusMessageIdIn);
  return FilterHeader(text, list);
}
