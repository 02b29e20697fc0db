// Takes screenshots of the Find window for a look by eye: empty, and with a
// search text and its boxes ticked over a message it found. Run under Xvfb:
// find_screenshot OUTPUT_DIRECTORY DATA_DIRECTORY (an empty directory).
#include "tests/support/screenshot_steps.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include <fstream>

#include "app/files.h"
#include "app/frame.h"
#include "app/main_window.h"
#include "app/qt_user_interface.h"
#include "app/settings.h"
#include "message/register_windows.h"
#include "store/description.h"
#include "store/register_windows.h"
#include "ui/find_window.h"
#include "ui/register_windows.h"

// Prepares a data directory with one message in it, registers the windows, and runs a list of
// steps that alternate between changing the screen and shooting it. The mailboxes and the message
// have to be on disk before the main window opens. The Find window then stays open through all the
// steps, and later ones reach it again through TheFindWindow().
int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc < 3) return 2;
  screenshots::OutputDir() = argv[1];
  QtUserInterface ui;
  SetUserInterface(&ui);
  // File names are appended directly, as in DataDir() + \"IN.MBX\", so the slash has to be there.
  DataDir() = TempDir() = std::string(argv[2]) + "/";
  SetSettingsPath();
  RebuildDescription(DataDir());
  for (const char* name : {"In", "Out", "Trash"}) EnsureSystemMailbox(DataDir(), name, kEntrySystem);
  // The stream is a temporary and closes at the end of the statement, so the message is fully
  // written before any window reads it.
  std::ofstream(DataDir() + "IN.MBX", std::ios::binary)
      << ("From ???@??? Mon Mar 07 10:00:00 1994\r\nFrom: Carol <carol@example.org>\r\n"
                 "Subject: Quarterly budget\r\n\r\nThe budget meeting moved to Friday.\r\n");
  RegisterStoreWindows();
  RegisterMessageWindows();
  RegisterUiWindows();
  Frame().flags.nextCheckTime = 2147483647;
  MainWindow window;
  window.setGeometry(20, 20, 900, 640);
  window.show();

  std::vector<std::function<void()>> steps = {
      [] { ChooseCommand(Command::Find); },
      [] { screenshots::Shot("find_window"); },
      [] {
        TheFindWindow()->SearchField()->setText("meeting");
        TheFindWindow()->MatchCaseBox()->setChecked(true);
        TheFindWindow()->Button(2)->click();
      },
      [] { BringToFront(TheFindWindow()); },
      [] { screenshots::Shot("find_window_hit"); },
      [] {
        // Position 1 on the bar, counted from 0; it follows the order of the menus.
        QAction* edit = TheMainWindow()->menuBar()->actions()[1];
        TheMainWindow()->menuBar()->setActiveAction(edit);
      },
      [] {
        QMenu* find = CommandMenu(Command::FindMenu);
        // popup() returns at once, where exec() would wait for a choice and hold up the shot in
        // the next step.
        if (find) find->popup(TheMainWindow()->mapToGlobal(QPoint(180, 260)));
      },
      [] { screenshots::Shot("find_edit_menu"); },
  };
  screenshots::RunSteps(steps);
  application.exec();
  // `ui` is a local object, so the global pointer to it is cleared before it goes.
  SetUserInterface(nullptr);
  return 0;
}
