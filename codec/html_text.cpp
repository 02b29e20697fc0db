#include "codec/html_text.h"

#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>
#include <QVariant>

#include "app/settings.h"
#include "codec/isolated_run.h"
#include "mailtext/charsets.h"
#include "mailtext/display_text.h"
#include "resources/string_ids.h"

namespace {

// Time and memory a conversion may take before the HTML is kept as it came:
// far above what a letter of kHtmlConvertedMax needs.
constexpr int kConversionSeconds = 20;
constexpr size_t kConversionMemory = size_t{1} << 30;

// A document that loads nothing: pictures, style sheets and frames named by
// the markup stay unloaded, whether they are on the network or on the disk.
class OfflineDocument : public QTextDocument {
 protected:
  QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

QString Decode(std::string_view html, const std::string& charset) {
  QByteArrayView bytes(html.data(), static_cast<qsizetype>(html.size()));
  std::string name = ConverterNameOfCharset(charset);
  if (!name.empty()) {
    QStringDecoder named(name.c_str());
    if (named.isValid()) {
      QString text = named.decode(bytes);
      // Bytes the charset does not hold are read as stored text is, rather
      // than becoming replacement characters.
      if (!named.hasError()) return text;
      return TextFromStored(html);
    }
  }
  QStringDecoder declared = QStringDecoder::decoderForHtml(bytes);
  if (declared.isValid() && declared.name() && QByteArray(declared.name()).toLower() != "utf-8") {
    QString text = declared.decode(bytes);
    if (!declared.hasError()) return text;
  }
  return TextFromStored(html);
}

// The characters of the document that make no sense in plain text.
QString Readable(QString text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    if (c == QChar::LineSeparator) out += QLatin1Char('\n');
    else if (c == QChar::Nbsp) out += QLatin1Char(' ');
    else if (c == QChar::ObjectReplacementCharacter) continue;  // a picture
    else if (c == QLatin1Char('\t') || (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format))
      out += c;
  }
  return out;
}

// One block's text: its list marker, its words, and each link's address
// after the words that carry it, unless the words are the address.
QString BlockText(const QTextBlock& block) {
  QString line;
  if (QTextList* list = block.textList()) {
    int depth = std::max(1, list->format().indent());
    line += QString(2 * (depth - 1), QLatin1Char(' '));
    QTextListFormat::Style style = list->format().style();
    bool bulleted = style == QTextListFormat::ListDisc || style == QTextListFormat::ListCircle ||
                    style == QTextListFormat::ListSquare;
    line += bulleted ? QString::fromStdString(Text(kTextListBullet)) : list->itemText(block);
    line += QLatin1Char(' ');
  }
  const QString linkFormat = QString::fromStdString(Text(kTextLinkFormat));
  QString linkText;
  QString linkHref;
  auto endLink = [&]() {
    if (linkHref.isEmpty()) return;
    QString words = Readable(linkText);
    QString bare = linkHref;
    if (bare.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) bare = bare.mid(7);
    bool sameAsWords = words.trimmed() == linkHref || words.trimmed() == bare || linkHref.startsWith(QLatin1Char('#'));
    line += sameAsWords || words.trimmed().isEmpty() ? (words.trimmed().isEmpty() ? bare : words)
                                                     : linkFormat.arg(words, linkHref);
    linkText.clear();
    linkHref.clear();
  };
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    QTextFragment fragment = it.fragment();
    QTextCharFormat format = fragment.charFormat();
    QString href = format.isAnchor() ? format.anchorHref() : QString();
    if (href != linkHref) endLink();
    if (!href.isEmpty()) {
      linkHref = href;
      linkText += fragment.text();
    } else {
      line += Readable(fragment.text());
    }
  }
  endLink();
  return line;
}

bool SeparatedFromNext(const QTextBlock& block) {
  // Items of lists, nested or not, follow each other line by line.
  if (block.textList() && block.next().isValid() && block.next().textList()) return false;
  return block.blockFormat().bottomMargin() > 0 || (block.next().isValid() && block.next().blockFormat().topMargin() > 0);
}

QString DocumentText(const QString& html) {
  OfflineDocument document;
  document.setHtml(html);
  QString text;
  bool blankPending = false;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    QStringList lines = BlockText(block).split(QLatin1Char('\n'));
    for (QString& line : lines) {
      // Lines the layout padded or indented with blanks read the same without.
      while (!line.isEmpty() && line.back().isSpace()) line.chop(1);
    }
    bool empty = std::all_of(lines.begin(), lines.end(), [](const QString& line) { return line.trimmed().isEmpty(); });
    if (!empty) {
      if (blankPending && !text.isEmpty()) text += QLatin1Char('\n');
      text += lines.join(QLatin1Char('\n'));
      text += QLatin1Char('\n');
      blankPending = false;
    } else if (!text.isEmpty()) {
      blankPending = true;
    }
    if (SeparatedFromNext(block) && !empty) blankPending = true;
  }
  return text;
}

}  // namespace

std::optional<std::string> HtmlToText(std::string_view html, const std::string& charset) {
  if (html.size() > kHtmlConvertedMax) return std::nullopt;
  QString source = Decode(html, charset);
  // A NUL ends the markup for some readers and not for others; none is text.
  source.remove(QChar(0));
  QString text = DocumentText(source);
  text.remove(QChar(0));  // "&#0;" in the markup makes one
  text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
  return text.toStdString();
}

std::optional<std::string> HtmlToTextBounded(std::string_view html, const std::string& charset) {
  if (html.size() > kHtmlConvertedMax) return std::nullopt;
  IsolationLimits limits;
  limits.seconds = kConversionSeconds;
  limits.memoryBytes = kConversionMemory;
  // Links written out after their words can at most double the text, and
  // list markers and line ends add a little to each line.
  limits.resultMax = 4 * html.size() + 4096;
  return RunIsolated([&]() { return HtmlToText(html, charset); }, limits);
}
