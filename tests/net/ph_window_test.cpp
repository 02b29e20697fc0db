// The Ph window in the frame, with its lookups answered by scripted servers
// on the loopback interface.
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include "app/alerts.h"
#include "app/frame.h"
#include "app/open_windows.h"
#include "app/settings.h"
#include "message/print_command.h"
#include "message/register_windows.h"
#include "net/connection.h"
#include "net/ph_window.h"
#include "net/register_windows.h"
#include "resources/string_ids.h"
#include "tests/app/frame_fixture.h"
#include "tests/net/script_server.h"

namespace {

using Lines = std::vector<std::string>;

// The line the window puts above and below each entry of a Ph answer.
const std::string kSeparator = std::string(60, '-');

// A Ph server that answers every query with one entry, and a Finger server
// that tells who asked for whom.
void ServePh(Peer& peer, int) {
  // Every reply consists of two lines with a hyphen before the code, which announce that more
  // follows, and a last line without one. The loop ends at "quit" or when the client hangs up.
  std::string line;
  while (peer.ReadLine(line)) {
    if (line == "quit") return;
    peer.Send("-200:1: name: Ann Smith\r\n-200:1:  email: ann@example.org\r\n200:Ok.\r\n");
  }
}

// Finger takes one line and gives one answer. Closing the connection is what marks the end of that
// answer, so the Close is part of the protocol.
void ServeFinger(Peer& peer, int) {
  std::string line;
  if (peer.ReadLine(line)) peer.Send("Login: " + line + "\r\nNo Plan.\r\n");
  peer.Close();
}

class PhWindowTest : public FrameTest {
 protected:
  // The windows must be registered before a command or a saved record can open them. The frame is
  // marked as started, since no real startup runs here.
  void SetUp() override {
    FrameTest::SetUp();
    RegisterNetWindows();
    RegisterMessageWindows();
    Frame().flags.startupComplete = true;
  }
  // Goes through the shortcut table as a key press would, then lets pending events run before
  // looking for the window. Gives null when no window opened, so callers check the result.
  PhWindow* OpenByShortcut() {
    EXPECT_TRUE(HandleShortcutCode(ShortcutCode(Command::Ph)));
    Pump(0);
    return FindPhWindow();
  }
  static void Type(QWidget* field, const QString& text) { QTest::keyClicks(field, text); }
  static void PressEnter(QWidget* field) { QTest::keyClick(field, Qt::Key_Return); }
  static std::string Host(const ScriptServer& server) { return "127.0.0.1:" + std::to_string(server.port()); }
  // The window, opened by its shortcut, after a Ph lookup of `command` on `server`.
  PhWindow* LookedUp(const ScriptServer& server, const char* command) {
    // The click runs the whole lookup before it returns, so callers can read the result at once.
    // Null is passed on when the window did not open.
    PhWindow* window = OpenByShortcut();
    if (!window) return nullptr;
    window->ServerField()->setText(QString::fromStdString(Host(server)));
    window->CommandField()->setText(command);
    window->Button(PhWindow::kPh)->click();
    return window;
  }
};

// There is one Ph window at most: the shortcut brings back the open one instead of making a
// second, and the menu command also restores it when minimised.
TEST_F(PhWindowTest, CtrlUOpensOneWindowOfKindNine) {
  PhWindow* window = OpenByShortcut();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Kind(), 9);
  EXPECT_EQ(window->windowTitle(), "Ph");
  EXPECT_EQ(ActiveWindowKind(), 9);
  EXPECT_EQ(window->ServerField()->maxLength(), 80);
  EXPECT_EQ(window->CommandField()->maxLength(), 80);
  EXPECT_TRUE(window->CommandField()->hasFocus());
  EXPECT_EQ(OpenByShortcut(), window);
  // The frame's child count shows that no second window was made behind the first.
  EXPECT_EQ(ChildWindows().size(), 1u);
  // Minimised, it comes back as it was.
  qobject_cast<QMdiSubWindow*>(window->parentWidget())->showMinimized();
  EXPECT_TRUE(ChooseCommand(Command::Ph));
  EXPECT_FALSE(qobject_cast<QMdiSubWindow*>(window->parentWidget())->isMinimized());
}

TEST_F(PhWindowTest, TheServerFieldStartsWithPhServerElseThePopHost) {
  const struct {
    const char* phServer;
    const char* popAccount;
    const char* shown;
  } cases[] = {
      {"ns.example.org", "jo@mail.example.org", "ns.example.org"},
      {"ns.example.org:1105", "jo@mail.example.org:1110", "ns.example.org:1105"},
      // The POP port is POP's own: Ph is asked on its own port.
      {"", "jo@mail.example.org:1110", "mail.example.org"},
      {"", "jo@[::1]:1110", "[::1]"},
      {"", "jo@mail.example.org", "mail.example.org"},
      {"", "jo", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    SetSettingText(kSettingPhServer, c.phServer);
    SetSettingText(kSettingPopAccount, c.popAccount);
    // Built directly, without the frame, since the field is filled from the settings when the
    // window is constructed. Each case therefore needs a new window.
    PhWindow window;
    EXPECT_EQ(window.ServerField()->text().toStdString(), c.shown);
  }
}

// With no Ph Server set, the lookup goes to the POP account's host on the
// Ph port (105), not to the port the account names.
TEST_F(PhWindowTest, ALookupWithoutAPhServerAsksThePopHostOnThePhPort) {
  const std::string spare = SpareLoopbackAddress();
  ScriptServer ph(ServePh, spare, 105);
  // The system may refuse port 105, for want of rights or because it is taken. The test then has
  // nothing to ask and is skipped.
  if (ph.port() != 105) GTEST_SKIP() << "port 105 of " << spare << " cannot be had";
  SetSettingText(kSettingPhServer, "");
  // The account names a port with no Ph server behind it, so a lookup that wrongly used that port
  // would find no answer.
  SetSettingText(kSettingPopAccount, ("jo@" + spare + ":" + std::to_string(FreeLoopbackPort())).c_str());
  PhWindow* window = OpenByShortcut();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->ServerField()->text().toStdString(), spare);
  window->CommandField()->setText("ann");
  window->Button(PhWindow::kPh)->click();
  EXPECT_EQ(ph.Lines(), (Lines{"ann", "quit"}));
  EXPECT_TRUE(window->Result()->toPlainText().contains("Ann Smith"));
}

// Enter presses the default button, and using a button makes it the default. The choice is kept in
// the Finger switch, which is set before the window opens here and is turned off by the Ph lookup.
TEST_F(PhWindowTest, EnterRunsTheButtonUsedLast) {
  ScriptServer ph(ServePh, 2);
  ScriptServer finger(ServeFinger, 1);
  SetSettingNumber(kSwitchFingerDefault, 1);
  PhWindow* window = OpenByShortcut();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->Button(PhWindow::kFinger)->isDefault());
  EXPECT_FALSE(window->Button(PhWindow::kPh)->isDefault());

  window->ServerField()->setText(QString::fromStdString(Host(finger)));
  Type(window->CommandField(), "jo");
  PressEnter(window->CommandField());
  EXPECT_EQ(window->windowTitle(), "Finger:jo");
  // The server ended its answer with a line break, which is dropped. The field shows "\n" between
  // lines, while DocumentText gives "\r\n".
  EXPECT_EQ(window->Result()->toPlainText(), "Login: jo\nNo Plan.");
  EXPECT_EQ(window->DocumentText(), "Login: jo\r\nNo Plan.");

  // The Ph button: the default from now on, and for the next start.
  window->ServerField()->setText(QString::fromStdString(Host(ph)));
  // The command field still holds "jo", so the same name now goes to the Ph server.
  window->Button(PhWindow::kPh)->click();
  EXPECT_EQ(GetSettingNumber(kSwitchFingerDefault), 0);
  EXPECT_TRUE(window->Button(PhWindow::kPh)->isDefault());
  EXPECT_EQ(window->windowTitle(), "Ph:jo");
  // "-200:1: name: Ann Smith" loses its code and entry number but keeps the space after them. The
  // closing "200:Ok." comes below the second separator as "Ok.".
  QString entry = QString::fromStdString(kSeparator + "\n name: Ann Smith\n  email: ann@example.org\n" +
                                         kSeparator + "\nOk.");
  EXPECT_EQ(window->Result()->toPlainText(), entry);
  EXPECT_TRUE(window->CommandField()->hasFocus());
  // Emptied so that the text found after Enter can only come from a second lookup. Enter is
  // pressed in the server field this time, which must work as it does in the command field.
  window->Result()->clear();
  PressEnter(window->ServerField());
  EXPECT_EQ(window->Result()->toPlainText(), entry);
  EXPECT_EQ(ph.Lines(), (Lines{"jo", "quit", "jo", "quit"}));
  EXPECT_TRUE(ui().alerts.empty());
}

// An empty command makes no connection: the server's record still holds only the first lookup. The
// title keeps the last name looked up, although its result is gone.
TEST_F(PhWindowTest, AnEmptyCommandOnlyClearsTheResult) {
  ScriptServer ph(ServePh, 1);
  PhWindow* window = LookedUp(ph, "ann");
  ASSERT_NE(window, nullptr);
  ASSERT_FALSE(window->Result()->toPlainText().isEmpty());
  window->CommandField()->clear();
  window->Button(PhWindow::kPh)->click();
  EXPECT_TRUE(window->Result()->toPlainText().isEmpty());
  EXPECT_TRUE(window->DocumentText().empty());
  EXPECT_EQ(window->windowTitle(), "Ph:ann");
  EXPECT_EQ(ph.Lines(), (Lines{"ann", "quit"}));
}

TEST_F(PhWindowTest, TheResultCanBeReadAndCopiedButNotChanged) {
  ScriptServer ph(ServePh, 1);
  PhWindow* window = LookedUp(ph, "ann");
  ASSERT_NE(window, nullptr);
  QString before = window->Result()->toPlainText();
  window->Result()->setFocus();
  // The count of refused keys may be left over from elsewhere, so it starts anew here and the
  // notice comes at a known key.
  ResetReadOnlyNotice();
  int beeps = ui().beeps;
  // Two letters, Backspace and Ctrl+V make four attempts to change the text, by typing, deleting
  // and pasting.
  QTest::keyClicks(window->Result(), "xy");
  QTest::keyClick(window->Result(), Qt::Key_Backspace);
  QTest::keyClick(window->Result(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(window->Result()->toPlainText(), before);
  // Three beeps; the fourth try says why (with the alert's own beep).
  EXPECT_EQ(ui().beeps - beeps, 4);
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text, "That text cannot be modified.");
  // Selecting and copying still work in the read-only text and add no alert.
  window->Result()->selectAll();
  QTest::keyClick(window->Result(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), before);
}

TEST_F(PhWindowTest, SaveAsWritesTheTextShown) {
  ScriptServer ph(ServePh, 1);
  // With paragraph guessing off, the file is expected to keep every line break of the result as it
  // stands.
  SetSettingNumber(kSwitchGuessParagraphs, 0);
  PhWindow* window = LookedUp(ph, "ann");
  ASSERT_NE(window, nullptr);
  std::string target = PathOf("ann.txt");
  // The save dialog is modal and ChooseCommand does not return while it is open. The answer is
  // therefore queued beforehand and runs inside the dialog's own event loop.
  QTimer::singleShot(100, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    // ASSERT leaves only this lambda, not the test.
    ASSERT_NE(dialog, nullptr);
    auto* name = dialog->findChild<QLineEdit*>();
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(target));
    // QFileDialog declares accept as protected, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
  });
  ASSERT_TRUE(ChooseCommand(Command::SaveAs));
  EXPECT_EQ(ReadFile("ann.txt"),
            kSeparator + "\r\n name: Ann Smith\r\n  email: ann@example.org\r\n" + kSeparator + "\r\nOk.");
}

TEST_F(PhWindowTest, PrintMakesOneDocumentNamedByTheTitle) {
  if (QStandardPaths::findExecutable("pdftotext").isEmpty()) GTEST_SKIP() << "pdftotext (poppler-utils) is missing";
  ScriptServer ph(ServePh, 1);
  std::string pdf = PathOf("ph.pdf");
  auto printing = std::make_shared<Printing>();
  // Stands in for the print dialog: it directs the printer to a PDF file and returns true, as if
  // the user had agreed. The second function does nothing, so no page setup is asked for.
  printing->SetDialogs({[&](QPrinter& printer) {
                          printer.setOutputFormat(QPrinter::PdfFormat);
                          printer.setOutputFileName(QString::fromStdString(pdf));
                          return true;
                        },
                        [](QPrinter&) {}});
  RegisterPrinting(printing);
  PhWindow* window = LookedUp(ph, "ann");
  ASSERT_NE(window, nullptr);
  // The command prints the active window, and the title "Ph:ann" set by the lookup is then looked
  // for in the pages.
  ASSERT_TRUE(ChooseCommand(Command::Print));
  QProcess process;
  // The final "-" sends the text to standard output, where it is read below.
  process.start("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
  ASSERT_TRUE(process.waitForFinished(60000));
  std::string text = process.readAllStandardOutput().toStdString();
  EXPECT_NE(text.find("Ph:ann"), std::string::npos) << text;
  EXPECT_NE(text.find("name: Ann Smith"), std::string::npos) << text;
  EXPECT_NE(text.find("email: ann@example.org"), std::string::npos) << text;
}

// A round trip: the position goes into the settings, the open window into a record of kind 9, and
// restoring from both must give the same window in the same place.
TEST_F(PhWindowTest, TheWindowIsReopenedAtStartAndKeepsWhereTheUserPutIt) {
  PhWindow* window = OpenByShortcut();
  ASSERT_NE(window, nullptr);
  auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget());
  sub->setGeometry(30, 40, 400, 300);
  // The position is reported by hand, so the test does not depend on the events a real move would
  // bring.
  window->TrackChildPosition(sub->geometry(), true);
  ASSERT_EQ(SaveOpenWindows(true), 1);
  // The window is looked for only after pending events have run, since closing it may finish
  // there.
  Pump(0);
  EXPECT_EQ(FindPhWindow(), nullptr);
  int left = 0, top = 0, right = 0, bottom = 0;
  GetSettingRect(kSettingPhWindowPosition, left, top, right, bottom);
  // The setting holds the corners, and QRect counts the right and bottom ones as inside: left 30
  // and width 400 give right 429, top 40 and height 300 give bottom 339.
  EXPECT_EQ(QRect(QPoint(left, top), QPoint(right, bottom)), QRect(30, 40, 400, 300));
  std::vector<OpenWindowRecord> records = ReadOpenWindowRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, 9);
  EXPECT_EQ(RestoreOpenWindows(), 1);
  Pump(0);
  PhWindow* again = FindPhWindow();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(qobject_cast<QMdiSubWindow*>(again->parentWidget())->geometry(), QRect(30, 40, 400, 300));
}

TEST_F(PhWindowTest, ChangePasswordIsOnTheSpecialMenu) {
  EXPECT_TRUE(IsCommandEnabled(Command::ChangePassword));
  // With no account the command stops at its first check, without a dialog or a server. The alert
  // is enough to show that the menu item reaches ChangePassword.
  SetSettingText(kSettingPopAccount, "");
  EXPECT_TRUE(ChooseCommand(Command::ChangePassword));
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text.rfind("No POP Account entered.", 0), 0u);
}

}  // namespace
