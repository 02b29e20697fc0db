// Takes screenshots of the Mailboxes window for a look by eye: the two panes
// on the data directory and on a folder with a selection, and the Rename
// dialog. Run under Xvfb: mailboxes_screenshot OUTPUT_DIRECTORY
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "app/files.h"
#include "app/frame.h"
#include "app/main_window.h"
#include "app/qt_user_interface.h"
#include "app/settings.h"
#include "store/description.h"
#include "store/register_windows.h"
#include "store/toc.h"
#include "tests/support/data_dir_fixture.h"
#include "tests/support/screenshot_steps.h"
#include "ui/mailboxes_window.h"
#include "ui/register_windows.h"

namespace {

// Builds a small data directory with mailboxes and nested folders in a new temporary place, then
// shows it in the Mailboxes window and photographs that in steps. The directory is filled before
// the main window is made, so its menus and both panes find the entries. The steps share one
// pointer to the window, set by the first of them. After the event loop ends, windows and TOCs are
// released and the directory is removed.
void Mailbox(const std::string& folder, const std::string& name) {
  std::string file = MakeEntryFileName(folder, name, kEntryMailbox);
  WriteWholeFile(folder + file, "From ???@??? Tue Mar 15 10:05:02 1994\r\nSubject: x\r\n\r\nbody\r\n");
  AddEntry(folder, name, kEntryMailbox, true, file);
}

// AddEntry chooses the file name and returns it, so the entry comes before the directory. The
// result ends in a slash and can be passed on as the parent of further entries, as is done for
// "Archive 2025".
std::string Folder(const std::string& parent, const std::string& name) {
  std::string file = AddEntry(parent, name, kEntryFolder, false);
  mkdir((parent + file).c_str(), 0755);
  WriteWholeFile(parent + file + "/descmap.pcv", "");
  return parent + file + "/";
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc < 2) return 2;
  screenshots::OutputDir() = argv[1];
  QtUserInterface ui;
  SetUserInterface(&ui);
  // mkdtemp writes the final name over the X's, so this has to be an array that can be changed.
  char pattern[] = "/tmp/VantorMail-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  DataDir() = std::string(pattern) + "/";
  TempDir() = DataDir();
  SetSettingsPath();
  RebuildDescription(DataDir());
  for (const char* name : {"In", "Out", "Trash"}) EnsureSystemMailbox(DataDir(), name, kEntrySystem);
  for (const char* name : {"Family", "Friends & Neighbours", "Mailing lists", "Receipts", "Travel 2026"})
    Mailbox(DataDir(), name);
  std::string work = Folder(DataDir(), "Work");
  Folder(DataDir(), "Old projects");
  for (const char* name : {"Budget", "Clients", "Meetings", "Team"}) Mailbox(work, name);
  Folder(work, "Archive 2025");

  RegisterStoreWindows();
  RegisterUiWindows();
  MainWindow window;
  window.resize(900, 640);
  window.RebuildMailboxMenus();
  Frame().flags.startupComplete = true;
  window.show();

  // The steps hold this variable by reference, so it has to stay alive until exec() returns.
  MailboxesWindow* mailboxes = nullptr;
  screenshots::RunSteps({
      [&] {
        mailboxes = OpenMailboxesWindow(0);
        mailboxes->List(MailboxesWindow::kLeft)->item(1)->setSelected(true);
      },
      [&] { screenshots::Shot("mailboxes-root"); },
      [&] {
        QListWidget* right = mailboxes->List(MailboxesWindow::kRight);
        mailboxes->OpenItem(MailboxesWindow::kRight, right->findItems("Work", Qt::MatchExactly).first());
        mailboxes->List(MailboxesWindow::kRight)->item(2)->setSelected(true);
        mailboxes->List(MailboxesWindow::kRight)->item(3)->setSelected(true);
        if (auto* sub = qobject_cast<QMdiSubWindow*>(mailboxes->parentWidget())) sub->resize(700, 420);
      },
      [&] { screenshots::Shot("mailboxes-folder"); },
      [&] {
        // RenameSelected opens a modal dialog, so the timer that takes the shot and closes it is
        // started first.
        QTimer::singleShot(300, [] {
          screenshots::Shot("mailboxes-rename");
          if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
        });
        // The first step left an item selected, so the selection is cleared to make sure that just
        // item 1 is renamed.
        mailboxes->List(MailboxesWindow::kLeft)->clearSelection();
        mailboxes->List(MailboxesWindow::kLeft)->item(1)->setSelected(true);
        mailboxes->RenameSelected(MailboxesWindow::kLeft);
      },
  });
  application.exec();
  window.MdiArea()->closeAllSubWindows();
  // Closed windows may be waiting for deletion by an event loop that no longer runs. Sending those
  // events now deletes them before the TOCs they may show are destroyed.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  DestroyAllTocs();
  SetUserInterface(nullptr);
  // By now pattern holds the name of the directory made above. If removing it fails, the program
  // ends with 1.
  std::string remove = std::string("rm -rf ") + pattern;
  return std::system(remove.c_str()) == 0 ? 0 : 1;
}
