#include "ui/find_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>

#include <memory>

#include "app/frame.h"
#include "app/main_window.h"
#include "app/icons.h"
#include "app/open_windows.h"
#include "app/settings.h"
#include "message/composition_window.h"
#include "message/message_window.h"
#include "resources/string_ids.h"
#include "store/mailbox_window.h"
#include "store/store_hooks.h"
#include "store/toc.h"
#include "ui/find_all_window.h"
#include "ui/find_keeping.h"
#include "ui/find_search.h"

namespace {

constexpr int kFindKind = 5;
constexpr int kFieldLimit = 127;
constexpr int kWidthCells = 65, kHeightCells = 5;
enum ButtonNumber { kButtonFind = 1, kButtonNext, kButtonNextMessage, kButtonNextMailbox, kButtonFindAll };

template <class Edit>
void SelectShown(Edit* edit, int start, int end) {
  QTextCursor cursor = edit->textCursor();
  cursor.setPosition(start);
  cursor.setPosition(end, QTextCursor::KeepAnchor);
  edit->setTextCursor(cursor);
  edit->ensureCursorVisible();
}

// Escape pressed while a search runs stops it; the key goes nowhere else.
class EscapeWatch : public QObject {
 public:
  EscapeWatch() { QCoreApplication::instance()->installEventFilter(this); }
  ~EscapeWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
  bool pressed = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      pressed = true;
      return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

// The windows as the search sees them.
class ProgramFindDisplay : public FindDisplay {
 public:
  Reference CurrentReference() override {
    Reference reference;
    std::vector<toolkit::MdiChild*> children = ChildWindows();
    // The active child is the last; behind the Find window, the one before.
    toolkit::MdiChild* window = children.empty() ? nullptr : children.back();
    if (window && window->Kind() == kFindKind) window = children.size() > 1 ? children[children.size() - 2] : nullptr;
    if (!window || !ActiveChild()) return reference;
    if (auto* mailbox = dynamic_cast<MailboxWindow*>(window))
      reference.mailbox = mailbox->toc();
    else if (auto* message = dynamic_cast<MessageWindow*>(window))
      reference.summary = message->MessageSummary();
    else if (auto* composition = dynamic_cast<CompositionWindow*>(window))
      reference.summary = composition->MessageSummary();
    return reference;
  }

  void ShowHit(Summary* summary, int64_t start, int64_t end) override {
    if (!OpenMessage(0, 0, summary) || end <= start) return;
    // The hit is a place in the text as the window shows it.
    if (auto* message = dynamic_cast<MessageWindow*>(summary->window)) {
      SelectShown(message->Body(), static_cast<int>(start), static_cast<int>(end));
    } else if (auto* composition = dynamic_cast<CompositionWindow*>(summary->window)) {
      SelectShown(composition->Body(), static_cast<int>(start), static_cast<int>(end));
      // The form scrolls as a whole: bring the caret's line into it.
      QRect caret = composition->Body()->cursorRect();
      QPoint inForm = composition->Body()->viewport()->mapTo(composition->ScrollArea()->widget(), caret.center());
      composition->ScrollArea()->ensureVisible(inForm.x(), inForm.y());
    }
  }

  void CloseWindowOf(Summary* summary) override {
    if (summary && summary->window) summary->window->CloseWindow();
  }

  bool EscapePressed() override {
    if (!watch_) watch_ = std::make_unique<EscapeWatch>();
    watch_->pressed = false;
    QCoreApplication::processEvents();
    return watch_->pressed;
  }

  void SearchTextUsable(bool usable) override {
    for (Command command : {Command::FindAgain, Command::FindNext, Command::NextMessage, Command::NextMailbox})
      usable ? EnableCommand(command) : DisableCommand(command);
  }

 private:
  std::unique_ptr<EscapeWatch> watch_;
};

struct ProgramFind {
  ProgramFindDisplay display;
  FindSearch search{display};
  ProgramFind() { InstallFindSearch(&search); }
  ~ProgramFind() {
    if (InstalledFindSearch() == &search) InstallFindSearch(nullptr);
  }
};

FindWindow* openWindow = nullptr;

// The options of the next command: the window's boxes, or the switches
// while it is closed.
void TakeOptions() {
  FindSearch& search = ProgramFindSearch();
  if (FindWindow* window = TheFindWindow()) {
    search.matchCase = window->MatchCaseBox()->isChecked();
    search.summariesOnly = window->SummariesOnlyBox()->isChecked();
  } else {
    search.matchCase = GetSettingNumber(kSwitchFindMatchCase) != 0;
    search.summariesOnly = GetSettingNumber(kSwitchFindSummariesOnly) != 0;
  }
}

// Runs one of the search commands after the field was taken over.
template <class Action>
void RunSearchCommand(Action action) {
  if (!SynchroniseSearchText()) return;
  TakeOptions();
  action(ProgramFindSearch());
}

// Find All: a result window of its own for each search.
void FindAllCommand() {
  if (!SynchroniseSearchText()) return;
  TakeOptions();
  FindSearch& search = ProgramFindSearch();
  auto* window = new FindAllWindow(search);
  AddChildWindow(window);
  if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget())) {
    // Wide enough for its columns, within the frame.
    QMdiArea* area = sub->mdiArea();
    QSize size(std::min(area ? area->width() : 900, 160 * window->fontMetrics().averageCharWidth()),
               std::min(area ? area->height() * 2 / 3 : 400, 24 * window->fontMetrics().height()));
    sub->resize(size);
    sub->show();
  }
  window->Fill();  // the window may be gone when it returns
}

void FindAgainCommand() { RunSearchCommand([](FindSearch& search) { search.Find(); }); }
void NextCommand() { RunSearchCommand([](FindSearch& search) { search.Next(); }); }
void NextMessageCommand() { RunSearchCommand([](FindSearch& search) { search.NextMessageCommand(); }); }
void NextMailboxCommand() { RunSearchCommand([](FindSearch& search) { search.NextMailboxCommand(); }); }

}  // namespace

FindSearch& ProgramFindSearch() {
  static std::unique_ptr<ProgramFind> find;
  if (!find) find = std::make_unique<ProgramFind>();
  return find->search;
}

FindWindow* TheFindWindow() { return openWindow; }

FindWindow::FindWindow() : toolkit::MdiChild(kFindKind) {
  setWindowTitle(QString::fromStdString(Text(kTextFind)));
  setWindowIcon(ProgramPixmap(kTextFindIcon));

  // The designed arrangement on a grid: the field across the top, the
  // letter icon and the two boxes at the left, Find above Next at the right
  // with Next Message and Next Mailbox beside Next. Today's fonts are wider
  // than the cell the design counted in, so the grid sizes the controls by
  // their texts.
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(toolkit::CellWidth(), toolkit::CellHeight() / 2, toolkit::CellWidth(),
                           toolkit::CellHeight() / 2);
  grid->setColumnStretch(2, 1);

  field_ = new QLineEdit(this);
  field_->setMaxLength(kFieldLimit);
  field_->setText(QString::fromStdString(ProgramFindSearch().SearchText()));
  connect(field_, &QLineEdit::returnPressed, this, [this] { Send(toolkit::kChosen, buttons_[1], kButtonNext); });
  grid->addWidget(field_, 0, 0, 1, 5);
  // The Find commands are greyed and enabled as the field empties and fills,
  // so that Ctrl+; works on what was just typed.
  connect(field_, &QLineEdit::textEdited, this, [] { SynchroniseSearchText(); });

  struct ButtonRow {
    int number, textId, row, column;
  };
  static constexpr ButtonRow kButtons[] = {{kButtonFind, kTextFind, 1, 5},
                                           {kButtonNext, kTextNext, 2, 5},
                                           {kButtonNextMessage, kTextNextMessage, 2, 3},
                                           {kButtonNextMailbox, kTextNextMailbox, 2, 4},
                                           {kButtonFindAll, kTextFindAll, 1, 4}};
  for (const ButtonRow& row : kButtons) {
    auto* button = new QPushButton(QString::fromStdString(Text(row.textId)), this);
    button->setAutoDefault(false);
    ConnectChosen(button, row.number);
    buttons_[row.number - 1] = button;
    grid->addWidget(button, row.row, row.column);
  }
  buttons_[kButtonNext - 1]->setDefault(true);

  matchCase_ = new QCheckBox(QString::fromStdString(Text(kTextMatchCase)), this);
  matchCase_->setChecked(GetSettingNumber(kSwitchFindMatchCase) != 0);
  grid->addWidget(matchCase_, 1, 1);
  summariesOnly_ = new QCheckBox(QString::fromStdString(Text(kTextSummariesOnly)), this);
  summariesOnly_->setChecked(GetSettingNumber(kSwitchFindSummariesOnly) != 0);
  grid->addWidget(summariesOnly_, 2, 1);

  auto* icon = new QLabel(this);
  icon->setPixmap(ProgramPixmap(kTextLetterIcon));
  icon->setAlignment(Qt::AlignCenter);
  grid->addWidget(icon, 1, 0, 2, 1);

  QSize designed(kWidthCells * toolkit::CellWidth(), kHeightCells * toolkit::CellHeight());
  setFixedSize(designed.expandedTo(grid->sizeHint()));
  openWindow = this;
}

FindWindow::~FindWindow() {
  if (openWindow == this) openWindow = nullptr;
}

QPushButton* FindWindow::Button(int number) const {
  return number >= kButtonFind && number <= kButtonFindAll ? buttons_[number - 1] : nullptr;
}

int FindWindow::HandleEvent(const toolkit::Event& event) {
  switch (event.type) {
    case toolkit::kChosen: {
      static constexpr Command kCommands[] = {Command::FindAgain, Command::FindNext, Command::NextMessage,
                                              Command::NextMailbox};
      if (event.number == kButtonFindAll) {
        FindAllCommand();
        return 0;
      }
      if (event.number < kButtonFind || event.number > kButtonNextMailbox) break;
      // Typing does not enable the commands: the field is taken over first.
      SynchroniseSearchText();
      ChooseCommand(kCommands[event.number - 1]);
      return 0;
    }
    case toolkit::kClose: {
      SetSettingNumber(kSwitchFindMatchCase, matchCase_->isChecked() ? 1 : 0);
      SetSettingNumber(kSwitchFindSummariesOnly, summariesOnly_->isChecked() ? 1 : 0);
      if (MovedByUser()) {
        QRect rect = SavedRect();
        SetSettingRect(kSettingFindWindowPosition, rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1);
      }
      break;
    }
    default:
      break;
  }
  return toolkit::MdiChild::HandleEvent(event);
}

bool FindWindow::DescribeOpenWindow(OpenWindowRecord& record) {
  record.kind = kFindKind;
  return true;
}

void OpenFindWindow(int state) {
  if (FindWindow* window = TheFindWindow()) {
    BringToFront(window);
    // The Edit commands act on the focused field: brought back, the window
    // gives its field the focus as a newly opened one does.
    window->SearchField()->setFocus();
    return;
  }
  auto* window = new FindWindow;
  // Only the place is taken from the setting: the size fits the contents.
  QPoint place = ChildRectFromSetting(kSettingFindWindowPosition).topLeft();
  AddChildWindow(window, state & 128);
  if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget())) {
    // The size is fixed: the sub-window fits its contents and cannot be
    // made larger, even maximised.
    sub->setWindowFlags(sub->windowFlags() & ~Qt::WindowMaximizeButtonHint);
    sub->adjustSize();
    sub->setFixedSize(sub->size());
    if (!sub->isMinimized()) sub->move(place);
    window->TrackChildPosition(sub->geometry(), false);
    sub->show();
  }
  window->SearchField()->setFocus();
}

bool SynchroniseSearchText() {
  FindSearch& search = ProgramFindSearch();
  if (FindWindow* window = TheFindWindow()) {
    std::string typed = window->SearchField()->text().toStdString();
    if (typed != search.SearchText()) search.SetSearchText(typed);
  }
  return !search.SearchText().empty();
}

void TakeSearchText(const std::string& text) {
  FindSearch& search = ProgramFindSearch();
  search.SetSearchText(text);
  search.RequestReset();
  if (FindWindow* window = TheFindWindow()) window->SearchField()->setText(QString::fromStdString(text));
}

void RegisterFindCommands() {
  SetCommandHandler(Command::Find, [] { OpenFindWindow(); });
  SetCommandHandler(Command::FindAgain, FindAgainCommand);
  SetCommandHandler(Command::FindNext, NextCommand);
  SetCommandHandler(Command::NextMessage, NextMessageCommand);
  SetCommandHandler(Command::NextMailbox, NextMailboxCommand);
  RegisterWindowOpener(kFindKind, [](const OpenWindowRecord& record) { OpenFindWindow(record.state); });
  StoreHooks().messageGone = [](Toc* toc, Summary* summary, int position) {
    FindMessageGoneAt(toc, summary, position);
  };
  StoreHooks().mailboxGone = [](Toc* toc) { FindMessageGone(toc, nullptr); };
  StoreHooks().mailboxRenamed = FindMailboxNewName;
}
