#include "codec/html_tree.h"

#include <time.h>

#include <array>
#include <cctype>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "mailtext/letter_case.h"

// Every block the parser allocates, in a list of its own: the tree is freed
// block by block here rather than by the parser's own recursive walk, which
// deep nesting would take past the end of the stack, and a parse that went
// past a limit leaves nothing behind.
struct alignas(std::max_align_t) HtmlParseBlock {
  HtmlParseBlock* previous;
  HtmlParseBlock* next;
  size_t size;
};

struct HtmlParseArena {
  HtmlParseBlock blocks{&blocks, &blocks, 0};
  size_t bytes = 0;
  size_t bytesMax = 0;
  double cpuDeadline = 0;
  unsigned allocations = 0;
  std::jmp_buf escape;

  ~HtmlParseArena() {
    for (HtmlParseBlock* block = blocks.next; block != &blocks;) {
      HtmlParseBlock* next = block->next;
      std::free(block);
      block = next;
    }
  }
};

namespace {

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The parser allocates for every token it reads, and its work between two
// allocations is bounded by the depth of the open elements, so a look at the
// clock every so many allocations ends a slow parse soon after its limit.
constexpr unsigned kAllocationsPerClockLook = 1024;

// Called by the parser, which does not expect a failure: past a limit the
// parse is left for good, back to where it started.
void* Allocate(void* userdata, size_t size) {
  auto& arena = *static_cast<HtmlParseArena*>(userdata);
  if (++arena.allocations % kAllocationsPerClockLook == 0 && ThreadCpuSeconds() > arena.cpuDeadline)
    std::longjmp(arena.escape, 1);
  if (size > arena.bytesMax - arena.bytes) std::longjmp(arena.escape, 1);
  auto* block = static_cast<HtmlParseBlock*>(std::malloc(sizeof(HtmlParseBlock) + size));
  if (!block) std::longjmp(arena.escape, 1);
  block->size = size;
  block->previous = &arena.blocks;
  block->next = arena.blocks.next;
  arena.blocks.next->previous = block;
  arena.blocks.next = block;
  arena.bytes += size;
  return block + 1;
}

void Deallocate(void* userdata, void* pointer) {
  if (!pointer) return;
  auto& arena = *static_cast<HtmlParseArena*>(userdata);
  HtmlParseBlock* block = static_cast<HtmlParseBlock*>(pointer) - 1;
  block->previous->next = block->next;
  block->next->previous = block->previous;
  arena.bytes -= block->size;
  std::free(block);
}

// Nothing with a destructor lives in this frame or the parser's, so leaving
// them by longjmp skips no clean-up; the arena frees what the parse took.
GumboOutput* ParseOrEscape(HtmlParseArena& arena, const GumboOptions& options, std::string_view markup) {
  if (setjmp(arena.escape) != 0) return nullptr;
  return gumbo_parse_with_options(&options, markup.data(), markup.size());
}

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':';
}

// Elements that never stay open around what follows them: empty ones, and
// those the parser closes when the next of their kind (or their container's
// end) comes.
bool NestsWhatFollows(std::string_view name) {
  static constexpr std::array<std::string_view, 30> kFlat = {
      "area", "base", "br",    "col",      "embed", "hr",    "img",   "input", "link",  "meta",
      "param", "source", "track", "wbr",    "p",     "li",    "dt",    "dd",    "tr",    "td",
      "th",   "option", "optgroup", "thead", "tbody", "tfoot", "colgroup", "a", "nobr", "button"};
  for (std::string_view flat : kFlat)
    if (flat == name) return false;
  return true;
}

// Elements whose content the parser reads as text up to their end tag.
bool HoldsRawText(std::string_view name) {
  return name == "script" || name == "style" || name == "textarea" || name == "title" || name == "xmp" ||
         name == "iframe" || name == "noembed" || name == "noframes";
}

size_t FindNoCase(std::string_view text, std::string_view needle, size_t from) {
  for (size_t at = text.find('<', from); at != std::string_view::npos; at = text.find('<', at + 1)) {
    if (text.size() - at < needle.size()) break;
    size_t i = 0;
    while (i < needle.size() && LowerAscii(text[at + i]) == needle[i]) ++i;
    if (i == needle.size()) return at;
  }
  return std::string_view::npos;
}

}  // namespace

HtmlTree::HtmlTree(std::string_view utf8Markup, const HtmlTreeLimits& limits)
    : arena_(std::make_unique<HtmlParseArena>()) {
  arena_->bytesMax = limits.memoryBytes;
  arena_->cpuDeadline = ThreadCpuSeconds() + limits.cpuSeconds;
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = Allocate;
  options.deallocator = Deallocate;
  options.userdata = arena_.get();
  // Nothing reads the parse errors; hostile markup makes one per byte.
  options.max_errors = 0;
  output_ = ParseOrEscape(*arena_, options, utf8Markup);
}

// The arena frees the tree; gumbo_destroy_output would recurse through it.
HtmlTree::~HtmlTree() = default;

const GumboNode* HtmlTree::document() const { return output_ ? output_->document : nullptr; }

std::string LimitHtmlNesting(std::string_view markup, size_t nestingMax) {
  std::string out;
  out.reserve(markup.size());
  size_t open = 0;
  // Elements whose start tags went: their end tags go too, or closing them
  // would make room for as many more.
  size_t dropped = 0;
  size_t foreign = 0;
  size_t at = 0;
  while (at < markup.size()) {
    size_t tag = markup.find('<', at);
    if (tag == std::string_view::npos) tag = markup.size();
    out.append(markup.substr(at, tag - at));
    if (tag == markup.size()) break;
    if (markup.compare(tag, 4, "<!--") == 0) {
      size_t end = markup.find("-->", tag + 4);
      end = end == std::string_view::npos ? markup.size() : end + 3;
      out.append(markup.substr(tag, end - tag));
      at = end;
      continue;
    }
    bool closing = tag + 1 < markup.size() && markup[tag + 1] == '/';
    size_t nameStart = tag + 1 + (closing ? 1 : 0);
    size_t nameEnd = nameStart;
    while (nameEnd < markup.size() && IsNameChar(markup[nameEnd])) ++nameEnd;
    if (nameEnd == nameStart || !std::isalpha(static_cast<unsigned char>(markup[nameStart]))) {
      out += '<';
      at = tag + 1;
      continue;
    }
    std::string name;
    for (size_t i = nameStart; i < nameEnd && name.size() < 16; ++i) name += LowerAscii(markup[i]);
    size_t close = markup.find('>', nameEnd);
    size_t end = close == std::string_view::npos ? markup.size() : close + 1;
    // "/>" closes an element only inside a picture or a formula (svg,
    // math); an HTML element stays open.
    bool selfClosing = foreign > 0 && close != std::string_view::npos && close > nameEnd && markup[close - 1] == '/';
    bool counted = NestsWhatFollows(name) && !selfClosing;
    if (counted && (name == "svg" || name == "math")) {
      if (!closing) ++foreign;
      else if (foreign > 0) --foreign;
    }
    bool kept = true;
    if (closing) {
      if (counted && dropped > 0) {
        --dropped;
        kept = false;
      } else if (counted && open > 0) {
        --open;
      }
    } else if (counted) {
      kept = open < nestingMax;
      if (kept) ++open;
      else ++dropped;
    }
    if (kept) out.append(markup.substr(tag, end - tag));
    at = end;
    if (!closing && kept && HoldsRawText(name)) {
      size_t endTag = FindNoCase(markup, "</" + name, at);
      if (endTag == std::string_view::npos) endTag = markup.size();
      out.append(markup.substr(at, endTag - at));
      at = endTag;
    } else if (!closing && kept && name == "plaintext") {
      out.append(markup.substr(at));
      break;
    }
  }
  return out;
}
