#include "codec/html_text.h"

#include <QChar>
#include <QStringDecoder>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/settings.h"
#include "codec/html_style.h"
#include "codec/html_tree.h"
#include "mailtext/charsets.h"
#include "mailtext/display_text.h"
#include "mailtext/letter_case.h"
#include "mailtext/trim.h"
#include "resources/string_ids.h"

namespace {

// Quote marks and list indents shown for deeper nesting than this would
// only push the words off the line.
constexpr int kShownNestingMax = 12;
// Elements nested deeper than this in the tree give their words only, not
// their layout; the walk itself keeps its place on the heap, not the stack.
constexpr size_t kLaidOutDepthMax = 256;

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

const char* Attribute(const GumboElement& element, const char* name) {
  const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, name);
  return attribute ? attribute->value : nullptr;
}

// Hidden by the markup itself: a reader never sees these in a browser.
bool Hidden(const GumboElement& element) {
  if (Attribute(element, "hidden")) return true;
  const char* style = Attribute(element, "style");
  if (!style) return false;
  std::string squeezed;
  for (const char* c = style; *c; ++c)
    if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r') squeezed += LowerAscii(*c);
  return squeezed.find("display:none") != std::string::npos;
}

// Elements whose content is not text a reader sees.
bool Unshown(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_HEAD: case GUMBO_TAG_TITLE: case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TEMPLATE: case GUMBO_TAG_IFRAME: case GUMBO_TAG_OBJECT: case GUMBO_TAG_EMBED:
    case GUMBO_TAG_APPLET: case GUMBO_TAG_SVG: case GUMBO_TAG_NOFRAMES: case GUMBO_TAG_NOEMBED:
      return true;
    default:
      return false;
  }
}

// Blocks set apart by a blank line (2) or begun on a line of their own (1);
// 0 for what flows within a line.
int BlockSeparation(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_P: case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4:
    case GUMBO_TAG_H5: case GUMBO_TAG_H6: case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_PRE:
    case GUMBO_TAG_LISTING: case GUMBO_TAG_XMP: case GUMBO_TAG_PLAINTEXT: case GUMBO_TAG_DL:
    case GUMBO_TAG_HR: case GUMBO_TAG_FIGURE:
      return 2;
    case GUMBO_TAG_DIV: case GUMBO_TAG_SECTION: case GUMBO_TAG_ARTICLE: case GUMBO_TAG_HEADER:
    case GUMBO_TAG_FOOTER: case GUMBO_TAG_NAV: case GUMBO_TAG_ASIDE: case GUMBO_TAG_MAIN:
    case GUMBO_TAG_ADDRESS: case GUMBO_TAG_CENTER: case GUMBO_TAG_FORM: case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_LEGEND: case GUMBO_TAG_DETAILS: case GUMBO_TAG_SUMMARY: case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_HGROUP: case GUMBO_TAG_TABLE: case GUMBO_TAG_CAPTION: case GUMBO_TAG_TR:
    case GUMBO_TAG_DT: case GUMBO_TAG_DD: case GUMBO_TAG_LI: case GUMBO_TAG_OPTION:
    case GUMBO_TAG_TEXTAREA: case GUMBO_TAG_FRAMESET: case GUMBO_TAG_BODY:
      return 1;
    default:
      return 0;
  }
}

bool IsList(GumboTag tag) {
  return tag == GUMBO_TAG_UL || tag == GUMBO_TAG_OL || tag == GUMBO_TAG_MENU || tag == GUMBO_TAG_DIR;
}

bool KeepsWhitespace(GumboTag tag) {
  return tag == GUMBO_TAG_PRE || tag == GUMBO_TAG_LISTING || tag == GUMBO_TAG_XMP ||
         tag == GUMBO_TAG_PLAINTEXT || tag == GUMBO_TAG_TEXTAREA;
}

std::string Roman(int number, bool upper) {
  static const std::pair<int, const char*> kDigits[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                                        {100, "c"},  {90, "xc"},  {50, "l"},  {40, "xl"},
                                                        {10, "x"},   {9, "ix"},   {5, "v"},   {4, "iv"},
                                                        {1, "i"}};
  std::string text;
  for (const auto& [value, digits] : kDigits)
    for (; number >= value; number -= value) text += digits;
  if (upper) std::transform(text.begin(), text.end(), text.begin(), [](char c) { return static_cast<char>(c - 'a' + 'A'); });
  return text;
}

std::string Alphabetic(int number, bool upper) {
  std::string text;
  for (; number > 0; number = (number - 1) / 26) text.insert(text.begin(), static_cast<char>((upper ? 'A' : 'a') + (number - 1) % 26));
  return text;
}

struct List {
  bool ordered = false;
  char style = '1';  // the ol type: 1, a, A, i or I
  int next = 1;
};

std::string ItemNumber(const List& list, int number) {
  if (number <= 0 || number > 3999 || list.style == '1') return std::to_string(number);
  if (list.style == 'a' || list.style == 'A') return Alphabetic(number, list.style == 'A');
  return Roman(number, list.style == 'I');
}

int NumberAttribute(const GumboElement& element, const char* name, int otherwise) {
  const char* value = Attribute(element, name);
  if (!value) return otherwise;
  char* end = nullptr;
  long number = std::strtol(value, &end, 10);
  if (end == value || number < -1000000 || number > 1000000) return otherwise;
  return static_cast<int>(number);
}

// The text of the tree as a plain-text reader lays it out: blocks on lines
// of their own or set apart by a blank line, whitespace collapsed as a
// browser does, list items marked, quotes marked (kTextQuoteMark), table cells
// separated by a tab within their row, links followed by their address.
class TextLayout {
 public:
  TextLayout(size_t textMax, bool dropReplacements) : textMax_(textMax), dropReplacements_(dropReplacements) {}

  // Stops where the text grows past its limit.
  void Lay(const GumboNode* document);
  // The text, cut at its limit.
  std::string Finish();

 private:
  struct Link {
    std::string href;
    size_t start = std::string::npos;  // of its words in out_, once they begin
  };
  // What an open element changed, undone when it ends.
  struct Open {
    const GumboNode* node;
    size_t child = 0;
    int separation = 0;
    bool list = false, quote = false, keepsWhitespace = false, link = false, row = false, cell = false;
  };

  bool Enter(const GumboNode* node, size_t depth, Open& open);
  void Leave(const Open& open);
  void Words(std::string_view utf8);
  void Char(std::string_view bytes);
  void StartContent();
  void Separate(int lines) {
    if (!out_.empty()) pendingLines_ = std::max(pendingLines_, lines);
  }
  void LineBreak() {
    if (!out_.empty()) ++pendingLines_;
  }
  void EndLine();
  std::string Prefix(bool forBlankLine) const;
  void EndLink();

  size_t textMax_;
  bool dropReplacements_;
  std::string out_;
  bool lineHasText_ = false;
  size_t lines_ = 0;  // ended so far
  int pendingLines_ = 0;
  bool pendingLinesExact_ = false;  // line ends of preformatted text, kept all
  bool pendingSpace_ = false;
  bool pendingCell_ = false;
  bool itemMarker_ = false;
  std::string marker_;
  int quotes_ = 0;
  int lineQuotes_ = 0;  // quote marks of the last line begun
  int keepWhitespace_ = 0;
  std::vector<List> lists_;
  std::vector<Link> links_;
  static constexpr size_t kNoLine = SIZE_MAX;
  struct Row {
    size_t cellsWithWords = 0;
    size_t lastCellLine = kNoLine;  // where the words of its last cell with words began
    size_t cellLine = kNoLine;      // where the open cell's words began
  };
  std::vector<Row> rows_;
  ParagraphMargins margins_;
};

// Every element of the tree, in document order, by a walk that keeps its
// place on the heap.
template <typename Visit>
void ForEachElement(const GumboNode* document, Visit visit) {
  std::vector<const GumboNode*> left{document};
  while (!left.empty()) {
    const GumboNode* node = left.back();
    left.pop_back();
    if (node != document) visit(node->v.element);
    const GumboVector& children = node == document ? node->v.document.children : node->v.element.children;
    for (unsigned i = children.length; i-- > 0;) {
      auto* child = static_cast<const GumboNode*>(children.data[i]);
      if (child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE) left.push_back(child);
    }
  }
}

void TextLayout::Lay(const GumboNode* document) {
  ForEachElement(document, [this](const GumboElement& element) {
    if (element.tag != GUMBO_TAG_STYLE) return;
    for (unsigned i = 0; i < element.children.length; ++i) {
      auto* child = static_cast<const GumboNode*>(element.children.data[i]);
      if (child->type == GUMBO_NODE_TEXT) margins_.AddStyleSheet(child->v.text.text);
    }
  });
  std::vector<Open> open;
  open.push_back(Open{document});
  while (!open.empty()) {
    if (out_.size() > textMax_) break;
    Open& top = open.back();
    const GumboVector* children = top.node->type == GUMBO_NODE_DOCUMENT ? &top.node->v.document.children
                                                                        : &top.node->v.element.children;
    if (top.child == children->length) {
      Leave(top);
      open.pop_back();
      continue;
    }
    auto* child = static_cast<const GumboNode*>(children->data[top.child++]);
    switch (child->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        Words(child->v.text.text);
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        Open entered{child};
        if (Enter(child, open.size(), entered)) open.push_back(entered);
        break;
      }
      default:  // comments, and a document inside has no place here
        break;
    }
  }
}

bool TextLayout::Enter(const GumboNode* node, size_t depth, Open& open) {
  const GumboElement& element = node->v.element;
  GumboTag tag = element.tag;
  if (node->type == GUMBO_NODE_TEMPLATE || Unshown(tag) || Hidden(element)) return false;
  if (tag == GUMBO_TAG_BR) {
    LineBreak();
    return false;
  }
  if (element.children.length == 0 && tag != GUMBO_TAG_HR && tag != GUMBO_TAG_P) return false;
  if (depth > kLaidOutDepthMax) return true;
  open.separation = BlockSeparation(tag);
  if (tag == GUMBO_TAG_P) {
    const char* classes = Attribute(element, "class");
    const char* style = Attribute(element, "style");
    if (margins_.Zeroed("p", classes ? classes : "", style ? style : "")) open.separation = 1;
  }
  if (IsList(tag)) {
    open.list = true;
    // A list within a list item follows it line by line.
    open.separation = lists_.empty() ? 2 : 1;
    List list;
    list.ordered = tag == GUMBO_TAG_OL;
    const char* type = Attribute(element, "type");
    if (list.ordered && type && std::string_view("1aAiI").find(type[0]) != std::string_view::npos && type[0])
      list.style = type[0];
    list.next = NumberAttribute(element, "start", 1);
    lists_.push_back(list);
  }
  Separate(open.separation);
  if (tag == GUMBO_TAG_LI) {
    itemMarker_ = true;
    if (lists_.empty() || !lists_.back().ordered) {
      marker_ = Text(kTextListBullet);
    } else {
      List& list = lists_.back();
      int number = NumberAttribute(element, "value", list.next);
      list.next = number + 1;
      marker_ = ItemNumber(list, number) + ".";
    }
  }
  if (tag == GUMBO_TAG_BLOCKQUOTE) {
    open.quote = true;
    ++quotes_;
  }
  if (KeepsWhitespace(tag)) {
    open.keepsWhitespace = true;
    ++keepWhitespace_;
  }
  if (tag == GUMBO_TAG_TR) {
    open.row = true;
    rows_.push_back(Row{});
  }
  if ((tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH) && !rows_.empty()) {
    open.cell = true;
    Row& row = rows_.back();
    if (row.cellsWithWords > 0 && lineHasText_ && pendingLines_ == 0) {
      // A cell of several lines (a layout table's column) is no column of
      // a row of words: what follows it starts on a line of its own.
      if (row.lastCellLine == lines_) pendingCell_ = true;
      else Separate(1);
    }
    row.cellLine = kNoLine;
  }
  if (tag == GUMBO_TAG_A) {
    const char* href = Attribute(element, "href");
    std::string_view address = href ? TrimmedView(href) : std::string_view();
    if (!address.empty()) {
      open.link = true;
      links_.push_back(Link{std::string(address)});
    }
  }
  return true;
}

void TextLayout::Leave(const Open& open) {
  if (open.link) EndLink();
  if (open.cell && rows_.back().cellLine != kNoLine) {
    ++rows_.back().cellsWithWords;
    rows_.back().lastCellLine = rows_.back().cellLine;
  }
  if (open.row) rows_.pop_back();
  if (open.list) lists_.pop_back();
  if (open.quote) --quotes_;
  if (open.keepsWhitespace) --keepWhitespace_;
  Separate(open.separation);
}

void TextLayout::EndLink() {
  Link link = std::move(links_.back());
  links_.pop_back();
  std::string_view bare = link.href;
  if (bare.size() > 7 && CompareNoCase(bare.substr(0, 7), "mailto:") == 0) bare.remove_prefix(7);
  if (link.start == std::string::npos || link.start > out_.size()) {
    // Words-less links (a picture that links) show where they go.
    if (link.href[0] != '#') Words(bare);
    return;
  }
  std::string words = out_.substr(link.start);
  std::string_view shown = TrimmedView(words);
  if (shown == link.href || shown == bare || link.href[0] == '#') return;
  std::string format = Text(kTextLinkFormat);
  std::string text;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == '1' || format[i + 1] == '2')) {
      text += format[i + 1] == '1' ? words : link.href;
      ++i;
    } else {
      text += format[i];
    }
  }
  out_.resize(link.start);
  out_ += text;
}

std::string TextLayout::Prefix(bool forBlankLine) const {
  std::string prefix;
  // A blank line between a quote and what is not quoted belongs to neither.
  int quotes = std::min(forBlankLine ? std::min(quotes_, lineQuotes_) : quotes_, kShownNestingMax);
  const std::string mark = Text(kTextQuoteMark);
  for (int i = 0; i < quotes; ++i) prefix += mark;
  if (forBlankLine) {
    while (!prefix.empty() && prefix.back() == ' ') prefix.pop_back();
    return prefix;
  }
  int depth = std::min(static_cast<int>(lists_.size()), kShownNestingMax);
  if (depth > 0) prefix.append(static_cast<size_t>(2 * (itemMarker_ ? depth - 1 : depth)), ' ');
  if (itemMarker_) prefix += marker_ + " ";
  return prefix;
}

void TextLayout::EndLine() {
  while (!out_.empty() && (out_.back() == ' ' || out_.back() == '\t')) out_.pop_back();
  out_ += '\n';
  ++lines_;
}

// Everything before a visible character: the line ends and blank lines
// asked for since the last one, the new line's quote marks, indent and list
// marker, or the space or cell gap that separates it from the last word.
void TextLayout::StartContent() {
  if (pendingLines_ > 0 && !out_.empty()) {
    int lines = pendingLinesExact_ ? pendingLines_ : std::min(pendingLines_, 2);
    if (lineHasText_) {
      EndLine();
      --lines;
    }
    for (; lines > 0; --lines) {
      out_ += Prefix(true);
      EndLine();
    }
    lineHasText_ = false;
  }
  pendingLines_ = 0;
  pendingLinesExact_ = false;
  if (!lineHasText_) {
    out_ += Prefix(false);
    lineQuotes_ = quotes_;
    itemMarker_ = false;
    lineHasText_ = true;
  } else if (pendingCell_) {
    out_ += '\t';
  } else if (pendingSpace_) {
    out_ += ' ';
  }
  pendingSpace_ = false;
  pendingCell_ = false;
  for (auto link = links_.rbegin(); link != links_.rend() && link->start == std::string::npos; ++link)
    link->start = out_.size();
  for (auto row = rows_.rbegin(); row != rows_.rend() && row->cellLine == kNoLine; ++row) row->cellLine = lines_;
}

void TextLayout::Char(std::string_view bytes) {
  StartContent();
  out_ += bytes;
}

void TextLayout::Words(std::string_view utf8) {
  // The parser hands over valid UTF-8.
  for (size_t at = 0; at < utf8.size();) {
    unsigned char lead = static_cast<unsigned char>(utf8[at]);
    size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    length = std::min(length, utf8.size() - at);
    std::string_view bytes = utf8.substr(at, length);
    at += length;
    char32_t c = lead;
    if (length > 1) {
      c = lead & (0x7F >> length);
      for (size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      if (keepWhitespace_ > 0 && c == '\n') {
        ++pendingLines_;
        pendingLinesExact_ = true;
      } else if (keepWhitespace_ > 0) {
        Char(c == '\t' ? "\t" : " ");
      } else if (lineHasText_ || pendingLines_ > 0) {
        pendingSpace_ = true;
      }
      continue;
    }
    if (c == 0x2028 || c == 0x2029) {
      LineBreak();
      continue;
    }
    if (c == 0xA0) {
      Char(" ");
      continue;
    }
    // Marks for what has no place in text: a picture, a broken character
    // reference (when the letter itself holds none of them), invisible
    // controls and formatting.
    if (c == 0xFFFC || (c == 0xFFFD && dropReplacements_)) continue;
    QChar::Category category = QChar::category(c);
    if (category == QChar::Other_Control || category == QChar::Other_Format) continue;
    Char(bytes);
  }
}

std::string TextLayout::Finish() {
  if (out_.size() > textMax_) out_ = CutUtf8(out_, textMax_);
  while (!out_.empty() && (out_.back() == ' ' || out_.back() == '\t' || out_.back() == '\n')) out_.pop_back();
  std::string text;
  text.reserve(out_.size() + out_.size() / 16 + 2);
  for (char c : out_) {
    if (c == '\n') text += '\r';
    text += c;
  }
  if (!text.empty()) text += "\r\n";
  return text;
}

}  // namespace

std::optional<std::string> HtmlToText(std::string_view html, const std::string& charset) {
  if (html.size() > kHtmlConvertedMax) return std::nullopt;
  QString source = Decode(html, charset);
  // A NUL ends the markup for some readers and not for others; none is text.
  source.remove(QChar(0));
  bool letterHasReplacements = source.contains(QChar(0xFFFD));
  // Time: the parser reads the markup once, but its work per tag grows with
  // the depth of the open elements. LimitHtmlNesting keeps that depth low
  // for the shapes hostile markup takes, HtmlTree's limit on processor time
  // bounds whatever else, and the layout below walks the tree once with its
  // text capped: with kHtmlConvertedMax, each conversion is bounded.
  std::string markup = LimitHtmlNesting(source.toStdString());
  HtmlTree tree(markup);
  if (!tree.document()) return std::nullopt;
  // Links written out after their words can at most double the text, and
  // quote marks, list markers and line ends add a bounded amount to each
  // line; a text past this comes only from markup made to be huge (an
  // unclosed link the parser reopens in every paragraph after it).
  TextLayout layout(4 * markup.size() + 4096, !letterHasReplacements);
  layout.Lay(tree.document());
  return layout.Finish();
}
