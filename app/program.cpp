#include "app/program.h"

#include <QApplication>

#include <memory>

#include "app/alerts.h"
#include "app/files.h"
#include "app/log.h"
#include "app/main_window.h"
#include "app/qt_user_interface.h"
#include "app/settings.h"

namespace {

std::string CommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

std::function<void()> startupHook;

void Shutdown() {
  PushCursor(CursorShape::Busy);
  LogClose();
  FreeSettings();
  FreeDirectories();
  PopCursor();
}

}  // namespace

void SetStartupHook(std::function<void()> hook) { startupHook = std::move(hook); }

int RunProgram(int argc, char** argv, UserInterface* userInterface) {
  QApplication application(argc, argv);
  QtUserInterface qtInterface;
  SetUserInterface(userInterface ? userInterface : &qtInterface);

  if (!FindDataDir(CommandLine(argc, argv))) {
    FreeDirectories();
    SetUserInterface(nullptr);
    return 0;
  }
  SetSettingsPath();
  LogOpen();

  auto window = std::make_unique<MainWindow>();
  window->show();
  if (startupHook) startupHook();
  application.exec();
  window.reset();

  Shutdown();
  SetUserInterface(nullptr);
  return 0;
}
