// File > Print and Print Setup in the frame, with the dialogs scripted and
// the printer writing PDF files, read back with pdftotext.
#include <QComboBox>
#include <QFile>
#include <QPrintDialog>
#include <QTextEdit>
#include <QTimer>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>

#include "app/settings.h"
#include "message/composition_window.h"
#include "message/message_window.h"
#include "message/own_address.h"
#include "message/print_command.h"
#include "resources/string_ids.h"
#include "store/mailbox_window.h"
#include "store/toc.h"
#include "tests/message/windows_fixture.h"

namespace {

// Drops a space when the output is empty or already ends in one, so "a   b" becomes "a b" and
// leading spaces vanish. Newlines are kept, and one space after a newline survives. The padding
// that pdftotext puts between columns then no longer matters to the searches.
std::string CollapseSpaces(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
  return out;
}

// Replaces both dialogs with callbacks that hold `this`. They read pdfPath_ and acceptPrintDialog_
// when the command runs, so a test may change either one after SetUp but must do so before
// ChooseCommand.
class PrintCommandTest : public WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    // GTEST_SKIP returns from SetUp at once, and the test body does not run, so the members set
    // below are not needed in that case.
    if (QStandardPaths::findExecutable("pdftotext").isEmpty()) GTEST_SKIP() << "pdftotext (poppler-utils) is missing";
    SetSettingText(kSettingReturnAddress, "ann@x.org");
    ForgetOwnAddress();
    pdfPath_ = PathOf("message.pdf");
    printing_ = std::make_shared<Printing>();
    // The printer is pointed at the PDF file even when the answer is a refusal. A file that
    // appears after a refusal would therefore mean the return value was ignored.
    printing_->SetDialogs({[this](QPrinter& printer) {
                             ++printDialogs_;
                             printer.setOutputFormat(QPrinter::PdfFormat);
                             printer.setOutputFileName(QString::fromStdString(pdfPath_));
                             return acceptPrintDialog_;
                           },
                           [this](QPrinter&) { ++setupDialogs_; }});
    RegisterPrinting(printing_);
  }

  // A mailbox window over In with `count` messages, all selected.
  Toc* SelectAllOfIn(int count) {
    std::string content;
    // The number goes into both subject and body, so that each printed file can be matched to its
    // message.
    for (int i = 1; i <= count; ++i)
      content += Separator(1994, 3, i) + "From: Ann <ann@x.org>\r\nSubject: Note " + std::to_string(i) +
                 "\r\n\r\nBody of message " + std::to_string(i) + "\r\n";
    WriteFile("IN.MBX", content);
    Toc* in = SystemMailbox(kMailboxIn);
    EXPECT_NE(OpenMailboxWindow(in, 0), nullptr);
    SetAllSelected(in, true, true);
    Pump();
    return in;
  }

  Summary* OpenFirstMessage() {
    WriteFile("IN.MBX", Separator(1994, 3, 1) + "From: Ann <ann@x.org>\r\nSubject: Note 1\r\n\r\nBody of message 1\r\n");
    Toc* in = SystemMailbox(kMailboxIn);
    EXPECT_NE(in, nullptr);
    Summary* summary = in->summaries[0];
    EXPECT_EQ(OpenMessage(0, 0, summary), 1);
    Pump();
    return summary;
  }

  // The text printed for the one message of In (`message` without its
  // separator line), selected in its mailbox window; "" when it was not.
  std::string PrintedSelection(const std::string& message) {
    WriteFile("IN.MBX", Separator(1994, 3, 1) + message);
    Toc* in = SystemMailbox(kMailboxIn);
    if (!in || !OpenMailboxWindow(in, 0)) return "";
    SetAllSelected(in, true, true);
    Pump();
    // An empty string makes the callers' searches for expected text fail, instead of running
    // pdftotext on a file that was not printed.
    if (!ChooseCommand(Command::Print)) return "";
    return PdfText(pdfPath_);
  }

  // The final "-" sends the text to standard output, and -layout keeps what stands on one printed
  // line together. The wait is limited to 60000 ms. The check is an EXPECT because ASSERT macros
  // cannot be used in a function that returns a value.
  std::string PdfText(const std::string& path) {
    QProcess process;
    process.start("pdftotext", {"-layout", QString::fromStdString(path), "-"});
    EXPECT_TRUE(process.waitForFinished(60000));
    return CollapseSpaces(process.readAllStandardOutput().toStdString());
  }

  std::shared_ptr<Printing> printing_;
  std::string pdfPath_;
  bool acceptPrintDialog_ = true;
  int printDialogs_ = 0;
  int setupDialogs_ = 0;
};

TEST_F(PrintCommandTest, AMessageWindowPrintsWithItsTitleAndTheUsersAddress) {
  Summary* summary = OpenFirstMessage();
  ASSERT_EQ(ActiveWindowKind(), 3);
  ASSERT_TRUE(IsCommandEnabled(Command::Print));
  ASSERT_TRUE(ChooseCommand(Command::Print));
  EXPECT_EQ(printDialogs_, 1);
  std::string text = PdfText(pdfPath_);
  // The title is collapsed like the PDF text, since a title with two spaces in a row would
  // otherwise not be found. The 1 stands apart from the title on the page, and CollapseSpaces
  // reduces that gap to the single space searched for.
  EXPECT_NE(text.find(CollapseSpaces(SummaryTitle(summary)) + " 1"), std::string::npos) << text;
  EXPECT_NE(text.find("Printed for " + *OwnAddress() + " 1"), std::string::npos) << text;
  EXPECT_NE(text.find("Body of message 1"), std::string::npos) << text;
  EXPECT_TRUE(ui().alerts.empty());
}

TEST_F(PrintCommandTest, SelectedMessagesPrintAsOneDocumentEach) {
  SelectAllOfIn(3);
  ASSERT_EQ(ActiveWindowKind(), 2);
  ASSERT_TRUE(ChooseCommand(Command::Print));
  EXPECT_EQ(printDialogs_, 1);
  // One dialog serves the whole selection: the first document takes the chosen name, and the later
  // ones get -2 and -3 before the extension.
  const char* files[] = {"message.pdf", "message-2.pdf", "message-3.pdf"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(files[i]);
    std::string text = PdfText(PathOf(files[i]));
    EXPECT_NE(text.find("Body of message " + std::to_string(i + 1)), std::string::npos) << text;
    EXPECT_NE(text.find("Printed for " + *OwnAddress() + " 1"), std::string::npos) << text;
    // Looks for the next message's body, wrapping at the end: i = 0 looks for message 2, i = 1 for
    // 3 and i = 2 for 1. A hit would mean that messages ran together in one file.
    EXPECT_EQ(text.find("Body of message " + std::to_string((i + 1) % 3 + 1)), std::string::npos) << text;
  }
  EXPECT_TRUE(ui().alerts.empty());
  EXPECT_FALSE(ProgressActive());
}

// Printed from the mailbox window, the header lines read as the message
// window shows them: encoded words decoded.
TEST_F(PrintCommandTest, SelectedMessagesPrintTheirHeaderDecoded) {
  // Covers both forms of encoded word, Q in From and B in Subject. The body byte \xe9 comes
  // without any declared charset and is expected as the UTF-8 pair c3 a9, the é it stands for in
  // Latin-1.
  std::string text = PrintedSelection("From: =?UTF-8?Q?J=C3=B6rg?= <j@x.org>\r\nSubject: =?UTF-8?B?R3LDvMOfZQ==?=\r\n\r\n"
                                      "Body caf\xe9\r\n");
  EXPECT_NE(text.find("From: J\xc3\xb6rg <j@x.org>"), std::string::npos) << text;
  // The literal is split before the e because a hex escape takes in every hex digit that follows;
  // "\x9fe" would be read as one escape.
  EXPECT_NE(text.find("Subject: Gr\xc3\xbc\xc3\x9f" "e"), std::string::npos) << text;
  EXPECT_NE(text.find("Body caf\xc3\xa9"), std::string::npos) << text;
  EXPECT_EQ(text.find("=?UTF-8?"), std::string::npos) << text;
}

TEST_F(PrintCommandTest, SelectedMessagesPrintTheirBodyInItsCharset) {
  // Six KOI8-R bytes, one per Cyrillic letter, must come out as six two-byte UTF-8 letters; \xF0
  // becomes \xD0\x9F. Ignoring the charset parameter would print accented Latin letters instead.
  std::string text = PrintedSelection("Subject: koi\r\nContent-Type: text/plain; charset=KOI8-R\r\n\r\n"
                                      "Body \xF0\xD2\xC9\xD7\xC5\xD4\r\n");
  EXPECT_NE(text.find("Body \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"), std::string::npos) << text;
}

TEST_F(PrintCommandTest, EscapeAbandonsTheDocumentSilentlyAndStopsTheCommand) {
  SelectAllOfIn(2);
  // Set before the command starts, so the request is already there when printing first looks for
  // it. With two messages selected, the absence of the second file shows that the cancel ends the
  // whole command and not just one document.
  ui().cancelRequested = true;
  ASSERT_TRUE(ChooseCommand(Command::Print));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(PathOf("message.pdf"))));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(PathOf("message-2.pdf"))));
  EXPECT_TRUE(ui().alerts.empty());
  EXPECT_FALSE(ui().watchingForCancel);
}

TEST_F(PrintCommandTest, ACompositionPrintsItsFilledFieldsThenItsBody) {
  ASSERT_TRUE(ChooseCommand(Command::NewMessage));
  Pump();
  // Must be fatal, since front() on an empty vector is undefined.
  ASSERT_EQ(CompositionWindows().size(), 1u);
  CompositionWindow* window = CompositionWindows().front();
  window->Field(kFieldTo)->setPlainText("bob@y.org");
  window->Field(kFieldSubject)->setPlainText("Plans");
  window->Body()->setPlainText("See you at noon.");
  ASSERT_EQ(ActiveWindowKind(), 4);
  ASSERT_TRUE(ChooseCommand(Command::Print));
  std::string text = PdfText(pdfPath_);
  size_t to = text.find("To: bob@y.org"), subject = text.find("Subject: Plans"), body = text.find("See you at noon.");
  // These three must be fatal and come before the order checks: npos is the largest size_t, so a
  // missing body would still satisfy subject < body.
  ASSERT_NE(to, std::string::npos) << text;
  ASSERT_NE(subject, std::string::npos) << text;
  ASSERT_NE(body, std::string::npos) << text;
  EXPECT_LT(to, subject);
  EXPECT_LT(subject, body);
  EXPECT_EQ(text.find("Cc:"), std::string::npos) << "an empty field is left out";
  // The document is named after the Subject field as typed.
  QProcess info;
  // pdfinfo pads its labels, so the output is collapsed before the search. The newline after
  // "Plans" makes the title match to its end, with nothing added.
  info.start("pdfinfo", {QString::fromStdString(pdfPath_)});
  ASSERT_TRUE(info.waitForFinished(60000));
  QByteArray infoText = info.readAllStandardOutput();
  EXPECT_NE(CollapseSpaces(infoText.toStdString()).find("Title: Plans\n"), std::string::npos) << infoText.toStdString();
  EXPECT_TRUE(ui().alerts.empty());
}

// The real dialog, as the program shows it: it offers printing to a PDF file
// (for a user without a printer), and Cancel leaves nothing behind.
TEST_F(PrintCommandTest, TheRealPrintDialogCanBeCancelled) {
  OpenFirstMessage();
  // Takes the place of the scripted object from SetUp. SetDialogs is not called on this one, so
  // the command opens the real dialog.
  RegisterPrinting(std::make_shared<Printing>());
  bool sawDialog = false, offersPdf = false;
  // Has to be queued before ChooseCommand, which does not return while the dialog is open. The
  // timer fires in the dialog's own event loop, and reject() ends that loop.
  QTimer::singleShot(0, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QPrintDialog*>(widget); dialog && dialog->isVisible()) {
        sawDialog = true;
        // The printer list is not singled out by name; an item containing "PDF" in any combo box
        // of the dialog counts.
        for (QComboBox* printers : dialog->findChildren<QComboBox*>())
          for (int i = 0; i < printers->count(); ++i)
            if (printers->itemText(i).contains("PDF")) offersPdf = true;
        dialog->reject();
      }
  });
  // True means that the command was carried out, not that something was printed: it is expected
  // here although the dialog is cancelled.
  ASSERT_TRUE(ChooseCommand(Command::Print));
  EXPECT_TRUE(sawDialog);
  EXPECT_TRUE(offersPdf);
  EXPECT_TRUE(ui().alerts.empty());
}

TEST_F(PrintCommandTest, CancellingThePrintDialogPrintsNothing) {
  OpenFirstMessage();
  acceptPrintDialog_ = false;
  ASSERT_TRUE(ChooseCommand(Command::Print));
  EXPECT_EQ(printDialogs_, 1);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(pdfPath_)));
  EXPECT_TRUE(ui().alerts.empty());
}

TEST_F(PrintCommandTest, AnUnwritablePdfPathGivesOneAlert) {
  OpenFirstMessage();
  // The folder is not created, so the PDF cannot be opened for writing. The dialog callback picks
  // up the new path because it reads pdfPath_ only when called.
  pdfPath_ = PathOf("missing-folder/message.pdf");
  ASSERT_TRUE(ChooseCommand(Command::Print));
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text, "Error in starting printing for document 'Note 1'.");
  EXPECT_FALSE(ProgressActive());
}

TEST_F(PrintCommandTest, PrintIsGreyedWithoutTextAndSetupAlwaysRuns) {
  // No window has been opened, so there is no text to print. A greyed command must also refuse to
  // run: ChooseCommand returns false and the dialog count stays at 0, while Print Setup needs no
  // window.
  UpdateCommandStates(true);
  EXPECT_FALSE(IsCommandEnabled(Command::Print));
  EXPECT_FALSE(ChooseCommand(Command::Print));
  EXPECT_EQ(printDialogs_, 0);
  ASSERT_TRUE(ChooseCommand(Command::PrintSetup));
  EXPECT_EQ(setupDialogs_, 1);
}

}  // namespace
