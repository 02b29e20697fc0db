#include "app/main_window.h"

#include <QCloseEvent>
#include <QMdiArea>

#include "app/settings.h"

namespace {
constexpr int kTextProductName = 1103;
constexpr int kSettingMainWindowPosition = 10201;
MainWindow* mainWindow = nullptr;
}  // namespace

MainWindow* TheMainWindow() { return mainWindow; }

MainWindow::MainWindow() : mdiArea_(new QMdiArea(this)) {
  mainWindow = this;
  setWindowTitle(QString::fromStdString(Text(kTextProductName)));
  setCentralWidget(mdiArea_);
  int left = 0, top = 0, right = 640, bottom = 480;
  GetSettingRect(kSettingMainWindowPosition, left, top, right, bottom);
  setGeometry(left, top, std::max(right - left, 100), std::max(bottom - top, 100));
}

void MainWindow::closeEvent(QCloseEvent* event) {
  mdiArea_->closeAllSubWindows();
  if (!mdiArea_->subWindowList().isEmpty()) {
    event->ignore();
    return;
  }
  event->accept();
  mainWindow = nullptr;
}
