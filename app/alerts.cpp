/*
 * Puts alerts, cursor shapes and progress on screen through CurrentUserInterface() and keeps the
 * state behind them in this file's variables. An alert passes through ShowLoggedAlert, which logs
 * the text, shows the box under a normal cursor and logs the answer. The cursor stack and the
 * progress window meet in ProgressOpen, whose busy cursor ProgressClose takes back. Progress calls
 * change the active entry first and then call Paint, which decides whether anything is drawn. The
 * state has no locking, so all calls belong on one thread.
 */
#include "app/alerts.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "app/log.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

constexpr int kMaxCursorDepth = 32;

std::vector<CursorShape> cursorStack;
CursorShape currentShape = CursorShape::Normal;
bool mouseCaptured = false;
int readOnlyCounter = 0;

struct ProgressState {
  std::unique_ptr<ProgressEntry> active;
  std::vector<ProgressEntry> saved;
};
std::unique_ptr<ProgressState> progressWindow;
bool progressActive = false;
// True while the progress window owes the cursor stack one pop. ProgressClose pops only then, and
// ProgressOpen tries again while it is false.
bool progressPushedCursor = false;

void SetShape(CursorShape shape) {
  currentShape = shape;
  mouseCaptured = shape == CursorShape::Busy;
  CurrentUserInterface().SetCursorShape(shape, mouseCaptured);
}

// 50 of 200 gives 25. A total of zero counts as finished, which also avoids the division, and a
// negative total gives -1 for an unknown percentage.
int PercentOf(const ProgressEntry& entry) {
  if (entry.total > 0) return static_cast<int>(static_cast<int32_t>(entry.current) * 100 / entry.total);
  return entry.total == 0 ? 100 : -1;
}

// Paints the active entry; a bar-only repaint reaches the screen only when the
// whole-number percentage changed.
void Paint(bool full) {
  UserInterface& ui = CurrentUserInterface();
  if (!progressWindow || !progressWindow->active || !ui.ProgressVisible()) return;
  ProgressEntry& entry = *progressWindow->active;
  int percent = PercentOf(entry);
  if (!full && (percent < 0 || percent == entry.percent)) return;
  // The percentage goes to the interface in a copy; the entry's own value follows after the paint,
  // for the next bar-only call to compare with.
  ProgressEntry drawn = entry;
  drawn.percent = percent;
  ui.ProgressPaint(drawn, full);
  entry.percent = percent;
}

}  // namespace

namespace {

// `safeDefault`: button 1 is the default, else the highest-numbered button.
int ShowLoggedAlert(const std::string& text, const char* button1, const char* button2, const char* button3,
                    const char* button4, bool information, bool safeDefault = false) {
  LogWrite(kLogAlert, text.c_str(), -1);
  std::vector<std::string> buttons;
  for (const char* button : {button1, button2, button3, button4}) {
    if (!button) break;
    buttons.emplace_back(button);
  }
  // Only a box without a second button may close by itself, since two buttons ask for a real
  // choice. The timeout is raised to at least 1 because 0 means no automatic dismissal.
  int autoDismiss = 0;
  if (!button2 && GetSettingNumber(kSwitchAutoOK) != 0) autoDismiss = std::max<int>(1, GetSettingNumber(kSettingAutoOKTimeout));
  PushCursor(CursorShape::Normal);
  const int defaultButton = safeDefault ? 1 : static_cast<int>(std::max<size_t>(buttons.size(), 1));
  int result = CurrentUserInterface().ShowAlert(text, buttons, defaultButton, autoDismiss, information);
  // An answer outside the buttons shown counts as 1, the same as closing the box.
  if (result < 1 || result > static_cast<int>(std::max<size_t>(buttons.size(), 1))) result = 1;
  LogWrite(kLogAlert, FormatText(kTextDismissedWith, result).c_str(), -1);
  PopCursor();
  return result;
}

}  // namespace

int Alert(const std::string& text, const char* button1, const char* button2, const char* button3,
          const char* button4) {
  return ShowLoggedAlert(text, button1, button2, button3, button4, false);
}

int AlertSafeDefault(const std::string& text, const char* button1, const char* button2, const char* button3,
                     const char* button4) {
  return ShowLoggedAlert(text, button1, button2, button3, button4, false, true);
}

int AlertOK(const std::string& text) {
  CurrentUserInterface().Beep();
  Alert(text, StringResource(kTextOk));
  return 1;
}

int AlertInformation(const std::string& text) {
  ShowLoggedAlert(text, StringResource(kTextOk), nullptr, nullptr, nullptr, true);
  return 1;
}

// Save comes last and so is the default for Return, while closing the box gives 1 and cancels.
int AskSaveChanges(const std::string& name) {
  return Alert(FormatText(kTextSaveChangesTo, name.c_str()), StringResource(kTextCancel),
               StringResource(kTextDiscard), StringResource(kTextSave));
}

void ReadOnlyNotice() {
  readOnlyCounter = (readOnlyCounter + 1) % 4;
  if (readOnlyCounter == 0)
    AlertOK(Text(kTextThatTextCannotBeModified));
  else
    CurrentUserInterface().Beep();
}

void ResetReadOnlyNotice() { readOnlyCounter = 0; }

void PushCursor(CursorShape shape) {
  if (static_cast<int>(cursorStack.size()) >= kMaxCursorDepth) {
    // Deeper nesting keeps the depth count balanced but saves nothing more.
    cursorStack.push_back(currentShape);
    return;
  }
  // The shape is saved even when the next line leaves it unchanged, so that every push is matched
  // by one pop.
  cursorStack.push_back(currentShape);
  if (IsOwnWindowActive()) SetShape(shape);
}

void PopCursor() {
  if (cursorStack.empty()) return;
  CursorShape shape = cursorStack.back();
  cursorStack.pop_back();
  // Emptying the stack gives the normal shape, whatever was saved at its bottom.
  if (cursorStack.empty()) shape = CursorShape::Normal;
  // With the mouse captured the shape is set even if the window is no longer active, or the
  // capture would outlast the busy work.
  if (mouseCaptured || IsOwnWindowActive()) SetShape(shape);
}

int CursorDepth() { return static_cast<int>(cursorStack.size()); }

bool IsShiftDown() { return CurrentUserInterface().IsShiftDown(); }

bool IsOwnWindowActive() { return CurrentUserInterface().IsOwnWindowActive(); }

int ProgressOpen() {
  if (progressWindow && progressPushedCursor) return 1;
  progressActive = true;
  progressPushedCursor = false;
  UserInterface& ui = CurrentUserInterface();
  if (!progressWindow) {
    if (!ui.ProgressCreate()) return 0;
    progressWindow = std::make_unique<ProgressState>();
    progressWindow->active = std::make_unique<ProgressEntry>();
  }
  // Without an active window the cursor stays as it is and nothing is shown, but the entry exists
  // and can be filled. A later call gets past this line once a window is active.
  if (!IsOwnWindowActive()) return 1;
  PushCursor(CursorShape::Busy);
  progressPushedCursor = true;
  if (GetSettingNumber(kSwitchShowProgress) == 0) return 0;
  ui.ProgressShow();
  Paint(true);
  return 1;
}

void Progress(long current, const char* text, long total) {
  if (!progressWindow) ProgressOpen();
  if (!progressWindow || !progressWindow->active) return;
  ProgressEntry& entry = *progressWindow->active;
  if (text) LogWrite(kLogProgress, text, -1);
  // A negative total keeps the one already set. The current value is then capped at the total.
  if (total >= 0) entry.total = total;
  entry.current = std::min<int32_t>(static_cast<int32_t>(current), static_cast<int32_t>(entry.total));
  if (text) {
    entry.text = text;
    entry.hasText = true;
    Paint(true);
  } else if (current >= 0 || total >= 0) {
    Paint(false);
  }
}

void ProgressAdd(long delta) {
  if (!progressWindow || !progressWindow->active) return;
  ProgressEntry& entry = *progressWindow->active;
  entry.current = std::min(entry.current + delta, entry.total);
  Paint(false);
}

void ProgressPush() {
  if (!progressWindow || !progressWindow->active) return;
  progressWindow->saved.push_back(*progressWindow->active);
  progressWindow->active = std::make_unique<ProgressEntry>();
  Paint(true);
}

void ProgressPop() {
  if (!progressWindow) return;
  // A pop without a matching push leaves a blank entry rather than none, so later Progress calls
  // still have one to fill.
  if (progressWindow->saved.empty()) {
    progressWindow->active = std::make_unique<ProgressEntry>();
  } else {
    progressWindow->active = std::make_unique<ProgressEntry>(progressWindow->saved.back());
    progressWindow->saved.pop_back();
  }
  Paint(true);
}

void ProgressClose() {
  if (!progressWindow) return;
  CurrentUserInterface().ProgressDestroy();
  progressWindow.reset();
  if (progressPushedCursor) PopCursor();
  progressPushedCursor = false;
  progressActive = false;
}

bool ProgressActive() { return progressActive; }

const ProgressEntry* ProgressCurrentEntry() {
  return progressWindow && progressWindow->active ? progressWindow->active.get() : nullptr;
}
