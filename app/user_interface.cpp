/*
 * Holds the current user interface and two implementations without windows: a silent fallback and
 * a recorder for tests. Callers reach the current one through CurrentUserInterface, while
 * SetUserInterface swaps the pointer behind it. The recorder answers from values a test sets
 * beforehand and keeps alerts and progress paints for later checks.
 */
#include "app/user_interface.h"

namespace {

class SilentUserInterface : public UserInterface {
 public:
  int ShowAlert(const std::string&, const std::vector<std::string>&, int, int, bool) override { return 1; }
  void Beep() override {}
  bool IsOwnWindowActive() override { return false; }
  void SetCursorShape(CursorShape, bool) override {}
  bool IsShiftDown() override { return false; }
  bool ProgressCreate() override { return false; }
  void ProgressShow() override {}
  bool ProgressVisible() override { return false; }
  void ProgressPaint(const ProgressEntry&, bool) override {}
  void ProgressDestroy() override {}
  void WatchForCancel(bool) override {}
  bool TakeCancelRequest() override { return false; }
};

SilentUserInterface silentInterface;
// Never null, so CurrentUserInterface can dereference it without a check.
UserInterface* currentInterface = &silentInterface;

}  // namespace

UserInterface& CurrentUserInterface() { return *currentInterface; }

UserInterface* SetUserInterface(UserInterface* ui) {
  UserInterface* previous = currentInterface;
  currentInterface = ui ? ui : &silentInterface;
  // The silent interface is reported as null, which restores it when passed back here later.
  return previous == &silentInterface ? nullptr : previous;
}

int RecordingUserInterface::ShowAlert(const std::string& text, const std::vector<std::string>& buttons,
                                      int defaultButton, int autoDismissSeconds, bool information) {
  int answer = 1;
  // With answers 2 and 3 queued, three alerts return 2, 3 and then 1.
  if (!answers.empty()) {
    answer = answers.front();
    answers.erase(answers.begin());
  }
  alerts.push_back({text, buttons, autoDismissSeconds, answer, information, defaultButton});
  return answer;
}

bool RecordingUserInterface::ProgressCreate() {
  progressExists = progressCanCreate;
  return progressExists;
}

void RecordingUserInterface::ProgressPaint(const ProgressEntry& entry, bool full) {
  // Both lists grow together: the flag at an index belongs to the entry at the same index.
  progressPaints.push_back(entry);
  progressPaintFull.push_back(full);
}

void RecordingUserInterface::ProgressDestroy() {
  progressExists = false;
  progressShown = false;
}

void RecordingUserInterface::ClearRecords() {
  alerts.clear();
  beeps = 0;
  cursorShapes.clear();
  progressPaints.clear();
  progressPaintFull.clear();
}
