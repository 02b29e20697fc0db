#include "net/imap_sync_state.h"

#include <charconv>
#include <string_view>

#include <QFile>

#include "app/files.h"

// The file is plain text: a header line, the mailbox's values one to a line
// ("validity N", "next N", "modseq N", "mark N" while an append is open),
// then one line per message, "UID FLAGS" with a "p" after it for one
// fetched in part, in UID order.

namespace {

constexpr std::string_view kHeaderLine = "# vantor imap sync 1";
// Far above what a mailbox of a million messages needs; a larger file is not ours.
constexpr qint64 kMaxFileSize = 256LL * 1024 * 1024;

template <typename Number>
bool ReadNumber(std::string_view text, Number& value) {
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// One line of the file into the state; false for a line that is not ours.
bool ReadLine(std::string_view line, ImapSyncState& state) {
  size_t space = line.find(' ');
  if (space == std::string_view::npos) return false;
  std::string_view key = line.substr(0, space), rest = line.substr(space + 1);
  if (key == "validity") return ReadNumber(rest, state.uidValidity);
  if (key == "next") return ReadNumber(rest, state.uidNext);
  if (key == "modseq") return ReadNumber(rest, state.highestModSeq);
  if (key == "mark") return ReadNumber(rest, state.openMark) && state.openMark >= 0;
  uint32_t uid = 0;
  if (!ReadNumber(key, uid) || uid == 0) return false;
  bool partial = rest.size() > 2 && rest.substr(rest.size() - 2) == " p";
  if (partial) rest.remove_suffix(2);
  unsigned flags = 0;
  if (!ReadNumber(rest, flags) || flags > 0xFF) return false;
  state.messages[uid] = static_cast<uint8_t>(flags);
  if (partial) state.partial.insert(uid);
  return true;
}

}  // namespace

bool LoadSyncState(const std::string& path, ImapSyncState& state) {
  state = ImapSyncState();
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileSize) return false;
  QByteArray bytes = file.readAll();
  std::string_view text(bytes.constData(), static_cast<size_t>(bytes.size()));
  // Written whole or not at all: a file that does not end its last line, or
  // holds a line of anything else, is not a state this program wrote.
  if (!text.starts_with(kHeaderLine) || !text.ends_with('\n')) return false;
  ImapSyncState read;
  size_t at = kHeaderLine.size() + 1;
  if (text[kHeaderLine.size()] != '\n') return false;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (!ReadLine(text.substr(at, end - at), read)) return false;
    at = end + 1;
  }
  state = std::move(read);
  return true;
}

bool SaveSyncState(const std::string& path, const ImapSyncState& state) {
  std::string text(kHeaderLine);
  text += "\nvalidity " + std::to_string(state.uidValidity) + "\nnext " + std::to_string(state.uidNext) +
          "\nmodseq " + std::to_string(state.highestModSeq) + "\n";
  if (state.openMark >= 0) text += "mark " + std::to_string(state.openMark) + "\n";
  text.reserve(text.size() + state.messages.size() * 12);
  char number[32];
  for (const auto& [uid, flags] : state.messages) {
    char* end = std::to_chars(number, number + sizeof number, uid).ptr;
    *end++ = ' ';
    end = std::to_chars(end, number + sizeof number, static_cast<unsigned>(flags)).ptr;
    text.append(number, end);
    if (state.partial.count(uid)) text += " p";
    text += '\n';
  }
  return ReplaceFileWhole(path, text);
}
