#pragma once
// HTML mail read as text: what the letter says, laid out for a plain-text
// reader (paragraphs set apart by blank lines, line breaks, headings,
// bulleted and numbered lists, quotes marked with "> ", table rows on lines
// with their cells a tab apart, preformatted text as it stands, links as
// "text <url>", entities decoded, whitespace collapsed as a browser does),
// without its scripts, style sheets, comments and what it hides. Nothing
// is fetched while converting: no pictures, no style sheets, no files,
// remote or local.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Markup longer than this is not converted: a letter is far shorter, and
// the bound keeps the conversion's time and memory small (the parser reads
// the markup once, and the layout walks its tree once).
constexpr size_t kHtmlConvertedMax = 2 * 1024 * 1024;

// The text of `html` (the part's bytes, transfer encoding already undone)
// in UTF-8 with CR LF line ends. `charset`, the part's charset parameter
// ("" when it has none; then the document's own meta declaration, else
// UTF-8 when the bytes are valid UTF-8, else Windows-1252), says how the
// bytes read; markup that does not read cleanly in it is read as stored
// text is shown (UTF-8 when valid, else Windows-1252).
//
// Made for markup from anyone: it runs in this process with bounds on what
// hostile markup can cost (elements nested deeper than the layout follows
// give their words only; the parser stops past a limit on processor time
// and memory), never crashes and never holds a NUL; a text that would grow
// past four times the markup is cut there. nullopt when `html` is longer
// than kHtmlConvertedMax or the parser went past a limit: the caller keeps
// the HTML as it came.
std::optional<std::string> HtmlToText(std::string_view html, const std::string& charset);
