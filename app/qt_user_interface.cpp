#include "app/qt_user_interface.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/settings.h"

namespace {
constexpr int kTextProductName = 1103, kTextProgressTitle = 1113;
}

int QtUserInterface::ShowAlert(const std::string& text, const std::vector<std::string>& buttons,
                               int autoDismissSeconds) {
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(QString::fromStdString(Text(kTextProductName)));
  box.setText(QString::fromStdString(text));
  box.setIcon(buttons.size() > 1 ? QMessageBox::Question : QMessageBox::Warning);
  std::vector<QPushButton*> pushButtons;
  for (const auto& label : buttons)
    pushButtons.push_back(box.addButton(QString::fromStdString(label), QMessageBox::ActionRole));
  QTimer timer;
  if (autoDismissSeconds > 0) {
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &box, &QDialog::reject);
    timer.start(autoDismissSeconds * 1000);
  }
  box.exec();
  for (size_t i = 0; i < pushButtons.size(); ++i)
    if (box.clickedButton() == pushButtons[i]) return static_cast<int>(i) + 1;
  return 1;
}

void QtUserInterface::Beep() { QApplication::beep(); }

bool QtUserInterface::IsOwnWindowActive() { return QApplication::activeWindow() != nullptr; }

void QtUserInterface::SetCursorShape(CursorShape shape, bool) {
  if (shape == CursorShape::Busy && !overrideCursor_) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    overrideCursor_ = true;
  } else if (shape == CursorShape::Normal && overrideCursor_) {
    QApplication::restoreOverrideCursor();
    overrideCursor_ = false;
  }
}

bool QtUserInterface::IsShiftDown() {
  return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

bool QtUserInterface::ProgressCreate() {
  progress_ = new QDialog(QApplication::activeWindow(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  progress_->setAttribute(Qt::WA_DeleteOnClose, false);
  progress_->setWindowTitle(QString::fromStdString(Text(kTextProgressTitle)));
  progress_->setModal(true);
  auto* layout = new QVBoxLayout(progress_);
  progressText_ = new QLabel(progress_);
  progressBar_ = new QProgressBar(progress_);
  progressBar_->setRange(0, 100);
  progressBar_->setTextVisible(false);
  layout->addWidget(progressText_);
  layout->addWidget(progressBar_);
  return true;
}

void QtUserInterface::ProgressShow() {
  if (progress_) progress_->show();
}

bool QtUserInterface::ProgressVisible() { return progress_ && progress_->isVisible(); }

void QtUserInterface::ProgressPaint(const ProgressEntry& entry, bool full) {
  if (!progress_) return;
  if (full) progressText_->setText(QString::fromStdString(entry.text));
  progressBar_->setVisible(entry.percent >= 0);
  if (entry.percent >= 0) progressBar_->setValue(entry.percent);
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QtUserInterface::ProgressDestroy() {
  delete progress_;
  progressText_ = nullptr;
  progressBar_ = nullptr;
}
