#include "codec/html_style.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "mailtext/letter_case.h"
#include "mailtext/trim.h"

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

// Splits at `separator`, dropping empty pieces.
std::vector<std::string_view> Pieces(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    size_t end = text.find(separator);
    std::string_view piece = TrimmedView(text.substr(0, end));
    if (!piece.empty()) pieces.push_back(piece);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return pieces;
}

// A length too small to show as a line: "0", "0cm", ".0001pt".
bool NoLength(std::string_view value) {
  std::string number(value);
  char* end = nullptr;
  double length = std::strtod(number.c_str(), &end);
  return end != number.c_str() && length >= 0 && length < 0.5;
}

// Whether the declarations zero the top and bottom margins; nullopt when
// they say nothing of either.
std::optional<bool> MarginsZeroed(std::string_view declarations) {
  std::optional<bool> top, bottom;
  for (std::string_view declaration : Pieces(declarations, ';')) {
    size_t colon = declaration.find(':');
    if (colon == std::string_view::npos) continue;
    std::string property = Lower(TrimmedView(declaration.substr(0, colon)));
    std::string_view value = TrimmedView(declaration.substr(colon + 1));
    if (size_t important = value.find('!'); important != std::string_view::npos) value = TrimmedView(value.substr(0, important));
    if (property == "margin") {
      std::vector<std::string_view> sides = Pieces(value, ' ');
      if (sides.empty()) continue;
      top = NoLength(sides[0]);
      bottom = NoLength(sides.size() >= 3 ? sides[2] : sides[0]);
    } else if (property == "margin-top") {
      top = NoLength(value);
    } else if (property == "margin-bottom") {
      bottom = NoLength(value);
    }
  }
  if (!top && !bottom) return std::nullopt;
  // A paragraph's margins are a blank line's worth by default.
  return top.value_or(false) && bottom.value_or(false);
}

}  // namespace

void ParagraphMargins::AddStyleSheet(std::string_view sheet) {
  std::string text;
  // Comments, and the markup comment marks a sheet may be wrapped in.
  for (size_t at = 0; at < sheet.size();) {
    if (sheet.compare(at, 2, "/*") == 0) {
      size_t end = sheet.find("*/", at + 2);
      at = end == std::string_view::npos ? sheet.size() : end + 2;
    } else if (sheet.compare(at, 4, "<!--") == 0) {
      at += 4;
    } else if (sheet.compare(at, 3, "-->") == 0) {
      at += 3;
    } else {
      text += sheet[at++];
    }
  }
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t open = rest.find('{');
    if (open == std::string_view::npos) break;
    size_t close = rest.find('}', open);
    std::string_view selectors = rest.substr(0, open);
    // The condition of an @-rule ("@media screen {") before its first rule.
    // and the end of one after its last.
    if (size_t inner = selectors.find_last_of(";}"); inner != std::string_view::npos) selectors.remove_prefix(inner + 1);
    std::string_view declarations = rest.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
    if (declarations.find('{') != std::string_view::npos) {
      // An @-rule: its own rules follow.
      rest.remove_prefix(open + 1);
      continue;
    }
    rest.remove_prefix(close == std::string_view::npos ? rest.size() : close + 1);
    std::optional<bool> zeroed = MarginsZeroed(declarations);
    if (!zeroed) continue;
    for (std::string_view selector : Pieces(selectors, ',')) {
      std::string simple = Lower(selector);
      if (simple == "*") simple.clear();
      size_t dot = simple.find('.');
      std::string tag = simple.substr(0, dot);
      std::string className = dot == std::string::npos ? std::string() : simple.substr(dot + 1);
      if ((tag.empty() || tag == "p") && className.find_first_of(" >+~:[.#") == std::string::npos &&
          tag.find_first_of(" >+~:[#") == std::string::npos)
        rules_.push_back(Rule{tag, className, *zeroed});
    }
  }
}

bool ParagraphMargins::Zeroed(std::string_view tag, std::string_view classes, std::string_view style) const {
  if (std::optional<bool> inline_ = MarginsZeroed(style)) return *inline_;
  std::vector<std::string> names;
  for (std::string_view name : Pieces(classes, ' ')) names.push_back(Lower(name));
  bool zeroed = false;
  // Later rules win over earlier ones, whatever their selectors.
  for (const Rule& rule : rules_) {
    if (!rule.tag.empty() && rule.tag != tag) continue;
    if (!rule.className.empty() && std::find(names.begin(), names.end(), rule.className) == names.end()) continue;
    zeroed = rule.zeroed;
  }
  return zeroed;
}
