/*
 * Turns stored bytes into display text and typed text back into bytes, and checks and cuts UTF-8.
 * Stored bytes are decoded as UTF-8 first, and a single error sends the whole text through
 * Windows-1252 instead. The check and the cut work on the raw bytes, without a converter.
 */
#include "mailtext/display_text.h"

#include <QStringDecoder>

#include <cstdint>
#include <cstring>

QString Windows1252Text(std::string_view bytes) {
  // The toolkit's converter keeps the five unassigned bytes as their C1 codes.
  QStringDecoder windows1252("windows-1252", QStringDecoder::Flag::Stateless);
  return windows1252.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

QString TextFromStored(std::string_view bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (!utf8.hasError()) return text;
  return Windows1252Text(bytes);
}

std::string StoredFromTyped(const QString& text) { return text.toStdString(); }

std::string StoredLinesFromTyped(const QString& text) {
  QString copy = text;
  copy.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  copy.replace(QChar::LineSeparator, QLatin1Char('\n'));
  // Pairs go before lone CRs, or CR LF would count as two line ends; CRs are gone before the last
  // step, or "\r\n" would grow to "\r\r\n".
  copy.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  copy.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  copy.replace(QLatin1String("\n"), QLatin1String("\r\n"));
  return copy.toStdString();
}

size_t Utf8CutLength(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  // text[cut] is the first byte left out: for 61 C3 A9 and a limit of 2 it is A9, so the cut moves
  // back to 1 and drops the whole character.
  size_t cut = maxBytes;
  // Step back over continuation bytes to the start of the cut character.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

std::string CutUtf8(std::string_view text, size_t maxBytes) { return std::string(text.substr(0, Utf8CutLength(text, maxBytes))); }

bool IsValidUtf8(std::string_view text) {
  size_t i = 0, n = text.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      // Most mail is ASCII: eight bytes at a time until a byte above it.
      constexpr uint64_t kHighBits = 0x8080808080808080ULL;
      for (uint64_t word; i + sizeof word <= n; i += sizeof word) {
        std::memcpy(&word, text.data() + i, sizeof word);
        // Leaves i at the start of this word, so the outer loop finds the high byte itself.
        if (word & kHighBits) break;
      }
      continue;
    }
    int extra;
    uint32_t min;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) extra = 1, min = 0x80, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) extra = 2, min = 0x800, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) extra = 3, min = 0x10000, cp = c & 0x07;
    else return false;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= n) return false;
      unsigned char d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // A value below min was written longer than needed: C0 80 gives 0, under 0x80. F4 90 80 80
    // gives 0x110000, past the last code point.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}
