/*
 * Shows the built-in guide, a Markdown resource, in a single separate window. ShowUsersGuide loads
 * the text and creates the window when there is none, then brings it to the front, while
 * FindUsersGuide only looks it up. Both share one QPointer, which turns null when the closed
 * window is deleted, so a later request builds a new one.
 */
#include "ui/users_guide_window.h"

#include <QFile>
#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/alerts.h"
#include "app/frame.h"
#include "app/icons.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "app/toolkit.h"
#include "resources/string_ids.h"

namespace {

constexpr int kColumns = 100, kRows = 36;

QPointer<UsersGuideWindow>& OpenGuide() {
  static QPointer<UsersGuideWindow> window;
  return window;
}

}  // namespace

UsersGuideWindow::UsersGuideWindow(const QString& guide, QWidget* parent) : QWidget(parent, Qt::Window) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromStdString(Text(kTextUsersGuide)));
  QPixmap letter = ProgramPixmap(kTextLetterIcon);
  if (!letter.isNull()) setWindowIcon(QIcon(letter));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  browser_ = new QTextBrowser(this);
  // A click on a link then only emits a signal, so it cannot replace the guide with another page.
  browser_->setOpenLinks(false);
  browser_->setMarkdown(guide);
  layout->addWidget(browser_);
  // Must precede the move below, which uses half of this size to centre the window.
  resize(kColumns * toolkit::CellWidth(), kRows * toolkit::CellHeight());
  // Over the middle of the main window, which stays visible around it.
  if (parent) move(parent->geometry().center() - rect().center());
  auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(close, &QShortcut::activated, this, &QWidget::close);
}

QString UsersGuideText() {
  QFile file(QStringLiteral(":/guide/users_guide.md"));
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

UsersGuideWindow* ShowUsersGuide() {
  QPointer<UsersGuideWindow>& window = OpenGuide();
  if (!window) {
    QString guide = UsersGuideText();
    // An unreadable resource and an empty one both end here, before any window exists.
    if (guide.isEmpty()) {
      AlertOK(Text(kTextUsersGuideMissing));
      return nullptr;
    }
    window = new UsersGuideWindow(guide, TheMainWindow());
  }
  window->show();
  window->raise();
  window->activateWindow();
  return window;
}

UsersGuideWindow* FindUsersGuide() { return OpenGuide(); }
