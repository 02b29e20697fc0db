#pragma once
// The main MDI window.
#include <QMainWindow>

class QMdiArea;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  MainWindow();
  QMdiArea* MdiArea() const { return mdiArea_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QMdiArea* mdiArea_;
};

// The one main window, or null before it exists.
MainWindow* TheMainWindow();
