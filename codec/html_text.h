#pragma once
// HTML mail read as text: what the letter says, laid out for a plain-text
// reader (paragraphs, line breaks, bulleted and numbered lists, links as
// "text <url>", entities decoded), without its scripts, style sheets and
// comments. Nothing is fetched while converting: no pictures, no style
// sheets, no files, remote or local.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Markup longer than this is not converted: the conversion's cost grows
// faster than the markup, and a letter is far shorter.
constexpr size_t kHtmlConvertedMax = 2 * 1024 * 1024;

// The text of `html` (the part's bytes, transfer encoding already undone)
// in UTF-8 with CR LF line ends. `charset`, the part's charset parameter
// ("" when it has none; then the document's own meta declaration, else
// UTF-8 when the bytes are valid UTF-8, else Windows-1252), says how the
// bytes read; markup that does not read cleanly in it is read as stored
// text is shown (UTF-8 when valid, else Windows-1252). Runs in this process, for as long as the parser takes: for mail
// from outside use HtmlToTextBounded. nullopt when `html` is longer than
// kHtmlConvertedMax.
std::optional<std::string> HtmlToText(std::string_view html, const std::string& charset);

// HtmlToText in a child process limited in time and memory, so that hostile
// markup (deep nesting, huge documents) can only make the conversion fail.
// nullopt when it failed, took too long or needed too much memory: the
// caller keeps the HTML as it came.
std::optional<std::string> HtmlToTextBounded(std::string_view html, const std::string& charset);
