#include "ui/find_all_window.h"

#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/alerts.h"
#include "app/frame.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "mailtext/display_text.h"
#include "resources/string_ids.h"
#include "store/description.h"

namespace {

enum Column { kMailboxColumn, kWhoColumn, kSubjectColumn, kDateColumn, kLineColumn, kColumns };

QString Stored(const std::string& text) { return TextFromStored(text.c_str()); }

}  // namespace

FindAllWindow::FindAllWindow(FindSearch& search) : toolkit::MdiChild(kKind), search_(search) {
  setWindowTitle(QString::fromStdString(FormatText(kTextFindAllTitle, search.SearchText().c_str())));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  list_ = new QTreeWidget(this);
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setHeaderLabels({QString::fromStdString(Text(kTextFindAllMailbox)), QString::fromStdString(Text(kTextFindAllWho)),
                          QString::fromStdString(Text(kTextFindAllSubject)), QString::fromStdString(Text(kTextFindAllDate)),
                          QString::fromStdString(Text(kTextFindAllLine))});
  list_->header()->setStretchLastSection(true);
  const int character = fontMetrics().averageCharWidth();
  const int widths[] = {14, 20, 30, 17};
  for (int column = 0; column < kLineColumn; ++column) list_->setColumnWidth(column, widths[column] * character);
  layout->addWidget(list_);
  status_ = new QLabel(this);
  status_->setContentsMargins(character, 2, character, 2);
  layout->addWidget(status_);
  connect(list_, &QTreeWidget::itemActivated, this,
          [this](QTreeWidgetItem* item) { OpenRow(list_->indexOfTopLevelItem(item)); });
}

FindAllWindow::~FindAllWindow() = default;

void FindAllWindow::Add(const FindHit& hit) {
  hits_.push_back(hit);
  auto* item = new QTreeWidgetItem;
  std::string mailbox = FolderPathName(hit.folder) + " / " + hit.name;
  item->setText(kMailboxColumn, QString::fromStdString(mailbox));
  item->setText(kWhoColumn, Stored(hit.sender));
  item->setText(kSubjectColumn, Stored(hit.subject));
  item->setText(kDateColumn, Stored(hit.dateText));
  item->setText(kLineColumn, QString::fromStdString(hit.line));
  item->setToolTip(kLineColumn, item->text(kLineColumn));
  list_->addTopLevelItem(item);
  if (hits_.size() == 1) list_->setCurrentItem(item);
  status_->setText(QString::fromStdString(FormatText(kTextFindAllSearching, static_cast<int>(hits_.size()))));
}

FindResult FindAllWindow::Fill() {
  status_->setText(QString::fromStdString(FormatText(kTextFindAllSearching, 0)));
  // The user may close the window while the search runs.
  QPointer<FindAllWindow> self(this);
  FindResult result = search_.FindAll([self](const FindHit& hit) {
    if (!self) return false;
    self->Add(hit);
    return true;
  });
  if (!self) return FindResult::Stopped;
  const int count = static_cast<int>(hits_.size());
  status_->setText(QString::fromStdString(
      FormatText(result == FindResult::Stopped ? kTextFindAllStopped : kTextFindAllDone, count)));
  return result;
}

bool FindAllWindow::OpenRow(int row) {
  if (row < 0 || row >= static_cast<int>(hits_.size())) return false;
  if (search_.OpenHit(hits_[static_cast<size_t>(row)])) return true;
  AlertOK(Text(kTextFindAllHitGone));
  return false;
}

void FindAllWindow::UpdateCommands(bool refreshEdit) {
  toolkit::MdiChild::UpdateCommands(refreshEdit);
  EnableCommand(Command::Close);
}
