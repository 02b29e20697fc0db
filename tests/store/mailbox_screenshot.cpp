// Draws a mailbox window with every status and priority into a PNG, for
// looking at under Xvfb:  store_screenshot OUT.png [CONVERSATIONS.png] (the
// second: the conversation view)
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>

#include <cstdlib>
#include <string>

#include "app/files.h"
#include "app/frame.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "store/description.h"
#include "resources/string_ids.h"
#include "store/mailbox_ops.h"
#include "store/mailbox_window.h"
#include "store/register_windows.h"
#include "store/toc.h"
#include "tests/support/data_dir_fixture.h"

// Fills a temporary data directory with one mailbox through the store's own functions, then grabs
// the window from timers that fire inside the event loop. The exit code is 1 when that directory
// cannot be made or removed.
int main(int argc, char** argv) {
  QApplication application(argc, argv);
  char pattern[] = "/tmp/vantor-shot-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  // The slash at the end matters: file names are joined on directly, as in DataDir() + "WORK.MBX"
  // below.
  DataDir() = std::string(pattern) + "/";
  TempDir() = DataDir();
  SetSettingsPath();
  RegisterStoreWindows();
  MainWindow window;
  window.resize(900, 520);
  window.RebuildMailboxMenus();
  Frame().flags.startupComplete = true;
  window.show();

  const char* senders[] = {"Alice Smith", "bob@example.org", "Carol", "Dan Jones", "Eve",
                           "=?UTF-8?Q?Frank_M=C3=BCller?= <frank@example.org>",
                           "Grace Hopper", "Heidi", "Ivan", "Judy"};
  const char* subjects[] = {"Lunch on Friday?", "Re: Quarterly report", "Photos from the trip",
                            "Meeting moved to 3pm", "Your order has shipped",
                            "=?ISO-8859-1?Q?Re=3A_Re=3A_Budget_f=FCr_M=E4rz?=",
                            "Draft (not sendable)", "Queued for tonight", "Sent yesterday", "Never sent"};
  std::string text;
  // Message i is dated March 10 + i and has a body of i * 700 bytes, so the sizes run from an
  // empty body to 6300 bytes.
  for (int i = 0; i < 10; ++i) {
    text += "From ???@??? Tue Mar " + std::to_string(10 + i) + " 1" + std::to_string(i % 10) +
            ":05:02 1994\r\nFrom: " + senders[i] + "\r\nSubject: " + subjects[i] + "\r\n\r\n" +
            std::string(static_cast<size_t>(i) * 700, 'x') + "\r\n";
  }
  WriteWholeFile(DataDir() + "WORK.MBX", text);
  AddEntry(DataDir(), "Work", kEntryMailbox, true, "WORK.MBX");
  Toc* toc = FindMailbox(DataDir(), "Work", false);
  for (int i = 0; i < 10; ++i) {
    toc->summaries[static_cast<size_t>(i)]->status = static_cast<short>(i);
    toc->summaries[static_cast<size_t>(i)]->priority = static_cast<short>(i % 5 + 1);
  }
  DestroySummary(toc, toc->summaries.back());  // some wasted space: the size button is live
  // Dates in the locale's form, the list sorted by date, newest first: the
  // header shows the order.
  SetSettingNumber(kSettingDateColumn, 1);
  // Brings back the message with status 9, which the deletion above took away. Its priority is
  // again 9 % 5 + 1 = 5.
  AppendMessage(toc, std::string("From: Judy\r\nSubject: Never sent\r\n\r\n"), 763700000);
  toc->summaries.back()->status = 9;
  toc->summaries.back()->priority = 5;
  // Order 9 is the date key 4 plus 5, which stands for the reversed order.
  SortSummaries(toc, 9);
  MailboxWindow* mailbox = OpenMailboxWindow(toc, 0);
  if (auto* sub = qobject_cast<QMdiSubWindow*>(mailbox->parentWidget())) sub->setGeometry(10, 10, 760, 300);
  // Select without Clear adds row 3 to the rows already selected.
  mailbox->List()->selectionModel()->select(mailbox->List()->model()->index(3, 0), QItemSelectionModel::Select);
  // The lambda holds references to locals of main, which stay alive because exec() returns before
  // main does.
  QTimer::singleShot(500, [&] {
    window.grab().save(argc > 1 ? argv[1] : "mailbox.png");
    if (argc <= 2) {
      QApplication::exit(0);
      return;
    }
    // The same mailbox with a conversation of its own, in the conversation view.
    AppendMessage(toc, "From: Carol\r\nSubject: Quarterly report\r\nMessage-ID: <q@x>\r\n\r\nFigures.\r\n", 763100000);
    AppendMessage(toc, "From: Dan Jones\r\nSubject: Re: Quarterly report\r\nIn-Reply-To: <q@x>\r\n\r\nThanks.\r\n",
                  763900000);
    mailbox->ShowConversations();
    // A second timer lets the event loop lay out and paint the new view before it is grabbed.
    QTimer::singleShot(300, [&] {
      window.grab().save(argv[2]);
      QApplication::exit(0);
    });
  });
  application.exec();
  // Windows go before the Tocs they show. The event loop has ended, so deletions put off with
  // deleteLater have to be delivered by hand before DestroyAllTocs.
  window.MdiArea()->closeAllSubWindows();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  DestroyAllTocs();
  std::string remove = std::string("rm -rf ") + pattern;
  return std::system(remove.c_str()) == 0 ? 0 : 1;
}
