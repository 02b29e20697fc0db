#include "message/signature_text.h"

#include <algorithm>
#include <array>

#include "mailtext/display_text.h"

namespace {

// For each byte from 0x80 up, the character Windows-1252 reads it as,
// taken from the program's own reading of stored text so both agree.
const std::array<QChar, 128>& HighCharacters() {
  static const std::array<QChar, 128> table = [] {
    std::array<QChar, 128> made{};
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
      QString read = TextFromStored(std::string(1, static_cast<char>(byte)));
      made[byte - 0x80] = read.size() == 1 ? read[0] : QChar();
    }
    return made;
  }();
  return table;
}

// `text` in Windows-1252; false when a character has no byte there.
bool ToWindows1252(const QString& text, std::string& bytes) {
  const std::array<QChar, 128>& high = HighCharacters();
  bytes.clear();
  bytes.reserve(static_cast<size_t>(text.size()));
  for (QChar c : text) {
    if (c.unicode() < 0x80) {
      bytes += static_cast<char>(c.unicode());
      continue;
    }
    size_t index = 0;
    while (index < high.size() && (high[index].isNull() || high[index] != c)) ++index;
    if (index == high.size()) return false;
    bytes += static_cast<char>(0x80 + index);
  }
  return true;
}

}  // namespace

SignatureText SignatureFromFile(std::string_view bytes) {
  SignatureText read;
  std::string_view kept = bytes.substr(0, Utf8CutLength(bytes, kSignatureLimit));
  // A UTF-8 character is at most 4 bytes: a cut that stepped back further
  // went over Windows-1252 letters.
  const bool cutInsideCharacter = kept.size() + 3 < std::min(bytes.size(), kSignatureLimit);
  if (cutInsideCharacter || !IsValidUtf8(kept)) {
    read.form.windows1252 = true;
    kept = bytes.substr(0, kSignatureLimit);
  }
  // A CR whose LF lay beyond the limit goes with it.
  if (kept.size() < bytes.size() && !kept.empty() && kept.back() == '\r' && bytes[kept.size()] == '\n')
    kept.remove_suffix(1);
  read.form.lineFeeds = kept.find('\n') != std::string_view::npos && kept.find("\r\n") == std::string_view::npos;
  read.text = TextFromStored(kept);
  read.text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return read;
}

SignatureBytes SignatureFileBytes(const QString& text, const SignatureForm& form) {
  QString lines = text;
  lines.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  lines.replace(QChar::LineSeparator, QLatin1Char('\n'));
  if (!form.lineFeeds) lines.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  SignatureBytes written{std::string(), form};
  // Bytes that happen to be valid UTF-8 would read back as other text.
  if (form.windows1252 && ToWindows1252(lines, written.bytes) && TextFromStored(written.bytes) == lines)
    return written;
  written.form.windows1252 = false;
  written.bytes = StoredFromTyped(lines);
  return written;
}

QString FitSignature(const QString& text, const SignatureForm& form, size_t limit) {
  auto fits = [&](qsizetype length) { return SignatureFileBytes(text.left(length), form).bytes.size() <= limit; };
  if (fits(text.size())) return text;
  qsizetype low = 0, high = text.size();  // fits(low), !fits(high)
  while (high - low > 1) {
    qsizetype middle = low + (high - low) / 2;
    if (fits(middle)) low = middle;
    else high = middle;
  }
  if (low > 0 && text[low - 1].isHighSurrogate()) --low;
  return text.left(low);
}
