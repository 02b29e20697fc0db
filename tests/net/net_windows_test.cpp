#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "app/frame.h"
#include "net/connection.h"
#include "net/net_wait.h"
#include "net/new_mail_signal.h"
#include "net/password.h"
#include "net/password_dialog.h"
#include "net/register_windows.h"
#include "store/mailbox_window.h"
#include "tests/net/script_server.h"
#include "tests/support/data_dir_fixture.h"

namespace {

class NetWindowsTest : public DataDirTest {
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
    DataDirTest::TearDown();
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
    field->setText("secret");
    d->grab().save(QString::fromStdString(shot));
    if (const char* keep = getenv("VANTOR_SCREENSHOT_DIR"))
      d->grab().save(QString(keep) + "/password_dialog.png");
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
  EXPECT_EQ(AskPassword(nullptr, "jo@mailhost", nullptr), 0);
  EXPECT_EQ(*PopPassword(), "old");
  PopPassword().reset();
}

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

TEST_F(NetWindowsTest, EscapeStopsANetworkWait) {
  ScriptServer server([](Peer& peer, int) {
    std::string line;
    peer.ReadLine(line);
  });
  std::unique_ptr<Connection> c = MakeTcpConnection();
  ASSERT_EQ(c->Open(("127.0.0.1:" + std::to_string(server.port())).c_str(), "pop3", 110, true), 1);
  QTimer::singleShot(100, [] {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(QApplication::instance(), &press);
  });
  char line[32];
  EXPECT_EQ(c->ReadLine(line, 30), kNetCancelled);
  EXPECT_TRUE(ui().alerts.empty());
  c->Close();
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
