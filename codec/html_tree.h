#pragma once
// HTML markup parsed into its document tree by the HTML5 parser made for
// hostile input (gumbo), with bounds on what hostile markup can cost: the
// time the parser runs, the memory it takes and how deeply elements nest.
#include <gumbo.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// Elements nested deeper than this in the markup lose their start tags
// before parsing: the parser's work per tag grows with the depth of the open
// elements, and no letter nests this deeply.
constexpr size_t kHtmlNestingMax = 400;

struct HtmlTreeLimits {
  // Processor time the parser may spend: far above what a letter of any
  // size this program converts needs (a few tens of milliseconds), so only
  // markup made to be slow reaches it.
  double cpuSeconds = 3.0;
  size_t memoryBytes = size_t{512} << 20;
};

class HtmlTree {
 public:
  // The tree of `utf8Markup` (UTF-8, no NUL bytes). Empty (root() null)
  // when the parser went past a limit.
  HtmlTree(std::string_view utf8Markup, const HtmlTreeLimits& limits = HtmlTreeLimits());
  ~HtmlTree();
  HtmlTree(const HtmlTree&) = delete;
  HtmlTree& operator=(const HtmlTree&) = delete;

  // The document node; null when parsing failed.
  const GumboNode* document() const;

 private:
  std::unique_ptr<struct HtmlParseArena> arena_;
  GumboOutput* output_ = nullptr;
};

// `markup` with the start tags dropped that would nest elements deeper than
// `nestingMax`, counted as the markup opens and closes them (elements that
// close themselves or each other, such as p, li and td, are not counted).
// An estimate, not the parser's own count: it keeps the common shapes of
// hostile nesting cheap, and the parser's time limit bounds the rest.
std::string LimitHtmlNesting(std::string_view markup, size_t nestingMax = kHtmlNestingMax);
