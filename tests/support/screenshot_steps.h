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
