#include "app/alert_box.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <sys/stat.h>

#include "app/alerts.h"
#include "app/file_dialogs.h"
#include "app/qt_user_interface.h"
#include "app/settings.h"
#include "app/toolkit.h"
#include "resources/string_ids.h"
#include "tests/app/frame_fixture.h"

namespace {

// Screen of 80 x 30 cells of 8 pixels: centre cell (40, 15).
constexpr int kCell = 8, kColumns = 80, kRows = 30;

struct GeometryCase {
  const char* name;
  std::string text;
  std::vector<int> buttonWidths;  // pixels, button 1 first
  int width, height, left, top;
  QRect text_;
  std::vector<QRect> buttons;
};

TEST(AlertGeometryTest, FollowsTheCellRules) {
  const std::string longLine(100, 'x');
  const std::string tenLines = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10";
  const GeometryCase cases[] = {
      // One short line: the smallest box, 48 x 8; OK at the bottom right,
      // at least 6 cells (+3) wide.
      {"short", "Hello", {16}, 48, 8, 16, 11, QRect(9, 1, 7, 5), {QRect(480 - 90 - 30, 60, 90, 12)}},
      // A 100-character line is shown 66 cells wide in a 78-cell box.
      {"long", longLine, {16}, 78, 8, 1, 11, QRect(9, 1, 66, 5), {QRect(780 - 90 - 30, 60, 90, 12)}},
      // Ten lines: 14 rows; the CR before a LF counts as a character.
      {"lines", tenLines, {16}, 48, 14, 16, 8, QRect(9, 1, 4, 11), {QRect(360, 120, 90, 12)}},
      {"crlf", "abc\r\nd", {16}, 48, 8, 16, 11, QRect(9, 1, 6, 5), {QRect(360, 60, 90, 12)}},
      // Two buttons on the bottom row, button 2 one cell left of button 1;
      // the common width comes from the widest text (120 px = 15 cells).
      {"two", "Sure?", {16, 120}, 48, 8, 16, 11, QRect(9, 1, 7, 5),
       {QRect(480 - 180 - 30, 60, 180, 12), QRect(480 - 360 - 40, 60, 180, 12)}},
      // Three: button 1 keeps its own width, 2 and 3 form a column at the left.
      {"three", "Save changes to 'x'?", {16, 56, 40}, 48, 8, 16, 11, QRect(9, 1, 22, 4),
       {QRect(480 - 90 - 30, 60, 90, 12), QRect(120, 60, 100, 12), QRect(120, 45, 100, 12)}},
      // Four: one row more, button 4 above button 3.
      {"four", "Quit?", {16, 80, 300, 200}, 48, 9, 16, 11, QRect(9, 1, 7, 5),
       {QRect(480 - 90 - 30, 70, 90, 12), QRect(120, 70, 405, 12), QRect(120, 55, 405, 12),
        QRect(120, 40, 405, 12)}},
  };
  for (const GeometryCase& c : cases) {
    AlertGeometry g = ComputeAlertGeometry(c.text, c.buttonWidths, kCell, kColumns, kRows);
    EXPECT_EQ(g.widthCells, c.width) << c.name;
    EXPECT_EQ(g.heightCells, c.height) << c.name;
    EXPECT_EQ(g.leftCells, c.left) << c.name;
    EXPECT_EQ(g.topCells, c.top) << c.name;
    EXPECT_EQ(g.textCells, c.text_) << c.name;
    EXPECT_EQ(g.buttonTenths, c.buttons) << c.name;
    EXPECT_EQ(g.iconTenths.topLeft(), QPoint(16, 10)) << c.name;
    EXPECT_EQ(g.letterIconTenths.topLeft(), QPoint(16, (c.height - 1) * 10 - 22)) << c.name;
  }
}

class AlertBoxTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    previous_ = SetUserInterface(&qt_);
  }
  void TearDown() override {
    SetUserInterface(previous_);
    FrameTest::TearDown();
  }
  // Runs `action` on the alert box once it is up.
  static void WhenAlertShows(std::function<void(AlertBox*)> action) {
    QTimer::singleShot(20, [action] {
      auto* box = qobject_cast<AlertBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      action(box);
    });
  }
  QtUserInterface qt_;
  UserInterface* previous_ = nullptr;
};

TEST_F(AlertBoxTest, BoxIsSizedInCellsWithTheHighestButtonFocused) {
  const int cw = toolkit::CellWidth(), ch = toolkit::CellHeight();
  AlertBox box("Two lines\nof text", {"Cancel", "Just Quit", "Send All Delayed Messages, Then Quit", "Send"});
  EXPECT_EQ(box.size(), QSize(48 * cw, 9 * ch));
  const AlertGeometry& g = box.Geometry();
  for (int number = 1; number <= 4; ++number) {
    const QRect& t = g.buttonTenths[number - 1];
    EXPECT_EQ(box.Button(number)->geometry().topLeft(), QPoint(t.x() * cw / 10, t.y() * ch / 10)) << number;
  }
  EXPECT_EQ(box.Button(5), nullptr);
  box.show();
  QApplication::processEvents();
  EXPECT_TRUE(box.Button(4)->hasFocus());
  EXPECT_EQ(box.Button(4)->nextInFocusChain(), box.Button(3));
  EXPECT_EQ(box.windowTitle(), "PC Vantor");
}

// Return gives the default button: the highest-numbered one for an ordinary
// question, Cancel for one whose other answers delete, trust or send; the
// other answers are reached by their own button or its mnemonic.
TEST_F(AlertBoxTest, ReturnGivesTheDefaultButtonAndTheMnemonicItsOwn) {
  auto pressReturn = [](AlertBox* box) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : box, &press);
  };
  WhenAlertShows(pressReturn);
  EXPECT_EQ(AskSaveChanges("Draft"), 3);
  WhenAlertShows([&](AlertBox* box) {
    EXPECT_TRUE(box->Button(1)->hasFocus());
    EXPECT_TRUE(box->Button(1)->isDefault());
    EXPECT_FALSE(box->Button(2)->isDefault());
    pressReturn(box);
  });
  EXPECT_EQ(AlertSafeDefault("Trust it?", "Cancel", "&Trust"), 1);
  WhenAlertShows([](AlertBox* box) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_T, Qt::AltModifier, QStringLiteral("t"));
    QApplication::sendEvent(box->Button(1), &press);
  });
  EXPECT_EQ(AlertSafeDefault("Trust it?", "Cancel", "&Trust"), 2);
  // Three buttons: the focus starts on Cancel although Remove It came first
  // in the focus order.
  WhenAlertShows([&](AlertBox* box) {
    EXPECT_TRUE(box->Button(1)->hasFocus());
    pressReturn(box);
  });
  EXPECT_EQ(AlertSafeDefault("Remove?", "Cancel", "Remove All", "Remove It"), 1);
}

// The cells are the average character's, narrower than most text: the box
// grows until its text shows whole, without a scroll bar, its buttons below
// the text and inside the box.
TEST_F(AlertBoxTest, BoxGrowsToShowItsWholeText) {
  const std::string words = "The directory specified in the command line does not exist: "
                            "/home/someone/Documents/Mail/Vantor data of the old machine/";
  const std::string many = "MMMM MMMM MMMM MMMM MMMM MMMM MMMM MMMM MMMM MMMM MMMM MMMM MMMM MMMM MMMM MMMM\n";
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> buttons;
  } const cases[] = {
      {"short", "You have new mail.", {"OK"}},
      {"one long line", words, {"OK"}},
      {"wide letters", many + many + many + many, {"OK"}},
      {"many lines", many + many + many + many + many + many + many + many + many + many, {"Cancel", "OK"}},
      {"crlf", "first line\r\nsecond line\r\n" + words, {"Cancel", "Discard", "Save"}},
      {"missing directory",
       "The directory specified in the command line:\r\n\r\n    /home/someone/Documents/Mail/The data of the old "
       "machine/\r\n\r\ndoesn't exist.",
       {"OK"}},
  };
  for (const Case& c : cases) {
    AlertBox box(c.text, c.buttons);
    box.show();
    QApplication::processEvents();
    QPlainTextEdit* field = box.TextField();
    EXPECT_FALSE(field->verticalScrollBar()->isVisible()) << c.name;
    // Every line, wrapped as the field wraps it, within the field.
    int lines = 0;
    for (QTextBlock block = field->document()->begin(); block.isValid(); block = block.next()) {
      ASSERT_NE(block.layout(), nullptr) << c.name;
      lines += block.layout()->lineCount();
    }
    EXPECT_LE(lines * QFontMetrics(field->font()).lineSpacing(), field->viewport()->height()) << c.name;
    EXPECT_FALSE(field->toPlainText().contains('\r')) << c.name;
    EXPECT_TRUE(box.rect().contains(field->geometry())) << c.name;
    for (int number = 1; number <= static_cast<int>(c.buttons.size()); ++number) {
      const QRect button = box.Button(number)->geometry();
      EXPECT_TRUE(box.rect().contains(button)) << c.name << " " << number;
      if (number == 1) {
        EXPECT_GT(button.top(), field->geometry().bottom()) << c.name;
      }
    }
    EXPECT_GE(box.width(), box.Geometry().widthCells * toolkit::CellWidth()) << c.name;
    EXPECT_GE(box.height(), box.Geometry().heightCells * toolkit::CellHeight()) << c.name;
  }
  // The path of the missing directory stays on its line.
  AlertBox missing(cases[5].text, {"OK"});
  missing.show();
  QApplication::processEvents();
  EXPECT_EQ(missing.TextField()->document()->findBlockByNumber(2).layout()->lineCount(), 1);
  // What fits the cells keeps them.
  AlertBox small("You have new mail.", {"OK"});
  EXPECT_EQ(small.size(), QSize(48 * toolkit::CellWidth(), 8 * toolkit::CellHeight()));
}

// A notice of something expected carries the information icon; a question
// the question icon, any other one-button alert the exclamation icon.
TEST_F(AlertBoxTest, NoticesCarryTheInformationIcon) {
  EXPECT_EQ(AlertBox("You have new mail.", {"OK"}, nullptr, true).IconKind(), QStyle::SP_MessageBoxInformation);
  EXPECT_EQ(AlertBox("Error.", {"OK"}).IconKind(), QStyle::SP_MessageBoxWarning);
  EXPECT_EQ(AlertBox("Sure?", {"No", "Yes"}, nullptr, true).IconKind(), QStyle::SP_MessageBoxQuestion);
  bool information = false;
  WhenAlertShows([&information](AlertBox* box) {
    information = box->IconKind() == QStyle::SP_MessageBoxInformation;
    box->Button(1)->click();
  });
  EXPECT_EQ(AlertInformation("You have new mail."), 1);
  EXPECT_TRUE(information);
}

TEST_F(AlertBoxTest, ChosenButtonIsTheResultAndIsLogged) {
  WhenAlertShows([](AlertBox* box) { box->Button(2)->click(); });
  EXPECT_EQ(AskSaveChanges("Draft"), 2);
  // Escape or the close box answers 1.
  WhenAlertShows([](AlertBox* box) { box->reject(); });
  EXPECT_EQ(AskSaveChanges("Draft"), 1);
}

TEST_F(AlertBoxTest, OneButtonAlertDismissesItselfAfterAutoOKTimeout) {
  SetSettingNumber(kSwitchAutoOK, 1);   // AutoOK
  SetSettingNumber(kSettingAutoOKTimeout, 1);   // AutoOKTimeout, seconds
  QElapsedTimer timer;
  timer.start();
  EXPECT_EQ(AlertOK("Nothing to do."), 1);
  EXPECT_GE(timer.elapsed(), 900);
  EXPECT_LT(timer.elapsed(), 5000);

  // Two buttons never close by themselves: still there after the timeout.
  bool stillThere = false;
  QTimer::singleShot(1500, [&] {
    auto* box = qobject_cast<AlertBox*>(QApplication::activeModalWidget());
    stillThere = box != nullptr;
    if (box) box->Button(2)->click();
  });
  EXPECT_EQ(Alert("Really?", "No", "Yes"), 2);
  EXPECT_TRUE(stillThere);
}

TEST_F(AlertBoxTest, AlertClosesTheSplashFirst) {
  int closed = 0;
  Frame().hooks.closeAboutBox = [&] { ++closed; };
  WhenAlertShows([](AlertBox* box) { box->Button(1)->click(); });
  Alert("x", "OK", "Cancel");
  EXPECT_EQ(closed, 1);
}

TEST_F(AlertBoxTest, ProgressWindowDrawsPercentagesAndNestedEntries) {
  SetSettingNumber(kSwitchShowProgress, 1);  // ShowProgress
  ASSERT_TRUE(IsOwnWindowActive());
  Progress(0, "Fetching message 1 of 2", 200);
  ProgressWindow* window = qt_.Progress();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->isVisible());
  const int cw = toolkit::CellWidth(), ch = toolkit::CellHeight();
  EXPECT_EQ(window->width(), 60 * cw);
  // A margin all round: the text line, below it the bar, below that Cancel.
  const QRect text = window->TextRect(), bar = window->BarRect();
  const QRect cancel = window->CancelButton()->geometry();
  EXPECT_EQ(text.left(), 2 * cw);
  EXPECT_EQ(text.right(), window->width() - 2 * cw - 1);
  EXPECT_GE(text.top(), ch / 2);
  EXPECT_GT(bar.top(), text.bottom());
  EXPECT_EQ(bar.left(), text.left());
  EXPECT_EQ(bar.right(), text.right());
  EXPECT_EQ(bar.height(), 3 * ch / 4);
  EXPECT_GT(cancel.top(), bar.bottom());
  EXPECT_EQ(cancel.right(), bar.right());
  EXPECT_GE(window->height() - cancel.bottom() - 1, ch / 2);
  EXPECT_EQ(window->Shown().text, "Fetching message 1 of 2");
  EXPECT_EQ(window->Shown().percent, 0);

  // The bar is repainted only when the whole percentage changes.
  int paints = window->BarPaints();
  ProgressAdd(1);
  EXPECT_EQ(window->BarPaints(), paints);
  ProgressAdd(1);
  EXPECT_EQ(window->BarPaints(), paints + 1);
  EXPECT_EQ(window->Shown().percent, 1);
  Progress(150, nullptr, -1);
  EXPECT_EQ(window->Shown().percent, 75);
  EXPECT_EQ(window->FilledWidth(), (window->BarRect().width() - 2) * 75 / 100);
  ProgressAdd(500);  // stops at the total
  EXPECT_EQ(window->Shown().percent, 100);

  // An inner operation: a text without a bar, then the outer entry again.
  ProgressPush();
  Progress(-1, "Decoding attachment", -1);
  EXPECT_EQ(window->Shown().text, "Decoding attachment");
  EXPECT_EQ(window->Shown().percent, -1);
  EXPECT_EQ(window->FilledWidth(), 0);
  Progress(0, "Saving", 0);  // total 0 counts as complete
  EXPECT_EQ(window->Shown().percent, 100);
  ProgressPop();
  EXPECT_EQ(window->Shown().text, "Fetching message 1 of 2");
  EXPECT_EQ(window->Shown().percent, 100);
  ProgressClose();
  QApplication::processEvents();
  EXPECT_EQ(qt_.Progress(), nullptr);
  EXPECT_EQ(CursorDepth(), 0);
}

// A text too long for the line loses its middle, so that both ends (the
// sender and the end of a subject, a file's directory and its name) show.
TEST_F(AlertBoxTest, ProgressTextTooLongLosesItsMiddle) {
  SetSettingNumber(kSwitchShowProgress, 1);
  const std::string head = "Decoding '/home/someone/mail/attachments/";
  const std::string tail = "quarterly report.pdf'...";
  Progress(-1, (head + std::string(300, 'x') + tail).c_str(), -1);
  ProgressWindow* window = qt_.Progress();
  ASSERT_NE(window, nullptr);
  const QString shown = window->ShownText();
  EXPECT_TRUE(shown.startsWith("Decoding '/")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("report.pdf'...")) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QChar(0x2026)));
  EXPECT_LE(window->fontMetrics().horizontalAdvance(shown), window->TextRect().width());
  // A short text is shown as it is.
  Progress(-1, "Checking Mail", -1);
  EXPECT_EQ(window->ShownText(), "Checking Mail");
  ProgressClose();
}

// Cancel does what Escape does: a wait that watches for the key takes the
// button the same way; the window itself stays until the operation closes it.
TEST_F(AlertBoxTest, ProgressCancelButtonIsEscape) {
  SetSettingNumber(kSwitchShowProgress, 1);
  Progress(0, "Sending", 10);
  ProgressWindow* window = qt_.Progress();
  ASSERT_NE(window, nullptr);
  ASSERT_NE(window->CancelButton(), nullptr);
  EXPECT_EQ(window->CancelButton()->text(), "Cancel");
  qt_.WatchForCancel(true);
  EXPECT_FALSE(qt_.TakeCancelRequest());
  window->CancelButton()->click();
  EXPECT_TRUE(qt_.TakeCancelRequest());
  EXPECT_FALSE(qt_.TakeCancelRequest());
  qt_.WatchForCancel(false);
  // Not watched: nothing to cancel, and the window does not close by itself.
  window->CancelButton()->click();
  QApplication::processEvents();
  EXPECT_FALSE(qt_.TakeCancelRequest());
  EXPECT_TRUE(window->isVisible());
  ProgressClose();
}

TEST_F(AlertBoxTest, ProgressStaysHiddenWhenShowProgressIsOff) {
  SetSettingNumber(kSwitchShowProgress, 0);
  EXPECT_EQ(ProgressOpen(), 0);
  Progress(0, "Sending", 10);
  ASSERT_NE(qt_.Progress(), nullptr);
  EXPECT_FALSE(qt_.Progress()->isVisible());
  EXPECT_EQ(ProgressCurrentEntry()->text, "Sending");
  ProgressClose();
}

TEST_F(AlertBoxTest, SaveDialogWritesItsCheckBoxesBackEvenWhenCancelled) {
  SetSettingNumber(kSwitchGuessParagraphs, 0);  // GuessParagraphs
  SetSettingNumber(kSwitchIncludeHeaders, 1);  // IncludeHeaders
  QTimer::singleShot(50, [] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* guess = dialog->findChild<QCheckBox*>("GuessParagraphs");
    auto* headers = dialog->findChild<QCheckBox*>("IncludeHeaders");
    ASSERT_TRUE(guess && headers);
    EXPECT_FALSE(guess->isChecked());
    EXPECT_TRUE(headers->isChecked());
    EXPECT_EQ(guess->text(), "Guess Paragraphs");
    guess->setChecked(true);
    headers->setChecked(false);
    dialog->reject();
  });
  EXPECT_EQ(ChooseFileToSave("Save As", "No Subject", dir_, kFileDialogSaveText), "");
  EXPECT_EQ(GetSettingNumber(kSwitchGuessParagraphs), 1);
  EXPECT_EQ(GetSettingNumber(kSwitchIncludeHeaders), 0);
}

TEST_F(AlertBoxTest, SaveDialogReturnsThePathChosen) {
  QTimer::singleShot(50, [] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QCheckBox*>("GuessParagraphs"), nullptr);
    QMetaObject::invokeMethod(dialog, "accept");
  });
  EXPECT_EQ(ChooseFileToSave("Save Attachment", "report.txt", dir_, kFileDialogPlain), dir_ + "report.txt");
}

TEST_F(AlertBoxTest, DirectoryChooserGivesTheDirectoryWithoutSlash) {
  std::string sub = dir_ + "attach";
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  QTimer::singleShot(50, [sub] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
    dialog->setDirectory(QString::fromStdString(sub));
    QMetaObject::invokeMethod(dialog, "accept");
  });
  EXPECT_EQ(ChooseDirectory("Select Auto Receive Directory", dir_), sub);
}

}  // namespace
