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
  explicit FindAllWindow(const std::string& searchText);
  ~FindAllWindow() override;
  // Runs `search`'s Find All into the list (returns when it ended).
  FindResult Fill(FindSearch& search);
  QTreeWidget* List() const { return list_; }
  QLabel* Status() const { return status_; }
  const std::vector<FindHit>& Hits() const { return hits_; }
  // Opens the hit of row `row` through `search`; false (told) when its
  // message is no longer there.
  bool OpenRow(FindSearch& search, int row);
  void UpdateCommands(bool refreshEdit) override;

 private:
  void Add(const FindHit& hit);
  QTreeWidget* list_;
  QLabel* status_;
  std::vector<FindHit> hits_;
};

// Find All from the Find window (or its search text): a result window of its
// own for each search.
void FindAllCommand();
