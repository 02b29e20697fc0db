/*
 * A combo box that mirrors the priority stored in a summary, with priority n at index n - 1. A
 * pick from the list and a priority command both go through ChoosePriority, which sets the
 * priority and then has ShowPriority read it back from the summary.
 */
#include "message/priority_list.h"

#include <QPainter>
#include <QPainterPath>

#include "app/settings.h"
#include "app/toolkit.h"
#include "message/summary_window_support.h"
#include "resources/string_ids.h"
#include "store/summary.h"

namespace {

constexpr int kPriorities = 5;
constexpr int kListColumns = 15, kListRows = 5;
constexpr int kIconSize = 16;

}  // namespace

QIcon PriorityList::PriorityIcon(int priority) {
  // Arrows up for high, down for low, a bar for normal.
  QPixmap pixmap(kIconSize, kIconSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor colours[kPriorities] = {QColor(200, 0, 0), QColor(230, 110, 0), QColor(90, 90, 90),
                                      QColor(0, 110, 200), QColor(0, 60, 160)};
  painter.setPen(Qt::NoPen);
  // The priority indexes the array unchecked, so callers must pass 1 to 5.
  painter.setBrush(colours[priority - 1]);
  // An arrow is 6 units high from `top`: a pair at 1 and 8 spans 1 to 7 and 8 to 14, within the
  // 16-pixel icon.
  auto arrow = [&painter](int top, bool up) {
    QPainterPath path;
    if (up) {
      path.moveTo(8, top);
      path.lineTo(14, top + 6);
      path.lineTo(2, top + 6);
    } else {
      path.moveTo(2, top);
      path.lineTo(14, top);
      path.lineTo(8, top + 6);
    }
    path.closeSubpath();
    painter.drawPath(path);
  };
  switch (priority) {
    case 1: arrow(1, true); arrow(8, true); break;
    case 2: arrow(5, true); break;
    case 3: painter.drawRect(3, 7, 10, 3); break;
    case 4: arrow(5, false); break;
    default: arrow(1, false); arrow(8, false); break;
  }
  return QIcon(pixmap);
}

PriorityList::PriorityList(QWidget* parent, Summary* summary) : QComboBox(parent), summary_(summary) {
  for (int p = 1; p <= kPriorities; ++p)
    addItem(PriorityIcon(p), QString::fromUtf8(Text(kTextFirstPriority + p - 1)), p);
  setFocusPolicy(Qt::ClickFocus);
  setMinimumWidth(kListColumns * toolkit::CellWidth());
  setMaxVisibleItems(kListRows);
  ShowPriority();
  // `activated` comes from user choices, not from setCurrentIndex, so ShowPriority cannot set off
  // another ChoosePriority.
  connect(this, &QComboBox::activated, this, [this](int index) { ChoosePriority(index + 1); });
}

void PriorityList::ShowPriority() {
  int priority = summary_ ? static_cast<int>(summary_->priority) : static_cast<int>(kPriorityNormal);
  // An out-of-range priority is displayed as normal, but the summary keeps its value.
  if (priority < 1 || priority > kPriorities) priority = kPriorityNormal;
  QSignalBlocker block(this);
  setCurrentIndex(priority - 1);
}

void PriorityList::ChoosePriority(int priority) {
  if (priority < 1 || priority > kPriorities) return;
  // Without a summary nothing is stored, and ShowPriority puts the list back to normal.
  if (summary_) SetPriority(summary_, priority);
  ShowPriority();
}

bool PriorityList::TakeCommand(Command command) {
  int priority = PriorityOfCommand(command);
  // Zero means the command is no priority command and is left for the caller to handle.
  if (!priority) return false;
  ChoosePriority(priority);
  return true;
}

PriorityList* MakePriorityList(QWidget* window, Summary* summary) { return new PriorityList(window, summary); }
