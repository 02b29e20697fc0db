#include "app/program.h"

#include <QApplication>
#include <QTimer>

#include <filesystem>

#include <memory>

#include "app/alerts.h"
#include "app/file_alerts.h"
#include "app/files.h"
#include "app/frame.h"
#include "app/icons.h"
#include "app/log.h"
#include "app/main_window.h"
#include "app/open_windows.h"
#include "app/qt_user_interface.h"
#include "app/settings.h"
#include "resources/string_ids.h"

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

// Nothing in it at all: not even the settings file or a mailbox.
bool IsEmptyDirectory(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_empty(path, error) && !error;
}

void CloseSplash() {
  if (Frame().hooks.closeAboutBox) Frame().hooks.closeAboutBox();
}

void Shutdown() {
  PushCursor(CursorShape::Busy);
  LogClose();
  FreeSettings();
  // No help engine to release here.
  if (Frame().hooks.shutdown) Frame().hooks.shutdown();
  FreeDirectories();
  PopCursor();
}

}  // namespace

void SetStartupHook(std::function<void()> hook) { startupHook = std::move(hook); }

int RunProgram(int argc, char** argv, UserInterface* userInterface) {
  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(false);
  // Every window and dialog shows the program's icon, and the desktop
  // matches the windows to the entry the run script installs (vantor.desktop).
  application.setWindowIcon(ProgramPixmap(kTextNoMailIcon));
  QGuiApplication::setDesktopFileName(QStringLiteral("vantor"));
  QtUserInterface qtInterface;
  SetUserInterface(userInterface ? userInterface : &qtInterface);
  // The main-loop flags start afresh with every run.
  Frame().flags = FrameFlags{};

  if (Frame().hooks.showSplash) Frame().hooks.showSplash();
  DataDirError dataDirError;
  if (!FindDataDir(CommandLine(argc, argv), dataDirError)) {
    AlertDataDirError(dataDirError);
    CloseSplash();
    FreeDirectories();
    SetUserInterface(nullptr);
    return 0;
  }
  const bool emptyDataDir = IsEmptyDirectory(DataDir());
  SetSettingsPath();
  ChooseNewSettingsFileDefaults();
  if (Frame().hooks.startup) Frame().hooks.startup();
  SetLogFileErrorHandler(AlertFileError);
  LogOpen();
  if (Frame().hooks.recover) Frame().hooks.recover();

  auto window = std::make_unique<MainWindow>();
  window->setWindowIcon(ProgramPixmap(kTextNoMailIcon));
  window->SetMainLoopEnd([&application] { application.exit(0); });
  window->RebuildMailboxMenus();
  window->RebuildNicknameMenus();
  Frame().flags.startupComplete = true;
  window->show();
  window->activateWindow();
  UpdateCommandStates(false);
  RestoreOpenWindows();
  if (Frame().hooks.scanQueued) Frame().hooks.scanQueued();
  if (Frame().hooks.passwordSaved && Frame().hooks.passwordSaved()) EnableCommand(Command::ForgetPassword);
  CloseSplash();
  // The keyboard goes to the front window re-opened, else the main window.
  if (toolkit::MdiChild* front = ActiveChild())
    front->setFocus();
  else
    window->setFocus();
  // Posted, so that the main window is drawn before the dialog comes up.
  if (emptyDataDir && Text(kSettingPopAccount).empty() && Frame().hooks.firstStart)
    QTimer::singleShot(0, window.get(), Frame().hooks.firstStart);

  if (startupHook) startupHook();
  application.exec();
  window.reset();

  Shutdown();
  SetLogFileErrorHandler(nullptr);
  Frame().flags = FrameFlags{};
  SetUserInterface(nullptr);
  return 0;
}
