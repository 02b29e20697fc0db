#pragma once
// The main window's frame as the rest of the program sees it: the menu
// commands with their states, texts and handlers; the MDI children in order;
// the flags other subsystems raise for the main loop; and the hooks through
// which the subsystems plug their work into start-up, the idle pass and quit.
// All of it lives in one FrameState, reached through Frame().
//
// Every subsystem with windows provides one registration function, declared
// in <dir>/register_windows.h (RegisterStoreWindows(), ...), that calls
// SetCommandHandler, fills Frame().hooks and calls RegisterWindowOpener;
// main/main.cpp calls them all before RunProgram, so nothing here links
// against the subsystems.
#include <QRect>

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "app/open_windows.h"
#include "app/toolkit.h"

class QMdiArea;
class QMenu;

// Every command of the menu bar, plus the few that only a shortcut reaches.
// A command that names a sub-menu (InsertRecipient, Sort, NewMessageTo, ...)
// is enabled and greyed like an item; CommandMenu() gives its QMenu.
enum class Command : int {
  // File
  Open, Close, Save, SaveAs, SendQueued, CheckMail, PrintSetup, Print, Quit,
  // Edit
  Undo, Cut, Copy, Paste, PasteAsQuotation, Clear, SelectAll, ShowInsertionPoint,
  InsertRecipient,                                        // sub-menu
  FindMenu,                                               // sub-menu "Find"
  Find, FindAgain, EnterSelection, FindNext, NextMessage, NextMailbox,
  Sort,                                                   // sub-menu "Sort"
  SortByStatus, SortByPriority, SortBySender, SortByDate, SortBySubject, SortByConversation,
  // Mailbox (fixed head; the user mailboxes follow, built by a hook)
  MailboxIn, MailboxOut, MailboxTrash, MailboxNew,
  // Message
  NewMessage, Reply, ReplyToAll, Forward, Redirect, SendAgain,
  NewMessageTo, ReplyTo, ForwardTo, RedirectTo,           // sub-menus
  Queue,                 // "Send Immediately" or "Queue For Delivery"
  ChangeQueueing, AttachDocument, Delete,
  ChangeStatus,          // no menu item: the status pop-up of mailbox and message windows
  // Transfer
  Transfer,              // the whole Transfer menu
  TransferIn, TransferTrash, TransferNew,
  // Special
  MakeNickname, AddAsRecipient,
  RemoveRecipient,                                        // sub-menu
  EmptyTrash, CompactMailboxes, Configuration, Switches, ForgetPassword, ChangePassword,
  // Window
  Cascade, Tile, ArrangeIcons, SendToBack, Mailboxes, Nicknames, Ph, Signature, MoreWindows,
  // Help
  UsersGuide, About,
  // Shortcut only
  FinishNickname, HelpKey, Priority1, Priority2, Priority3, Priority4, Priority5,
  Count
};

// The keyboard shortcut code (0x3000 ... 0x3114) of a command, 0 for none.
int ShortcutCode(Command command);
// The command a shortcut code reaches; false for a code without a command
// (0x301E, codes outside the table).
bool CommandOfShortcut(int code, Command& command);

// --- Dispatch ---------------------------------------------------------------
// A chosen command (menu item or shortcut) does nothing while it is greyed or
// while a modal window is in front of the main window. Otherwise it is first
// offered to the active MDI child (toolkit::MdiChild::HandleCommand); when the
// child does not take it, the handler registered here runs. Registering again
// replaces the handler; an empty function removes it.
void SetCommandHandler(Command command, std::function<void()> handler);
// Runs `command` as if it had been chosen. Returns false when it was greyed,
// a modal window was in front, or nobody handled it.
bool ChooseCommand(Command command);
// Handles a shortcut code as the main window's keyboard map does: true when
// the code was consumed. A greyed command consumes its code doing nothing;
// an enabled command that no window, handler or the frame took leaves the
// key to the focused widget.
bool HandleShortcutCode(int code);
// What the key of Reply (Ctrl+R) answers: all recipients when the switch
// ReplyToAll is on, turned round while Shift is held (Ctrl+Shift+R).
bool ReplyToAllNow();

// --- Command states and texts -------------------------------------------------
// Enabling a command marked missing leaves it greyed.
void EnableCommand(Command command);
void DisableCommand(Command command);
// For a command whose feature this build does not have yet: it stays greyed
// whatever the window-kind table or a window says, so that choosing it, by
// menu or shortcut, does nothing.
void MarkCommandMissing(Command command);
bool IsCommandEnabled(Command command);
// Sets the menu text (with "\t" before the shortcut text), keeping the state.
void RenameCommand(Command command, const std::string& text);
std::string CommandText(Command command);
// Names Reply and Reply to All with the key each has under the switch
// ReplyToAll: Ctrl+R for the one it chooses, Ctrl+Shift+R for the other.
void NameReplyCommands();
// For a sub-menu command (InsertRecipient, NewMessageTo, ..., Transfer) its
// own menu; for a plain item the menu that holds it. Null before the main
// window exists and for commands without a menu item.
QMenu* CommandMenu(Command command);

// Greys and enables the commands for the active window by the window-kind
// table. With `refreshMenus` it also rebuilds the window list and lets the
// active child refresh the Edit commands (toolkit::MdiChild::UpdateEditCommands).
void UpdateCommandStates(bool refreshMenus);

// --- MDI children -------------------------------------------------------------
// WindowKind of the active child, 0 when there is none.
int ActiveWindowKind();
toolkit::MdiChild* ActiveChild();
// The children in the main window's order: the first is the back-most, the
// last the front (active) one. Empty before the main window exists.
std::vector<toolkit::MdiChild*> ChildWindows();
// Shows `child` in the main window (adding it when new) as the front child.
// `state` uses the "Open Windows" bits: 128 minimised, 64 maximised.
void AddChildWindow(toolkit::MdiChild* child, int state = 0);
// Restores a minimised child and makes it the active, front child.
void BringToFront(toolkit::MdiChild* child);
// Moves the front child to the back; does nothing with fewer than two.
void SendToBack();
// Asks the child to close as if the user had closed it: false when it refused
// (for instance a cancelled "Save changes" question).
bool CloseChild(toolkit::MdiChild* child);
// Records all children as "Open Windows" and, with `close`, closes them.
// Returns 1, or 0 when a window refused to close.
int SaveOpenWindows(bool close);

// --- Flags and slots the main loop looks at -----------------------------------
// They start afresh with every run of the program (RunProgram).
struct FrameFlags {
  // Set by the mailbox tree when it changed (only once startupComplete).
  bool mailboxMenusDirty = false;
  // Set by the nickname code when the recipient list changed.
  bool nicknameMenusDirty = false;
  // Set by queueing when a message must go out now; the next idle pass sends.
  bool sendNowPending = false;
  // Set once the menus have been built at start-up.
  bool startupComplete = false;
  // Bits describing the Out mailbox, kept by queueing: 1 = queued for more
  // than 12 hours ahead, 2 = within the next 12 hours, 4 = due now.
  int queuedFlags = 0;
  // When the idle pass checks mail next (seconds since 1970); 0 = at the
  // first idle pass, 2147483647 = never.
  int32_t nextCheckTime = 0;
  // One event for the main loop to deliver at its next turn: to `component`
  // when that is a toolkit::Window, otherwise to the active child. Type
  // toolkit::kNoEvent means empty. Menu handlers that must act on the
  // focused field store an event here instead of calling the field.
  toolkit::Event postedEvent;
};

// Recomputes Frame().flags.nextCheckTime from CheckForMailEvery and renames Check Mail
// ("Check Mail (h:mm AM)"). Uses the frame's clock.
void ScheduleNextCheck();
// The idle work of the main loop (automatic check, sending, background
// writing); runs after 15 quiet seconds, and does nothing while a modal
// window is in front or a command is still running (Qt runs timers inside
// the nested loops of alerts and network waits). Exposed for tests.
void RunIdleWork();
// True when neither a modal window nor a running command holds the program:
// the main loop's own work may run.
bool MainLoopIsFree();
// While one of these lives the main loop's own work waits. Chosen commands
// hold one; an operation started from a window's own button (a Send button)
// should hold one too.
struct FrameBusy {
  FrameBusy();
  ~FrameBusy();
  FrameBusy(const FrameBusy&) = delete;
  FrameBusy& operator=(const FrameBusy&) = delete;
};
// The clock of the frame (ScheduleNextCheck, the idle pass): Frame().clock,
// or time(nullptr) while that is empty (tests set their own).
std::time_t FrameNow();

// --- Hooks filled by the subsystems at start-up -------------------------------
struct FrameHooks {
  // Start-up, once the settings path is set and before the log opens: load
  // the recipient list, make sure the nickname files exist, prepare fonts.
  std::function<void()> startup;
  // Start-up, once the log is open and before any window: undo what a crash
  // left half done (the messages a cut-short mail check stored without
  // recording them).
  std::function<void()> recover;
  // Shutdown, after the settings were written: free what startup made.
  std::function<void()> shutdown;
  // Idle pass, in this order. Each may be empty.
  std::function<void()> sendQueuedNow;         // SendQueued, due now (flags.sendNowPending)
  std::function<void(bool automatic)> checkMail;  // check mail; also the Check Mail command
  std::function<void()> writeChangedTocs;      // write changed TOCs, unload unused user mailboxes
  std::function<void()> writeRecipientList;    // write the recipient list when changed
  // Menus: append the user mailboxes and folders after the fixed heads of the
  // Mailbox and Transfer menus (the frame removed the old user items first).
  std::function<void(QMenu* mailboxMenu, QMenu* transferMenu)> buildMailboxMenus;
  // Refill the recipient sub-menus (CommandMenu(Command::NewMessageTo) ...).
  std::function<void()> buildNicknameMenus;
  // Start-up after the windows were re-opened: scan the Out mailbox.
  std::function<void()> scanQueued;
  // Start-up: whether a password is saved (Forget Password starts enabled
  // then). Without one, no password counts as saved.
  std::function<bool()> passwordSaved;
  // Start-up on a data directory that was empty, while no POP account is
  // set: once the main window is on the screen, lead the user to what must
  // be filled in before mail can come.
  std::function<void()> firstStart;
  // Quit: the questions about queued mail; false keeps the program running.
  std::function<bool()> quitQuestions;
  // Quit: empty the Trash (called only when EmptyTrashOnQuit is on).
  std::function<void()> emptyTrash;
  // Quit, last step: unload every remaining mailbox.
  std::function<void()> unloadMailboxes;
  // The About box: shown as the splash at start-up, closed at the end of
  // start-up and before any alert.
  std::function<void()> showSplash;
  std::function<void()> closeAboutBox;
  // Refill the numbered window list at the end of the Window menu
  // (UpdateCommandStates with its refresh flag).
  std::function<void(QMenu* windowMenu)> rebuildWindowList;
  // UpdateCommandStates, after the window-kind table and before the active
  // child's own states: enable the Edit commands the focused field allows.
  std::function<void()> editCommandStates;
};

// --- The main window as the frame sees it ----------------------------------
// Implemented by the main window (app/main_window.h), which registers itself
// in Frame().view for its lifetime: the frame shows its states through it
// without depending on the window.
class FrameView {
 public:
  virtual QMdiArea* MdiArea() const = 0;
  // The menu that CommandMenu() reports for the command; null for none.
  virtual QMenu* MenuOf(Command command) const = 0;
  // Copies the command's state and text from the frame onto its menu item.
  virtual void ShowCommandState(Command command) = 0;
  // Puts the child into the MDI area (or raises it) and activates it;
  // returns true when it was new. `state`: 128 minimised, 64 maximised.
  virtual bool ShowChild(toolkit::MdiChild* child, int state) = 0;
  // Activates without reordering the frame's child list (Send To Back).
  virtual void ActivateChildQuietly(toolkit::MdiChild* child) = 0;
  // Ends the main loop once the quit sequence is through.
  virtual void EndMainLoop() = 0;

 protected:
  ~FrameView() = default;
};

// --- The frame's state ---------------------------------------------------------
// Everything the frame keeps: flags, hooks, the command table, the children
// and the main window showing them.
class FrameState : public toolkit::ChildTracker {
 public:
  FrameState() = default;
  // Children still listed stop reporting their end to this state.
  ~FrameState();
  FrameState(const FrameState&) = delete;
  FrameState& operator=(const FrameState&) = delete;

  FrameFlags flags;
  FrameHooks hooks;
  // The main window, null before it exists and once it is going.
  FrameView* view = nullptr;
  // The frame's clock (FrameNow); empty means time(nullptr).
  std::function<std::time_t()> clock;

  // Kept by the functions of this header.
  struct CommandState {
    bool enabled = true;
    bool missing = false;  // MarkCommandMissing
    std::string text;
    std::function<void()> handler;
  };
  std::array<CommandState, static_cast<int>(Command::Count)> commands;
  // The children, back-most first; the main window keeps it in step with
  // activation, closing and Send To Back. Plain pointers: every child
  // leaves the list in its destructor (ForgetChild).
  std::vector<toolkit::MdiChild*> children;
  // How many commands or idle passes are running (FrameBusy).
  int busyDepth = 0;
  // While above 0, command state changes stay in `commands` and reach the
  // menus only when UpdateCommandStates is through.
  int deferShowing = 0;

  void ForgetChild(toolkit::MdiChild* child) override;
};

// The frame the program runs with: one for the program's whole run, or the
// one of the innermost FrameScope alive.
FrameState& Frame();

// A fresh FrameState that Frame() returns while the scope lives; the one
// before comes back at its end. Tests make one each instead of cleaning up.
class FrameScope {
 public:
  FrameScope();
  ~FrameScope();
  FrameScope(const FrameScope&) = delete;
  FrameScope& operator=(const FrameScope&) = delete;
  FrameState& State() { return state_; }

 private:
  FrameState state_;
  FrameState* previous_;
};

// Ends the program's main loop after the quit sequence: records and closes
// the windows, empties the Trash when asked, writes what changed. Returns
// false when the user or a window stopped it.
bool QuitProgram();

// For the main window only: keeping the child order in step with Qt.
namespace frame_detail {
// Moves `child` to the front end (appends a new one); true when it was new.
bool MoveChildToFront(toolkit::MdiChild* child);
void MoveChildToBack(toolkit::MdiChild* child);
}  // namespace frame_detail
