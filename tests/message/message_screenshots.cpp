// Screenshots of a message window and a composition window with attachments,
// for a look by eye. Run under Xvfb:
//   message_screenshots OUTPUT_DIRECTORY EMPTY_DATA_DIRECTORY
#include "tests/support/screenshot_steps.h"
#include <QApplication>
#include <QScreen>
#include <QTimer>

#include <fstream>
#include <functional>

#include <unistd.h>

#include "app/alerts.h"
#include "app/file_alerts.h"
#include "app/files.h"
#include "app/frame.h"
#include "app/main_window.h"
#include "app/qt_user_interface.h"
#include "app/settings.h"
#include "message/composition_window.h"
#include "message/message_window.h"
#include "message/queue_commands.h"
#include "message/register_windows.h"
#include "resources/string_ids.h"
#include "store/description.h"
#include "store/toc.h"

namespace {

using screenshots::RunSteps;
using screenshots::Shot;

const char kMessage[] =
    "From ???@??? Fri Mar 04 10:15:00 1994\r\n"
    "Received: from relay.example.org by mail.example.com\r\n"
    "\twith SMTP id AA01234; Fri, 4 Mar 94 10:14:58 EST\r\n"
    "From: =?UTF-8?Q?Ann_Ex=C3=A4mple?= <ann@example.org>\r\n"
    "To: bob@example.com\r\n"
    "Subject: =?ISO-8859-1?Q?Lunch_at_the_caf=E9_on_Friday?=\r\n"
    "X-Mailer: Something Else 2.0\r\n"
    "Date: Fri, 4 Mar 1994 10:14:50 -0500\r\n"
    "\r\n"
    "Hi Bob,\r\n"
    "\r\n"
    "Shall we meet at the caf\xC3\xA9 on the corner at half past twelve?  I will\r\n"
    "bring the drawings for the new building, so that we can talk them over\r\n"
    "before the meeting on Monday.\r\n"
    "\r\n"
    "> Don't forget the budget figures.\r\n"
    "\r\n"
    "Ann\r\n";

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QtUserInterface ui;
  SetUserInterface(&ui);
  if (!screenshots::Start(argc, argv)) return 1;
  SetSettingText(kSettingPopAccount, "bob@example.com");
  SetSettingText(kSettingRealName, "Bob Builder");
  std::ofstream(DataDir() + "IN.MBX", std::ios::binary) << kMessage;
  RebuildDescription(DataDir());
  for (const char* name : {"In", "Out", "Trash"}) EnsureSystemMailbox(DataDir(), name, kEntrySystem);
  RegisterMessageWindows();
  Frame().flags.nextCheckTime = 2147483647;
  MainWindow window;
  window.setGeometry(10, 10, 1000, 740);
  window.show();
  RunSteps({
      [] {
        Toc* in = SystemMailbox(kMailboxIn);
        if (in && !in->summaries.empty()) OpenMessage(0, 0, in->summaries[0]);
      },
      [] { Shot("message_window"); },
      [] {
        CompositionText text;
        text.fields[kFieldTo] = "ann@example.org,\r\ncarl@example.net";
        text.fields[kFieldSubject] = "Re: Lunch on Friday";
        text.fields[kFieldCc] = "team";
        text.body = "Hi Ann,\r\n\r\nHalf past twelve suits me.  The drawings are attached.\r\n\r\nBob\r\n";
        CompositionWindow* composition = CreateComposition(text);
        ShowComposition(composition);
        AttachDocument(true, composition, {"/home/bob/drawings/ground-floor.pdf", "/home/bob/budget 1994.xlsx"});
      },
      [] { Shot("composition_window"); },
      [] {
        auto* dialog = new ChangeQueueingDialog(0, false);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
      },
      [] { Shot("change_queueing"); },
  });
  int result = application.exec();
  _exit(result);
}
