/*
 * Shows one mailbox's summaries as rows in an MDI child window and turns clicks, keys, toolbar
 * buttons and menu commands into operations on its Toc. The selection lives in two places, the
 * `selected` flag of the summaries and the list's selection model: the selectionChanged handler
 * carries user changes into the flags, ApplySelectionFlags carries the flags into the view, and
 * `syncing_` keeps the second from echoing into the first. Changes of the Toc come back through
 * callbacks such as SummaryAdded, which update the model and the size line. The free functions
 * find a Toc's window with WindowOfToc. Closing sets `toc_` to null, so code that can run later
 * tests it first.
 */
#include "store/mailbox_window.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

#include "app/alerts.h"
#include "app/files.h"
#include "app/log.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "mailtext/display_text.h"
#include "resources/string_ids.h"
#include "store/mailbox_list.h"
#include "store/mailbox_ops.h"
#include "store/store_hooks.h"
#include "store/toolbar_pictures.h"

// Cleared by RestoreNoMailIcon at the first click or key press in the window of an In mailbox.
bool NewMailIconShown = false;

namespace {

// Left edges of the six tools relative to the first. The steps are 31 pixels between the middle
// four and 45 next to the first and last, which sets Delete and Print apart. The index is the one
// ToolChosen switches on.
constexpr int kToolOffsets[6] = {0, 45, 76, 107, 138, 183};
constexpr int kToolbarHeight = 32;
// The character cell of the screen the default rectangle was made for.
constexpr int kOldCellWidth = 8, kOldCellHeight = 16;
// A new window shows at least this many rows.
constexpr int kFirstRows = 20;
// How near a column's border the mouse grips it, in pixels.
constexpr int kBorderGrip = 3;

// The open mailbox windows, not owned: the constructor adds a window and the destructor takes it
// out, so no pointer here outlives its window.
std::vector<MailboxWindow*>& Windows() {
  static std::vector<MailboxWindow*> windows;
  return windows;
}

}  // namespace

// The list control: rows drawn by the delegate, the column lines carried on
// below the last row, typed characters ignored.
class MailboxList : public QListView {
 public:
  // Without mouse tracking Qt sends move events only while a button is down, and the split cursor
  // would not appear when the mouse merely passes over a border.
  MailboxList(QWidget* parent, MailboxDelegate* delegate) : QListView(parent), delegate_(delegate) {
    viewport()->setMouseTracking(true);
  }
  void keyboardSearch(const QString&) override {}
  // The borders of the sender, date and size columns can be dragged: told
  // the column (1 to 3) and its new text width while dragging, and once
  // more with `done` when the button is released.
  std::function<void(int column, int width, bool done)> columnDragged;

 protected:
  // The column (1 to 3) whose right border lies under `x`, or 0.
  int BorderAt(int x) const {
    const ColumnLayout& layout = delegate_->Layout();
    // Searched from the right, so where two borders are both in reach the right one wins: with
    // borders at 100 and 104, x = 102 gives the column of 104.
    for (int column = 3; column >= 1; --column) {
      int position = layout.positions[static_cast<size_t>(column)];
      if (position >= 0 && std::abs(x - position) <= kBorderGrip) return column;
    }
    return 0;
  }
  int DraggedWidth(int x) const {
    // The border follows the mouse.
    const ColumnLayout& layout = delegate_->Layout();
    // The width grows by the distance between mouse and border: width 80, border at 200 and mouse
    // at 212 give 92. Each step lays the columns out again, so the next one measures from the
    // moved border. Two average characters are the least width, which keeps the column from
    // vanishing.
    int now = ColumnTextWidth(layout, dragging_);
    return std::max(2 * layout.averageCharWidth, now + x - layout.positions[static_cast<size_t>(dragging_)]);
  }
  void mousePressEvent(QMouseEvent* event) override {
    // A drag starts only when `columnDragged` is set; the move and release handlers call it
    // without testing, and calling an empty std::function throws.
    if (event->button() == Qt::LeftButton && columnDragged) {
      if (int column = BorderAt(event->position().toPoint().x())) {
        dragging_ = column;
        event->accept();
        return;
      }
    }
    QListView::mousePressEvent(event);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    int x = event->position().toPoint().x();
    // The base class does not see the moves of a drag, so dragging a border never changes the
    // selection.
    if (dragging_) {
      columnDragged(dragging_, DraggedWidth(x), false);
      event->accept();
      return;
    }
    if (BorderAt(x))
      viewport()->setCursor(Qt::SplitHCursor);
    else
      viewport()->unsetCursor();
    QListView::mouseMoveEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (dragging_ && event->button() == Qt::LeftButton) {
      int column = dragging_;
      int width = DraggedWidth(event->position().toPoint().x());
      // Reset only after DraggedWidth, which reads `dragging_` to know the column.
      dragging_ = 0;
      columnDragged(column, width, true);
      event->accept();
      return;
    }
    QListView::mouseReleaseEvent(event);
  }
  // A double click on a border opens no message.
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (BorderAt(event->position().toPoint().x())) {
      event->accept();
      return;
    }
    QListView::mouseDoubleClickEvent(event);
  }

  void paintEvent(QPaintEvent* event) override {
    // The rows are painted first so that the lines lie on top of them. The lines run the full
    // height of the viewport, and the first negative position ends the list of borders.
    QListView::paintEvent(event);
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Text), 1,
                        LogWants(kLogAlternateSeparators) ? Qt::DotLine : Qt::SolidLine));
    int height = viewport()->height();
    for (int position : delegate_->Layout().positions) {
      if (position < 0) break;
      painter.drawLine(position, 0, position, height);
    }
  }

 private:
  MailboxDelegate* delegate_;
  int dragging_ = 0;  // the column whose border is being dragged
};

// One set for all mailbox windows, handed out by reference so that entries can be replaced. Reply
// and reply to all both start out as the Reply command; ToolChosen skips an entry that is empty.
MailboxToolbarActions& ToolbarActions() {
  static MailboxToolbarActions actions{
      [] { ChooseCommand(Command::Reply); },   [] { ChooseCommand(Command::Reply); },
      [] { ChooseCommand(Command::Forward); }, [] { ChooseCommand(Command::Redirect); },
      [] { ChooseCommand(Command::Print); }};
  return actions;
}

// The hooks may be unset, so each use in this file tests them first.
MailboxWindowHooks& WindowHooks() {
  static MailboxWindowHooks hooks;
  return hooks;
}

MailboxWindow::MailboxWindow(Toc* toc) : toolkit::MdiChild(1), toc_(toc) {
  setWindowTitle(TextFromStored(toc->name));
  if (WindowHooks().mailboxIcon) setWindowIcon(WindowHooks().mailboxIcon());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QWidget(this);
  bar->setFixedHeight(kToolbarHeight);
  BuildToolbar(bar);
  layout->addWidget(bar);

  model_ = new MailboxModel(toc, this);
  delegate_ = new MailboxDelegate(this);
  list_ = new MailboxList(this, delegate_);
  list_->setUniformItemSizes(true);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setItemDelegate(delegate_);
  list_->setModel(model_);
  // Both filters are needed: key presses go to the list itself, mouse events to its viewport.
  list_->installEventFilter(this);
  list_->viewport()->installEventFilter(this);
  // The width is stored at every step of the drag because LayoutColumns reads it back from
  // ChosenColumnWidths.
  list_->columnDragged = [this](int column, int width, bool done) {
    ChosenWidths widths = ChosenColumnWidths();
    widths[static_cast<size_t>(column)] = width;
    SetChosenColumnWidths(widths);
    // The widths are the same for every mailbox.
    if (done)
      for (MailboxWindow* window : Windows()) window->LayoutColumns();
    else
      LayoutColumns();
  };
  layout->addWidget(list_);
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected, const QItemSelection& deselected) {
            // When the program sets the selection from the flags or changes rows, the flags are
            // the source, and the view's report must not be written back into them.
            if (syncing_) return;
            for (const QItemSelectionRange& range : deselected)
              for (int row = range.top(); row <= range.bottom(); ++row)
                if (Summary* s = model_->SummaryAt(row)) s->selected = false;
            for (const QItemSelectionRange& range : selected)
              for (int row = range.top(); row <= range.bottom(); ++row)
                if (Summary* s = model_->SummaryAt(row)) s->selected = true;
            SelectionChanged();
          });
  connect(list_, &QListView::doubleClicked, this, [this] { OpenSelected(toc_, true); });
  if (MainWindow* main = TheMainWindow())
    connect(main->MdiArea(), &QMdiArea::subWindowActivated, this, &MailboxWindow::Activated);

  LayoutColumns();
  ApplySelectionFlags();
  toc_->view = this;
  toc_->windowFlag = true;
  // RefreshSizeLine below looks the window up in this list, so the window must be registered
  // first. ApplySelectionFlags above ran before that, so its call of UpdateSelectionKind found no
  // window and only disabled the queue commands.
  Windows().push_back(this);
  // The keyboard reaches the rows as soon as the window is in front.
  setFocusProxy(list_);
  RefreshSizeLine(toc_);
}

// `toc_` is null after Closing, when the Toc may already be destroyed. Otherwise the link is cut
// only if it still points here, so that another window's link survives.
MailboxWindow::~MailboxWindow() {
  auto& windows = Windows();
  windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
  if (toc_ && toc_->view == this) toc_->view = nullptr;
}

QListView* MailboxWindow::List() const { return list_; }

QSize MailboxWindow::UsableSize() const {
  int line = std::max(1, QFontMetrics(list_->font()).height());
  int listFrame = 2 * list_->frameWidth();
  int subFrame = 2 * style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
  int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
  // The title bar's own measure leaves out its frame on some styles: one more row covers it.
  return QSize(70 * toolkit::CellWidth() + subFrame + list_->verticalScrollBar()->sizeHint().width(),
               titleBar + subFrame + kToolbarHeight + listFrame + (kFirstRows + 1) * line);
}

void MailboxWindow::BuildToolbar(QWidget* bar) {
  sizeButton_ = new QPushButton(bar);
  sizeButton_->setGeometry(3, 1, 160, kToolbarHeight - 3);
  // No button on this bar takes the focus, so the keyboard stays with the rows after a click.
  sizeButton_->setFocusPolicy(Qt::NoFocus);
  sizeButton_->setToolTip(SizeButtonTip());
  connect(sizeButton_, &QPushButton::clicked, this, [this] {
    CompactMailbox(toc_);
    RefreshSizeLine(toc_);
  });
  // Never over the size button, whatever the font's cell.
  int x = std::max(16 * toolkit::CellWidth() + 10, sizeButton_->geometry().right() + 8);
  // The size button ends at pixel 162, so with an 8-pixel cell `x` is max(138, 170) = 170 and the
  // tools start at 170, 215, 246, 277, 308 and 353. A cell wider than 10 pixels moves them right.
  for (int i = 0; i < 6; ++i) {
    QPixmap picture = ToolbarPicture(i);
    auto* button = new QToolButton(bar);
    button->setIcon(picture);
    button->setIconSize(picture.size());
    button->setAutoRaise(false);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(ToolbarTip(i));
    button->setGeometry(x + kToolOffsets[i], 2, picture.width() + 5, 28);
    connect(button, &QToolButton::clicked, this, [this, i] { ToolChosen(i); });
    tools_[i] = button;
  }
}

void MailboxWindow::ToolChosen(int index) {
  // The tools are not greyed out; a click is checked here against the menu command that must be
  // enabled. Reply to all depends on Reply. The order must match the switch below and
  // kToolOffsets.
  static constexpr Command kNeeded[6] = {Command::Delete, Command::Reply,    Command::Reply,
                                         Command::Forward, Command::Redirect, Command::Print};
  if (IsCommandEnabled(kNeeded[index])) {
    MailboxToolbarActions& actions = ToolbarActions();
    switch (index) {
      case 0: DeleteSelected(toc_); break;
      case 1: if (actions.reply) actions.reply(); break;
      case 2: if (actions.replyAll) actions.replyAll(); break;
      case 3: if (actions.forward) actions.forward(); break;
      case 4: if (actions.redirect) actions.redirect(); break;
      default: if (actions.print) actions.print(); break;
    }
  }
  // An action may have brought another window to the front, for instance a reply; then the focus
  // must stay there.
  if (ActiveChild() == this && list_) list_->setFocus();
}

void MailboxWindow::Activated(QMdiSubWindow* sub) {
  // Every mailbox window hears of every activation, also of none (null), and reacts only to its
  // own.
  if (!sub || sub->widget() != this || !toc_) return;
  auto it = std::find(OpenTocs.begin(), OpenTocs.end(), toc_);
  // Moves this Toc to the front and keeps the order of the others: A B C with C activated becomes
  // C A B.
  if (it != OpenTocs.end()) std::rotate(OpenTocs.begin(), it, it + 1);
  list_->setFocus();
}

void MailboxWindow::LayoutColumns() {
  // The `::` picks the free function; without it the name would find this method.
  ColumnLayout layout = ::LayoutColumns(toc_, list_->font(), ChosenColumnWidths());
  delegate_->SetLayout(layout);
  // One row less than fits: a viewport of 400 pixels with 16-pixel lines gives 25 - 1 = 24. A line
  // height of 0 must not reach the division.
  toc_->pageRows = layout.lineHeight > 0 ? list_->viewport()->height() / layout.lineHeight - 1 : 0;
  list_->viewport()->update();
}

const ColumnLayout& MailboxWindow::Columns() const { return delegate_->Layout(); }

// `pageRows` depends on the viewport's height, which need not be final before the window is shown.
void MailboxWindow::showEvent(QShowEvent* event) {
  toolkit::MdiChild::showEvent(event);
  LayoutColumns();
}

void MailboxWindow::ScrollToEnd() {
  int count = static_cast<int>(toc_->summaries.size());
  // An empty mailbox gives 0 instead of -1, and returns before a row is asked of the model.
  toc_->topIndex = toc_->caretIndex = std::max(0, count - 1);
  if (count == 0) return;
  QModelIndex last = model_->index(count - 1);
  // NoUpdate moves the current row and leaves the selection alone.
  list_->selectionModel()->setCurrentIndex(last, QItemSelectionModel::NoUpdate);
  list_->scrollToBottom();
}

void MailboxWindow::ShowStartRow() {
  int count = static_cast<int>(toc_->summaries.size());
  if (count == 0) return;
  // The start row is the first selected one, else the first unread one, else the last. In the last
  // two cases the row is also selected.
  int row = -1;
  for (int i = 0; i < count && row < 0; ++i)
    if (toc_->summaries[static_cast<size_t>(i)]->selected) row = i;
  if (row < 0) {
    row = count - 1;
    for (int i = 0; i < count; ++i)
      if (toc_->summaries[static_cast<size_t>(i)]->status == kStatusUnread) {
        row = i;
        break;
      }
    // No focus rectangle is drawn: the current row shows by being selected.
    SelectSummary(toc_->summaries[static_cast<size_t>(row)]);
  }
  QModelIndex index = model_->index(row);
  list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  toc_->caretIndex = row;
  list_->scrollTo(index);
}

void MailboxWindow::SelectionChanged() {
  // Kind 2 stands for a window with a selection, 1 for one without; the Ctrl+arrow test in
  // eventFilter relies on it.
  SetKind(list_->selectionModel()->hasSelection() ? 2 : 1);
  UpdateSelectionKind(toc_);
  // The command states follow the active window, so a window behind it must not change them.
  if (ActiveChild() == this) UpdateCommandStates(false);
}

void MailboxWindow::ApplySelectionFlags() {
  QItemSelection selection;
  int count = static_cast<int>(toc_->summaries.size());
  // Neighbouring selected rows are joined into one range: rows 2, 3, 4 and 7 give the ranges 2-4
  // and 7-7, which keeps the selection small when whole mailboxes are selected.
  for (int row = 0; row < count;) {
    if (!toc_->summaries[static_cast<size_t>(row)]->selected) {
      ++row;
      continue;
    }
    int end = row;
    while (end + 1 < count && toc_->summaries[static_cast<size_t>(end) + 1]->selected) ++end;
    selection.select(model_->index(row), model_->index(end));
    row = end + 1;
  }
  // The handler stays quiet during this call, so SelectionChanged is called by hand afterwards to
  // bring the window kind and commands up to date.
  syncing_ = true;
  list_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  syncing_ = false;
  SelectionChanged();
}

void MailboxWindow::SummaryChanged(Summary* summary) {
  int row = SummaryIndex(toc_, summary);
  if (row >= 0) model_->RowChanged(row);
}

void MailboxWindow::SummaryAdded(Summary*) {
  model_->RowAppended();
  RefreshSizeLine(toc_);
}

void MailboxWindow::SummaryRemoved(int index, Summary*) {
  // Qt's selection model can report a removed row as deselected; `syncing_` keeps that out of the
  // flags.
  syncing_ = true;
  model_->RowRemoved(index);
  syncing_ = false;
  RefreshSizeLine(toc_);
}

void MailboxWindow::SummariesReset() {
  syncing_ = true;
  // A model reset drops the view's selection, while the flags in the summaries remain, and
  // ApplySelectionFlags rebuilds it from them. Painting is off meanwhile so that the rows do not
  // flash up unselected.
  list_->setUpdatesEnabled(false);
  model_->Reset();
  syncing_ = false;
  ApplySelectionFlags();
  list_->setUpdatesEnabled(true);
  RefreshSizeLine(toc_);
}

void MailboxWindow::NameChanged() { setWindowTitle(TextFromStored(toc_->name)); }

void MailboxWindow::SpaceChanged() { RefreshSizeLine(toc_); }

// The caller has already set the flags; this brings the view in line, then makes the row of
// `summary` current and visible. A summary not in the list moves nothing.
void MailboxWindow::SelectAfterTransfer(Summary* summary) {
  ApplySelectionFlags();
  int row = SummaryIndex(toc_, summary);
  if (row < 0) return;
  list_->selectionModel()->setCurrentIndex(model_->index(row), QItemSelectionModel::NoUpdate);
  list_->scrollTo(model_->index(row));
}

void MailboxWindow::RestoreNoMailIcon() {
  if (!NewMailIconShown || toc_->kind != kMailboxIn) return;
  // Cleared before the hook is called, so the hook runs once for each time the icon was shown.
  NewMailIconShown = false;
  if (WindowHooks().restoreNoMailIcon) WindowHooks().restoreNoMailIcon();
}

bool MailboxWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) RestoreNoMailIcon();
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    RestoreNoMailIcon();
    auto* key = static_cast<QKeyEvent*>(event);
    bool ctrl = key->modifiers() & Qt::ControlModifier;
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        // Returning true keeps the key from the list, which would otherwise handle it as well.
        OpenSelected(toc_, true);
        return true;
      case Qt::Key_Delete:
      case Qt::Key_Backspace:
        DeleteSelected(toc_);
        return true;
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_Left:
      case Qt::Key_Right:
        // Ctrl with an arrow opens the selection only when the setting is on and the active window
        // has kind 2; otherwise the list moves as usual. Passing false keeps Shift from inverting
        // the headers setting.
        if (ctrl && GetSettingNumber(kSwitchCtrlArrows) && ActiveWindowKind() == 2) {
          OpenSelected(toc_, false);
          return true;
        }
        return false;
      default:
        return false;
    }
  }
  if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
    // The filter runs before the list handles the release, so the update waits for the next turn
    // of the event loop, when the selection is final. With `this` as context the call is dropped
    // if the window is destroyed first.
    QTimer::singleShot(0, this, [this] {
      if (!toc_) return;  // closed meanwhile
      UpdateSelectionKind(toc_);
      if (ActiveChild() == this) UpdateCommandStates(false);
    });
  }
  return toolkit::MdiChild::eventFilter(watched, event);
}

int MailboxWindow::HandleEvent(const toolkit::Event& event) {
  if (event.type == toolkit::kClose) return Closing();
  return toolkit::MdiChild::HandleEvent(event);
}

// Returns 0 when the window may go and -1 when a message window refused. A refusal leaves the
// mailbox window working, but message windows closed before it stay closed.
int MailboxWindow::Closing() {
  if (!toc_) return 0;
  toc_->windowFlag = false;
  bool superclose = GetSettingNumber(kSwitchMailboxSuperclose) != 0;
  for (Summary* summary : toc_->summaries) {
    if (!summary->window) continue;
    // Without superclose the message windows stay open, and one of them is enough to keep
    // `windowFlag` set while the mailbox window closes.
    if (!superclose) {
      toc_->windowFlag = true;
      break;
    }
    if (!summary->window->CloseWindow()) {
      toc_->windowFlag = true;
      return -1;
    }
  }
  // From here on RefreshSizeLine finds no button and returns, also when the compaction below
  // changes the sizes.
  sizeButton_ = nullptr;
  if (MovedByUser()) {
    QRect rect = SavedRect();
    // QRect's right and bottom are the edges minus 1, the form OpenMailboxWindow reads back: left
    // 10 and width 560 store 569 and give 560 again.
    toc_->windowLeft = static_cast<short>(rect.left());
    toc_->windowTop = static_cast<short>(rect.top());
    toc_->windowRight = static_cast<short>(rect.right());
    toc_->windowBottom = static_cast<short>(rect.bottom());
    toc_->dirty = true;
  }
  // Must come while the Toc is still there, as superclose destroys it below.
  if (WantsCompactionOnClose(toc_, DataDirFreeBytes())) CompactMailbox(toc_);
  Toc* toc = toc_;
  // Both directions of the link are cut before DestroyToc, so neither the destructor nor a waiting
  // timer touches a Toc that is gone. Without superclose the Toc stays loaded.
  toc_->view = nullptr;
  toc_ = nullptr;
  if (superclose) DestroyToc(toc);
  return 0;
}

bool MailboxWindow::HandleCommand(Command command) {
  if (!toc_) return false;
  switch (command) {
    case Command::Open: OpenSelected(toc_, true); return true;
    case Command::Delete: DeleteSelected(toc_); return true;
    case Command::SelectAll: SetAllSelected(toc_, true, true); return true;
    case Command::SortByStatus:
    case Command::SortByPriority:
    case Command::SortBySender:
    case Command::SortByDate:
    case Command::SortBySubject: {
      // Relies on the five sort commands following each other in the enum in the order of the sort
      // keys: SortByDate gives 4, and with Shift 9, the same key descending.
      int key = static_cast<int>(command) - static_cast<int>(Command::SortByStatus) + 1;
      SortToc(toc_, IsShiftDown() ? key + 5 : key);
      return true;
    }
    default: return false;
  }
}

void MailboxWindow::UpdateCommands(bool) {
  if (toc_) UpdateSelectionKind(toc_);
}

bool MailboxWindow::DescribeOpenWindow(OpenWindowRecord& record) {
  if (!toc_ || toc_->tocPath.empty()) return false;
  record.kind = Kind();
  record.hasMailbox = true;
  // The folder is recorded relative to the data directory: with "/d/" as DataDir(), "/d/Work/"
  // becomes "Work/".
  record.folder = toc_->folder.compare(0, DataDir().size(), DataDir()) == 0 ? toc_->folder.substr(DataDir().size()) : "";
  record.mailbox = toc_->name;
  return true;
}

MailboxWindow* WindowOfToc(const Toc* toc) {
  for (MailboxWindow* window : Windows())
    if (window->toc() == toc) return window;
  return nullptr;
}

MailboxWindow* OpenMailboxWindow(Toc* toc, int state) {
  // A Toc has one window at most; an open one is brought forward and `state` is not used.
  if (MailboxWindow* existing = WindowOfToc(toc)) {
    BringToFront(existing);
    return existing;
  }
  auto* window = new MailboxWindow(toc);
  // A rectangle never set (or one that cannot be a window) places the window
  // at the default; right and bottom are stored as the edges minus 1.
  QRect rect = DefaultChildRect(QRect(0, 0, 70 * kOldCellWidth, 7 * kOldCellHeight), window->UsableSize());
  if (toc->windowRight > toc->windowLeft && toc->windowBottom > toc->windowTop)
    rect = QRect(QPoint(toc->windowLeft, toc->windowTop), QPoint(toc->windowRight, toc->windowBottom));
  window->resize(rect.size());
  AddChildWindow(window, state);
  // AddChildWindow has wrapped the window in its frame by now. The rectangle is for a normal
  // window, so a minimized or maximized one keeps its geometry.
  if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget())) {
    if (!sub->isMinimized() && !sub->isMaximized()) sub->setGeometry(rect);
    window->TrackChildPosition(sub->geometry(), false);
  }
  window->LayoutColumns();
  // The end is shown first, then ShowStartRow scrolls only as far as its row needs. A start row on
  // the last page thus leaves that page in view.
  window->ScrollToEnd();
  window->ShowStartRow();
  return window;
}

bool IsSelected(const Summary* summary) { return summary->selected; }

void SetAllSelected(Toc* toc, bool redraw, bool selected) {
  MailboxWindow* window = WindowOfToc(toc);
  // The flags are set even when no window is open; the view then takes them over in one step
  // instead of row by row.
  for (Summary* s : toc->summaries) s->selected = selected;
  if (!window) return;
  window->List()->setUpdatesEnabled(false);
  window->ApplySelectionFlags();
  // With `redraw` false the list's painting stays off when this returns, and turning it on again
  // is up to the caller.
  if (redraw) window->List()->setUpdatesEnabled(true);
  window->SetKind(selected && !toc->summaries.empty() ? 2 : 1);
  UpdateSelectionKind(toc);
  UpdateCommandStates(false);
}

// Adds to the selection and clears nothing, so a caller that wants a single selected row clears
// first, as ShowNewMail does. With a window open, the selectionChanged handler also updates kind
// and commands.
void SelectSummary(Summary* summary) {
  summary->selected = true;
  if (MailboxWindow* window = WindowOfToc(summary->toc)) {
    int row = SummaryIndex(summary->toc, summary);
    QModelIndex index = window->List()->model()->index(row, 0);
    window->List()->selectionModel()->select(index, QItemSelectionModel::Select);
    window->List()->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  }
}

void DeselectSummary(Summary* summary) {
  summary->selected = false;
  if (MailboxWindow* window = WindowOfToc(summary->toc)) {
    int row = SummaryIndex(summary->toc, summary);
    window->List()->selectionModel()->select(window->List()->model()->index(row, 0), QItemSelectionModel::Deselect);
  }
}

void UpdateSelectionKind(Toc* toc) {
  // The queue commands start disabled and every early return leaves them so. They come on only for
  // the active window of an Out mailbox whose whole selection can be queued.
  DisableCommand(Command::Queue);
  DisableCommand(Command::ChangeQueueing);
  MailboxWindow* window = WindowOfToc(toc);
  if (!window) return;
  window->SetKind(1);
  if (SelectedCount(toc) == 0) return;
  window->SetKind(2);
  if (toc->kind != kMailboxOut || ActiveChild() != window) return;
  if (SelectionIsQueueable(toc)) {
    EnableCommand(Command::Queue);
    EnableCommand(Command::ChangeQueueing);
  }
}

void OpenSelected(Toc* toc, bool withEvent) {
  PushCursor(CursorShape::Busy);
  // Shift inverts the show-all-headers setting for the messages opened here; the old value is put
  // back after the last one.
  bool invert = withEvent && IsShiftDown();
  short showAll = GetSettingNumber(kSwitchShowAllHeaders);
  if (invert) SetSettingNumber(kSwitchShowAllHeaders, !showAll);
  // Collected before the first message opens, so the loop does not depend on the Toc's list while
  // windows open. The order is from the bottom up: selected rows 2, 5 and 9 open as 9, 5, 2.
  std::vector<Summary*> selected;
  for (auto it = toc->summaries.rbegin(); it != toc->summaries.rend(); ++it)
    if ((*it)->selected) selected.push_back(*it);
  // 0 for the first message and 1 for the rest, which tells the hook whether a run of windows goes
  // on.
  int continueCascade = 0;
  for (Summary* s : selected) {
    StoreHooks().OpenMessage(continueCascade, s);
    continueCascade = 1;
  }
  if (invert) SetSettingNumber(kSwitchShowAllHeaders, showAll);
  PopCursor();
}

void DeleteSelected(Toc* toc) {
  if (SelectedCount(toc) == 0) return;
  // Only answer 2 goes on to delete; any other result leaves the messages alone.
  if (DeleteNeedsQuestion(toc) &&
      AlertSafeDefault(LoadText(kTextYouHaventReadSentAll), LoadText(kTextCancel), LoadText(kTextTrashThem)) != 2)
    return;
  DeleteMessages(toc, nullptr);
  UpdateSelectionKind(toc);
}

void SortToc(Toc* toc, int key) {
  PushCursor(CursorShape::Busy);
  SortSummaries(toc, key);
  PopCursor();
}

void ShowNewMail(Toc* toc) {
  Summary* first = FirstNewMessage(toc);
  // Without new mail the user's selection stays as it is.
  if (!first) return;
  SetAllSelected(toc, true, false);
  SelectSummary(first);
  if (MailboxWindow* window = WindowOfToc(toc)) {
    // Moves the current row to the last message, but the selection stays on the first new one.
    window->ScrollToEnd();
    UpdateSelectionKind(toc);
    UpdateCommandStates(false);
  }
}

void RefreshSizeLine(Toc* toc) {
  MailboxWindow* window = WindowOfToc(toc);
  if (!window || !window->SizeButton()) return;
  // Sizes are shown in whole units of 1024 bytes, rounded down: 1535 bytes show as 1.
  QString text = QString::fromStdString(FormatText(kTextMailboxSizeFormat, static_cast<int>(toc->summaries.size()),
                                                   static_cast<long>(toc->usedSpace / 1024),
                                                   static_cast<long>(toc->wastedSpace / 1024)));
  if (window->SizeButton()->text() != text) window->SizeButton()->setText(text);
  // Tests the bytes, not the rounded figure: 500 wasted bytes show as 0 but still allow
  // compaction.
  window->SizeButton()->setEnabled(toc->wastedSpace != 0);
}
