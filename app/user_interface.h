#pragma once
// The one way code without windows talks to the user: alert boxes, the
// exclamation beep, the cursor shape, the Shift key and the progress window.
// The program installs the Qt implementation; tests install a recording one.
#include <string>
#include <utility>
#include <vector>

enum class CursorShape { Normal, Busy };

// What the progress window shows for one operation.
struct ProgressEntry {
  std::string text;
  bool hasText = false;
  long current = -1;
  long total = -1;      // negative: no bar
  int percent = -1;     // percentage last drawn, -1 before anything was drawn
};

class UserInterface {
 public:
  virtual ~UserInterface() = default;

  // Shows a modal alert box with 1 to 4 buttons (texts in order, button 1
  // first) and returns the number of the button chosen, 1 when the box was
  // closed any other way. `defaultButton` (1 to the number of buttons) is the
  // one Return chooses and the focus starts on. `autoDismissSeconds` > 0 closes a box by itself
  // after that many seconds (result 1). An `information` box tells of
  // something good or expected (the information icon instead of the
  // exclamation or question one).
  virtual int ShowAlert(const std::string& text, const std::vector<std::string>& buttons, int defaultButton,
                        int autoDismissSeconds, bool information) = 0;
  virtual void Beep() = 0;
  // True when one of the program's own windows is the active window.
  virtual bool IsOwnWindowActive() = 0;
  virtual void SetCursorShape(CursorShape shape, bool captureMouse) = 0;
  virtual bool IsShiftDown() = 0;

  // The progress window. Create returns false when it cannot be made.
  virtual bool ProgressCreate() = 0;
  virtual void ProgressShow() = 0;
  virtual bool ProgressVisible() = 0;
  // Draws the entry: the whole window when `full`, otherwise only the bar.
  virtual void ProgressPaint(const ProgressEntry& entry, bool full) = 0;
  virtual void ProgressDestroy() = 0;

  // Cancelling a wait (Escape): while `watching`, the key pressed in any of
  // the program's windows is taken as a request to cancel and goes nowhere
  // else. The network waits watch for their duration.
  virtual void WatchForCancel(bool watching) = 0;
  // True when the user asked to cancel since watching began or since the
  // last call, which forgets the request.
  virtual bool TakeCancelRequest() = 0;
};

// The interface in use; a silent one (button 1 for every alert) until one is set.
UserInterface& CurrentUserInterface();
// Installs `ui` (not owned; null restores the silent one). Returns the previous one.
UserInterface* SetUserInterface(UserInterface* ui);

// A recording interface for tests and headless runs: alerts are recorded and
// answered from a queue of button numbers (1 when the queue is empty).
class RecordingUserInterface : public UserInterface {
 public:
  struct AlertRecord {
    std::string text;
    std::vector<std::string> buttons;
    int autoDismissSeconds;
    int answer;
    bool information;
    int defaultButton;
  };
  std::vector<AlertRecord> alerts;
  std::vector<int> answers;   // consumed from the front
  int beeps = 0;
  bool ownWindowActive = true;
  bool shiftDown = false;
  std::vector<CursorShape> cursorShapes;
  bool progressCanCreate = true;
  bool progressExists = false;
  bool progressShown = false;
  std::vector<ProgressEntry> progressPaints;
  std::vector<bool> progressPaintFull;
  bool watchingForCancel = false;
  // Set by a test to stand for the key press; taken by the wait.
  bool cancelRequested = false;

  int ShowAlert(const std::string& text, const std::vector<std::string>& buttons, int defaultButton,
                int autoDismissSeconds, bool information) override;
  void Beep() override { ++beeps; }
  bool IsOwnWindowActive() override { return ownWindowActive; }
  void SetCursorShape(CursorShape shape, bool) override { cursorShapes.push_back(shape); }
  bool IsShiftDown() override { return shiftDown; }
  bool ProgressCreate() override;
  void ProgressShow() override { progressShown = true; }
  bool ProgressVisible() override { return progressShown; }
  void ProgressPaint(const ProgressEntry& entry, bool full) override;
  void ProgressDestroy() override;
  void WatchForCancel(bool watching) override { watchingForCancel = watching; }
  bool TakeCancelRequest() override { return std::exchange(cancelRequested, false); }

  // Forgets what was recorded (alerts, beeps, cursor shapes, progress
  // paints), keeping the answers and switches: one interface that lives
  // through millions of runs would otherwise grow without end.
  void ClearRecords();
};

// Installs a RecordingUserInterface for the lifetime of the object.
class ScopedRecordingUserInterface {
 public:
  ScopedRecordingUserInterface() : previous_(SetUserInterface(&ui)) {}
  ~ScopedRecordingUserInterface() { SetUserInterface(previous_); }
  RecordingUserInterface ui;

 private:
  UserInterface* previous_;
};
