// HTML mail read as text: what the reader sees of each construct, the
// character sets in and out, and the limits that keep hostile markup from
// hanging a mail check.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "codec/html_text.h"
#include "codec/html_tree.h"
#include "tests/codec/codec_test_support.h"

namespace {

struct Case {
  const char* what;
  std::string html;
  std::string charset;
  std::string text;  // LF line ends here; CR LF in the result
};

TEST(HtmlTextTest, ReadsLikeTheLetter) {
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
  };
  for (const Case& c : cases) {
    auto text = HtmlToText(c.html, c.charset);
    ASSERT_TRUE(text) << c.what;
    EXPECT_EQ(*text, Crlf(c.text)) << c.what;
  }
}

TEST(HtmlTextTest, LoadsNothingTheMarkupNames) {
  // A style sheet on the disk that would number the list were it loaded.
  std::string sheet = testing::TempDir() + "html_text_sheet.css";
  FILE* file = fopen(sheet.c_str(), "w");
  ASSERT_TRUE(file);
  fputs("ul { list-style-type: decimal; }\n", file);
  fclose(file);
  std::string html = "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"file://" + sheet +
                     "\"></head><body><ul><li>x</li></ul></body></html>";
  auto text = HtmlToText(html, "");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "* x\r\n");
  remove(sheet.c_str());
}

TEST(HtmlTextTest, MarkupTooLongIsNotConverted) {
  std::string html = "<p>" + std::string(kHtmlConvertedMax, 'a') + "</p>";
  EXPECT_FALSE(HtmlToText(html, ""));
}

}  // namespace
