#pragma once
// For the screenshot programs run under Xvfb: steps run one after the other
// once the event loop has settled, and whole-screen grabs saved as PNG.
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

#include "app/file_alerts.h"
#include "app/files.h"
#include "app/settings.h"

namespace screenshots {

// The directory the PNG files go to (the program's first argument).
inline QString& OutputDir() {
  static QString dir;
  return dir;
}

inline void Shot(const QString& name) {
  QApplication::processEvents();
  QApplication::primaryScreen()->grabWindow(0).save(OutputDir() + "/" + name + ".png");
}

// The start the programs share: PNG files into the first argument's
// directory, the data directory of the second, its settings. False (told)
// when the arguments are missing or the data directory cannot be used.
inline bool Start(int argc, char** argv) {
  if (argc < 3) return false;
  OutputDir() = argv[1];
  DataDirError dataDirError;
  if (!FindDataDir(argv[2], dataDirError)) {
    AlertDataDirError(dataDirError);
    return false;
  }
  SetSettingsPath();
  return true;
}

// Runs the steps 400 ms apart, then quits the application.
inline void RunSteps(std::vector<std::function<void()>> steps, size_t index = 0) {
  if (index >= steps.size()) {
    QApplication::quit();
    return;
  }
  QTimer::singleShot(400, [steps, index] {
    steps[index]();
    RunSteps(steps, index + 1);
  });
}

}  // namespace screenshots
