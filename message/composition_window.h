#pragma once
// The composition window: an outgoing message being written (or a message of
// the Out mailbox opened again, read-only once sent). Six header fields and
// the body in one form that scrolls as a whole, under a tool bar with the
// priority, signature and encoding pop-ups, five option toggles and the
// Send/Queue button.
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

#include "app/toolkit.h"
#include "message/composition_text.h"
#include "store/summary.h"

class PriorityList;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QTextEdit;
class QToolButton;
class ReadOnlyGuard;

class CompositionWindow : public toolkit::MdiChild, public SummaryWindow {
  Q_OBJECT
 public:
  CompositionWindow(Summary* summary, const CompositionText& text, bool savedOnce);
  ~CompositionWindow() override;

  Summary* MessageSummary() const { return summary_; }
  bool IsChanged() const { return changed_; }
  bool SavedOnce() const { return savedOnce_; }
  bool IsSent() const;
  QTextEdit* Field(int index) const { return fields_[index]; }
  QTextEdit* Body() const { return body_; }
  QScrollArea* ScrollArea() const { return scroll_; }
  PriorityList* Priority() const { return priority_; }
  QComboBox* SignatureChoice() const { return signature_; }
  QComboBox* EncodingChoice() const { return encoding_; }
  QToolButton* Toggle(int index) const { return toggles_[index]; }
  QPushButton* SendButton() const { return send_; }

  // The fields and body as they would be stored (UTF-8, CR LF).
  CompositionText CurrentText() const;
  // The window's name as its To and Subject make it now (the save question
  // names it so before anything is saved).
  std::string TitleOfCurrentText() const;
  // The options word the tool bar shows.
  unsigned short ToolBarOptions() const;
  // Gives the message another options word and shows it on the tool bar.
  void ApplyOptions(unsigned short options);
  void SetFieldText(int index, const std::string& stored);
  void MarkChanged();
  // The changes are given up (the stored copy is what counts).
  void DiscardChanges();
  // Fills the fields from the stored message: 1, or -1 (reported).
  int Load();
  // Stores the message in the Out mailbox: 1, or -1 (reported).
  int Save(bool queueing);
  // Adds the files to the attachments field (each followed by ";").
  void AddAttachments(const QStringList& paths);
  void RefreshSendButton();
  void FocusInitialField();
  // Takes the screen font as the settings now give it and lays the form out
  // again.
  void ApplyScreenFont();

  // SummaryWindow
  bool CloseWindow() override;
  void PriorityChanged() override;
  int WriteShownText(File* file, Summary* copy) override;

  // toolkit::MdiChild
  int HandleEvent(const toolkit::Event& event) override;
  bool HandleCommand(Command command) override;
  bool HasUnsavedChanges() const override { return changed_; }
  bool DescribeOpenWindow(OpenWindowRecord& record) override;
  bool CloseBeforeRecording() const override { return true; }
  bool MessageWasSent() const { return IsSent(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildToolBar();
  void ShowSignatureChoice(unsigned short options);
  void ShowEncodingChoice(unsigned short options);
  void BuildForm(const CompositionText& text);
  void LayOutForm();
  void FollowCaret(QTextEdit* field);
  void WidenAttachmentSelection();
  void DragScroll(QWidget* viewport, const QPoint& position);
  bool InsertTabSpaces();
  int LineHeight() const;
  void Leave();

  Summary* summary_;
  bool changed_ = false;
  bool savedOnce_;
  bool loading_ = false;
  bool layingOut_ = false;
  bool left_ = false;
  QWidget* toolBar_ = nullptr;
  PriorityList* priority_ = nullptr;
  QComboBox* signature_ = nullptr;
  QComboBox* encoding_ = nullptr;
  QToolButton* toggles_[5] = {};
  QPushButton* send_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* form_ = nullptr;
  QLabel* labels_[kFieldCount] = {};
  QTextEdit* fields_[kFieldCount] = {};
  std::vector<std::string> redirected_;  // kept from the text, not shown
  QWidget* separator_ = nullptr;
  QTextEdit* body_ = nullptr;
  FixedHeader fixed_;  // kept with the text, never shown
  int initialFocus_ = kFieldTo;  // kFieldCount: the body
};

// The open composition windows, most recently activated first.
std::vector<CompositionWindow*> CompositionWindows();

// A composition with the texts given (empty ones stay empty; From defaults to
// the user's own address), bound to `summary` or to a new summary in the Out
// mailbox. Not shown yet. Null when the Out mailbox cannot be used (reported).
CompositionWindow* CreateComposition(const CompositionText& text, Summary* summary = nullptr);
// Shows the window (at the summary's rectangle, else the main window's
// top-left corner), or brings it to the front.
void ShowComposition(CompositionWindow* window, int state = 0);
int LoadComposition(CompositionWindow* window);
int SaveComposition(bool queueing, CompositionWindow* window);
// With `drop` the dropped files, otherwise one file chosen in the Open dialog.
void AttachDocument(bool drop, CompositionWindow* window, const QStringList& dropped = {});
std::string HeaderFieldText(CompositionWindow* window, int index);
void SetHeaderFieldText(CompositionWindow* window, int index, const std::string& text);
void MarkCompositionChanged(CompositionWindow* window);
// Re-labels every Send button after ImmediateSend changed.
void RefreshSendButtons();
// Opens a message of the Out mailbox in a composition window: 1, or 0.
int OpenComposition(Summary* summary, int windowFlags);
// New Message: an empty composition, shown.
void NewMessage();

// The Send button and the queue commands: filled in by the queueing code.
// `changeQueueing` is set for the Change Queueing dialog (Shift+Send).
void SetQueueCompositionHandler(std::function<void(CompositionWindow*, bool changeQueueing)> handler);
