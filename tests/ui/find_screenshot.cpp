// Takes screenshots of the Find window for a look by eye: empty, with a
// search text and its boxes ticked over a message it found, and over a
// KOI8-R message stored as its bytes under an encoded subject, the word
// found selected; Find All's list. Run under Xvfb:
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

// Builds a small mail directory with three messages in the In mailbox, opens the main window on it
// and drives the Find window through a list of timed steps, saving a picture after each stage. The
// data is written before the windows exist, and the window kinds are registered before a step
// chooses Find. The steps depend on their order, since each search starts from the text, ticked
// boxes and open windows that the steps before it left.
int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc < 3) return 2;
  screenshots::OutputDir() = argv[1];
  QtUserInterface ui;
  SetUserInterface(&ui);
  // File names are appended directly to the directory, so it must end in a slash.
  DataDir() = TempDir() = std::string(argv[2]) + "/";
  SetSettingsPath();
  RebuildDescription(DataDir());
  for (const char* name : {"In", "Out", "Trash"}) EnsureSystemMailbox(DataDir(), name, kEntrySystem);
  // Binary mode keeps the CR LF line ends and the KOI8-R bytes as given. The unnamed stream closes
  // at the end of the statement, so the file is complete before the main window is made.
  std::ofstream(DataDir() + "IN.MBX", std::ios::binary)
      << ("From ???@??? Mon Mar 07 10:00:00 1994\r\nFrom: Carol <carol@example.org>\r\n"
                 "Subject: Quarterly budget\r\n\r\nThe budget meeting moved to Friday.\r\n")
      << ("From ???@??? Tue Mar 08 10:00:00 1994\r\nFrom: =?KOI8-R?B?6dfBzg==?= <ivan@example.ru>\r\n"
          "Subject: =?KOI8-R?Q?=F0=D2=C9=D7=C5=D4_=C9=DA_=ED=CF=D3=CB=D7=D9?=\r\n"
          "Content-Type: text/plain; charset=KOI8-R\r\n\r\n"
          "\xF0\xD2\xC9\xD7\xC5\xD4!\r\n\r\n\xF7\xD3\xD4\xD2\xC5\xDE\xC1\xC5\xCD\xD3\xD1 \xD7 "
          "\xD0\xD1\xD4\xCE\xC9\xC3\xD5 \xD7 \xED\xCF\xD3\xCB\xD7\xC5.\r\n")
      << ("From ???@??? Wed Mar 09 10:00:00 1994\r\nFrom: Dan <dan@example.org>\r\n"
          "Subject: Re: Quarterly budget\r\n\r\nCarol wrote:\r\n> The budget meeting moved to Friday.\r\n"
          "Friday suits me; I will bring the budget figures for the second quarter.\r\n");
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
        // The first message has "meeting" in lower case, so it matches with Match Case ticked.
        TheFindWindow()->SearchField()->setText("meeting");
        TheFindWindow()->MatchCaseBox()->setChecked(true);
        TheFindWindow()->Button(2)->click();
      },
      [] { BringToFront(TheFindWindow()); },
      [] { screenshots::Shot("find_window_hit"); },
      [] {
        TheFindWindow()->MatchCaseBox()->setChecked(false);
        // The text is UTF-8 here but KOI8-R in the message, so a hit needs the body decoded by its
        // charset.
        TheFindWindow()->SearchField()->setText(QString::fromUtf8("\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x95"));
        TheFindWindow()->Button(2)->click();
      },
      [] { BringToFront(TheFindWindow()); },
      [] { screenshots::Shot("find_window_hit_koi8r"); },
      [] {
        QAction* edit = TheMainWindow()->menuBar()->actions()[1];
        TheMainWindow()->menuBar()->setActiveAction(edit);
      },
      [] {
        QMenu* find = CommandMenu(Command::FindMenu);
        // popup returns at once, unlike exec, so the next step can take the picture while the menu
        // is open.
        if (find) find->popup(TheMainWindow()->mapToGlobal(QPoint(180, 260)));
      },
      [] { screenshots::Shot("find_edit_menu"); },
      [] {
        if (QMenu* find = CommandMenu(Command::FindMenu)) find->close();
        TheMainWindow()->menuBar()->setActiveAction(nullptr);
        // Match Case is still off from the KOI8-R search. "budget" stands twice in the first
        // message and three times in the third.
        TheFindWindow()->SearchField()->setText("budget");
        TheFindWindow()->Button(5)->click();  // Find All
      },
      [] { screenshots::Shot("find_all_window"); },
  };
  screenshots::RunSteps(steps);
  application.exec();
  // The interface is a local object, so the program must let go of its pointer before main returns
  // and destroys it.
  SetUserInterface(nullptr);
  return 0;
}
