#pragma once
// The one thing of an HTML letter's styling that changes its text: whether
// its paragraphs are set apart by a blank line, or follow each other line by
// line because the letter's style zeroes their margins (as letters written
// in the common office mail programs do: one paragraph per line, an empty
// paragraph for a blank line).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class ParagraphMargins {
 public:
  // Reads the rules of one style sheet (the text of a <style> element).
  // Selectors other than "p", "p.name", ".name" and "*" are passed over, as
  // are @-rules' conditions (their rules count as if they always applied).
  void AddStyleSheet(std::string_view sheet);

  // True when an element `tag` (lower case) of the classes `classes` (its
  // class attribute) with the inline style `style` has no top and no bottom
  // margin.
  bool Zeroed(std::string_view tag, std::string_view classes, std::string_view style) const;

 private:
  struct Rule {
    std::string tag;        // "" for any
    std::string className;  // "" for any
    bool zeroed;
  };
  std::vector<Rule> rules_;
};
