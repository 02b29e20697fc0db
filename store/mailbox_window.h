#pragma once
// The mailbox window: one mailbox as a list of its summaries under a tool bar
// (the size button and six picture buttons), in an MDI child of WindowKind 1
// (nothing selected) or 2. The Toc keeps the list state; the window is its view.
#include <QIcon>
#include <QListView>
#include <QPointer>

#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "app/frame.h"
#include "app/toolkit.h"
#include "store/conversations.h"
#include "store/mailbox_list.h"
#include "store/toc.h"

class QHeaderView;
class QSplitter;
class QTimer;
class QPushButton;
class QToolButton;
class MailboxModel;
class MailboxDelegate;

// Set by mail checking when the main window shows the new-mail icon; the
// first click or key in the In mailbox window puts the plain icon back.
extern bool NewMailIconShown;

// What the tool bar's reply, reply-to-all, forward, redirect and print
// buttons do (each only while its menu command is enabled); the message
// code replaces the defaults, which choose the matching menu command.
struct MailboxToolbarActions {
  std::function<void()> reply, replyAll, forward, redirect, print;
};
MailboxToolbarActions& ToolbarActions();

// The reading pane of a mailbox window: the message code shows messages
// there as its message windows do.
class ReadingPane {
 public:
  virtual ~ReadingPane() = default;
  virtual QWidget* Widget() = 0;
  // Shows the message of `summary`; null shows nothing. False when its text
  // could not be read (told).
  virtual bool ShowSummary(Summary* summary) = 0;
};

// Pictures and the main window's icon, which the frame's resources provide.
struct MailboxWindowHooks {
  // Makes the reading pane of a mailbox window; without it there is none.
  std::function<std::unique_ptr<ReadingPane>(QWidget* parent)> makeReadingPane;
  std::function<QIcon()> mailboxIcon;
  std::function<void()> restoreNoMailIcon;  // the main window gets "NoMailIcon" again
};
MailboxWindowHooks& WindowHooks();

class MailboxList;

class MailboxWindow : public toolkit::MdiChild, public TocView {
  Q_OBJECT
 public:
  explicit MailboxWindow(Toc* toc);
  ~MailboxWindow() override;

  Toc* toc() const { return toc_; }
  QListView* List() const;
  // The size a new window needs to show its tool bar and 20 rows.
  QSize UsableSize() const;
  QPushButton* SizeButton() const { return sizeButton_; }
  // The column headers over the list: status, priority, sender, date, size
  // and subject, in line with the drawn columns. A click sorts as the Edit
  // menu's Sort commands do (again: reversed; size has no sort); dragging
  // the border of sender, date or size sets the width, kept in the TOC.
  QHeaderView* Header() const { return header_; }
  // The sort key (1 to 5) a click on header section `section` sorts by, 0 for none.
  static int SortKeyOfSection(int section);
  // Sort by Conversation: the list in conversation order (newest
  // conversation first, each answer after what it answers, indented), each
  // conversation of several messages open or closed by a click on its mark
  // or Left and Right. The order stays in the TOC as a sort would leave it;
  // any other sort ends the view. New mail is threaded in as it comes.
  void ShowConversations();
  bool ShowsConversations() const { return conversations_; }
  // The reading pane (the ReadingPane setting: 1 below the list, 2 beside
  // it, 0 none): the one selected message, marked read once it has been
  // shown for the PaneMarkReadSeconds setting (negative: never). The split
  // the user leaves is kept in the TOC. Null without a pane.
  ReadingPane* Pane() const { return pane_.get(); }
  Summary* PaneSummary() const { return paneSummary_; }
  QSplitter* Splitter() const { return splitter_; }
  // Opens or closes the conversation whose first row is `row`; false when
  // that row does not begin a conversation of several.
  bool ToggleConversation(int row);
  QToolButton* ToolButton(int index) const { return tools_[index]; }

  int HandleEvent(const toolkit::Event& event) override;
  bool HandleCommand(Command command) override;
  void UpdateCommands(bool refreshEdit) override;
  bool DescribeOpenWindow(OpenWindowRecord& record) override;
  bool ShowsOutMailbox() const override { return toc_ && toc_->kind == kMailboxOut; }

  // TocView
  void SummaryChanged(Summary* summary) override;
  void SummaryAdded(Summary* summary) override;
  void SummaryRemoved(int index, Summary* summary) override;
  void SummariesReset() override;
  void NameChanged() override;
  void SpaceChanged() override;
  void SelectAfterTransfer(Summary* summary) override;

  // The list's selection into the summaries' flags, WindowKind and commands.
  void SelectionChanged();
  // Selects exactly the summaries whose flag is set.
  void ApplySelectionFlags();
  void LayoutColumns();
  // The column layout the rows are drawn with.
  const ColumnLayout& Columns() const;
  void ScrollToEnd();
  // A new window's current row, selected so that it shows: the first
  // selected row, else the first unread message, else the last.
  void ShowStartRow();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildToolbar(QWidget* bar);
  void BuildHeader(QWidget* holder);
  // The headers' sections follow the column layout and the sort order.
  void LayOutHeader();
  void HeaderClicked(int section);
  void HeaderResized(int section, int oldSize, int newSize);
  void ToolChosen(int index);
  void Activated(QMdiSubWindow* sub);
  int Closing();
  void RestoreNoMailIcon();

  Toc* toc_;
  MailboxModel* model_;
  MailboxDelegate* delegate_;
  MailboxList* list_;
  QPushButton* sizeButton_ = nullptr;
  QHeaderView* header_ = nullptr;
  bool layingOutHeader_ = false;
  QToolButton* tools_[6] = {};
  bool syncing_ = false;
  // Hides the rows of closed conversations but their first.
  void ApplyCollapsed();
  void EndConversations();
  // The first row of the conversation holding `row` (the row itself outside the view).
  int ConversationHead(int row) const;
  // The pane follows the selection: the one selected message, else nothing.
  void FollowSelectionInPane();
  std::unique_ptr<ReadingPane> pane_;
  QSplitter* splitter_ = nullptr;
  QTimer* markReadTimer_ = nullptr;
  Summary* paneSummary_ = nullptr;
  bool conversations_ = false;
  bool reordering_ = false;
  bool rethreadPending_ = false;
  std::unordered_map<const Summary*, ConversationRow> threadRows_;
  std::unordered_set<const Summary*> collapsed_;  // first messages of closed conversations
  std::unordered_map<const Summary*, ThreadHeaders> threadHeaders_;
};

// Opens (or brings to the front) the window of `toc`; `state`: 128
// minimised, 64 maximised. Returns the window.
MailboxWindow* OpenMailboxWindow(Toc* toc, int state);
// The window showing `toc`, or null.
MailboxWindow* WindowOfToc(const Toc* toc);

// The operations of the Part's mailbox window on a Toc (with or without a window).
void OpenSelected(Toc* toc, bool withEvent);
void DeleteSelected(Toc* toc);
void SetAllSelected(Toc* toc, bool redraw, bool selected);
void SelectSummary(Summary* summary);
void DeselectSummary(Summary* summary);
bool IsSelected(const Summary* summary);
void UpdateSelectionKind(Toc* toc);
void SortToc(Toc* toc, int key);
void ShowNewMail(Toc* toc);
void RefreshSizeLine(Toc* toc);
