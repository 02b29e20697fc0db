#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include "app/alert_box.h"
#include "app/frame.h"
#include "app/main_window.h"
#include "app/qt_user_interface.h"
#include "app/settings.h"
#include "net/connection.h"
#include "net/net_wait.h"
#include "net/new_mail_signal.h"
#include "net/oauth_sign_in.h"
#include "net/password.h"
#include "net/password_dialog.h"
#include "net/register_windows.h"
#include "net/pop.h"
#include "net/sign_in.h"
#include "resources/string_ids.h"
#include "store/mailbox_window.h"
#include "store/toc.h"
#include "tests/net/fake_pop_server.h"
#include "tests/net/script_server.h"
#include "tests/store/store_fixture.h"

namespace {

class NetWindowsTest : public StoreTest {
 protected:
  static void SetUpTestSuite() {
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "net_windows_test";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
    RegisterNetWindows();
  }
  void TearDown() override {
    StoreTest::TearDown();
  }
  // Acts on the dialog that is about to be shown.
  static void WithDialog(std::function<void(QDialog*)> act) {
    QTimer::singleShot(50, [act] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) return act(d);
    });
  }
};

TEST_F(NetWindowsTest, ThePasswordDialogHidesWhatIsTyped) {
  std::string shot = PathOf("password.png");
  WithDialog([shot](QDialog* d) {
    auto* field = d->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field->maxLength(), 32);
    // The longest password shows whole, inside the dialog.
    const QChar echo(field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field));
    EXPECT_GT(field->width(), field->fontMetrics().horizontalAdvance(QString(32, echo)));
    EXPECT_LT(field->geometry().right(), d->width());
    field->setText("secret");
    d->grab().save(QString::fromStdString(shot));
    if (const char* keep = getenv("VANTOR_SCREENSHOT_DIR"))
      d->grab().save(QString(keep) + "/password_dialog.png");
    // Clicking the default button takes the path that Enter would, and the dialog then returns 1.
    for (auto* b : d->findChildren<QPushButton*>())
      if (b->isDefault()) b->click();
  });
  std::string entered;
  EXPECT_EQ(RunPasswordDialog("Enter Password", "Please enter the password for", "jo@mailhost", entered), 1);
  EXPECT_EQ(entered, "secret");
}

TEST_F(NetWindowsTest, CancelLeavesThePasswordAlone) {
  PopPassword() = "old";
  WithDialog([](QDialog* d) {
    d->findChild<QLineEdit*>()->setText("new");
    d->reject();
  });
  // A cancelled dialog returns 0, and the text typed into it must not replace the password in
  // memory.
  EXPECT_EQ(AskPassword(nullptr, "jo@mailhost", nullptr), 0);
  EXPECT_EQ(*PopPassword(), "old");
  PopPassword().reset();
}

// Follows one password through its life: accepting the dialog stores it and enables the command,
// and choosing the command clears it and disables the command again.
TEST_F(NetWindowsTest, ForgetPasswordIsEnabledWhileAPasswordIsKnown) {
  EXPECT_TRUE(static_cast<bool>(Frame().hooks.checkMail));
  WithDialog([](QDialog* d) {
    d->findChild<QLineEdit*>()->setText("pw");
    d->accept();
  });
  ASSERT_EQ(AskPassword(nullptr, nullptr, nullptr), 1);
  EXPECT_TRUE(IsCommandEnabled(Command::ForgetPassword));
  EXPECT_TRUE(ChooseCommand(Command::ForgetPassword));
  EXPECT_FALSE(PopPassword().has_value());
  EXPECT_FALSE(IsCommandEnabled(Command::ForgetPassword));
}

// The program's interface as far as cancelling goes; alerts are recorded.
class CancelKeysOfQt : public RecordingUserInterface {
 public:
  // Both sides are told: the recording base for the watchingForCancel flag that the test checks,
  // and the Qt interface so that it takes the key.
  void WatchForCancel(bool watching) override {
    RecordingUserInterface::WatchForCancel(watching);
    qt.WatchForCancel(watching);
  }
  bool TakeCancelRequest() override { return qt.TakeCancelRequest(); }
  QtUserInterface qt;
};

// A window's own use of Escape, installed on the application before any
// wait began (as the main window's filter is).
class EscapeTaker : public QObject {
 public:
  int taken = 0;

 protected:
  // Returning false lets other events pass, while true swallows Escape and ends its way.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
    ++taken;
    return true;
  }
};

TEST_F(NetWindowsTest, EscapeInAnyWindowStopsANetworkWait) {
  CancelKeysOfQt keys;
  UserInterface* recording = SetUserInterface(&keys);
  EscapeTaker taker;
  // Qt runs the filter installed last first, so one added when a wait begins sees Escape before
  // this one does.
  QApplication::instance()->installEventFilter(&taker);
  QWidget other;
  other.show();
  ScriptServer server([](Peer& peer, int) {
    std::string line;
    peer.ReadLine(line);
  });
  std::unique_ptr<Connection> c = MakeTcpConnection();
  ASSERT_EQ(c->Open(("127.0.0.1:" + std::to_string(server.port())).c_str(), "pop3", 110, true), 1);
  auto pressEscape = [&other] {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&other, &press);
  };
  // Fires inside ReadLine, whose wait runs the event loop. The server sends nothing, so only the
  // key can end that wait.
  QTimer::singleShot(100, pressEscape);
  char line[32];
  EXPECT_EQ(c->ReadLine(line, 30), kNetCancelled);
  EXPECT_TRUE(keys.alerts.empty());
  EXPECT_EQ(taker.taken, 0);
  EXPECT_FALSE(keys.watchingForCancel);
  // Outside a wait the key goes where it always went.
  pressEscape();
  EXPECT_EQ(taker.taken, 1);
  // A press outside a wait must leave no cancel request behind.
  EXPECT_FALSE(keys.TakeCancelRequest());
  c->Close();
  // The filter and the interface are locals of this test, so the application must let go of both
  // before they are destroyed.
  QApplication::instance()->removeEventFilter(&taker);
  SetUserInterface(recording);
}

TEST_F(NetWindowsTest, TheNewMailSoundEndsWithoutAnAudioDevice) {
  QFile chime(":/sounds/NewMailWave.wav");
  ASSERT_TRUE(chime.open(QIODevice::ReadOnly));
  EXPECT_EQ(chime.read(4), QByteArray("RIFF"));
  EXPECT_GT(chime.size(), 10000);
  PlayNewMailSound();  // returns (silent here) rather than hanging
  ShowNewMailIcon();
  EXPECT_TRUE(NewMailIconShown);
  NewMailIconShown = false;
}

}  // namespace

namespace {

// The program's own alert boxes and progress window: the alerts that come
// up are read and answered with their first button.
class AnsweredAlerts {
 public:
  AnsweredAlerts() : previous_(SetUserInterface(&qt_)) {
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<AlertBox*>(QApplication::activeModalWidget())) {
        texts.push_back(box->TextField()->toPlainText().toStdString());
        box->Button(1)->click();
      }
    });
    poll_.start(20);
  }
  ~AnsweredAlerts() { SetUserInterface(previous_); }
  std::vector<std::string> texts;

 private:
  QtUserInterface qt_;
  QTimer poll_;
  UserInterface* previous_;
};

}  // namespace

// The progress window of the check was the active window when it closed:
// the program is still the one the user works in, so Open 'In' Mailbox
// opens In with the new message, and "You have new mail." is told.
TEST_F(NetWindowsTest, NewMailOpensInWhenTheSwitchIsOn) {
  RegisterSystemMailboxes();
  FrameScope frame;
  MainWindow window;
  window.show();
  window.activateWindow();
  QApplication::processEvents();
  ASSERT_EQ(GetSettingNumber(kSwitchOpenInMailbox), 1);
  ASSERT_EQ(GetSettingNumber(kSwitchAlert), 1);
  for (bool open : {false, true}) {
    SCOPED_TRACE(open ? "switch on" : "switch off");
    SetSettingNumber(kSwitchOpenInMailbox, open ? 1 : 0);
    FakePop pop;
    pop.messages = {MakeMessage(open ? "Second" : "First")};
    ScriptServer server([&pop](Peer& peer, int) { pop.Serve(peer); });
    SetSettingText(kSettingPopAccount, ("jo@127.0.0.1:" + std::to_string(server.port())).c_str());
    PopPassword() = "secret";
    AnsweredAlerts alerts;
    CheckMail();
    EXPECT_EQ(alerts.texts, std::vector<std::string>{Text(kTextNewMail)});
    Toc* in = FindMailbox(dir_, "In", false);
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(in->summaries.size(), open ? 2u : 1u);
    MailboxWindow* shown = WindowOfToc(in);
    EXPECT_EQ(shown != nullptr, open);
    // The first unread message is the one selected: both are unread here.
    if (shown) EXPECT_TRUE(in->summaries.front()->selected);
  }
  window.MdiArea()->closeAllSubWindows();
  QApplication::processEvents();
  PopPassword().reset();
}

namespace {

TEST_F(NetWindowsTest, TheProgressWindowsCancelEndsTheWaitForTheSignInPage) {
  // The program signs in through the desktop's browser and serves the
  // sessions its tokens.
  EXPECT_NE(InstalledAccessTokenSource(), nullptr);
  QtUserInterface qt;
  UserInterface* recording = SetUserInterface(&qt);
  ServerSignIn signIn;
  signIn.method = SignInMethod::OAuth2;
  signIn.provider.preset = "custom";
  // Never asked: the browser below shows nothing and nobody answers.
  signIn.provider.authorizationUrl = "http://127.0.0.1:9/authorize";
  signIn.provider.tokenUrl = "http://127.0.0.1:9/token";
  signIn.provider.clientId = "client";
  ASSERT_TRUE(StoreSignIn(MailServer::Pop, signIn));
  OAuthTokenStore store([](const std::string&) { return true; });
  bool cancelShown = false;
  QTimer::singleShot(200, [&qt, &cancelShown] {
    if (!qt.Progress()) return;
    cancelShown = true;
    qt.Progress()->CancelButton()->click();
  });
  EXPECT_FALSE(store.SignIn(MailServer::Pop));
  EXPECT_TRUE(cancelShown);
  EXPECT_EQ(qt.Progress(), nullptr);
  SetUserInterface(recording);
}

}  // namespace
