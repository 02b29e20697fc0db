// HTML mail read as text: what the reader sees of each construct, the
// character sets in and out, and the limits that keep hostile markup from
// hanging a mail check.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QString>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "codec/html_text.h"
#include "codec/html_tree.h"
#include "tests/codec/codec_test_support.h"

namespace {

// One row of the table below. The html and text members are std::string rather than char pointers
// because some rows hold NUL bytes, which need an explicit length. The charset is the name handed
// to the converter, empty when the caller has none to give; what labels a failure and need not be
// unique, as the two "line breaks" rows show.
struct Case {
  const char* what;
  std::string html;
  std::string charset;
  std::string text;  // LF line ends here; CR LF in the result
};

// Converts each row and compares the whole result, so a stray blank or blank line fails as surely
// as a lost word. Non-empty results end in a line end, while empty markup gives an empty text and
// not a failed conversion.
TEST(HtmlTextTest, ReadsLikeTheLetter) {
  // Two rules for adding rows. A literal with NUL bytes needs its length counted: "<p>a\0b</p>" is
  // 4 + 1 + 1 + 4 = 10 bytes. A hex escape followed by a letter such as b must be split into two
  // literals, or the letter is read as another hex digit. List numbers follow the markup's own
  // start: start="3" with type="a" begins at the third letter, "c.", and value="4" under type="I"
  // reads "IV.".
  const Case cases[] = {
      {"paragraphs", "<p>One</p><p>Two</p>", "", "One\n\nTwo\n"},
      {"line breaks", "<div>first<br>second</div>", "", "first\nsecond\n"},
      {"bullets", "<ul><li>apples</li><li>pears</li></ul>", "", "* apples\n* pears\n"},
      {"numbers", "<ol><li>mix</li><li>bake</li></ol>", "", "1. mix\n2. bake\n"},
      {"nested list", "<ul><li>a<ul><li>b</li></ul></li></ul>", "", "* a\n  * b\n"},
      {"link", "<p>See <a href=\"https://example.com/x?a=1&amp;b=2\">our offer</a> now</p>", "",
       "See our offer <https://example.com/x?a=1&b=2> now\n"},
      {"link that is its address", "<a href=\"https://example.com/\">https://example.com/</a>", "",
       "https://example.com/\n"},
      {"mail link", "<a href=\"mailto:a@example.com\">a@example.com</a>", "", "a@example.com\n"},
      {"link across styles", "<a href=\"https://e.org/\"><b>bold</b> plain</a>", "", "bold plain <https://e.org/>\n"},
      {"entities", "<p>&amp; &lt;b&gt; &eacute; &euro; &#8364; &nbsp;x</p>", "utf-8",
       "& <b> \xc3\xa9 \xe2\x82\xac \xe2\x82\xac  x\n"},
      {"script, style, comment and title",
       "<html><head><title>T</title><style>p { color: red }</style><script>alert('no')</script></head>"
       "<body><!-- hidden --><p>shown</p><script>var x = 1;</script></body></html>",
       "", "shown\n"},
      {"pictures leave nothing", "<p>a<img src=\"cid:logo\" alt=\"Logo\">b</p>", "", "ab\n"},
      {"table cells", "<table><tr><td>name</td><td>value</td></tr></table>", "", "name\tvalue\n"},
      {"unclosed tags", "<p>one<p>two<b>bold", "", "one\n\ntwobold\n"},
      {"NUL bytes", std::string("<p>a\0b</p>", 10), "", "ab\n"},
      {"a NUL by character reference", "<p>a&#0;b</p>", "", "ab\n"},
      {"Latin-1 becomes UTF-8", "<p>caf\xe9</p>", "iso-8859-1", "caf\xc3\xa9\n"},
      {"a named charset other than Latin-1", "<p>\xa4 \xf0\xd2\xc9</p>", "koi8-r", "\xe2\x95\x93 \xd0\x9f\xd1\x80\xd0\xb8\n"},
      {"bytes the named charset does not hold are read as stored text", "<p>caf\xe9</p>", "utf-8", "caf\xc3\xa9\n"},
      {"ASCII that cannot hold a quote becomes UTF-8", "<p>it&rsquo;s</p>", "us-ascii", "it\xe2\x80\x99s\n"},
      {"meta charset", "<meta charset=\"windows-1252\"><p>\x93quoted\x94</p>", "", "\xe2\x80\x9cquoted\xe2\x80\x9d\n"},
      {"no charset: UTF-8 when valid", "<p>\xc3\xa9t\xc3\xa9</p>", "", "\xc3\xa9t\xc3\xa9\n"},
      {"no charset: Windows-1252 otherwise", "<p>\x80 5</p>", "", "\xe2\x82\xac 5\n"},
      {"UTF-16 with its byte order mark becomes UTF-8", std::string("\xff\xfe<\0p\0>\0\xe9\0", 10), "", "\xc3\xa9\n"},
      {"UTF-16 named becomes UTF-8", std::string("\0<\0p\0>\0\xe9", 8), "utf-16be", "\xc3\xa9\n"},
      {"empty", "", "", ""},
      {"table rows on lines, cells apart", "<table><tr><th>Item</th><th>Price</th></tr><tr><td>Tea</td><td>3</td></tr></table><p>after</p>",
       "", "Item\tPrice\nTea\t3\n\nafter\n"},
      {"empty cells leave no gap", "<table><tr><td></td><td>x</td><td> </td><td>y</td></tr></table>", "", "x\ty\n"},
      {"a cell of several lines ends its row's line", "<table><tr><td>a<br>b</td><td>c</td><td>d</td></tr></table>", "",
       "a\nb\nc\td\n"},
      {"layout table of paragraphs", "<table><tr><td><p>Intro</p></td></tr><tr><td><p>Body</p></td></tr></table>", "",
       "Intro\n\nBody\n"},
      {"quoted reply", "<p>Yes!</p><blockquote><p>Can you come?</p><p>Bob</p></blockquote><p>Ann</p>", "",
       "Yes!\n\n> Can you come?\n>\n> Bob\n\nAnn\n"},
      {"quote within a quote", "<blockquote>a<blockquote>b</blockquote></blockquote>", "", "> a\n>\n> > b\n"},
      {"preformatted text keeps its spaces and lines", "<pre>  a  b\n\n\tc</pre><p>x</p>", "", "  a  b\n\n\tc\n\nx\n"},
      {"whitespace collapses", "<p>  many\n   spaces\tand\r\nlines  </p>", "", "many spaces and lines\n"},
      {"heading", "<h1>Title</h1><p>text</p>", "", "Title\n\ntext\n"},
      {"numbered from a letter", "<ol start=\"3\" type=\"a\"><li>c</li><li>d</li></ol>", "", "c. c\nd. d\n"},
      {"roman numbers", "<ol type=\"I\"><li>x</li><li value=\"4\">y</li></ol>", "", "I. x\nIV. y\n"},
      {"an item of two lines", "<ul><li>first<br>second</li></ul><p>after</p>", "", "* first\n  second\n\nafter\n"},
      {"hidden by the letter", "<div style=\"DISPLAY: none\">preheader</div><p hidden>no</p><p>yes</p>", "", "yes\n"},
      {"a picture that links shows where", "<a href=\"https://e.org/\"><img src=\"x.png\"></a>", "", "https://e.org/\n"},
      {"a link around blocks", "<a href=\"https://e.org/\"><div>Read</div><div>more</div></a>", "",
       "Read\nmore <https://e.org/>\n"},
      {"a link within the letter", "<a href=\"#top\">Top</a>", "", "Top\n"},
      {"paragraphs whose style sheet zeroes their margins",
       "<style><!-- p.MsoNormal, li.MsoNormal {margin:0cm; margin-bottom:.0001pt;} --></style>"
       "<p class=\"MsoNormal\">Hi,</p><p class=\"MsoNormal\">&nbsp;</p><p class=\"MsoNormal\">line</p>"
       "<p class=\"MsoNormal\">two</p><p>apart</p>",
       "", "Hi,\n\nline\ntwo\n\napart\n"},
      {"margins zeroed inline", "<p style=\"margin: 0\">a</p><p style=\"margin:0 0 0 2em\">b</p><p>c</p>", "", "a\nb\n\nc\n"},
      {"margins of a media rule", "<style>@media screen { p { margin: 0 } } .x { color: red }</style><p>a</p><p>b</p>",
       "", "a\nb\n"},
      {"line breaks", "<p>a<br><br>b</p><br><br>c", "", "a\n\nb\n\nc\n"},
      {"invisible characters", "<p>a\xc2\xad\xe2\x80\x8b" "b\xef\xbb\xbf</p>", "utf-8", "ab\n"},
      {"replacement characters the letter holds stay", "<p>\xef\xbf\xbd &#0;</p>", "utf-8", "\xef\xbf\xbd \xef\xbf\xbd\n"},
  };
  for (const Case& c : cases) {
    // The result is tested before it is dereferenced. A failed conversion ends the test at this
    // row, whereas a wrong text lets the later rows run.
    auto text = HtmlToText(c.html, c.charset);
    ASSERT_TRUE(text) << c.what;
    // The line ends are widened on the expected side, so a bare LF coming out of the converter
    // would show as a difference.
    EXPECT_EQ(*text, Crlf(c.text)) << c.what;
  }
}

// The list is a plain ul, which reads with "*" by default. Were the linked sheet obeyed, the item
// would be numbered instead, so the marker alone tells whether the file was opened.
TEST(HtmlTextTest, LoadsNothingTheMarkupNames) {
  // A style sheet on the disk that would number the list were it loaded.
  std::string sheet = testing::TempDir() + "html_text_sheet.css";
  // The sheet must be written and closed before the conversion, since closing flushes it to the
  // disk. An absent or empty sheet would let the test pass without proving anything.
  FILE* file = fopen(sheet.c_str(), "w");
  ASSERT_TRUE(file);
  fputs("ul { list-style-type: decimal; }\n", file);
  fclose(file);
  std::string html = "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"file://" + sheet +
                     "\"></head><body><ul><li>x</li></ul></body></html>";
  auto text = HtmlToText(html, "");
  ASSERT_TRUE(text);
  // A mismatch here does not end the test, so the sheet is still removed below.
  EXPECT_EQ(*text, "* x\r\n");
  remove(sheet.c_str());
}

// The tags add 3 + 4 = 7 bytes to a run that already fills the limit, so the markup is just past
// it. The refusal shows as a result without a value, not as a shortened text.
TEST(HtmlTextTest, MarkupTooLongIsNotConverted) {
  std::string html = "<p>" + std::string(kHtmlConvertedMax, 'a') + "</p>";
  EXPECT_FALSE(HtmlToText(html, ""));
}

// How often each word (a run of letters and digits) occurs in the text.
std::map<QString, int> WordCounts(const std::string& utf8) {
  // Words are told apart by case, so "Tea" and "tea" have separate counts.
  std::map<QString, int> counts;
  QString word;
  // The blank added at the end closes the last word, so no second flush is needed after the loop.
  // The walk goes by UTF-16 units: halves of a surrogate pair are neither letters nor digits and
  // so separate words, in both texts alike.
  for (QChar c : QString::fromUtf8(utf8) + QLatin1Char(' ')) {
    if (c.isLetterOrNumber()) {
      word += c;
    } else if (!word.isEmpty()) {
      // A word not met before starts at zero through operator[], so the first sighting counts 1.
      // The word must be cleared afterwards or the next one would be glued to it.
      ++counts[word];
      word.clear();
    }
  }
  return counts;
}

// Realistic letters (newsletters of tables, replies with quotes, office
// mail, receipts, notices; tests/codec/html_mails/) read by w3m, an
// independent HTML reader: every word it shows is in our text, at least as
// often. It is given the letters without what it shows and we by design do
// not: pictures' names, its marks around struck-out words, and what the
// letter hides.
TEST(HtmlTextTest, KeepsEveryWordAnIndependentReaderShows) {
  // Without w3m the test fails rather than being skipped.
  ASSERT_TRUE(ToolExists("w3m"));
  std::vector<std::filesystem::path> letters;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(CODEC_TEST_DIR) + "/html_mails"))
    letters.push_back(entry.path());
  // Directory order is unspecified; sorting makes the letters run, and fail, in the same order
  // each time.
  std::sort(letters.begin(), letters.end());
  // Guards against a thinned-out directory, with which the loop below would prove little or
  // nothing.
  ASSERT_GE(letters.size(), 20u);
  // The first alternative takes out tags alone, so "<s>old</s>" leaves "old" to be compared. Its
  // \b keeps "s" from matching the start of "span" or "strong". The second takes a hidden division
  // with its content, but just where the style begins with display:none and no further tag stands
  // inside; a letter that hides text in another way needs this pattern extended.
  const std::regex unshown(R"(<(img|/?s|/?strike|/?del|/?ins)\b[^>]*>|<div style="display:\s*none[^"]*">[^<]*</div>)",
                           std::regex::icase);
  for (const auto& letter : letters) {
    std::ifstream file(letter, std::ios::binary);
    std::stringstream bytes;
    // Read in binary and copied whole, so the converter has the letter's own bytes and must find
    // the character set by itself.
    bytes << file.rdbuf();
    std::string html = bytes.str();
    auto ours = HtmlToText(html, "");
    ASSERT_TRUE(ours) << letter;
    std::string theirs;
    // Our reader is given the full letter above, w3m the stripped one. Its output is asked for in
    // UTF-8, which WordCounts expects, and 200 columns give wide tables room.
    ASSERT_EQ(RunTool("w3m -dump -T text/html -cols 200 -O UTF-8", std::regex_replace(html, unshown, ""), &theirs), 0);
    std::map<QString, int> ourWords = WordCounts(*ours);
    std::map<QString, int> theirWords = WordCounts(theirs);
    // A letter from which w3m showed next to nothing would pass the comparison below unnoticed, so
    // at least 20 different words are required.
    EXPECT_GE(theirWords.size(), 20u) << letter;
    // The comparison runs one way: extra words of ours, such as the addresses written after links,
    // pass. If w3m shows a word twice and we show it once, 1 >= 2 fails. Looking up a missing word
    // inserts a zero, which is why ourWords is not const.
    for (const auto& [word, count] : theirWords)
      EXPECT_GE(ourWords[word], count) << letter << ": " << word.toStdString() << "\n" << *ours;
  }
}

// Markup made to hurt a parser or the layout: each converts, within the
// limits, and leaves no NUL in the text.
TEST(HtmlTextTest, HostileMarkupConvertsWithinItsBounds) {
  // Reserves the full size first, so that building a row of 100,000 pieces does not reallocate
  // again and again.
  auto repeat = [](const std::string& piece, int times) {
    std::string text;
    text.reserve(piece.size() * static_cast<size_t>(times));
    for (int i = 0; i < times; ++i) text += piece;
    return text;
  };
  struct Hostile {
    const char* what;
    std::string html;
    std::string words;  // what the text must hold ("" for nothing to look for)
  };
  // Rows with no words to look for are those where the text may rightly vanish or change. The NUL
  // row's length of 7 also takes in the literal's own closing NUL, so each repeated piece carries
  // three of them. The reopened-link row needs its 269 for the same reason: NUL bytes stand in the
  // middle of it.
  const Hostile cases[] = {
      {"100,000 nested divisions", repeat("<div>", 100000) + "deep", "deep"},
      {"100,000 nested self-closed divisions", repeat("<div/>", 100000) + "deep", "deep"},
      {"100,000 nested lists", repeat("<ul><li>", 100000) + "item", "item"},
      {"100,000 nested quotes", repeat("<blockquote>", 100000) + "said", "said"},
      {"100,000 nested tables", repeat("<table><tr><td>", 100000) + "cell", "cell"},
      {"100,000 nested spans", repeat("<span>", 100000) + "inline", "inline"},
      {"100,000 nested pictures", repeat("<svg>", 100000) + "drawn", ""},
      {"crossed formatting", repeat("<i><b>x</i>", 50000), "x"},
      {"formatting reopened in every paragraph", repeat("<b id=1><i id=2><u id=3>", 3000) + repeat("<p>x", 20000), "x"},
      {"unclosed tags", repeat("<p><b><i><u><font><a href=x>", 30000) + "end", "end"},
      {"huge attribute", "<a href=\"" + std::string(1500000, 'x') + "\">link</a>", "link"},
      {"unclosed attribute", "<div title=\"" + std::string(1000000, 'x'), ""},
      {"NUL bytes", repeat(std::string("\0<p>\0a", 7), 50000), "a"},
      {"invalid UTF-8", repeat("\xff\xfe<p>\xc3(\xe2\x82<b>\xf0\x90\x80</b>", 30000), ""},
      {"script never closed", "<p>before</p><script>" + repeat("</div><p>", 20000), "before"},
      {"style never closed", "<p>before</p><style>" + repeat("p{margin:0}", 20000), "before"},
      {"comment never closed", "<p>before</p><!--" + repeat("<div>", 20000), "before"},
      {"empty comments", repeat("<!--><div>", 30000) + "after", "after"},
      {"entities", repeat("&amp;&#x110000;&#xD800;&#99999999999;&#0;&bogus;&", 20000), "&"},
      // Found by the fuzzer: the link's address comes again with each item
      // the parser reopens the link in, past four times the markup.
      {"a link reopened in every item", std::string("<a href=\">\xbc" "<<p>&;&#\x85" "1\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\x01" "\x00" "\x80" "\x00" "\x01" "\xc4" "\x80" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "\xff" "li\xff" "\xff" "\xff" "\xff" "\x02" "2>f\"e>l<li>a<ol>\x02" "<div>/<ul><li>a<ol>&<div><<p>k</a></p>><ul>l<ol>><li>a<ol>><li>a<ol><<li>a<ol>\x11" "<ul>><li>a<ol>/<ul>l<li>\"<div>><ul>a<ol><<li>a<ol>><ul>><li>a<ol></a></a><<li>l<a>", 269), "a"},
      {"links by the fifty thousand", repeat("<a href=\"https://e.org/\">go</a> ", 50000), "go <https://e.org/>"},
      {"nested lists and tables", repeat("<ol><li><table><tr><td><ul><li>", 5000) + "bottom", "bottom"},
      {"style sheet of endless rules", "<style>" + repeat("p.a, .b > c, @media x { p { margin: 0 ", 20000) + "</style>x", "x"},
  };
  // The size bound below has a fixed allowance for short rows: the 269-byte link row may give 12 *
  // 269 + 4096 = 7,324 bytes of text.
  for (const Hostile& c : cases) {
    // Longer markup would be refused outright, and the row would then fail without reaching the
    // parser. Keep new rows within this limit.
    ASSERT_LE(c.html.size(), kHtmlConvertedMax) << c.what;
    auto text = HtmlToText(c.html, "");
    ASSERT_TRUE(text) << c.what;
    EXPECT_EQ(text->find('\0'), std::string::npos) << c.what;
    // Each byte of markup reads as at most three of UTF-8, and the text
    // stays within four times the markup.
    EXPECT_LE(text->size(), 12 * c.html.size() + 4096) << c.what;
    // Searching for an empty string succeeds in every text, so such a row is left out of the
    // check.
    if (!c.words.empty()) {
      EXPECT_NE(text->find(c.words), std::string::npos) << c.what;
    }
  }
}

// The parser's own limits: past them the tree is empty, and nothing leaks
// or crashes on the way out of the parse.
TEST(HtmlTreeTest, ParserStopsPastItsLimits) {
  // 5,000 pieces of 4 bytes make 20,000 bytes of markup.
  std::string markup;
  for (int i = 0; i < 5000; ++i) markup += "<p>x";
  // The control: under the default limits this markup does give a tree, so the two empty results
  // below come from the limits and not from the markup.
  EXPECT_TRUE(HtmlTree(markup).document());
  HtmlTreeLimits noTime;
  // No processor time at all, so the parse has to give up however fast the machine is.
  noTime.cpuSeconds = 0;
  EXPECT_FALSE(HtmlTree(markup, noTime).document());
  HtmlTreeLimits littleMemory;
  // Less memory than the 20,000 bytes of markup take by themselves. Each tree here is a temporary
  // destroyed at the end of its statement, so cleaning up after a broken-off parse is exercised
  // too.
  littleMemory.memoryBytes = 4096;
  EXPECT_FALSE(HtmlTree(markup, littleMemory).document());
}

TEST(HtmlTreeTest, StartTagsPastTheNestingLimitGo) {
  // The markup goes in and comes out as a string, so these rows pin which tags are left out, with
  // no parser involved.
  struct Nesting {
    const char* what;
    std::string markup;
    std::string limited;
  };
  // With a limit of 3, div, b and i are open when u arrives, so u goes together with its end tag
  // while its text stays. In the row of elements that close each other, p, li and td make three
  // open elements, and the br tags add none. In the script and comment rows the final b would be
  // dropped if the divisions inside were counted.
  const Nesting cases[] = {
      {"deeper than the limit", "<div><b><i><u>x</u></i></b></div>", "<div><b><i>x</i></b></div>"},
      {"closed before the limit", "<div>a</div><div>b</div><div>c</div><div>d</div>", "<div>a</div><div>b</div><div>c</div><div>d</div>"},
      {"elements that close each other", "<p>a<p>b<li>c<li>d<td>e<td>f<br><br><br><br>", "<p>a<p>b<li>c<li>d<td>e<td>f<br><br><br><br>"},
      {"an HTML element stays open after />", "<div/><div/><div/><div/>", "<div/><div/><div/>"},
      {"a picture's element closes with />", "<svg><path/><path/><path/><path/></svg>", "<svg><path/><path/><path/><path/></svg>"},
      {"script text is not markup", "<script><div><div><div><div></script><b>", "<script><div><div><div><div></script><b>"},
      {"comment text is not markup", "<!--<div><div><div><div>--><b>", "<!--<div><div><div><div>--><b>"},
      {"what is no tag", "a < b <3 <> </ >", "a < b <3 <> </ >"},
  };
  for (const Nesting& c : cases) EXPECT_EQ(LimitHtmlNesting(c.markup, 3), c.limited) << c.what;
}

}  // namespace
