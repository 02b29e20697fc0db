/*
 * Builds the Switches dialog from the SwitchGroups table and stores the result on OK. The
 * constructor measures the labels to get a grid, then makes a button for each switch, ticks it
 * from StoredSwitches and records it in buttons_ under its setting id. Ticked reads the buttons
 * back through that map, and Confirm stores those states before it updates the commands that
 * depend on them.
 */
#include "ui/switches_dialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <memory>

#include "app/frame.h"
#include "app/settings.h"
#include "app/toolkit.h"
#include "message/composition_window.h"
#include "resources/string_ids.h"
#include "resources/strings.h"
#include "ui/dialog_footer.h"
#include "ui/dialog_grid.h"
#include "ui/modal_dialog.h"

namespace {

constexpr int kDialogColumns = 78, kDialogRows = 18;
// Switches stand one cell row apart.
constexpr int kRowTenths = 10;
constexpr int kLabelExtraColumns = 4;

// Space between two rows of switches, and below the last one.
constexpr int kRowPadding = 4;
constexpr int kGroupBottomTenths = 3;
// Room beside a group's title for its frame.
constexpr int kTitlePadding = 24;

QString Qt8(const std::string& text) { return QString::fromUtf8(text.c_str()); }

// Check boxes stand in the group's first column, radio buttons in its second.
constexpr int kCheckColumn = 10, kRadioColumn = 20;

int ColumnOf(const SwitchRow& row) { return row.radio ? kRadioColumn : kCheckColumn; }

// A button made with a parent belongs to it; with a null parent the caller must delete it. Radio
// buttons sharing a parent exclude each other by Qt's default, so the group box limits the choice
// to its own switches.
QAbstractButton* MakeSwitch(const SwitchRow& row, QWidget* parent) {
  QString label = Qt8(Text(row.labelId));
  if (row.radio) return new QRadioButton(label, parent);
  return new QCheckBox(label, parent);
}

// The grid with columns wide enough for every group's title and switches.
DialogGrid FittedGrid(int controlHeight, const QFontMetrics& metrics) {
  DialogGrid grid(controlHeight + kRowPadding, kRowTenths);
  for (const SwitchGroup& group : SwitchGroups()) {
    grid.FitWidth(metrics.horizontalAdvance(Qt8(Text(group.titleId))) + kTitlePadding, group.width);
    if (group.promptRow)
      grid.FitWidth(metrics.horizontalAdvance(Qt8(Text(group.promptId))), group.width - 2 * kCheckColumn);
    for (const SwitchRow& row : group.switches) {
      // A throwaway button supplies the size hint, which includes the box or circle as well as the
      // text. A radio switch in a group 210 wide has 210 - 20 - 10 = 180 tenths to fit into.
      std::unique_ptr<QAbstractButton> button(MakeSwitch(row, nullptr));
      // The column in front and one cell after the text.
      grid.FitWidth(button->sizeHint().width(), group.width - ColumnOf(row) - 10);
    }
  }
  return grid;
}

}  // namespace

SwitchesDialog::SwitchesDialog(QWidget* parent)
    : QDialog(parent, kFixedDialogFlags) {
  setObjectName("SwitchesDialog");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(Qt8(Text(kTextSwitches)));
  const int controlHeight = QCheckBox().sizeHint().height();
  const DialogGrid grid = FittedGrid(controlHeight, fontMetrics());
  setFixedSize(grid.X(kDialogColumns * 10), grid.Y(kDialogRows * 10));
  move(grid.CentredCorner(kDialogColumns / 2, kDialogRows / 2));

  SwitchStates stored = StoredSwitches();
  for (const SwitchGroup& group : SwitchGroups()) {
    auto* box = new QGroupBox(Qt8(Text(group.titleId)), this);
    // The extra tenths go on the height only: a group of height 80 gets a box 83 tenths high.
    box->setGeometry(grid.Rect(group.left, group.top, group.width, group.height + kGroupBottomTenths));
    if (group.promptRow) {
      auto* prompt = new QLabel(Qt8(Text(group.promptId)), box);
      QRect row = grid.Rect(kCheckColumn, group.promptRow * kRowTenths, group.width - 20, kRowTenths);
      // Takes the control height instead of the full grid row, so the prompt lines up with the
      // switches around it.
      prompt->setGeometry(row.x(), row.y(), row.width(), controlHeight);
    }
    for (const SwitchRow& row : group.switches) {
      QAbstractButton* button = MakeSwitch(row, box);
      button->setObjectName(StringResource(row.settingId));
      // If both radio settings of a group are stored as on, the later row wins, since ticking it
      // clears the earlier one.
      button->setChecked(stored[row.settingId]);
      int left = grid.X(ColumnOf(row));
      // The size hint plus four spare columns, cut so that the button ends two pixels before the
      // box's right edge.
      int width = std::min(button->sizeHint().width() + grid.X(kLabelExtraColumns * 10), box->width() - left - 2);
      button->setGeometry(left, grid.Y(row.row * kRowTenths), width, controlHeight);
      buttons_[row.settingId] = button;
    }
  }

  DialogFooter footer = AddDialogFooter(this, grid, QPoint(10, 150), 550, 660, 160);
  ok_ = footer.ok;
  cancel_ = footer.cancel;
  connect(ok_, &QPushButton::clicked, this, &SwitchesDialog::Confirm);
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
  // Must come before the renaming below, which reads the new value back from the settings.
  SwitchesOutcome outcome = StoreSwitches(ticked);
  NameReplyCommands();
  if (outcome.immediateSendChanged) {
    RenameCommand(Command::Queue, Text(QueueCommandTextId(GetSettingNumber(kSwitchImmediateSend) != 0)));
    RefreshSendButtons();
  }
  // Comes last because closing the dialog also leads to its deletion, through WA_DeleteOnClose.
  accept();
}

SwitchesDialog* OpenSwitchesDialog() { return ShowModalDialog<SwitchesDialog>(); }
