// Screenshots of a message window, a composition window with attachments
// and a reply with its signature pop-up open, for a look by eye. Run under Xvfb:
//   message_screenshots OUTPUT_DIRECTORY EMPTY_DATA_DIRECTORY
#include "tests/support/screenshot_steps.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include "store/mailbox_window.h"
#include <QApplication>
#include <QComboBox>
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
#include "mailtext/message_options.h"
#include "message/answer_commands.h"
#include "message/composition_window.h"
#include "message/message_window.h"
#include "message/queue_commands.h"
#include "message/register_windows.h"
#include "resources/string_ids.h"
#include "store/description.h"
#include "store/toc.h"
#include "tests/message/fetch_into_in.h"

namespace {

using screenshots::RunSteps;
using screenshots::Shot;

// Begins with a separator line because it is written straight into IN.MBX. The messages below have
// none, as they go through FetchIntoIn. The subject is an ISO-8859-1 encoded word and the body
// holds raw UTF-8, so the picture shows whether both end up in one encoding.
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

// An HTML newsletter as today's senders write it, read as text on arrival.
const char kNewsletter[] =
    "From: \"Tea Shop\" <news@tea.example>\r\n"
    "To: bob@example.com\r\n"
    "Subject: Spring teas\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/alternative; boundary=\"b1\"\r\n"
    "\r\n"
    "--b1\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "\r\n"
    "<html><head><style>h1 {color: green}</style></head><body>"
    "<h1>Spring teas are here</h1><p>Dear Bob,</p>"
    "<p>our first flush Darjeeling has arrived. This month:</p>"
    "<ul><li>Darjeeling, first flush</li><li>Sencha &amp; Gyokuro</li><li>White peony</li></ul>"
    "<p>Order <a href=\"https://tea.example/spring\">in our shop</a> before 30 April.</p>"
    "<p style=\"font-size:small\">You receive this because you asked for it.</p></body></html>\r\n"
    "--b1--\r\n";

// Plain text in the flowed form, shown joined when the switch asks for it.
const char kFlowed[] =
    "From: Carl <carl@example.net>\r\n"
    "To: bob@example.com\r\n"
    "Subject: Minutes of Monday\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=utf-8; format=flowed\r\n"
    "\r\n"
    "Bob,\r\n"
    "\r\n"
    "here are the minutes. The committee agreed to the ground floor plans as \r\n"
    "drawn, with the one change that the stairs move two metres to the east so \r\n"
    "that the lift fits beside them.\r\n"
    "\r\n"
    "> Did they say anything about the budget? I would like to know before \r\n"
    "> Friday.\r\n"
    "\r\n"
    "Only that it stands as it is.\r\n"
    "\r\n"
    "-- \r\n"
    "Carl\r\n";

// Flowed plain text inside a multipart message, beside its HTML version and
// with a PDF: stored without the part header that said so, joined all the same.
const char kFlowedMultipart[] =
    "From: Dora <dora@example.org>\r\n"
    "To: bob@example.com\r\n"
    "Subject: Site visit\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"m1\"\r\n"
    "\r\n"
    "--m1\r\n"
    "Content-Type: multipart/alternative; boundary=\"a1\"\r\n"
    "\r\n"
    "--a1\r\n"
    "Content-Type: text/plain; charset=utf-8; format=flowed\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "Bob,\r\n"
    "\r\n"
    "the site visit is on Thursday at ten. Please bring the survey of the =\r\n"
    "ground floor and the list of questions from the caf=C3=A9 owners, who \r\n"
    "would like to know when the work on the corner begins.\r\n"
    "\r\n"
    "> Can we park on the site? The street is closed \r\n"
    "> on Thursdays.\r\n"
    "\r\n"
    "Yes, behind the hoarding. The plan is attached. \r\n"
    "\r\n"
    "-- \r\n"
    "Dora\r\n"
    "--a1\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "\r\n"
    "<p>Bob,</p><p>the site visit is on Thursday at ten.</p>\r\n"
    "--a1--\r\n"
    "--m1\r\n"
    "Content-Type: application/pdf; name=\"site-plan.pdf\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "JVBERi0xLjQKJSVFT0YK\r\n"
    "--m1--\r\n";

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QtUserInterface ui;
  SetUserInterface(&ui);
  if (!screenshots::Start(argc, argv)) return 1;
  SetSettingText(kSettingPopAccount, "bob@example.com");
  SetSettingText(kSettingRealName, "Bob Builder");
  std::ofstream(DataDir() + "IN.MBX", std::ios::binary) << kMessage;
  SetSettingNumber(kSettingAutoReceive, 1);
  RebuildDescription(DataDir());
  for (const char* name : {"In", "Out", "Trash"}) EnsureSystemMailbox(DataDir(), name, kEntrySystem);
  for (const char* message : {kNewsletter, kFlowed, kFlowedMultipart})
    if (FetchIntoIn(message) < 0) return 1;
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
      [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
          if (dynamic_cast<ChangeQueueingDialog*>(widget)) widget->close();
        Toc* in = SystemMailbox(kMailboxIn);
        if (in && in->summaries.size() > 1) OpenMessage(0, 0, in->summaries[1]);
      },
      [] { Shot("html_message_window"); },
      [] {
        // A reply to the message with the encoded subject, its signature
        // choice the alternate one, the pop-up open.
        Toc* in = SystemMailbox(kMailboxIn);
        if (!in || in->summaries.empty() || BuildFromMessage(in->summaries[0], kAnswerReply, std::nullopt, false) != 1)
          return;
        CompositionWindow* reply = CompositionWindows().front();
        reply->ApplyOptions(static_cast<unsigned short>((reply->MessageSummary()->options & ~kOptionSignatureMask) | 1));
        reply->SignatureChoice()->showPopup();
      },
      [] { Shot("reply_composition"); },
      [] {
        // An open pop-up would keep the program from quitting.
        if (!CompositionWindows().empty()) CompositionWindows().front()->SignatureChoice()->hidePopup();
      },
      [] { Shot("reply_composition_closed"); },
      [] {
        SetSettingNumber(kSwitchJoinFlowedText, 1);
        Toc* in = SystemMailbox(kMailboxIn);
        if (in && in->summaries.size() > 2) OpenMessage(0, 0, in->summaries[2]);
      },
      [] { Shot("flowed_message_window"); },
      [] {
        Toc* in = SystemMailbox(kMailboxIn);
        if (in && in->summaries.size() > 3) OpenMessage(0, 0, in->summaries[3]);
      },
      [] { Shot("flowed_multipart_message_window"); },
      [] {
        // The In window with its reading pane, the first message selected,
        // in front of the others.
        SetSettingNumber(kSettingReadingPane, 1);
        SetSettingNumber(kSettingDateColumn, 2);
        Toc* in = SystemMailbox(kMailboxIn);
        if (!in) return;
        MailboxWindow* mailbox = OpenMailboxWindow(in, 0);
        mailbox->List()->selectionModel()->select(mailbox->List()->model()->index(0, 0),
                                                  QItemSelectionModel::ClearAndSelect);
        if (auto* sub = qobject_cast<QMdiSubWindow*>(mailbox->parentWidget())) sub->setGeometry(0, 0, 980, 640);
      },
      [] { Shot("mailbox_reading_pane"); },
      // The same at the sizes of today's screens, the window placed as a
      // new one is (a large screen: the frame's width), in conversations.
      [&window] {
        window.setGeometry(0, 0, 1024, 768);
        Toc* in = SystemMailbox(kMailboxIn);
        if (MailboxWindow* mailbox = in ? WindowOfToc(in) : nullptr) {
          mailbox->ShowConversations();
          if (auto* sub = qobject_cast<QMdiSubWindow*>(mailbox->parentWidget())) sub->showMaximized();
        }
      },
      [] { Shot("mailbox_1024x768"); },
      [&window] { window.setGeometry(0, 0, 1920, 1080); },
      [] { Shot("mailbox_1920x1080"); },
      // The compositions above are changed, so a quit would stop to ask
      // whether to save them; the shots are taken, so leave without asking.
      [] { QCoreApplication::exit(0); },
  });
  int result = application.exec();
  _exit(result);
}
