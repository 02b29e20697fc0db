/*
 * Shows the mailbox tree in two panes side by side, each on a folder of its own, and lets the user
 * open, create, rename, remove and move entries. Each pane's folder path decides what its list
 * shows, and the pair of paths decides whether moving is possible, so a change in one pane also
 * updates the buttons of the other. Actions take the stored names from the selected items, work on
 * the tree through the store functions, and then fill the lists anew. Renames and moves first ask
 * the IMAP side and report to it once they are done. RenameEntryDialog does the renaming itself;
 * the window only runs it and reads the outcome.
 */
#include "ui/mailboxes_window.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "app/alerts.h"
#include "app/files.h"
#include "app/frame.h"
#include "app/icons.h"
#include "app/main_window.h"
#include "app/open_windows.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "mailtext/display_text.h"
#include "net/imap_folders.h"
#include "resources/string_ids.h"
#include "resources/strings.h"
#include "store/description.h"
#include "store/mailbox_menus.h"
#include "store/mailbox_tree_edit.h"
#include "store/mailbox_window.h"
#include "store/store_hooks.h"
#include "store/toc.h"

namespace {

constexpr int kKindMailboxes = 6;
constexpr int kMinimumColumns = 50, kMinimumRows = 9;
constexpr int kGap = 5;
// Menu kinds of the New Mailbox dialog for the left and right list.
constexpr int kNewFromLeft = 3, kNewFromRight = 4;
// The Rename dialog: 37 x 5 cells at column 21, row 7.
constexpr int kRenameColumns = 37, kRenameRows = 5, kRenameColumn = 21, kRenameRow = 7;

// Roles of a list item's data: its type, and its name as stored.
constexpr int kTypeRole = Qt::UserRole;
// Lookups use this name, never the item's text, which has been converted for display.
constexpr int kNameRole = Qt::UserRole + 1;

// Empty unless set, in which case RenameSelected calls it in place of the dialog's exec().
std::function<int(RenameEntryDialog&)> renameRunner;

QString Shown(const std::string& text) { return TextFromStored(text); }

// The ".." item is given no name, so this returns "" for it; callers test its type first.
std::string StoredName(const QListWidgetItem* item) { return item->data(kNameRole).toByteArray().toStdString(); }
char TypeOf(const QListWidgetItem* item) { return static_cast<char>(item->data(kTypeRole).toInt()); }

MailboxesWindow::Side Other(MailboxesWindow::Side side) {
  return side == MailboxesWindow::kLeft ? MailboxesWindow::kRight : MailboxesWindow::kLeft;
}

// What the selection of a pane holds.
struct SelectionSummary {
  int count = 0;
  bool folder = false;
  bool parent = false;
};

SelectionSummary Summarise(const QListWidget* list) {
  SelectionSummary summary;
  for (const QListWidgetItem* item : list->selectedItems()) {
    ++summary.count;
    summary.folder = summary.folder || TypeOf(item) == MailboxesWindow::kItemFolder;
    summary.parent = summary.parent || TypeOf(item) == MailboxesWindow::kItemParent;
  }
  return summary;
}

// The selected items in list order (selectedItems() gives them in the order
// they were selected).
std::vector<QListWidgetItem*> SelectedInOrder(const QListWidget* list) {
  std::vector<QListWidgetItem*> items;
  for (int row = 0; row < list->count(); ++row)
    if (list->item(row)->isSelected()) items.push_back(list->item(row));
  return items;
}

}  // namespace

void SetRenameDialogRunner(std::function<int(RenameEntryDialog&)> runner) { renameRunner = std::move(runner); }

MailboxesWindow::MailboxesWindow() : toolkit::MdiChild(kKindMailboxes) {
  setWindowTitle(Shown(Text(kTextMailboxes)));
  QPixmap icon = ProgramPixmap(kTextMailboxMgrIcon);
  if (!icon.isNull()) setWindowIcon(QIcon(icon));
  setMinimumSize(kMinimumColumns * toolkit::CellWidth(), kMinimumRows * toolkit::CellHeight());
  BuildPane(kLeft);
  BuildPane(kRight);
  const int moveText[2] = {kTextMoveRight, kTextMoveLeft};
  // A Move button is indexed by the pane it moves from: move_[kLeft] stands for moving to the
  // right.
  for (Side side : {kLeft, kRight}) {
    move_[side] = new QPushButton(Shown(Text(moveText[side])), this);
    move_[side]->setObjectName(side == kLeft ? "MoveRight" : "MoveLeft");
    connect(move_[side], &QPushButton::clicked, this, [this, side] { MoveSelected(side); });
  }
  // Needs both panes and both Move buttons to exist, since ShowFolder updates the buttons of both
  // sides and compares the two folders.
  for (Side side : {kLeft, kRight}) ShowFolder(side, DataDir());
  Layout();
}

void MailboxesWindow::BuildPane(Side side) {
  Pane& pane = panes_[side];
  pane.folder = DataDir();
  pane.prompt = new QLabel(this);
  pane.list = new QListWidget(this);
  pane.list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  pane.list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  pane.rename = new QPushButton(Shown(Text(kTextRename)), this);
  pane.create = new QPushButton(Shown(Text(kTextNew)), this);
  pane.remove = new QPushButton(Shown(Text(kTextRemove)), this);
  connect(pane.list, &QListWidget::itemSelectionChanged, this, [this, side] { UpdateButtons(side); });
  connect(pane.list, &QListWidget::itemDoubleClicked, this,
          [this, side](QListWidgetItem* item) { OpenItem(side, item); });
  connect(pane.rename, &QPushButton::clicked, this, [this, side] { RenameSelected(side); });
  connect(pane.create, &QPushButton::clicked, this, [this, side] { NewEntry(side); });
  connect(pane.remove, &QPushButton::clicked, this, [this, side] { RemoveSelected(side); });
}

// Clearing the list deletes its items and with them the selection, so no item pointer taken from
// this pane may be used afterwards. The new items belong to the list, which they join through
// their constructor.
void MailboxesWindow::Refill(Side side) {
  Pane& pane = panes_[side];
  pane.list->clear();
  QIcon folderIcon(ProgramPixmap(kTextFolderBMP));
  // The data folder is the top of the tree: without a ".." item there, the user cannot climb above
  // it.
  if (pane.folder != DataDir()) {
    auto* parent = new QListWidgetItem(folderIcon, QStringLiteral(".."), pane.list);
    parent->setData(kTypeRole, static_cast<int>(kItemParent));
  }
  for (const DescriptionEntry& entry : ListFolder(pane.folder)) {
    bool folder = entry.type == kEntryFolder;
    auto* item = folder ? new QListWidgetItem(folderIcon, Shown(entry.name), pane.list)
                        : new QListWidgetItem(Shown(entry.name), pane.list);
    item->setData(kTypeRole, static_cast<int>(folder ? kItemFolder : kItemMailbox));
    item->setData(kNameRole, QByteArray::fromStdString(entry.name));
  }
  UpdateButtons(side);
}

void MailboxesWindow::ShowFolder(Side side, const std::string& folder) {
  panes_[side].folder = folder;
  // The full path is kept in the tooltip, where ShowPrompt reads it, so this must come first.
  panes_[side].prompt->setToolTip(Shown(FolderPathName(folder)));
  ShowPrompt(side);
  Refill(side);
  // Refill has updated this side only, but the other side's Move button depends on this folder
  // too.
  UpdateAllButtons();
}

void MailboxesWindow::ShowPrompt(Side side) {
  // A deep path keeps its end, the folder the list shows.
  QLabel* prompt = panes_[side].prompt;
  // Layout gives prompt and list the same width. Shortening starts from the tooltip's full path
  // each time, so the prompt grows back when the window is widened.
  const int room = panes_[side].list->width();
  prompt->setText(room > 0 ? prompt->fontMetrics().elidedText(prompt->toolTip(), Qt::ElideLeft, room)
                           : prompt->toolTip());
}

// Both panes may show the same folder; then both lists have to be filled anew, or the other would
// keep entries that are gone or renamed.
void MailboxesWindow::RefillShowing(Side side) {
  Refill(side);
  if (panes_[Other(side)].folder == panes_[side].folder) Refill(Other(side));
  UpdateAllButtons();
}

// Two selected mailboxes allow Move and Remove but not Rename; adding a folder to them rules out
// Move, and adding ".." leaves only New. Move is also off while both panes show the same folder.
void MailboxesWindow::UpdateButtons(Side side) {
  Pane& pane = panes_[side];
  SelectionSummary selection = Summarise(pane.list);
  bool sameFolder = panes_[kLeft].folder == panes_[kRight].folder;
  move_[side]->setEnabled(selection.count > 0 && !selection.folder && !selection.parent && !sameFolder);
  pane.rename->setEnabled(selection.count == 1 && !selection.parent);
  pane.remove->setEnabled(selection.count > 0 && !selection.parent);
  pane.create->setEnabled(true);
}

void MailboxesWindow::UpdateAllButtons() {
  UpdateButtons(kLeft);
  UpdateButtons(kRight);
}

void MailboxesWindow::OpenItem(Side side, QListWidgetItem* item) {
  if (!item) return;
  // This refers to the pane's own string, which ShowFolder replaces, while its Refill deletes
  // `item`; neither may be used after that call.
  const std::string& folder = panes_[side].folder;
  switch (TypeOf(item)) {
    case kItemMailbox:
      if (Toc* toc = FindMailbox(folder, StoredName(item), false)) OpenMailboxWindow(toc, 0);
      break;
    case kItemParent: ShowFolder(side, ParentFolder(folder)); break;
    case kItemFolder: {
      // A folder's path is built from its file name, which is looked up by the stored name. When
      // none is found the pane stays where it is.
      std::string file = LookupFileName(folder, StoredName(item));
      if (!file.empty()) ShowFolder(side, SubFolderPath(folder, file));
      break;
    }
  }
}

void MailboxesWindow::NewEntry(Side side) {
  NewMailbox(side == kLeft ? kNewFromLeft : kNewFromRight, panes_[side].folder);
  // Done whether or not anything was created, as the result of NewMailbox is not looked at.
  RefillShowing(side);
}

void MailboxesWindow::RenameSelected(Side side) {
  std::vector<QListWidgetItem*> selected = SelectedInOrder(panes_[side].list);
  if (selected.size() != 1 || TypeOf(selected[0]) == kItemParent) return;
  std::string folder = panes_[side].folder;
  std::string renamedFolder;
  // The path has to be worked out before the dialog runs, because the old name can no longer be
  // looked up after the rename. For a mailbox it stays empty.
  if (TypeOf(selected[0]) == kItemFolder) {
    std::string file = LookupFileName(folder, StoredName(selected[0]));
    if (!file.empty()) renamedFolder = SubFolderPath(folder, file);
  }
  RenameEntryDialog dialog(folder, StoredName(selected[0]), this);
  int result = renameRunner ? renameRunner(dialog) : dialog.exec();
  // The dialog accepts only after a successful rename, but a runner set from outside may return
  // Accepted without one, so both are tested.
  if (result != QDialog::Accepted || !dialog.Renamed()) return;
  // The other pane cannot stay inside a folder whose path changed.
  Side other = Other(side);
  if (!renamedFolder.empty() && FolderIsWithin(panes_[other].folder, renamedFolder)) ShowFolder(other, folder);
  RefillShowing(side);
}

void MailboxesWindow::RemoveSelected(Side side) {
  std::vector<QListWidgetItem*> selected = SelectedInOrder(panes_[side].list);
  if (selected.empty()) return;
  // One ".." in the selection calls off the whole removal, the same rule that greys the button.
  for (QListWidgetItem* item : selected)
    if (TypeOf(item) == kItemParent) return;
  std::string folder = panes_[side].folder;
  std::vector<DescriptionEntry> entries = ListFolder(folder);
  bool removeAll = false;
  bool removedAny = false;
  // The item pointers must last through the loop, so this pane is filled anew only after it.
  for (QListWidgetItem* item : selected) {
    std::string name = StoredName(item);
    auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.name == name; });
    // An entry the listing does not hold is skipped, and the others still get their turn.
    if (entry == entries.end()) continue;
    if (!removeAll) {
      bool found = true;
      bool empty = TreeEntryIsEmpty(folder, *entry, found);
      if (!found) continue;
      std::string question = FormatText(empty ? kTextRemoveMailbox : kTextHasStuffInItYou, name.c_str());
      // Answer 1 (Cancel) stops here but does not bring back what is already removed; 2 removes
      // this and all the rest without further questions; any other removes this entry alone. With
      // three selected, Remove It and then Cancel removes the first and keeps two.
      int answer = AlertSafeDefault(question, LoadText(kTextCancel), LoadText(kTextRemoveAll), LoadText(kTextRemoveIt));
      if (answer == 1) break;
      removeAll = answer == 2;
    }
    std::string removedFolder = entry->type == kEntryFolder ? SubFolderPath(folder, entry->file) : "";
    // The hook may be unset. It is asked while the entry still exists, and its refusal ends the
    // whole run, not just this entry.
    if (StoreHooks().mailboxRemoving && !StoreHooks().mailboxRemoving(folder, name)) break;
    if (RemoveTreeEntry(folder, *entry) != 1) break;
    removedAny = true;
    // A pane inside the removed folder goes up to the folder that held it.
    for (Side pane : {kLeft, kRight})
      if (!removedFolder.empty() && FolderIsWithin(panes_[pane].folder, removedFolder)) ShowFolder(pane, folder);
  }
  if (removedAny) RefillShowing(side);
}

void MailboxesWindow::MoveSelected(Side from) {
  Side to = Other(from);
  // The button's state stands in for the checks of UpdateButtons: something is selected, only
  // mailboxes, and the two folders differ.
  if (!move_[from]->isEnabled()) return;
  std::string source = panes_[from].folder, target = panes_[to].folder;
  bool movedAny = false;
  for (QListWidgetItem* item : SelectedInOrder(panes_[from].list)) {
    if (TypeOf(item) != kItemMailbox) continue;
    // A mailbox of an IMAP account moved within it is moved on its server too.
    std::string name = StoredName(item), oldFile = LookupFileName(source, name);
    // A refusal here skips this mailbox and goes on with the next, whereas a negative result of
    // MoveMailbox ends the run. Only a result of 1 counts as moved and is reported.
    if (!ImapMailboxMoving(source, name, target)) continue;
    int moved = MoveMailbox(source, name, target);
    if (moved < 0) break;
    if (moved == 1) ImapMailboxMoved(source, oldFile, name, target);
    movedAny = movedAny || moved == 1;
  }
  // When nothing moved, the lists are left alone and keep their selection.
  if (!movedAny) return;
  Refill(kLeft);
  Refill(kRight);
  UpdateAllButtons();
}

int MailboxesWindow::HandleEvent(const toolkit::Event& event) {
  // The position is stored only when the user has moved the window, so a default placement does
  // not become a setting.
  if (event.type == toolkit::kClose && MovedByUser()) {
    QRect rect = SavedRect();
    SetSettingRect(kSettingMailboxesWindowPosition, rect.left(), rect.top(), rect.right(), rect.bottom());
  }
  return toolkit::MdiChild::HandleEvent(event);
}

// Only the kind goes into the record, not the folders shown; a new window starts with both panes
// at the data folder.
bool MailboxesWindow::DescribeOpenWindow(OpenWindowRecord& record) {
  record.kind = kKindMailboxes;
  return true;
}

void MailboxesWindow::resizeEvent(QResizeEvent* event) {
  toolkit::MdiChild::resizeEvent(event);
  Layout();
}

void MailboxesWindow::Layout() {
  const int width = this->width(), height = this->height();
  const int cell = toolkit::CellWidth();
  const int buttonHeight = panes_[kLeft].rename->sizeHint().height();
  const int promptHeight = panes_[kLeft].prompt->sizeHint().height();
  // The extra 20 are the four gaps that come off again below. With a text 40 wide, cells of 8 and
  // a window of 600, this is 76 and each list is 262 wide; the lists start at 5 and 333, and the
  // button gets 56, its text plus two cells.
  const int moveWidth = move_[kLeft]->fontMetrics().horizontalAdvance(move_[kLeft]->text()) + 2 * cell + 20;
  const int listWidth = (width - moveWidth) / 2;
  const int listTop = kGap + promptHeight + kGap;
  // The 25 are five gaps: above the prompt, above the list, above each of the two button rows, and
  // below the last. At height 300, with buttons of 24 and a prompt of 16, the list gets 211 and
  // Remove ends at 295.
  const int listHeight = height - 2 * buttonHeight - promptHeight - 25;
  const int lefts[2] = {kGap, width - kGap - listWidth};
  for (Side side : {kLeft, kRight}) {
    Pane& pane = panes_[side];
    const int left = lefts[side];
    pane.prompt->setGeometry(left, kGap, listWidth, promptHeight);
    pane.list->setGeometry(left, listTop, listWidth, listHeight);
    // Must follow the list's setGeometry, as the path is shortened to the list's new width.
    ShowPrompt(side);
    const int buttonWidth = (listWidth - kGap) / 2;
    const int buttonsTop = listTop + listHeight + kGap;
    pane.rename->setGeometry(left, buttonsTop, buttonWidth, buttonHeight);
    pane.create->setGeometry(left + listWidth - buttonWidth, buttonsTop, buttonWidth, buttonHeight);
    // Rename and New share the first row; Remove stands centred in the second.
    pane.remove->setGeometry(left + (listWidth - buttonWidth) / 2, buttonsTop + buttonHeight + kGap, buttonWidth,
                             buttonHeight);
  }
  const int moveLeft = lefts[kLeft] + listWidth + kGap;
  const int moveSpan = lefts[kRight] - kGap - moveLeft;
  // The upper button ends a third of the way down the list and the lower one starts a third from
  // its bottom: for a list 211 high, at 70 and 141 below its top.
  move_[kLeft]->setGeometry(moveLeft, listTop + listHeight / 3 - buttonHeight, moveSpan, buttonHeight);
  move_[kRight]->setGeometry(moveLeft, listTop + listHeight - listHeight / 3, moveSpan, buttonHeight);
}

MailboxesWindow* FindMailboxesWindow() {
  for (toolkit::MdiChild* child : ChildWindows())
    if (auto* window = dynamic_cast<MailboxesWindow*>(child)) return window;
  return nullptr;
}

// Keeps to one such window: an open one is brought to the front and `state` is ignored; it counts
// only for a new window.
MailboxesWindow* OpenMailboxesWindow(int state) {
  if (MailboxesWindow* open = FindMailboxesWindow()) {
    BringToFront(open);
    return open;
  }
  auto* window = new MailboxesWindow;
  AddChildAtSetting(window, kSettingMailboxesWindowPosition, state);
  return window;
}

RenameEntryDialog::RenameEntryDialog(const std::string& folder, const std::string& oldName, QWidget* parent)
    : QDialog(parent), folder_(folder), oldName_(oldName) {
  setWindowTitle(Shown(Text(kTextRenameDialog)));
  const int cw = toolkit::CellWidth(), ch = toolkit::CellHeight();
  // Cells counted from the main window's corner, wherever it stands.
  QPoint corner = TheMainWindow() ? TheMainWindow()->geometry().topLeft() : QPoint();
  move(corner + QPoint(kRenameColumn * cw, kRenameRow * ch));
  setMinimumWidth(kRenameColumns * cw);
  setMinimumHeight(kRenameRows * ch);
  auto* layout = new QHBoxLayout(this);
  auto* icon = new QLabel(this);
  icon->setPixmap(ProgramPixmap(kTextLetterIcon));
  icon->setAlignment(Qt::AlignTop);
  layout->addWidget(icon);
  auto* column = new QVBoxLayout;
  layout->addLayout(column);
  column->addWidget(new QLabel(Shown(FormatText(kTextRenameTo, oldName.c_str())), this));
  name_ = new QLineEdit(Shown(oldName), this);
  name_->setMaxLength(kMailboxNameMax);
  column->addWidget(name_);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* rename = buttons->addButton(Shown(Text(kTextRename)), QDialogButtonBox::AcceptRole);
  rename->setDefault(true);
  buttons->addButton(Shown(Text(kTextCancel)), QDialogButtonBox::RejectRole);
  column->addWidget(buttons);
  // A failed rename leaves the dialog open with the typed text, so the user can change it or
  // cancel.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (TryRename()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Asks the IMAP side first and touches the local tree only if it agrees, so a refusal there leaves
// the local entry as it was. An empty or unchanged name skips that question, and RenameTreeEntry
// alone decides what becomes of it.
bool RenameEntryDialog::TryRename() {
  std::string typed = StoredFromTyped(name_->text());
  std::string cleaned = CleanMailboxName(typed);
  // A mailbox of an IMAP account is renamed on its server too.
  if (!cleaned.empty() && cleaned != oldName_ && !ImapEntryRenaming(folder_, oldName_, cleaned)) return false;
  std::string newName;
  renamed_ = RenameTreeEntry(folder_, oldName_, typed, newName) == TreeEditResult::kDone;
  // Passes on the name RenameTreeEntry handed back rather than the typed text, and only after the
  // local rename has succeeded.
  if (renamed_) ImapEntryRenamed(folder_, newName);
  return renamed_;
}
