// Takes screenshots of the Ph window and of Change Password's dialog for a
// look by eye: a Ph answer with two entries, a Finger answer, and the
// password dialog with a password typed. Run under Xvfb:
// ph_screenshot OUTPUT_DIRECTORY DATA_DIRECTORY
#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>

#include <string>

#include "app/files.h"
#include "app/frame.h"
#include "app/main_window.h"
#include "app/qt_user_interface.h"
#include "app/settings.h"
#include "message/register_windows.h"
#include "net/password_change.h"
#include "net/ph_window.h"
#include "net/register_windows.h"
#include "resources/string_ids.h"
#include "tests/net/script_server.h"
#include "tests/support/screenshot_steps.h"

namespace {

// Shows the Ph window and the password dialog against scripted loopback servers and saves a
// picture after each stage. The Ph script answers the first line of a lookup with 598 and the next
// one with two entries, so the window has to ask twice before it shows a result. main starts both
// servers before the window opens, then hands RunSteps a list of steps in which one acts and the
// next takes the shot. The steps share phWindow, which the first one sets, so their order matters.
void ServePh(Peer& peer, int) {
  std::string line;
  while (peer.ReadLine(line)) {
    if (line == "quit") return;
    peer.Send("598:smith:Command not recognized.\r\n");
    if (!peer.ReadLine(line)) return;
    peer.Send(
        "102:There were 2 matches to your request.\r\n"
        "-200:1:        name: Smith Ann\r\n-200:1:       email: ann.smith@example.org\r\n"
        "-200:1:       phone: +1 555 0101\r\n-200:2:        name: Smith Bob\r\n"
        "-200:2:       email: bob.smith@example.org\r\n200:Ok.\r\n");
  }
}

void ServeFinger(Peer& peer, int) {
  std::string line;
  if (peer.ReadLine(line))
    peer.Send("Login: " + line + "          \t\t\tName: Ann Smith\r\nDirectory: /home/ann\t\tShell: /bin/bash\r\n"
              "Never logged in.\r\nNo mail.\r\nNo Plan.\r\n");
  peer.Close();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QtUserInterface ui;
  SetUserInterface(&ui);
  if (!screenshots::Start(argc, argv)) return 2;
  ScriptServer ph(ServePh, 1);
  ScriptServer finger(ServeFinger, 1);
  SetSettingText(kSettingPopAccount, "ann@127.0.0.1:1");

  RegisterNetWindows();
  RegisterMessageWindows();
  MainWindow window;
  window.resize(900, 640);
  Frame().flags.startupComplete = true;
  window.show();

  // Captured by reference: the first step fills it in and the Finger step uses it later.
  PhWindow* phWindow = nullptr;
  screenshots::RunSteps({
      [&] {
        phWindow = OpenPhWindow(0);
        phWindow->ServerField()->setText(QString::fromStdString("127.0.0.1:" + std::to_string(ph.port())));
        phWindow->CommandField()->setText("smith");
        phWindow->Button(PhWindow::kPh)->click();
      },
      [&] { screenshots::Shot("ph-answer"); },
      [&] {
        // The Finger host travels in the command here, because the server field still holds the
        // address of the Ph server.
        phWindow->CommandField()->setText(QString::fromStdString("ann@127.0.0.1:" + std::to_string(finger.port())));
        phWindow->Button(PhWindow::kFinger)->click();
      },
      [&] { screenshots::Shot("ph-finger"); },
      [&] {
        // The timer has to be set before ChangePassword, which does not return while its modal
        // dialog is open. The callback then runs inside the dialog's own event loop, types, takes
        // the shot and closes it.
        QTimer::singleShot(300, [] {
          if (auto* field = QApplication::activeModalWidget()->findChild<QLineEdit*>()) field->setText("Secret-42");
          screenshots::Shot("change-password");
          QApplication::activeModalWidget()->close();
        });
        ChangePassword();
      },
  });
  application.exec();
  window.MdiArea()->closeAllSubWindows();
  // The event loop has ended, so deletions put off with deleteLater would not run by themselves;
  // this carries them out while the application and the user interface still exist.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The interface is a local object, so the global pointer to it is cleared before it goes out of
  // scope.
  SetUserInterface(nullptr);
  return 0;
}
