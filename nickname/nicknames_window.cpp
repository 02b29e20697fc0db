/*
 * Shows the nicknames in a child window of the frame and carries out the commands that change
 * them. List items carry raw pointers to nicknames that the nickname list owns, so an item has to
 * go before its nickname is destroyed. A new current item leads to Show, which writes the fields
 * back to the nickname shown before and then loads the new one; shown_ says whose text the fields
 * hold. NameNickname is the shared path for making and renaming, whether started by a button or by
 * Make Nickname. Closing saves or rereads the files, and Leave takes the window out of use.
 */
#include "nickname/nicknames_window.h"

#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "app/alerts.h"
#include "app/files.h"
#include "app/frame.h"
#include "app/main_window.h"
#include "app/icons.h"
#include "app/open_windows.h"
#include "app/settings.h"
#include "mailtext/letter_case.h"
#include "mailtext/trim.h"
#include "nickname/nickname_dialog.h"
#include "nickname/nickname_edits.h"
#include "nickname/recipient_list.h"
#include "nickname/recipient_menus.h"
#include "nickname/recipient_names.h"
#include "resources/string_ids.h"

namespace {

// The window's kind, which MakeNickname also compares with the active window's kind.
constexpr int kKindNicknames = 8;
// Counted in character cells; the constructor turns them into pixels.
constexpr int kMinimumColumns = 45, kMinimumRows = 11;
constexpr int kGap = 5;
// The recipient mark: 10 x 10 pixels at the item's left edge; the name
// starts 14 pixels in.
constexpr int kMarkSize = 10, kNameIndent = 14, kMinimumItemHeight = 12;
// The recipient field each of To:, Cc: and Bcc: fills.
constexpr int kButtonFields[3] = {0, 3, 4};
constexpr int kNicknameRole = Qt::UserRole;

// Set at the end of the constructor and cleared by Leave, so a window that has closed but is not
// yet destroyed is no longer found.
NicknamesWindow* openWindow = nullptr;

// The item keeps the pointer as an integer and does not own the nickname. A null item gives null,
// which Show and ToggleRecipient take as nothing to do.
Nickname* NicknameOf(const QListWidgetItem* item) {
  return item ? reinterpret_cast<Nickname*>(item->data(kNicknameRole).value<quintptr>()) : nullptr;
}

// The result has bare line feeds, the same form toPlainText gives back in StoreEdits.
QString FromStored(const std::string& text) {
  QString shown = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
  return shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Items drawn with the recipient mark in front of listed nicknames.
class NicknameDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem indented = option;
    indented.rect.setLeft(option.rect.left() + kNameIndent);
    bool selected = option.state & QStyle::State_Selected;
    // The base class paints from the indent onwards, so the whole row is highlighted first;
    // otherwise the strip under the mark would stay unselected.
    if (selected) painter->fillRect(option.rect, option.palette.highlight());
    QStyledItemDelegate::paint(painter, indented, index);
    auto* nickname = reinterpret_cast<Nickname*>(index.data(kNicknameRole).value<quintptr>());
    if (!nickname || !nickname->onRecipientList) return;
    // In a 16 pixel row at 0,0 the mark's square starts at 2,3. The tick then runs from 3,7 down
    // to 5,11 and up to 10,4, which stays left of the name at 14.
    QRect mark(option.rect.left() + 2, option.rect.top() + (option.rect.height() - kMarkSize) / 2, kMarkSize,
               kMarkSize);
    QColor ink = selected ? option.palette.highlightedText().color() : option.palette.text().color();
    painter->save();
    painter->setPen(QPen(ink, 2));
    painter->drawLine(mark.left() + 1, mark.center().y(), mark.center().x() - 1, mark.bottom() - 1);
    painter->drawLine(mark.center().x() - 1, mark.bottom() - 1, mark.right() - 1, mark.top() + 1);
    painter->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    return QSize(size.width() + kNameIndent, std::max(kMinimumItemHeight, option.fontMetrics.lineSpacing()));
  }
};

// The defaults stand for a file that stat cannot examine. They equal each other, so a file absent
// both times counts as unchanged, while one that appears or vanishes counts as changed.
struct FileState {
  int64_t seconds = -1;
  long nanoseconds = 0;
  int64_t size = -1;
};

FileState TextFileState() {
  struct stat info;
  if (stat((DataDir() + Text(kTextNndbaseTxt)).c_str(), &info) != 0) return FileState{};
  return FileState{info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_size};
}

}  // namespace

// The functions start empty, so the callers here test each one before calling it.
NicknameWindowServices& NicknameServices() {
  static NicknameWindowServices services;
  return services;
}

NicknamesWindow::NicknamesWindow() : toolkit::MdiChild(kKindNicknames) {
  setWindowTitle(QString::fromUtf8(Text(kTextNicknames)));
  QPixmap icon = ProgramPixmap(kTextNicknameIcon);
  if (!icon.isNull()) setWindowIcon(QIcon(icon));
  setMinimumSize(kMinimumColumns * toolkit::CellWidth(), kMinimumRows * toolkit::CellHeight());
  const int promptTexts[3] = {kTextNickname, kTextAddress, kTextNotes};
  for (int i = 0; i < 3; ++i) prompts_[i] = new QLabel(QString::fromUtf8(Text(promptTexts[i])), this);
  list_ = new QListWidget(this);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setItemDelegate(new NicknameDelegate(list_));
  address_ = new QPlainTextEdit(this);
  address_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  address_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  address_->setLineWrapMode(QPlainTextEdit::NoWrap);
  notes_ = new QPlainTextEdit(this);
  notes_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  const int buttonTexts[kButtonCount] = {kTextRename, kTextNew, kTextRemove, kTextFirstFieldLabel, kTextCc, kTextBcc};
  for (int i = 0; i < kButtonCount; ++i) {
    buttons_[i] = new QPushButton(QString::fromUtf8(Text(buttonTexts[i])), this);
    // Tab still reaches the buttons, but a click leaves the focus where it was, in the list or a
    // field.
    buttons_[i]->setFocusPolicy(Qt::TabFocus);
  }
  connect(buttons_[kRename], &QPushButton::clicked, this, &NicknamesWindow::RenameSelected);
  connect(buttons_[kNew], &QPushButton::clicked, this, &NicknamesWindow::NewNickname);
  connect(buttons_[kRemove], &QPushButton::clicked, this, &NicknamesWindow::RemoveSelected);
  for (int i = 0; i < 3; ++i)
    connect(buttons_[kTo + i], &QPushButton::clicked, this, [this, i] { PutIntoComposition(kButtonFields[i]); });
  // Connected before Fill, whose setCurrentRow(0) relies on this signal to show the first
  // nickname.
  connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* current) { Show(current); });
  connect(list_, &QListWidget::itemSelectionChanged, this, &NicknamesWindow::UpdateButtons);
  connect(list_, &QListWidget::itemDoubleClicked, this, &NicknamesWindow::ToggleRecipient);
  for (QPlainTextEdit* field : {address_, notes_})
    connect(field, &QPlainTextEdit::textChanged, this, [this] {
      // ShowAgain also sets off textChanged; showing_ keeps that from counting as an edit.
      if (!showing_) MarkChanged();
    });
  RememberFileState();
  Fill();
  SetNicknameEditor(this);
  openWindow = this;
  LayOut();
}

// Covers a window destroyed without a close event. After a normal close left_ is set and this does
// nothing.
NicknamesWindow::~NicknamesWindow() { Leave(); }

// Ends the window's part as nickname editor and as the open window. Each pointer is cleared just
// when it is still this window's, so a successor's registration survives. With shown_ null, a late
// StoreEdits writes nothing.
void NicknamesWindow::Leave() {
  if (left_) return;
  left_ = true;
  if (CurrentNicknameEditor() == this) SetNicknameEditor(nullptr);
  if (openWindow == this) openWindow = nullptr;
  shown_ = nullptr;
}

// Appends to the list without emptying it, so it is meant for the constructor alone. The sort
// works on pointers and leaves the nickname list in its own order; nicknames that compare equal
// keep their relative order.
void NicknamesWindow::Fill() {
  std::vector<Nickname*> sorted;
  for (const auto& nickname : Nicknames()) sorted.push_back(nickname.get());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Nickname* a, const Nickname* b) { return CompareNoCase(a->name, b->name) < 0; });
  for (Nickname* nickname : sorted) {
    auto* item = new QListWidgetItem(QString::fromUtf8(nickname->name.c_str()), list_);
    item->setData(kNicknameRole, QVariant::fromValue(reinterpret_cast<quintptr>(nickname)));
  }
  if (list_->count() > 0) list_->setCurrentRow(0);
  UpdateButtons();
}

void NicknamesWindow::RememberFileState() {
  FileState state = TextFileState();
  fileSeconds_ = state.seconds;
  fileNanoseconds_ = state.nanoseconds;
  fileSize_ = state.size;
}

int NicknamesWindow::Save() {
  FileState now = TextFileState();
  // Any difference in time or size asks the user first; the nanoseconds catch a rewrite of equal
  // length within the same second. Answer 2 is the second button, Save, and every other answer
  // leaves the file alone.
  if ((now.seconds != fileSeconds_ || now.nanoseconds != fileNanoseconds_ || now.size != fileSize_) &&
      AlertSafeDefault(Text(kTextNicknameFileChangedElsewhere), LoadText(kTextCancel), LoadText(kTextSave)) != 2)
    return 0;
  int saved = SaveNicknames();
  // After a failed save the old state stays, so a file changed by others still brings up the
  // question next time.
  if (saved == 1) RememberFileState();
  return saved;
}

void NicknamesWindow::MarkChanged() {
  // Typing calls this at each change of text; the commands need updating just for the first.
  if (changed_) return;
  changed_ = true;
  UpdateCommandStates(false);
}

// Save does not reset changed_ itself; the flag falls through this override of NicknameEditor.
void NicknamesWindow::ClearChanged() {
  changed_ = false;
  UpdateCommandStates(false);
}

// Copies the fields into the shown nickname in memory, not to disk. It must run before shown_
// moves on or the fields are refilled, or the typed text is lost.
void NicknamesWindow::StoreEdits() {
  if (!shown_) return;
  SetNicknameAddresses(*shown_, address_->toPlainText().toStdString());
  SetNicknameNotes(*shown_, notes_->toPlainText().toStdString());
}

// Row order is name order, because Fill sorts and AddItemFor inserts in place.
std::vector<Nickname*> NicknamesWindow::SortedNicknames() {
  std::vector<Nickname*> sorted;
  for (int row = 0; row < list_->count(); ++row) sorted.push_back(NicknameOf(list_->item(row)));
  return sorted;
}

std::vector<std::string> NicknamesWindow::SelectedNames() const {
  std::vector<std::string> names;
  for (int row = 0; row < list_->count(); ++row)
    if (list_->item(row)->isSelected()) names.push_back(NicknameOf(list_->item(row))->name);
  return names;
}

void NicknamesWindow::Show(QListWidgetItem* item) {
  Nickname* nickname = NicknameOf(item);
  // Without the second test, showing the same nickname again would refill the fields and lose the
  // cursor position.
  if (!nickname || nickname == shown_) return;
  StoreEdits();
  shown_ = nickname;
  // Address texts are read from the file on first need: a nickname with no stored text, or one
  // whose text is already in memory, skips the read.
  if (nickname->addressOffset != -1 && nickname->addressLength != 0 && !nickname->addresses &&
      ReadNicknameText(*nickname) != 1) {
    AlertOK(Text(kTextErrorReadingNicknameNicknameDatabase));
    // The index was rebuilt under the list: nothing here may be used again.
    shown_ = nullptr;
    // With the flag down the close asks nothing about saving, and HandleEvent rereads the index.
    changed_ = false;
    // The close waits for the event loop because this call may come from a signal of the list.
    // Naming this window as context drops the call if the window is destroyed first.
    QTimer::singleShot(0, this, [this] { CloseChild(this); });
    return;
  }
  ShowAgain();
}

// Overwrites both fields without storing them first. With no shown nickname they become empty.
void NicknamesWindow::ShowAgain() {
  showing_ = true;
  address_->setPlainText(shown_ ? FromStored(shown_->addresses.value_or("")) : QString());
  notes_->setPlainText(shown_ ? FromStored(shown_->notes.value_or("")) : QString());
  showing_ = false;
}

void NicknamesWindow::UpdateButtons() {
  int selected = static_cast<int>(list_->selectedItems().size());
  buttons_[kRename]->setEnabled(selected == 1);
  for (int i : {kRemove, kTo, kCc, kBcc}) buttons_[i]->setEnabled(selected > 0);
  buttons_[kNew]->setEnabled(true);
}

void NicknamesWindow::ForgetItemOf(Nickname* nickname) {
  for (int row = 0; row < list_->count(); ++row) {
    if (NicknameOf(list_->item(row)) != nickname) continue;
    // Cleared first because takeItem can move the current item and so call Show, which would store
    // the fields into the nickname whose item is leaving. StoreEdits then does nothing, so edits
    // worth keeping must be stored beforehand, as RenameSelected does.
    if (shown_ == nickname) shown_ = nullptr;
    delete list_->takeItem(row);
    return;
  }
}

// Needs a list already in order, and the nickname's final name. Between "anna" and "Bob", a new
// "bill" stops at row 1; a name that compares equal goes after the existing one.
void NicknamesWindow::AddItemFor(Nickname* nickname) {
  int row = 0;
  while (row < list_->count() && CompareNoCase(NicknameOf(list_->item(row))->name, nickname->name) <= 0) ++row;
  auto* item = new QListWidgetItem(QString::fromUtf8(nickname->name.c_str()));
  item->setData(kNicknameRole, QVariant::fromValue(reinterpret_cast<quintptr>(nickname)));
  list_->insertItem(row, item);
  list_->clearSelection();
  list_->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
  // Usually the signal has shown the item already and this returns at once.
  Show(item);
  UpdateButtons();
}

void NicknamesWindow::RedrawList() { list_->viewport()->update(); }

void NicknamesWindow::NewNickname() { NameNickname(nullptr); }

void NicknamesWindow::RenameSelected() {
  QList<QListWidgetItem*> selected = list_->selectedItems();
  if (selected.size() != 1) return;
  // The one selected item need not be the current one, so the fields may still hold another
  // nickname. If its text cannot be read, shown_ is null and the renaming stops.
  Show(selected.front());
  if (!shown_) return;
  // NameNickname takes the item out and puts in a new one, which refills the fields from the
  // nickname; unsaved typing has to be in there by then.
  StoreEdits();
  NameNickname(shown_);
}

void NicknamesWindow::RemoveSelected() {
  // Collected first, since each removal shifts the rows below it.
  std::vector<QListWidgetItem*> doomed;
  for (int row = 0; row < list_->count(); ++row)
    if (list_->item(row)->isSelected()) doomed.push_back(list_->item(row));
  if (doomed.empty()) return;
  QListWidgetItem* next = list_->currentItem();
  bool recipientsChanged = false;
  for (QListWidgetItem* item : doomed) {
    Nickname* nickname = NicknameOf(item);
    if (item == next) {
      int row = list_->row(item);
      // Prefers the item below, then the one above. With A, B, C listed, B and C selected and B
      // current, removing B picks C, and removing C then picks A.
      next = row + 1 < list_->count() ? list_->item(row + 1) : (row > 0 ? list_->item(row - 1) : nullptr);
    }
    // Text typed for a removed nickname is dropped, not stored.
    if (shown_ == nickname) shown_ = nullptr;
    // Has to be read before RemoveNickname destroys the nickname.
    recipientsChanged = recipientsChanged || nickname->onRecipientList;
    {
      // Taking items out moves the current item; only the one chosen above counts.
      QSignalBlocker quiet(list_);
      delete list_->takeItem(list_->row(item));
    }
    RemoveNickname(nickname);
  }
  list_->clearSelection();
  if (next) {
    list_->setCurrentItem(next, QItemSelectionModel::ClearAndSelect);
    // With signals blocked the list may have made this item current already, and setCurrentItem
    // then reports no change; hence the direct call.
    Show(next);
  } else {
    shown_ = nullptr;
    ShowAgain();
  }
  UpdateButtons();
  MarkChanged();
  if (recipientsChanged) RebuildRecipientMenus();
}

void NicknamesWindow::PutIntoComposition(int field) {
  // The shown nickname only has to exist; the names that go out are those of the selection.
  if (!shown_ || !NicknameServices().addToComposition) return;
  NicknameServices().addToComposition(this, field, SelectedNames());
}

// Leaves changed_ alone, since the recipient list has its own changed flag and its own file.
void NicknamesWindow::ToggleRecipient(QListWidgetItem* item) {
  Nickname* nickname = NicknameOf(item);
  if (!nickname) return;
  if (nickname->onRecipientList) {
    RemoveRecipient(nickname->name);
    nickname->onRecipientList = false;
  } else {
    AddRecipient(nickname->name);
    nickname->onRecipientList = true;
  }
  RedrawList();
  RebuildRecipientMenus();
}

int NicknamesWindow::HandleEvent(const toolkit::Event& event) {
  // left_ lets the saving and reloading run once, even if another close event follows. Returning
  // -1 keeps the window open.
  if (event.type == toolkit::kClose && !left_) {
    // Also stays true when nothing was changed, so closing then rereads the index as well.
    bool reload = true;
    if (changed_) {
      switch (AskSaveChanges(Text(kTextNicknames))) {
        case 3:
          // Not saving over another program's changes keeps the window open;
          // a failed save has been reported, and the window closes all the same.
          if (Save() == 0) return -1;
          reload = false;
          break;
        case 2:
          break;
        default:
          return -1;
      }
    }
    if (MovedByUser()) {
      QRect rect = SavedRect();
      SetSettingRect(kSettingNicknamesWindowPosition, rect.left(), rect.top(), rect.right(), rect.bottom());
    }
    {
      // The items point at nicknames that FreeNicknames destroys below, so they go first, and
      // silently, so that no signal reaches Show.
      QSignalBlocker quiet(list_);
      list_->clear();
    }
    // Before the reload, so the nickname code no longer has this window as its editor while the
    // list is freed.
    Leave();
    if (reload) {
      // What was not saved is given up: the files say what the nicknames are.
      FreeNicknames();
      LoadNicknameIndex();
    }
  }
  return toolkit::MdiChild::HandleEvent(event);
}

bool NicknamesWindow::HandleCommand(Command command) {
  if (command != Command::Save) return false;
  // Save is reported as handled even when there is nothing to write.
  if (changed_) Save();
  return true;
}

bool NicknamesWindow::DescribeOpenWindow(OpenWindowRecord& record) {
  record.kind = kKindNicknames;
  return true;
}

void NicknamesWindow::resizeEvent(QResizeEvent* event) {
  toolkit::MdiChild::resizeEvent(event);
  // A minimised window's size would squeeze the fields to nothing.
  if (!isMinimized()) LayOut();
}

// The list with two rows of buttons takes the left side, the fields and the recipient buttons the
// right. The max calls keep sizes from going negative in a small window.
void NicknamesWindow::LayOut() {
  const int width = this->width(), height = this->height();
  const int buttonHeight = buttons_[kNew]->sizeHint().height();
  const int promptHeight = prompts_[0]->sizeHint().height();
  const int listTop = kGap + promptHeight + 2;
  // Leaves room for two button rows. At height 300 with 25 pixel buttons the list ends at 234, and
  // the rows start at 239 and 269.
  const int listBottom = height - 1 - 2 * buttonHeight - 15;
  const int listWidth = std::max(14 * toolkit::CellWidth(), width * 2 / 5);
  prompts_[0]->setGeometry(kGap, kGap, listWidth, promptHeight);
  list_->setGeometry(kGap, listTop, listWidth, std::max(0, listBottom - listTop));
  const int halfWidth = (listWidth - kGap) / 2;
  const int firstRow = listBottom + kGap;
  buttons_[kRename]->setGeometry(kGap, firstRow, halfWidth, buttonHeight);
  buttons_[kNew]->setGeometry(kGap + halfWidth + kGap, firstRow, halfWidth, buttonHeight);
  buttons_[kRemove]->setGeometry(kGap, firstRow + buttonHeight + kGap, halfWidth, buttonHeight);

  const int fieldLeft = kGap + listWidth + 2 * kGap;
  const int fieldRight = width - 6;
  const int fieldWidth = std::max(0, fieldRight - fieldLeft);
  const int listHeight = std::max(0, listBottom - listTop);
  const int addressHeight = listHeight * 3 / 5;
  prompts_[1]->setGeometry(fieldLeft, kGap, fieldWidth, promptHeight);
  address_->setGeometry(fieldLeft, listTop, fieldWidth, addressHeight);
  const int fieldHeight = notes_->fontMetrics().lineSpacing() + 2 * notes_->frameWidth() + 6;
  const int notesPromptTop = listTop + addressHeight + 10;
  prompts_[2]->setGeometry(fieldLeft, notesPromptTop, fieldWidth, fieldHeight);
  const int notesTop = notesPromptTop + fieldHeight + kGap;
  notes_->setGeometry(fieldLeft, notesTop, fieldWidth, std::max(0, listBottom - notesTop));
  // The 10 is the two gaps between three buttons: a field width of 279 gives 89 each.
  const int third = std::max(0, (fieldWidth - 10) / 3);
  // Half a button down, so the single row sits about midway beside the two rows on the left.
  const int buttonsTop = firstRow + buttonHeight / 2;
  for (int i = 0; i < 3; ++i)
    buttons_[kTo + i]->setGeometry(fieldLeft + i * (third + kGap), buttonsTop, third, buttonHeight);
}

NicknamesWindow* FindNicknamesWindow() { return openWindow; }

NicknamesWindow* OpenNicknamesWindow(int state) {
  if (NicknamesWindow* open = FindNicknamesWindow()) {
    BringToFront(open);
    return open;
  }
  // The index must be loaded before the constructor runs, because Fill reads the nicknames.
  if (LoadNicknameIndex() != 1) return nullptr;
  auto* window = new NicknamesWindow;
  AddChildAtSetting(window, kSettingNicknamesWindowPosition, state);
  return window;
}

void MakeNickname() {
  if (LoadNicknameIndex() != 1) return;
  const int kind = ActiveWindowKind();
  std::string addresses;
  NicknamesWindow* window = FindNicknamesWindow();
  if (kind == kKindNicknames && window) {
    // Gathered before the dialog, because AddItemFor makes the new nickname the whole selection.
    // Selecting amy and bob gives "amy,bob".
    for (const std::string& name : window->SelectedNames()) addresses += (addresses.empty() ? "" : ",") + name;
  } else if (kind < 2 || kind > 4) {
    return;
  }
  Nickname* made = NameNickname(nullptr);
  if (!made) return;
  if (kind != kKindNicknames && NicknameServices().activeMessageAddresses)
    addresses = NicknameServices().activeMessageAddresses();
  if (NicknameServices().removeSelf) NicknameServices().removeSelf(addresses);
  if (addresses.find(',') != std::string::npos) addresses = AddressLines(addresses);
  SetNicknameAddresses(*made, addresses);
  // The item was added while the nickname had no addresses, so the fields are filled again;
  // otherwise the next StoreEdits would write the empty field over them.
  if ((window = FindNicknamesWindow())) {
    window->ShowAgain();
    window->MarkChanged();
  } else {
    // With no window open there is no later prompt to save, so the nickname is written now.
    SaveNicknames();
  }
}

Nickname* NameNickname(Nickname* renaming) {
  NicknamesWindow* window = FindNicknamesWindow();
  std::optional<NicknameNaming> naming = RunNicknameDialog(renaming, window);
  if (!naming) return nullptr;
  // Looked up again, as the window may have closed while the dialog was up.
  if ((window = FindNicknamesWindow())) window->MarkChanged();
  // A copy, not a reference, or the comparison below would see the changed list on both sides.
  const std::vector<std::string> recipientsBefore = RecipientNames();
  Nickname* named = renaming;
  if (renaming) {
    // The old item goes before the name changes, and the new one is placed afterwards by the new
    // name.
    if (window) window->ForgetItemOf(renaming);
    RenameNicknameTo(*renaming, naming->name, naming->onRecipientList);
  } else {
    named = AddNickname(naming->name, naming->onRecipientList);
  }
  if (window) window->AddItemFor(named);
  if (RecipientNames() != recipientsBefore) RebuildRecipientMenus();
  return named;
}

void AddAsRecipient(std::string text) {
  // One blank for each character: "Ann\r\nLee" becomes "Ann  Lee" with two blanks, while a line
  // end at the end is trimmed away.
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  TrimSpaces(text);
  // A name already on the list gives 0, and then neither marks nor menus need redoing.
  if (text.empty() || AddRecipient(text) != 1) return;
  if (NicknamesWindow* window = FindNicknamesWindow()) window->RedrawList();
  RebuildRecipientMenus();
}

void RemoveRecipientCommand(const std::string& name) {
  if (RemoveRecipient(name) != 1) return;
  // A recipient need not be a nickname, as AddAsRecipient takes any text, so finding none is
  // normal. With no nicknames loaded there is no flag in memory to clear.
  if (NicknamesLoaded())
    if (Nickname* nickname = FindNickname(name)) nickname->onRecipientList = false;
  if (NicknamesWindow* window = FindNicknamesWindow()) window->RedrawList();
  RebuildRecipientMenus();
}
