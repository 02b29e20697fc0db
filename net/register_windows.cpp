#include "net/register_windows.h"

#include <QDesktopServices>
#include <QUrl>

#include "app/frame.h"
#include "app/settings.h"
#include "net/imap_account.h"
#include "net/imap_folders.h"
#include "net/imap_program_check.h"
#include "net/in_mail_drop.h"
#include "net/new_mail_signal.h"
#include "net/oauth_sign_in.h"
#include "net/password.h"
#include "net/password_change.h"
#include "net/password_dialog.h"
#include "net/ph_window.h"
#include "net/pop.h"
#include "net/secret_store.h"
#include "resources/string_ids.h"
#include "store/mailbox_window.h"

void RegisterNetWindows() {
  Q_INIT_RESOURCE(net_sounds);
  // The sign-in page opens in the user's own browser (RFC 8252), where
  // their provider's session and password manager already are.
  static OAuthTokenStore tokenStore([](const std::string& url) {
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
  });
  InstallOAuthTokenStore(&tokenStore);
  SetPasswordPrompter(RunPasswordDialog);
  InstallImapFolderHooks();
  SetPasswordKnownListener([](bool known) {
    if (known) EnableCommand(Command::ForgetPassword);
    else DisableCommand(Command::ForgetPassword);
  });
  SetCommandHandler(Command::ForgetPassword, [] { ForgetPassword(); });
  SetCommandHandler(Command::ChangePassword, [] { ChangePassword(); });
  SetCommandHandler(Command::Ph, [] { OpenPhWindow(0); });
  RegisterWindowOpener(PhWindow::kKind, [](const OpenWindowRecord& record) { OpenPhWindow(record.state); });
  Frame().hooks.checkMail = [](bool /*automatic*/) { CheckMail(); };
  Frame().hooks.recover = [previous = Frame().hooks.recover] {
    if (previous) previous();
    RecoverInterruptedCheck();
    // A run without a keyring left its secrets sealed in the file.
    MoveSealedSecretsToKeyring(ImapAccountSecretLocations());
  };
  // After the POP account's recovery and Check Mail: they chain onto both.
  InstallImapChecks();
  Frame().hooks.passwordSaved = [] {
    if (GetSettingNumber(kSwitchSavePassword) == 0) return false;
    std::optional<std::string> saved = ReadSecret(Secret::PopPassword);
    if (!saved) return false;
    WipePassword(*saved);
    return true;
  };

  CheckMailHooks& hooks = MailCheckHooks();
  hooks.playNewMailSound = PlayNewMailSound;
  hooks.showNewMailIcon = ShowNewMailIcon;
  SetShowNewMailHandler([](Toc* in) {
    OpenMailboxWindow(in, 0);
    ShowNewMail(in);
  });
}
