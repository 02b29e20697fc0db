#include "mailtext/charsets.h"

#include <QByteArray>
#include <QStringDecoder>

#include <strings.h>

namespace {

// Labels whose text, in practice, is Windows-1252: the bytes 0x80-0x9F of
// such mail are curly quotes and dashes, never C1 controls.
constexpr const char* kReadAsWindows1252[] = {"us-ascii", "ascii", "iso-8859-1", "iso_8859-1", "latin1", "l1"};

// The label without an RFC 2231 language ("utf-8*en" names utf-8).
QByteArray CharsetLabel(std::string_view charset) {
  std::string_view label = charset.substr(0, charset.find('*'));
  for (const char* name : kReadAsWindows1252) {
    if (label.size() == strlen(name) && strncasecmp(label.data(), name, label.size()) == 0)
      return QByteArrayLiteral("windows-1252");
  }
  return QByteArray(label.data(), static_cast<qsizetype>(label.size()));
}

}  // namespace

std::optional<std::string> Utf8FromCharset(std::string_view charset, std::string_view text) {
  QByteArray label = CharsetLabel(charset);
  if (label.isEmpty()) return std::nullopt;
  QStringDecoder decoder(label.constData(), QStringDecoder::Flag::Stateless);
  if (!decoder.isValid()) return std::nullopt;
  QString decoded = decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  return decoded.toStdString();
}
