// Printing to PDF without a display, read back with pdftotext.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPageSize>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>

#include <memory>
#include <sstream>

#include "app/settings.h"
#include "message/print_job.h"
#include "resources/string_ids.h"
#include "tests/support/data_dir_fixture.h"

namespace {

// Neither text may occur in a printed body, since ReadPages recognises the header and footer lines
// by searching for these words, and BodyLines then drops those lines.
const std::string kHeader = "Alice Example 12/16/26 Quarterly figures";
const std::string kFooter = "Printed for alice@example.com";

// One page as read back. headerLine and footerLine stay empty when no line of the page contains
// the expected text, which the tests take as a missing box.
struct PrintedPage {
  std::string text;
  std::string headerLine;  // the line with the header text; its last word is the page number
  std::string footerLine;
};

// Splits at line feeds only. Text that ends in a line feed gives no extra empty line, and an empty
// text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Only spaces separate words, and trailing ones are ignored. In "ab 12  " end is 4 and start is 2,
// so substr(3, 2) gives "12". Without a space the word starts at 0, and a blank line gives "".
std::string LastWord(const std::string& line) {
  size_t end = line.find_last_not_of(' ');
  if (end == std::string::npos) return "";
  size_t start = line.find_last_of(' ', end);
  return line.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

class PrintJobTest : public DataDirTest {
 protected:
  // Laying out text with Qt fonts needs a QGuiApplication. It keeps references to argc and argv,
  // so these are static. The object is created once per process and not deleted, so later suites
  // find it through instance().
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "vantor-test";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
  }

  void SetUp() override {
    DataDirTest::SetUp();
    // The base fixture is set up first because TearDown runs even after a skip.
    if (QStandardPaths::findExecutable("pdftotext").isEmpty()) GTEST_SKIP() << "pdftotext (poppler-utils) is missing";
  }

  // Prints `text` to out.pdf; the result of Print.
  int PrintToPdf(const std::string& text, PrintRange range, const std::string& path = "") {
    // An empty path stands for out.pdf, which a later call overwrites. The writer is declared
    // before the job because the job gets a pointer to it and locals are destroyed in reverse
    // order.
    QPdfWriter writer(QString::fromStdString(path.empty() ? PathOf("out.pdf") : path));
    // Page breaks depend on the resolution and the paper size, so both are fixed here instead of
    // left to the writer's defaults.
    writer.setResolution(300);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    PrintJob job(&writer, range);
    return job.Print({"Quarterly figures", kHeader, kFooter, text});
  }

  // The pages of out.pdf as pdftotext -layout reads them.
  std::vector<PrintedPage> ReadPages() {
    QProcess process;
    // The final "-" sends the text to standard output. -layout keeps text printed side by side on
    // one line, which LastWord needs to find the page number after the header.
    process.start("pdftotext", {"-layout", QString::fromStdString(PathOf("out.pdf")), "-"});
    EXPECT_TRUE(process.waitForFinished(60000));
    std::string all = process.readAllStandardOutput().toStdString();
    std::vector<PrintedPage> pages;
    std::istringstream in(all);
    // pdftotext ends a page with a form feed, so one piece is one page. Pieces of only spaces and
    // line feeds are dropped and do not count as pages.
    for (std::string pageText; std::getline(in, pageText, '\f');) {
      if (pageText.find_first_not_of(" \n") == std::string::npos) continue;
      PrintedPage page{pageText, "", ""};
      for (const std::string& line : Lines(pageText)) {
        if (line.find(kHeader) != std::string::npos) page.headerLine = line;
        if (line.find(kFooter) != std::string::npos) page.footerLine = line;
      }
      pages.push_back(page);
    }
    return pages;
  }

  // The body lines of the pages in order, without the header and footer lines.
  static std::vector<std::string> BodyLines(const std::vector<PrintedPage>& pages) {
    std::vector<std::string> body;
    for (const PrintedPage& page : pages)
      for (std::string line : Lines(page.text)) {
        // The whole line is compared, page number included. On a page without a header headerLine
        // is empty and matches only empty lines, which would be skipped anyway.
        if (line == page.headerLine || line == page.footerLine) continue;
        // -layout indents the lines to keep their place on the page, so the surrounding spaces are
        // cut off. Blank lines are dropped, so the result cannot show empty lines of the printed
        // text.
        size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        size_t end = line.find_last_not_of(' ');
        body.push_back(line.substr(start, end - start + 1));
      }
    return body;
  }
};

std::string NumberedLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

TEST_F(PrintJobTest, EveryPageHasItsBoxesAndNumber) {
  struct Case {
    const char* name;
    std::string text;
    PrintRange range;
    std::vector<std::string> expectedNumbers;  // empty: 1, 2, ... for as many pages as came out
    // A lower bound, because the exact number of pages depends on how many lines the font lets
    // onto a page. Cases with a list of numbers are checked exactly below.
    size_t minimumPages;
  } cases[] = {
      {"several pages", NumberedLines(150), {}, {}, 3},
      {"bare line feeds and CRs", "one\ntwo\rthree\r\n", {}, {"1"}, 1},
      {"an empty text still gets page 1's boxes", "", {}, {"1"}, 1},
      {"page range 2 to 2 prints only page 2", NumberedLines(150), {2, 2, 1}, {"2"}, 1},
      {"page range 2 onwards", NumberedLines(150), {2, PrintRange::kLastPossiblePage, 1}, {}, 2},
      {"two copies, each from page 1", NumberedLines(60), {1, PrintRange::kLastPossiblePage, 2}, {"1", "2", "1", "2"},
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(PrintToPdf(c.text, c.range), 1);
    std::vector<PrintedPage> pages = ReadPages();
    ASSERT_GE(pages.size(), c.minimumPages);
    std::vector<std::string> expected = c.expectedNumbers;
    // Two pages from the range "2 onwards" give "2" and "3": the numbers count the pages of the
    // document, not those of the printout.
    if (expected.empty())
      for (size_t i = 0; i < pages.size(); ++i) expected.push_back(std::to_string(c.range.firstPage + static_cast<int>(i)));
    ASSERT_EQ(pages.size(), expected.size());
    for (size_t i = 0; i < pages.size(); ++i) {
      SCOPED_TRACE("page " + std::to_string(i + 1));
      ASSERT_FALSE(pages[i].headerLine.empty()) << pages[i].text;
      ASSERT_FALSE(pages[i].footerLine.empty()) << pages[i].text;
      EXPECT_EQ(LastWord(pages[i].headerLine), expected[i]);
      EXPECT_EQ(LastWord(pages[i].footerLine), expected[i]);
    }
    EXPECT_TRUE(ui().alerts.empty());
  }
}

TEST_F(PrintJobTest, ARangeKeepsTheLinesOfItsPages) {
  ASSERT_EQ(PrintToPdf(NumberedLines(150), {}), 1);
  // Read before the second print, which overwrites the same out.pdf.
  std::vector<PrintedPage> all = ReadPages();
  ASSERT_GE(all.size(), 3u);
  ASSERT_EQ(PrintToPdf(NumberedLines(150), {2, 2, 1}), 1);
  std::vector<PrintedPage> second = ReadPages();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(BodyLines(second), BodyLines({all[1]}));
  EXPECT_EQ(BodyLines(second).front(), "line " + std::to_string(BodyLines({all[0]}).size() + 1));
}

TEST_F(PrintJobTest, AllLinesComeOutOnceInOrder) {
  ASSERT_EQ(PrintToPdf(NumberedLines(150), {}), 1);
  std::vector<std::string> body = BodyLines(ReadPages());
  // A line repeated at a page break would give 151 here, a lost one 149.
  ASSERT_EQ(body.size(), 150u);
  for (int i = 0; i < 150; ++i) EXPECT_EQ(body[static_cast<size_t>(i)], "line " + std::to_string(i + 1));
}

TEST_F(PrintJobTest, LongLinesWrapAtWordsAndLongWordsAtCharacters) {
  std::string words;
  for (int i = 1; i <= 80; ++i) words += (i > 1 ? " word" : "word") + std::to_string(i);
  std::string longWord(400, 'x');
  // The length stays 400. The Z shows whether the tail of the word is printed, and printed last.
  longWord.replace(399, 1, "Z");
  ASSERT_EQ(PrintToPdf(words + "\r\n" + longWord + "\r\nafter\r\n", {}), 1);
  std::vector<std::string> body = BodyLines(ReadPages());
  ASSERT_GE(body.size(), 4u);

  // The words: several lines, none broken, all in order.
  std::string joined;
  size_t line = 0;
  // Joining with single spaces restores the text only if the breaks fell between words. A line
  // starting with the rest of a cut word, such as "d12", would end the loop early and leave
  // `joined` short.
  for (; line < body.size() && body[line].starts_with("word"); ++line) {
    EXPECT_FALSE(body[line].ends_with(" ")) << body[line];
    joined += (joined.empty() ? "" : " ") + body[line];
  }
  EXPECT_GE(line, 2u) << "a line of 80 words fits on one printed line";
  EXPECT_EQ(joined, words);

  // The long word: cut into pieces that give it back whole.
  std::string pieces;
  size_t pieceCount = 0;
  // Goes on at the line where the words ended. "after" marks the end of the long word, and the
  // last check shows that it was reached.
  for (; line < body.size() && body[line] != "after"; ++line, ++pieceCount) pieces += body[line];
  EXPECT_GE(pieceCount, 2u);
  EXPECT_EQ(pieces, longWord);
  ASSERT_LT(line, body.size());
}

TEST_F(PrintJobTest, PrinterFontSizeBelowOneMeansTwelvePoints) {
  SetSettingNumber(kSettingPrinterFontSize, 0);
  EXPECT_EQ(PrinterFont(false).pointSize(), 12);
  EXPECT_EQ(PrinterFont(true).weight(), QFont::Bold);
  SetSettingNumber(kSettingPrinterFontSize, 9);
  EXPECT_EQ(PrinterFont(false).pointSize(), 9);
}

TEST_F(PrintJobTest, AnUnwritablePdfPathGivesOneAlert) {
  EXPECT_EQ(PrintToPdf("text\r\n", {}, PathOf("no-such-dir/out.pdf")), -1);
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text, "Error in starting printing for document 'Quarterly figures'.");
}

// A printer that takes the first page but fails to eject it.
class PrinterFailingAtNewPage : public QPdfWriter {
 public:
  using QPdfWriter::QPdfWriter;
  bool newPage() override { return false; }
};

TEST_F(PrintJobTest, APrinterFailingMidwayGivesOneAlert) {
  PrinterFailingAtNewPage printer(QString::fromStdString(PathOf("out.pdf")));
  PrintJob job(&printer, {});
  // 150 lines take at least three pages, so newPage is reached. Aborted stays false because the
  // device failed and no abort was requested; only the device failure raises an alert.
  EXPECT_EQ(job.Print({"Quarterly figures", kHeader, kFooter, NumberedLines(150)}), -1);
  EXPECT_FALSE(job.Aborted());
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text, "Error in printing page for document 'Quarterly figures'.");
  // A document that fits on its first page never asks for another.
  ui().alerts.clear();
  EXPECT_EQ(PrintJob(&printer, {}).Print({"Short", kHeader, kFooter, "one line\r\n"}), 1);
  EXPECT_TRUE(ui().alerts.empty());
}

TEST_F(PrintJobTest, AnAbortEndsSilently) {
  int asked = 0;
  QPdfWriter writer(QString::fromStdString(PathOf("out.pdf")));
  PrintJob job(&writer, {});
  // Calls 1 to 3 return false and the fourth returns true. A final count of 4 shows that Print
  // does not ask again once it is told to stop.
  job.SetAbortCheck([&] { return ++asked > 3; });
  EXPECT_EQ(job.Print({"Quarterly figures", kHeader, kFooter, NumberedLines(150)}), -1);
  EXPECT_TRUE(job.Aborted());
  EXPECT_EQ(asked, 4);
  EXPECT_TRUE(ui().alerts.empty());
}

}  // namespace
