/*
 * Installs the handlers through which the frame and the store open, save and transfer messages
 * without knowing the window classes. RegisterMessageWindows sets these hooks and calls the
 * registration functions of the neighbouring modules; the helpers above it run later, when a
 * command or hook fires, and find their message through the active window or a saved window
 * record.
 */
#include "message/register_windows.h"

#include <QDesktopServices>
#include <QUrl>

#include "app/files.h"
#include "app/frame.h"
#include "app/open_windows.h"
#include "message/answer_commands.h"
#include "message/attachment_opening.h"
#include "message/composition_window.h"
#include "message/message_window.h"
#include "message/print_command.h"
#include "message/reading_pane.h"
#include "message/queue_commands.h"
#include "message/recipient_commands.h"
#include "message/save_as_command.h"
#include "message/signature_window.h"
#include "store/mailbox_menus.h"
#include "store/store_hooks.h"
#include "store/toc.h"

namespace {

constexpr int kKindMailboxSelection = 2, kKindMessage = 3, kKindComposition = 4;

void ReopenMessage(const OpenWindowRecord& record) {
  // The position is an index into the mailbox as it is now, which may have shrunk since the record
  // was made: with 5 messages, 0 to 4 are accepted and anything else is ignored.
  if (!record.hasMailbox || record.position < 0) return;
  Toc* toc = FindMailbox(DataDir() + record.folder, record.mailbox, false);
  if (!toc || record.position >= static_cast<int>(toc->summaries.size())) return;
  OpenMessage(1, record.state, toc->summaries[static_cast<size_t>(record.position)]);
}

// Save As in a mailbox window: its selected messages, in list order.
void SaveSelectedMessagesAs() {
  // Tested first, so an active text window is saved whole and the mailbox selection is not looked
  // at.
  if (auto* textWindow = dynamic_cast<TextDocumentWindow*>(ActiveChild())) {
    SaveTextAs(textWindow->DocumentText());
    return;
  }
  if (ActiveWindowKind() != kKindMailboxSelection || OpenTocs.empty()) return;
  std::vector<Summary*> selected;
  for (Summary* summary : OpenTocs.front()->summaries)
    if (summary->selected) selected.push_back(summary);
  SaveMessagesAs(selected);
}

// The message the Transfer menu acts on in a message or composition window;
// a composition is stored first so that what moves is what the user sees.
Summary* ActiveTransferSource() {
  toolkit::MdiChild* child = ActiveChild();
  if (auto* message = dynamic_cast<MessageWindow*>(child)) return message->MessageSummary();
  if (auto* composition = dynamic_cast<CompositionWindow*>(child)) {
    // Save is skipped only for a composition that is unchanged and was saved before. If it fails,
    // null is returned rather than a summary whose stored text is out of date.
    if ((composition->IsChanged() || !composition->SavedOnce()) && composition->Save(false) < 0) return nullptr;
    return composition->MessageSummary();
  }
  return nullptr;
}

}  // namespace

void RegisterMessageWindows() {
  SetCommandHandler(Command::NewMessage, NewMessage);
  SetCommandHandler(Command::SaveAs, SaveSelectedMessagesAs);
  StoreHooks().openMessage = [](int continueCascade, Summary* summary) { OpenMessage(continueCascade, 0, summary); };
  TransferSourceHooks().activeMessage = ActiveTransferSource;
  RegisterWindowOpener(kKindMessage, ReopenMessage);
  RegisterWindowOpener(kKindComposition, ReopenMessage);
  RegisterQueueing();
  RegisterAnswerCommands();
  RegisterSignatureWindows();
  RegisterRecipientCommands();
  RegisterPrinting(std::make_shared<Printing>());
  RegisterReadingPane();
  // Passes on whether the desktop accepted the request to open the file.
  SetAttachmentOpener([](const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
  });
}
