// Screenshots of the Nicknames window, its naming dialog and a signature
// window, for a look by eye. Run under Xvfb:
//   nickname_screenshots OUTPUT_DIRECTORY EMPTY_DATA_DIRECTORY
#include "tests/support/screenshot_steps.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <fstream>

#include "app/alerts.h"
#include "app/frame.h"
#include "app/main_window.h"
#include "app/qt_user_interface.h"
#include "message/register_windows.h"
#include "message/signature_window.h"
#include "nickname/nickname_database.h"
#include "nickname/nickname_dialog.h"
#include "nickname/nicknames_window.h"
#include "nickname/recipient_list.h"
#include "nickname/recipient_menus.h"
#include "nickname/register_windows.h"
#include "store/description.h"
#include "store/toc.h"

namespace {

using screenshots::RunSteps;
using screenshots::Shot;

// Adds to the list in memory only; SaveNicknames has to follow before the list is freed.
void AddNickname(const char* name, const char* addresses, const char* notes) {
  auto made = NewNickname(name);
  SetNicknameAddresses(*made, addresses);
  SetNicknameNotes(*made, notes);
  Nicknames().push_back(std::move(made));
}

}  // namespace

// Fills the empty data directory with sample mailboxes, nicknames, recipients and a signature,
// then opens the windows one after the other and takes their pictures.
int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QtUserInterface ui;
  SetUserInterface(&ui);
  if (!screenshots::Start(argc, argv)) return 1;
  RebuildDescription(DataDir());
  for (const char* name : {"In", "Out", "Trash"}) EnsureSystemMailbox(DataDir(), name, kEntrySystem);
  EnsureNicknameFiles();
  LoadNicknameIndex();
  AddNickname("team", "ann@example.org\r\nben@example.org\r\ncarl@example.net", "The building project.");
  AddNickname("Ann", "\"Ann Example\" <ann@example.org>", "Architect; call before noon.");
  AddNickname("printers", "orders@print.example.com", "");
  AddNickname("me", "bob@example.com\r\nbob@home.example.net", "My own addresses.");
  SaveNicknames();
  AddRecipient("team");
  AddRecipient("Ann");
  // Dropped so that the window shows what was read back from the files.
  FreeNicknames();
  // Binary mode writes the CR LF line ends unchanged.
  std::ofstream(DataDir() + "signatur.pcv", std::ios::binary) << "-- \r\nBob Builder\r\nExample Construction\r\n";
  RegisterMessageWindows();
  RegisterNicknameWindows();
  // The largest signed 32-bit value puts the next check as far off as possible, so that none falls
  // due between the pictures.
  Frame().flags.nextCheckTime = 2147483647;
  MainWindow window;
  window.setGeometry(10, 10, 1000, 740);
  window.show();
  RebuildRecipientMenus();
  RunSteps({
      [] { OpenNicknamesWindow(0); },
      [] {
        if (NicknamesWindow* nicknames = FindNicknamesWindow()) nicknames->List()->setCurrentRow(2);
      },
      [] { Shot("nicknames_window"); },
      [] {
        SetNicknameDialogRunner([](NicknameDialog& dialog) {
          dialog.NameField()->setText("suppliers");
          dialog.RecipientBox()->setChecked(true);
          dialog.show();
          // Both timers fire inside the event loop of exec() below: the picture at 400 ms, then
          // the reject at 800 ms that lets exec() return.
          QTimer::singleShot(400, [] { Shot("nickname_dialog"); });
          QTimer::singleShot(800, &dialog, &QDialog::reject);
          dialog.exec();
        });
        // Started from a timer so that this step ends before the dialog blocks. The two empty
        // steps that follow leave time for its picture and its closing.
        QTimer::singleShot(0, [] { NameNickname(nullptr); });
      },
      [] {},
      [] {},
      [] {
        // Closed first so that the signature window is not pictured with the Nicknames window
        // still open.
        if (NicknamesWindow* nicknames = FindNicknamesWindow()) CloseChild(nicknames);
        OpenSignatureWindow(1, 0);
      },
      [] { Shot("signature_window"); },
  });
  return application.exec();
}
