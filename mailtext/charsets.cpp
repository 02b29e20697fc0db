#include "mailtext/charsets.h"

#include <QByteArray>
#include <QStringDecoder>

#include <strings.h>

#include <algorithm>
#include <iterator>
#include <cstring>

namespace {

// Labels whose text, in practice, is Windows-1252: the bytes 0x80-0x9F of
// such mail are curly quotes and dashes, never C1 controls.
constexpr const char* kReadAsWindows1252[] = {"us-ascii", "ascii", "iso-8859-1", "iso_8859-1", "latin1", "l1"};

// The label without an RFC 2231 language ("utf-8*en" names utf-8).
std::string_view BareLabel(std::string_view charset) { return charset.substr(0, charset.find('*')); }

bool ReadAsWindows1252(std::string_view label) {
  return std::any_of(std::begin(kReadAsWindows1252), std::end(kReadAsWindows1252), [label](const char* name) {
    return label.size() == strlen(name) && strncasecmp(label.data(), name, label.size()) == 0;
  });
}

QByteArray CharsetLabel(std::string_view charset) {
  std::string_view label = BareLabel(charset);
  if (ReadAsWindows1252(label)) return QByteArrayLiteral("windows-1252");
  return QByteArray(label.data(), static_cast<qsizetype>(label.size()));
}

// Printable ASCII and tabs: what most lines of mail are made of. (The
// controls are left out: some converters map a few of them elsewhere.)
bool IsPlainAscii(const char* bytes, size_t n) {
  // No early exit: the loop is cheaper run through than branched out of.
  unsigned other = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    other |= static_cast<unsigned>(static_cast<unsigned char>(c - 0x20) >= 0x5F) & static_cast<unsigned>(c != '\t');
  }
  return other == 0;
}

// Whether plain ASCII (above) reads as itself in the charset, also after
// the bytes that shift the stateful charsets (ISO-2022's escapes and shifts,
// UTF-7's "+", HZ's "~{"), asked of the converter rather than taken from a
// list of names.
bool KeepsAscii(const QByteArray& name) {
  QByteArray ascii("\t");
  for (int c = 0x20; c < 0x7F; ++c) ascii += static_cast<char>(c);
  QStringDecoder plain(name.constData());
  QString read = plain.decode(ascii);
  if (read != QLatin1StringView(ascii) || plain.hasError()) return false;
  for (const char* shift : {"\x1b$B", "\x1b$)C\x0e", "\x1b$A", "+", "~{"}) {
    QStringDecoder probe(name.constData());
    QString text = probe.decode(QByteArray(shift) + "AB\n");
    if (probe.hasError() || !text.endsWith(QLatin1StringView("AB\n"))) return false;
  }
  return true;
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

std::string ConverterNameOfCharset(std::string_view charset) { return CharsetLabel(charset).toStdString(); }

Utf8LineConverter::Utf8LineConverter(std::string_view charset) {
  QByteArray label = CharsetLabel(charset);
  if (label.isEmpty()) return;
  auto converter = std::make_unique<QStringDecoder>(label.constData());
  if (!converter->isValid() || qstricmp(converter->name(), "UTF-8") == 0) return;
  // Some converters have no name of their own to give.
  name_ = converter->name() ? converter->name() : label.constData();
  // Opened again with the name kept, which outlives it.
  converter = std::make_unique<QStringDecoder>(name_.c_str());
  wide_ = name_.starts_with("UTF-16") || name_.starts_with("UTF-32");
  // The usual labels need no asking.
  keepsAscii_ = !wide_ && (label == "windows-1252" || KeepsAscii(QByteArray(name_.c_str())));
  utf8Kept_ = ReadAsWindows1252(BareLabel(charset));
  converter_ = std::move(converter);
}

namespace {

// The text converted, or none when the converter met bytes it cannot read
// (or made a replacement character of them, or let half a surrogate pair
// through).
std::optional<QString> CleanlyDecoded(QStringDecoder& converter, QByteArrayView bytes) {
  QString text = converter.decode(bytes);
  if (converter.hasError() || text.contains(QChar::ReplacementCharacter) || !QStringView(text).isValidUtf16())
    return std::nullopt;
  return text;
}

}  // namespace

bool Utf8LineConverter::ConvertWhole(const char* text, size_t n, std::string& utf8) {
  if (!converter_) return false;
  // Stateless: a text that ends inside a unit is an error, not state kept.
  QStringDecoder whole(name_.c_str(), QStringDecoder::Flag::Stateless);
  std::optional<QString> decoded = CleanlyDecoded(whole, QByteArrayView(text, static_cast<qsizetype>(n)));
  if (!decoded) return false;
  utf8 = decoded->toStdString();
  return true;
}

Utf8LineConverter::~Utf8LineConverter() = default;

bool Utf8LineConverter::Convert(const char* line, size_t n, std::string& utf8) {
  if (!converter_ || wide_ || (keepsAscii_ && IsPlainAscii(line, n))) return false;
  if (utf8Kept_ && QByteArrayView(line, static_cast<qsizetype>(n)).isValidUtf8()) return false;
  // The line feed ends a sequence the line leaves open, which is then an
  // error rather than state held for the next line; it must come back.
  scratch_.assign(line, n).push_back('\n');
  std::optional<QString> text =
      CleanlyDecoded(*converter_, QByteArrayView(scratch_.data(), static_cast<qsizetype>(scratch_.size())));
  if (!text || !text->endsWith(QLatin1Char('\n'))) {
    // A converter that met an error is not trusted to have forgotten it.
    converter_ = std::make_unique<QStringDecoder>(name_.c_str());
    return false;
  }
  text->chop(1);
  utf8 = text->toStdString();
  return true;
}
