#include "nickname/nickname_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>

#include "app/alerts.h"
#include "app/frame.h"
#include "app/icons.h"
#include "app/settings.h"
#include "app/toolkit.h"
#include "nickname/nickname_database.h"
#include "nickname/nickname_edits.h"
#include "nickname/nicknames_window.h"
#include "nickname/recipient_menus.h"
#include "nickname/recipient_names.h"
#include "resources/string_ids.h"

namespace {

// 35 x 7 cells, 10 cells right of and 5 below the Nicknames window's corner.
constexpr int kColumns = 35, kRows = 7, kOffsetColumns = 10, kOffsetRows = 5;
constexpr int kButtonColumns = 8;

std::function<void(NicknameDialog&)> dialogRunner;

QString Shown(int id) { return QString::fromUtf8(Text(id)); }

QPoint DialogCorner() {
  QWidget* anchor = FindNicknamesWindow();
  if (!anchor && Frame().view) anchor = Frame().view->MdiArea();
  QPoint corner = anchor ? anchor->mapToGlobal(QPoint(0, 0)) : QPoint();
  return corner + QPoint(kOffsetColumns * toolkit::CellWidth(), kOffsetRows * toolkit::CellHeight());
}

}  // namespace

NicknameDialog::NicknameDialog(Nickname* renaming, QWidget* parent) : QDialog(parent), renaming_(renaming) {
  setWindowTitle(Shown(renaming ? kTextRenameNickname : kTextNewNickname));
  QPixmap letter = ProgramPixmap(kTextLetterIcon);
  if (!letter.isNull()) setWindowIcon(QIcon(letter));
  const int cell = toolkit::CellWidth();
  setFixedSize(kColumns * cell, kRows * toolkit::CellHeight());
  move(DialogCorner());
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(Shown(kTextWhatDoYouWishTo), this), 0, 0, 1, 3);
  name_ = new QLineEdit(this);
  name_->setMaxLength(static_cast<int>(kNicknameNameMax));
  name_->setFixedWidth(30 * cell);
  grid->addWidget(name_, 1, 0, 1, 3);
  box_ = new QCheckBox(Shown(kTextPutItOnTheRecipient), this);
  grid->addWidget(box_, 2, 0, 1, 3);
  auto* cancel = new QPushButton(Shown(kTextCancel), this);
  auto* ok = new QPushButton(Shown(kTextOk), this);
  for (QPushButton* button : {cancel, ok}) button->setFixedWidth(kButtonColumns * cell);
  ok->setDefault(true);
  grid->setColumnStretch(0, 1);
  grid->addWidget(cancel, 3, 1);
  grid->addWidget(ok, 3, 2);
  connect(ok, &QPushButton::clicked, this, &NicknameDialog::Confirm);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  if (renaming) {
    name_->setText(QString::fromUtf8(renaming->name.data(), static_cast<int>(renaming->name.size())));
    box_->setChecked(renaming->onRecipientList);
  }
}

void NicknameDialog::Confirm() {
  std::string name = name_->text().toStdString();
  if (int problem = NicknameNameProblem(name)) {
    AlertOK(Text(problem));
    return;
  }
  NicknamesWindow* window = FindNicknamesWindow();
  if (window) window->MarkChanged();
  size_t recipientsBefore = RecipientNames().size();
  bool onList = box_->isChecked();
  bool wasOnList = false;
  if (renaming_) {
    wasOnList = renaming_->onRecipientList;
    if (window) window->ForgetItemOf(renaming_);
    RenameNicknameTo(*renaming_, name, onList);
    result_ = renaming_;
  } else {
    result_ = AddNickname(name, onList);
  }
  if (window) window->AddItemFor(result_);
  if (onList || wasOnList || RecipientNames().size() != recipientsBefore) RebuildRecipientMenus();
  accept();
}

void SetNicknameDialogRunner(std::function<void(NicknameDialog&)> runner) { dialogRunner = std::move(runner); }

Nickname* RunNicknameDialog(Nickname* renaming) {
  NicknameDialog dialog(renaming, Frame().view ? Frame().view->MdiArea()->window() : nullptr);
  if (dialogRunner) dialogRunner(dialog);
  else dialog.exec();
  return dialog.result() == QDialog::Accepted ? dialog.Result() : nullptr;
}
