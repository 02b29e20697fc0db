#pragma once
// Find All's result list: every hit of the search text in one list (the
// mailbox, who, subject, date and the line that holds it), filled while the
// search runs; Escape stops it. Opening a row (Enter, double-click) opens
// the message with the hit selected, as Find shows a hit.
#include <vector>

#include "app/toolkit.h"
#include "ui/find_search.h"

class QLabel;
class QTreeWidget;

class FindAllWindow : public toolkit::MdiChild {
  Q_OBJECT
 public:
  static constexpr int kKind = 10;
  // The results of `search` (which outlives the window) for its search text.
  explicit FindAllWindow(FindSearch& search);
  ~FindAllWindow() override;
  // Runs the search's Find All into the list (returns when it ended).
  FindResult Fill();
  QTreeWidget* List() const { return list_; }
  QLabel* Status() const { return status_; }
  const std::vector<FindHit>& Hits() const { return hits_; }
  // Opens the hit of row `row`; false (told) when its message is no longer there.
  bool OpenRow(int row);
  void UpdateCommands(bool refreshEdit) override;

 private:
  void Add(const FindHit& hit);
  FindSearch& search_;
  QTreeWidget* list_;
  QLabel* status_;
  std::vector<FindHit> hits_;
};
