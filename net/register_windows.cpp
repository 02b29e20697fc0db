#include "net/register_windows.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include "app/frame.h"
#include "net/in_mail_drop.h"
#include "net/net_wait.h"
#include "net/new_mail_signal.h"
#include "net/password.h"
#include "net/password_dialog.h"
#include "net/pop.h"
#include "store/mailbox_window.h"

namespace {

// Escape while the network waits stops the wait; other keys go on as usual.
class EscapeCancelsNetworkWait : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && NetworkWaitActive() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      CancelNetworkWait();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

void InstallEscapeFilter() {
  static EscapeCancelsNetworkWait* filter = nullptr;
  if (filter || !QCoreApplication::instance()) return;
  filter = new EscapeCancelsNetworkWait;
  filter->setParent(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(filter);
}

}  // namespace

void RegisterNetWindows() {
  Q_INIT_RESOURCE(net_sounds);
  SetPasswordPrompter(RunPasswordDialog);
  SetPasswordKnownListener([](bool known) {
    if (known) EnableCommand(Command::ForgetPassword);
    else DisableCommand(Command::ForgetPassword);
  });
  SetCommandHandler(Command::ForgetPassword, [] { ForgetPassword(); });
  Frame().hooks.checkMail = [](bool /*automatic*/) { CheckMail(); };

  CheckMailHooks& hooks = MailCheckHooks();
  hooks.playNewMailSound = PlayNewMailSound;
  hooks.showNewMailIcon = ShowNewMailIcon;
  SetShowNewMailHandler([](Toc* in) {
    OpenMailboxWindow(in, 0);
    ShowNewMail(in);
  });

  if (QCoreApplication::instance()) InstallEscapeFilter();
  else qAddPreRoutine(InstallEscapeFilter);
}
