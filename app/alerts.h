#pragma once
// Alerts, the busy-cursor stack and the progress window, as seen by code
// without windows. The boxes themselves are drawn by the installed
// UserInterface (app/user_interface.h).
#include <string>

#include "app/user_interface.h"

// Modal alert with up to four buttons (a null button ends the list). Logs the
// text and the button chosen. Returns the button number 1 to 4; closing the
// box any other way, or the automatic dismissal, gives 1. The highest-numbered
// button is the default (Return chooses it).
int Alert(const std::string& text, const char* button1, const char* button2 = nullptr,
          const char* button3 = nullptr, const char* button4 = nullptr);
// A question whose other answers delete, trust or send: Alert with button 1,
// the safe answer, as the default, so that Return, Escape and closing the box
// all give 1; the other answers need their own button.
int AlertSafeDefault(const std::string& text, const char* button1, const char* button2,
                     const char* button3 = nullptr, const char* button4 = nullptr);
// Exclamation beep, then Alert with the single button "OK". Returns 1.
int AlertOK(const std::string& text);
// A notice of something good or expected ("You have new mail."): Alert with
// the single button "OK" and the information icon, without a beep. Returns 1.
int AlertInformation(const std::string& text);
// "Save changes to '%s'?": 1 cancel, 2 discard, 3 save.
int AskSaveChanges(const std::string& name);
// The first three attempts beep, every fourth shows "That text cannot be modified.".
void ReadOnlyNotice();
void ResetReadOnlyNotice();

void PushCursor(CursorShape shape);
void PopCursor();
int CursorDepth();
// The busy cursor for as long as it lives.
class BusyCursorScope {
 public:
  BusyCursorScope() { PushCursor(CursorShape::Busy); }
  ~BusyCursorScope() { PopCursor(); }
  BusyCursorScope(const BusyCursorScope&) = delete;
  BusyCursorScope& operator=(const BusyCursorScope&) = delete;
};
bool IsShiftDown();
bool IsOwnWindowActive();

// The progress window: one at most, with nested entries.
int ProgressOpen();
void Progress(long current, const char* text, long total);
void ProgressAdd(long delta);
void ProgressPush();
void ProgressPop();
void ProgressClose();
bool ProgressActive();
// The active entry, or null when there is no progress window.
const ProgressEntry* ProgressCurrentEntry();
