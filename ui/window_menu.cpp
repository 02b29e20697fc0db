/*
 * Rebuilds the numbered window list at the end of the Window menu and runs the dialog that lists
 * the windows without the limit of nine. Both walk ChildWindows backwards and filter by Listed, so
 * they agree on order and content. Windows are held through QPointer while a choice is pending,
 * since one may be destroyed in the meantime.
 */
#include "ui/window_menu.h"

#include <QDialog>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

#include "app/frame.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "resources/string_ids.h"

namespace {

// The number and the window's title of a window-list item.
constexpr const char* kWindowItemFormat = "&%d %s";
constexpr int kMaxNumbered = 9;

bool Listed(const toolkit::MdiChild* child) { return child->Kind() >= 1 && child->Kind() <= 5; }

}  // namespace

std::vector<toolkit::MdiChild*> ListedWindows() {
  std::vector<toolkit::MdiChild*> result;
  std::vector<toolkit::MdiChild*> children = ChildWindows();
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (Listed(*it)) result.push_back(*it);
  return result;
}

void RebuildWindowList(QMenu* windowMenu) {
  if (!windowMenu) return;
  // This is a copy, so removing items from the menu does not shift the indices. Given an item, a
  // separator and two windows, the anchor is 1 and items 2 and 3 go; without a separator it stays
  // -1 and the whole menu is emptied.
  QList<QAction*> actions = windowMenu->actions();
  int anchor = -1;
  for (int i = 0; i < actions.size(); ++i)
    if (actions[i]->isSeparator()) anchor = i;
  for (int i = anchor + 1; i < actions.size(); ++i) {
    windowMenu->removeAction(actions[i]);
    // Deletion waits for the event loop, so an item whose triggered signal is still being handled
    // is not destroyed under it.
    actions[i]->deleteLater();
  }

  std::vector<toolkit::MdiChild*> children = ChildWindows();
  int n = 1;
  auto it = children.rbegin();
  for (; it != children.rend() && n <= kMaxNumbered; ++it) {
    // A skipped child takes no number, so the digits run on without gaps.
    if (!Listed(*it)) continue;
    QPointer<toolkit::MdiChild> child(*it);
    QAction* item = windowMenu->addAction(
        QString::fromStdString(FormatString(kWindowItemFormat, n, (*it)->windowTitle().toStdString().c_str())));
    QObject::connect(item, &QAction::triggered, [child] {
      if (child) BringToFront(child);
    });
    ++n;
  }
  // Children left over, whatever their kind, are reached through the dialog.
  if (it != children.rend()) {
    QAction* more = windowMenu->addAction(QString::fromStdString(Text(kTextMenuMoreWindows)));
    QObject::connect(more, &QAction::triggered, [] { ChooseCommand(Command::MoreWindows); });
  }
}

void SelectWindowDialog() {
  MainWindow* main = TheMainWindow();
  if (!main) return;
  const int cw = toolkit::CellWidth(), ch = toolkit::CellHeight();
  // Multiplies before dividing to keep the tenths: with cells 8 pixels wide, 285 becomes 285 * 8 /
  // 10 = 228.
  auto px = [&](int x, int y, int w, int h) { return QRect(x * cw / 10, y * ch / 10, w * cw / 10, h * ch / 10); };

  QDialog dialog(main, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  dialog.setWindowTitle(QString::fromStdString(Text(kTextMenuSelectWindow)));
  const QRect frame = main->geometry();
  dialog.setFixedSize(320 * cw / 10, 90 * ch / 10);
  // Offsets the dialog in tenths of a cell: with the main window at 100 and cells 8 wide, 125 + 58
  // = 183 tenths, or pixel 146.
  dialog.move((frame.left() * 10 / cw + 58) * cw / 10, (frame.top() * 10 / ch + 23) * ch / 10);

  auto* list = new QListWidget(&dialog);
  list->setObjectName("WindowList");
  list->setGeometry(px(15, 4, 285, 47));
  list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Filled in step with the list, so a row number indexes both.
  std::vector<QPointer<toolkit::MdiChild>> windows;
  for (toolkit::MdiChild* child : ListedWindows()) {
    list->addItem(child->windowTitle());
    windows.emplace_back(child);
  }
  if (list->count() > 0) list->setCurrentRow(0);

  auto* ok = new QPushButton(QString::fromStdString(Text(kTextOk)), &dialog);
  ok->setGeometry(px(40, 59, 95, 10 + 2));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QString::fromStdString(Text(kTextCancel)), &dialog);
  cancel->setGeometry(px(165, 59, 95, 10 + 2));

  QPointer<toolkit::MdiChild> chosen;
  auto choose = [&] {
    int row = list->currentRow();
    if (row >= 0 && row < static_cast<int>(windows.size())) chosen = windows[row];
    dialog.accept();
  };
  QObject::connect(ok, &QPushButton::clicked, &dialog, choose);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, choose);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  dialog.exec();
  // Null after Cancel, or if the chosen window has been destroyed.
  if (chosen) BringToFront(chosen);
}
