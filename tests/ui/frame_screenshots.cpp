// Takes screenshots of the frame for a look by eye: the main window with
// its menus open, an alert with four buttons and the certificate question
// (both with Cancel as the default), the user's guide, the progress window
// and the About box. Run under Xvfb: frame_screenshots OUTPUT_DIRECTORY DATA_DIRECTORY
#include "tests/support/screenshot_steps.h"
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

#include "app/alert_box.h"
#include "app/alerts.h"
#include "app/file_alerts.h"
#include "app/files.h"
#include "app/frame.h"
#include "app/main_window.h"
#include "app/qt_user_interface.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "resources/string_ids.h"
#include "resources/strings.h"
#include "ui/about_box.h"
#include "ui/register_windows.h"
#include "ui/users_guide_window.h"

namespace {

// An MDI child with a text editor as its whole content, showing the window's own title. The zero
// margins let the editor reach the frame, and the fixed starting size keeps the pictures alike
// from run to run.
class TextChild : public toolkit::MdiChild {
 public:
  TextChild(int kind, const QString& title) : toolkit::MdiChild(kind) {
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QPlainTextEdit(title, this));
    resize(360, 200);
  }
};

using screenshots::RunSteps;
using screenshots::Shot;

// The index is not checked, so it must be the position of an entry that has a menu; the steps
// below use 0, 1, 3, 6 and 7.
QMenu* TopMenu(int index) { return TheMainWindow()->menuBar()->actions()[index]->menu(); }

// Making the entry active drops its menu down without waiting for a choice, so the step returns
// and the next one can take the picture.
void ShowMenu(int index) {
  QAction* action = TheMainWindow()->menuBar()->actions()[index];
  TheMainWindow()->menuBar()->setActiveAction(action);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QtUserInterface ui;
  SetUserInterface(&ui);
  if (!screenshots::Start(argc, argv)) return 1;
  RegisterUiWindows();
  // The largest signed 32-bit value keeps a mail check from being due while the window comes up;
  // ScheduleNextCheck is called further down, once the interval is set.
  Frame().flags.nextCheckTime = 2147483647;
  MainWindow window;
  window.setGeometry(20, 20, 900, 640);
  window.show();
  AddChildWindow(new TextChild(1, "In"));
  AddChildWindow(new TextChild(3, "Re: Lunch on Friday"));
  AddChildWindow(new TextChild(4, "To: alice@example.org"));
  SetSettingNumber(kSettingCheckForMailEvery, 15);
  ScheduleNextCheck();
  UpdateCommandStates(true);

  // Opening a menu and shooting it are separate steps, so that the event loop can paint the menu
  // in between.
  std::vector<std::function<void()>> steps = {
      [] { ShowMenu(0); },
      [] { Shot("main_file_menu"); TopMenu(0)->close(); },
      [] { ShowMenu(3); },
      [] { Shot("main_message_menu"); TopMenu(3)->close(); },
      [] { ShowMenu(6); },
      [] { Shot("main_window_menu"); TopMenu(6)->close(); },
      [] { ShowMenu(7); },
      [] { Shot("main_help_menu"); TopMenu(7)->close(); },
      [] { ChooseCommand(Command::UsersGuide); },
      [] { Shot("users_guide"); if (UsersGuideWindow* guide = FindUsersGuide()) guide->close(); },
      [] { ShowMenu(1); },
      [] { Shot("main_edit_menu"); TopMenu(1)->close(); },
      [] {
        // The timer is set before the alert because the alert waits for its answer. It fires
        // inside that wait, takes the picture and rejects the box, without which the later steps
        // would never run.
        QTimer::singleShot(500, [] {
          Shot("alert_four_buttons");
          if (auto* box = qobject_cast<AlertBox*>(QApplication::activeModalWidget())) box->reject();
        });
        AlertSafeDefault(Text(kTextYouHaveSomeDelayedMessage), StringResource(kTextCancel), StringResource(kTextJustQuit), StringResource(kTextSendAllDelayedMessagesThen), StringResource(kTextSendThemThenQuit));
      },
      [] { TheMainWindow()->activateWindow(); },
      [] {
        // Set before the alert for the same reason as with the four buttons.
        QTimer::singleShot(500, [] {
          Shot("alert_certificate");
          if (auto* box = qobject_cast<AlertBox*>(QApplication::activeModalWidget())) box->reject();
        });
        AlertSafeDefault(FormatText(kTextCertificateUntrusted, "mail.example.org:995",
                                    "it was issued by an unknown authority",
                                    "3F:9A:11:0C:5E:72:D4:88:19:AB:60:2E:F1:07:C3:5D:94:EE:21:4B:0A:7F:D6:38:C9:12:5B:E0:86:4D:F3:A1",
                                    "mail.example.org:995"),
                         StringResource(kTextCancel), StringResource(kTextTrust));
      },
      [] { TheMainWindow()->activateWindow(); },
      [] {
        Progress(0, "Receiving message 3 of 7", 100);
        Progress(40, nullptr, -1);
        // These 300 ms give the bar time to be painted. The empty step that follows leaves room
        // for this shot and the closing before the About box opens.
        QTimer::singleShot(300, [] {
          Shot("progress");
          ProgressClose();
        });
      },
      [] {},
      [] { ShowAboutBox(true); },
      [] { Shot("about_box"); CloseAboutBox(); },
      [] { ShowAboutBox(false); },
      [] { Shot("splash"); CloseAboutBox(); },
  };
  RunSteps(steps);
  application.exec();
  // The interface is a local of main, so the global pointer is cleared before it is destroyed.
  SetUserInterface(nullptr);
  return 0;
}
