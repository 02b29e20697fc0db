// Screenshots of the whole program as a new user meets it, for a look by
// eye at different screen sizes. Run under Xvfb, twice on the same data
// directory:
//   desktop_screenshots OUTPUT_DIRECTORY DATA_DIRECTORY first
//     the first start, the In mailbox, a message window, a composition;
//   desktop_screenshots OUTPUT_DIRECTORY DATA_DIRECTORY again
//     the start after that (the main window where the first run left it).
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "app/frame.h"
#include "app/main_window.h"
#include "app/program.h"
#include "main/register_all_windows.h"
#include "tests/support/screenshot_steps.h"

namespace {

QString prefix;

void Shot(const QString& name) { screenshots::Shot(prefix + name); }

void RejectModalDialog() {
  if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 1;
  screenshots::OutputDir() = QString::fromLocal8Bit(argv[1]);
  std::string run = argv[3];
  QString screen = QString::fromLocal8Bit(qgetenv("SHOT_PREFIX"));
  prefix = screen.isEmpty() ? QString() : screen + "_";
  RegisterAllWindows();
  std::vector<std::function<void()>> steps;
  if (run == "first") {
    steps = {
        [] { Shot("1_first_start"); },
        RejectModalDialog,  // on an empty data directory the first start opens Configuration
        [] { ChooseCommand(Command::MailboxIn); },
        [] { Shot("2_in_window"); },
        [] { ChooseCommand(Command::Open); },
        [] { Shot("3_message_window"); },
        // Save As runs its dialog's own loop; the steps go on inside it.
        [] { QTimer::singleShot(0, [] { ChooseCommand(Command::SaveAs); }); },
        [] { Shot("3_save_as"); },
        RejectModalDialog,
        [] { ChooseCommand(Command::NewMessage); },
        [] { Shot("4_composition"); },
        [] {
          // Close the composition unchanged, so that quitting asks nothing.
          if (toolkit::MdiChild* child = ActiveChild(); child && child->Kind() == 4) CloseChild(child);
        },
    };
  } else {
    steps = {[] { Shot("5_after_restart"); }};
  }
  // The program's own quit, which keeps the main window's place for "again".
  steps.push_back(QuitProgram);
  SetStartupHook([steps] { screenshots::RunSteps(steps); });
  std::string program = argv[0];
  std::vector<char*> arguments = {program.data(), argv[2], nullptr};
  return RunProgram(2, arguments.data());
}
