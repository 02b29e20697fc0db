// Takes screenshots of the whole program as a new user meets it, for a look
// by eye: the first start on an empty data directory (the Configuration
// dialog with its line), the progress window while mail comes from a scripted
// POP server on 127.0.0.1, the "You have new mail." notice and an error
// alert. Run under Xvfb:
// fetch_screenshots OUTPUT_DIRECTORY EMPTY_DATA_DIRECTORY
#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <unistd.h>

#include <string>
#include <vector>

#include "app/alert_box.h"
#include "app/alerts.h"
#include "app/frame.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "main/register_all_windows.h"
#include "net/password.h"
#include "resources/string_ids.h"
#include "tests/net/fake_pop_server.h"
#include "tests/support/screenshot_steps.h"
#include "ui/configuration_dialog.h"

namespace {

using screenshots::RunSteps;
using screenshots::Shot;

// Shoots the first alert box that comes up as `name`, then answers it.
void ShootNextAlert(const QString& name) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, name] {
    auto* box = qobject_cast<AlertBox*>(QApplication::activeModalWidget());
    if (!box) return;
    poll->stop();
    poll->deleteLater();
    QTimer::singleShot(300, [box, name] {
      Shot(name);
      box->Button(1)->click();
    });
  });
  poll->start(100);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  screenshots::OutputDir() = argv[1];
  RegisterAllWindows();

  // Three messages, the text of each sent slowly, so that the progress
  // window can be seen at work.
  FakePop pop;
  std::string body;
  for (int i = 0; i < 120; ++i) body += "A line of the message body, one of many.\r\n";
  pop.messages = {
      "From: =?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?= <juergen.mueller@example.org>\r\n"
      "Subject: =?ISO-8859-1?Q?Gr=FC=DFe_aus_?= =?UTF-8?Q?K=C3=B6ln?= and the minutes of the meeting "
      "about the new offices in the old harbour building\r\n\r\n" + body,
      "From: Ann Smith <ann.smith@example.org>\r\nSubject: Lunch on Friday?\r\n\r\n" + body,
      "From: list@example.org\r\nSubject: Weekly digest\r\n\r\n" + body,
  };
  // A server with ids, as a new user's mostly is: the mail stays on it.
  pop.uids = {"m1", "m2", "m3"};
  // RETR answered line by line with a pause between lines.
  FakePop* served = &pop;
  pop.intercept = [served](Peer& peer, const std::string& line) {
    if (line.rfind("RETR ", 0) != 0) return false;
    size_t index = static_cast<size_t>(std::stoi(line.substr(5)) - 1);
    if (index >= served->messages.size()) return false;
    peer.Send("+OK\r\n");
    std::string text = FakePop::Stuffed(served->messages[index]);
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find('\n', start);
      end = end == std::string::npos ? text.size() : end + 1;
      if (!peer.Send(text.substr(start, end - start))) return true;
      start = end;
      usleep(30000);
    }
    return true;
  };
  ScriptServer server([&pop](Peer& peer, int) { pop.Serve(peer); });
  const int port = server.port();

  SetStartupHook([port] {
    RunSteps({
        [] {},
        [] { Shot("first_start"); },
        [port] {
          for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<ConfigurationDialog*>(widget)) dialog->reject();
          SetSettingText(kSettingPopAccount, ("jo@127.0.0.1:" + std::to_string(port)).c_str());
          PopPassword() = "secret";
          TheMainWindow()->activateWindow();
        },
        [] {
          QTimer::singleShot(1500, [] { Shot("progress_fetch"); });
          QTimer::singleShot(4000, [] { Shot("progress_fetch_later"); });
          ShootNextAlert("alert_new_mail");
          Frame().hooks.checkMail(false);
        },
        [] {
          ShootNextAlert("alert_error");
          AlertOK(FormatText(kTextTheDirectorySpecifiedInThe, "command line",
                             "/home/someone/Documents/Mail/The data of the old machine/"));
        },
        [] { Shot("after"); },
        [] { TheMainWindow()->close(); },
    });
  });
  std::string program = "vantor";
  std::vector<char*> arguments = {program.data(), argv[2], nullptr};
  return RunProgram(2, arguments.data());
}
