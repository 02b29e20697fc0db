#include "mailtext/shown_lines.h"

#include <strings.h>

#include <cstring>

#include "mailtext/charsets.h"
#include "mailtext/display_text.h"

namespace {

constexpr char kEscape = '\x1B';
constexpr char16_t kSubstitute = 0x1A;

bool LabelIs(std::string_view label, const char* name) {
  return label.size() == strlen(name) && strncasecmp(label.data(), name, label.size()) == 0;
}

bool StartsWithNoCase(std::string_view text, const char* prefix) {
  return text.size() >= strlen(prefix) && strncasecmp(text.data(), prefix, strlen(prefix)) == 0;
}

QByteArrayView View(std::string_view bytes) { return QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())); }

// The decoder of a header charset for lines that are not UTF-8. A label
// naming UTF-8 gets none: a line found invalid as UTF-8 reads better as
// Windows-1252 than as a row of replacement characters.
QStringDecoder LineDecoder(std::string_view charset) {
  // Windows-1252 for the labels mailers mean it by, as when storing.
  std::string name = ConverterNameOfCharset(charset);
  if (name.empty() || LabelIs(name, "utf-8") || LabelIs(name, "utf8") || LabelIs(name, "windows-1252"))
    return QStringDecoder();
  return QStringDecoder(name.c_str(), QStringDecoder::Flag::Stateless);
}

}  // namespace

ShownLineReader::ShownLineReader(std::string_view headerCharset) : decoder_(LineDecoder(headerCharset)) {
  stateful_ = decoder_.isValid() && StartsWithNoCase(headerCharset, "iso-2022-");
}

bool ShownLineReader::NeedsCharset(std::string_view line) const {
  if (stateful_ && line.find(kEscape) != std::string_view::npos) return true;
  return !IsValidUtf8(line);
}

QString ShownLineReader::Read(std::string_view lines) const {
  if (!decoder_.isValid()) {
    // Made when first needed: most mail never needs it.
    if (!windows1252_.isValid()) windows1252_ = QStringDecoder("windows-1252", QStringDecoder::Flag::Stateless);
    windows1252_.resetState();
    return windows1252_.decode(View(lines));
  }
  decoder_.resetState();
  QString shown = decoder_.decode(View(lines));
  // The converter marks what it could not read with the charset's SUB
  // control, which shows as nothing at all.
  if (decoder_.hasError()) shown.replace(QChar(kSubstitute), QChar::ReplacementCharacter);
  return shown;
}

QString ShownLineReader::Line(std::string_view line) const {
  if (!NeedsCharset(line)) return QString::fromUtf8(View(line));
  // With its line end, a line that stops inside a multibyte sequence shows
  // the replacement character instead of losing the bytes unseen.
  std::string ended(line);
  ended += '\n';
  QString shown = Read(ended);
  if (shown.endsWith(QLatin1Char('\n'))) shown.chop(1);
  return shown;
}

std::string ShownLineReader::Utf8Lines(std::string_view text) const {
  // Most texts need no line read on its own.
  if (IsValidUtf8(text) && !(stateful_ && text.find(kEscape) != std::string_view::npos)) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  // Neighbouring lines that need the charset are read in one go, each with
  // its line end, so that none loses a sequence it ends inside of.
  size_t runStart = 0, runEnd = 0;
  auto flush = [&] {
    if (runEnd > runStart) out += Read(text.substr(runStart, runEnd - runStart)).toStdString();
  };
  for (size_t at = 0; at < text.size();) {
    size_t lf = text.find('\n', at);
    size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    size_t contentEnd = lf == std::string_view::npos ? end : (lf > at && text[lf - 1] == '\r' ? lf - 1 : lf);
    if (NeedsCharset(text.substr(at, contentEnd - at))) {
      if (runEnd != at) {
        flush();
        runStart = at;
      }
      runEnd = end;
    } else {
      flush();
      runStart = runEnd = end;
      out += text.substr(at, end - at);
    }
    at = end;
  }
  flush();
  return out;
}
