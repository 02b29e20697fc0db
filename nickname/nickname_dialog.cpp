#include "nickname/nickname_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QValidator>

#include "app/alerts.h"
#include "app/frame.h"
#include "app/icons.h"
#include "app/settings.h"
#include "app/toolkit.h"
#include "nickname/nickname_database.h"
#include "nickname/nickname_edits.h"
#include "resources/string_ids.h"

namespace {

// 35 x 7 cells, 10 cells right of and 5 below the anchor's corner.
constexpr int kColumns = 35, kRows = 7, kOffsetColumns = 10, kOffsetRows = 5;
constexpr int kNameColumns = 30, kButtonColumns = 8;

// Empty unless SetNicknameDialogRunner installed one; then it takes the place of exec.
std::function<void(NicknameDialog&)> dialogRunner;

QString Shown(int id) { return QString::fromUtf8(Text(id)); }

// Null while the frame has no view, so both users of it have to cope without an area.
QWidget* MainArea() { return Frame().view ? Frame().view->MdiArea() : nullptr; }

// The name field takes at most as many characters as a name may have.
class NameLengthValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    return NicknameNameLength(input.toStdString()) <= kNicknameNameMax ? Acceptable : Invalid;
  }
};

}  // namespace

NicknameDialog::NicknameDialog(const Nickname* renaming, QWidget* anchor, QWidget* parent) : QDialog(parent) {
  setWindowTitle(Shown(renaming ? kTextRenameNickname : kTextNewNickname));
  QPixmap letter = ProgramPixmap(kTextLetterIcon);
  if (!letter.isNull()) setWindowIcon(QIcon(letter));
  const int cell = toolkit::CellWidth();
  setFixedSize(kColumns * cell, kRows * toolkit::CellHeight());
  if (!anchor) anchor = MainArea();
  QPoint corner = anchor ? anchor->mapToGlobal(QPoint(0, 0)) : QPoint();
  move(corner + QPoint(kOffsetColumns * cell, kOffsetRows * toolkit::CellHeight()));
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(Shown(kTextWhatDoYouWishTo), this), 0, 0, 1, 3);
  name_ = new QLineEdit(this);
  // QLineEdit's own limit counts UTF-16 units; the check counts characters.
  name_->setValidator(new NameLengthValidator(name_));
  name_->setFixedWidth(kNameColumns * cell);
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
  // A result other than 0 is the id of the text that explains the refusal.
  if (int problem = NicknameNameProblem(name_->text().toStdString())) {
    AlertOK(Text(problem));
    return;
  }
  accept();
}

void SetNicknameDialogRunner(std::function<void(NicknameDialog&)> runner) { dialogRunner = std::move(runner); }

std::optional<NicknameNaming> RunNicknameDialog(const Nickname* renaming, QWidget* anchor) {
  QWidget* area = MainArea();
  NicknameDialog dialog(renaming, anchor, area ? area->window() : nullptr);
  // A runner has to finish through Confirm, accept or reject. One that does nothing leaves the
  // result at Rejected, which counts as cancelled.
  if (dialogRunner) dialogRunner(dialog);
  else dialog.exec();
  if (dialog.result() != QDialog::Accepted) return std::nullopt;
  return NicknameNaming{dialog.NameField()->text().toStdString(), dialog.RecipientBox()->isChecked()};
}
