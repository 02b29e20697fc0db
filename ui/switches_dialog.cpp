#include "ui/switches_dialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

#include "app/frame.h"
#include "app/icons.h"
#include "app/settings.h"
#include "app/toolkit.h"
#include "message/composition_window.h"
#include "resources/string_ids.h"
#include "resources/strings.h"
#include "ui/dialog_grid.h"
#include "ui/modal_dialog.h"

namespace {

constexpr int kDialogColumns = 78, kDialogRows = 18;
// Switches stand one cell row apart.
constexpr int kRowTenths = 10;
constexpr int kLabelExtraColumns = 4;

QString Qt8(const std::string& text) { return QString::fromUtf8(text.c_str()); }

}  // namespace

SwitchesDialog::SwitchesDialog(QWidget* parent)
    : QDialog(parent, kFixedDialogFlags) {
  setObjectName("SwitchesDialog");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(Qt8(Text(kTextSwitches)));
  const int controlHeight = QCheckBox().sizeHint().height();
  const DialogGrid grid(controlHeight, kRowTenths);
  setFixedSize(grid.X(kDialogColumns * 10), grid.Y(kDialogRows * 10));
  move(grid.CentredCorner(kDialogColumns / 2, kDialogRows / 2));

  SwitchStates stored = StoredSwitches();
  const int cell = toolkit::CellWidth();
  for (const SwitchGroup& group : SwitchGroups()) {
    auto* box = new QGroupBox(Qt8(Text(group.titleId)), this);
    box->setGeometry(grid.Rect(group.left, group.top, group.width, group.height));
    if (group.promptRow) {
      auto* prompt = new QLabel(Qt8(Text(group.promptId)), box);
      QRect row = grid.Rect(10, group.promptRow * kRowTenths, group.width - 20, kRowTenths);
      prompt->setGeometry(row.x(), row.y(), row.width(), controlHeight);
    }
    for (const SwitchRow& row : group.switches) {
      QString label = Qt8(Text(row.labelId));
      QAbstractButton* button = row.radio ? static_cast<QAbstractButton*>(new QRadioButton(label, box))
                                          : static_cast<QAbstractButton*>(new QCheckBox(label, box));
      button->setObjectName(StringResource(row.settingId));
      button->setChecked(stored[row.settingId]);
      int left = grid.X(row.radio ? 20 : 10);
      int width = std::min(button->sizeHint().width() + kLabelExtraColumns * cell, box->width() - left - 2);
      button->setGeometry(left, grid.Y(row.row * kRowTenths), width, controlHeight);
      buttons_[row.settingId] = button;
    }
  }

  auto* icon = new QLabel(this);
  QPixmap letter = ProgramPixmap(kTextLetterIcon);
  icon->setPixmap(letter);
  icon->setGeometry(QRect(QPoint(grid.X(10), grid.Y(150)), letter.size()));
  cancel_ = new QPushButton(Qt8(Text(kTextCancel)), this);
  cancel_->setGeometry(grid.Rect(550, 160, 90, 12));
  ok_ = new QPushButton(Qt8(Text(kTextOk)), this);
  ok_->setGeometry(grid.Rect(660, 160, 90, 12));
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &SwitchesDialog::Confirm);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

QAbstractButton* SwitchesDialog::SwitchButton(int settingId) const {
  auto it = buttons_.find(settingId);
  return it == buttons_.end() ? nullptr : it->second;
}

SwitchStates SwitchesDialog::Ticked() const {
  SwitchStates ticked;
  for (const auto& [id, button] : buttons_) ticked[id] = button->isChecked();
  return ticked;
}

void SwitchesDialog::Confirm() {
  SwitchStates ticked = Ticked();
  if (int replyText = ReplyCommandTextId(ticked[kSwitchReplyToAll], CommandText(Command::Reply)))
    RenameCommand(Command::Reply, Text(replyText));
  SwitchesOutcome outcome = StoreSwitches(ticked);
  if (outcome.immediateSendChanged) {
    RenameCommand(Command::Queue, Text(QueueCommandTextId(GetSettingNumber(kSwitchImmediateSend) != 0)));
    RefreshSendButtons();
  }
  accept();
}

SwitchesDialog* OpenSwitchesDialog() { return ShowModalDialog<SwitchesDialog>(); }
