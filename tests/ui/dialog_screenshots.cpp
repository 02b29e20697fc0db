// Takes screenshots of the Special menu and the Configuration and Switches
// dialogs for a look by eye, with a refused account on the way. Run under
// Xvfb: dialog_screenshots OUTPUT_DIRECTORY DATA_DIRECTORY
#include "tests/support/screenshot_steps.h"
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

#include <functional>

#include "app/alert_box.h"
#include "app/file_alerts.h"
#include "app/files.h"
#include "app/frame.h"
#include "app/main_window.h"
#include "app/qt_user_interface.h"
#include "app/settings.h"
#include "message/register_windows.h"
#include "net/imap_account.h"
#include "net/sign_in.h"
#include "resources/string_ids.h"
#include "store/register_windows.h"
#include "ui/configuration_dialog.h"
#include "ui/register_windows.h"
#include "ui/switches_dialog.h"

namespace {

using screenshots::RunSteps;
using screenshots::Shot;

// Runs the program's frame with made-up accounts and takes pictures of the Special menu, the
// Configuration dialog in several states, the IMAP account dialog and Switches. main fills the
// settings, makes the window and hands a list of steps to RunSteps, which go on while the event
// loop runs. Opening something and taking its picture are separate steps, so it can be drawn in
// between. The steps depend on their order: each one finds its dialog as the active modal widget
// and leaves things ready for the next.
constexpr int kSpecialMenu = 5;

// Goes through the main window, so it works only once main has made it. The position counts from 0
// in the menu bar, and a menu put in front of Special would shift it.
QMenu* SpecialMenu() { return TheMainWindow()->menuBar()->actions()[kSpecialMenu]->menu(); }

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QtUserInterface ui;
  SetUserInterface(&ui);
  if (!screenshots::Start(argc, argv)) return 1;
  // Registered before the window is made and before any step chooses a command that needs them.
  RegisterStoreWindows();
  RegisterMessageWindows();
  RegisterUiWindows();
  // The largest 32-bit time puts the next mail check out of reach while the pictures are taken.
  Frame().flags.nextCheckTime = 2147483647;
  MainWindow window;
  window.setGeometry(20, 20, 1000, 700);
  window.show();
  // As a new data directory has it, with the POP port in the account: the
  // Ph and password servers show the host they default to.
  ChooseNewSettingsFileDefaults();
  SetSettingText(kSettingPopAccount, "jo@mail.example.org:1110");
  SetSettingText(kSettingRealName, "Jo Smith");
  SetSettingText(kSettingSmtpServer, "smtp.example.org");
  SetSettingText(kSettingAutoReceiveDirectory, "/home/jo/Mail/attachments/received/from/the/server");
  SetSettingNumber(kSettingCheckForMailEvery, 15);
  UpdateCommandStates(true);

  std::vector<std::function<void()>> steps = {
      [] { TheMainWindow()->menuBar()->setActiveAction(TheMainWindow()->menuBar()->actions()[kSpecialMenu]); },
      [] {
        Shot("special_menu");
        SpecialMenu()->close();
      },
      [] { ChooseCommand(Command::Configuration); },
      [] { Shot("configuration"); },
      [] {
        // The cast gives null when another dialog, or none, is in front; the step then does
        // nothing.
        auto* dialog = qobject_cast<ConfigurationDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        dialog->Field(ConfigurationField::PopAccount)->setText("jo");
        // Set before the click below, because the refused account brings up a modal alert. The
        // timer fires while the alert stands, takes the picture and dismisses it, so that
        // Configuration is in front again for the next step.
        QTimer::singleShot(500, [] {
          Shot("configuration_refused_account");
          if (auto* box = qobject_cast<AlertBox*>(QApplication::activeModalWidget())) box->reject();
        });
        dialog->OkButton()->click();
      },
      [] {
        if (auto* dialog = QApplication::activeModalWidget()) dialog->close();
      },
      // Signing in with OAuth 2.0: POP through Google, SMTP through a
      // provider of the user's own. Without a keyring the notice comes first.
      [] {
        // The preset supplies endpoints and scopes; the client id has to be added.
        ServerSignIn google{SignInMethod::OAuth2, *ProviderPreset("google")};
        google.provider.clientId = "123456789012-abcdefghijklmnop.apps.googleusercontent.com";
        StoreSignIn(MailServer::Pop, google);
        ServerSignIn custom{SignInMethod::OAuth2, {}};
        custom.provider.preset = "custom";
        custom.provider.authorizationUrl = "https://login.example.org/oauth2/authorize";
        custom.provider.tokenUrl = "https://login.example.org/oauth2/token";
        custom.provider.scopes = "mail.send offline_access";
        custom.provider.clientId = "vantor-desktop";
        custom.provider.clientSecret = "not-so-secret";
        StoreSignIn(MailServer::Smtp, custom);
        ChooseCommand(Command::Configuration);
      },
      [] { Shot("configuration_no_keyring_notice"); },
      [] {
        // With a keyring there is no notice: the active widget is then the Configuration dialog,
        // the cast gives null and the dialog stays open.
        if (auto* box = qobject_cast<AlertBox*>(QApplication::activeModalWidget())) box->reject();
      },
      [] { Shot("configuration_sign_in"); },
      [] {
        if (auto* dialog = QApplication::activeModalWidget()) dialog->close();
      },
      // Two IMAP accounts beside the POP account, and the account dialog.
      [] {
        ImapAccount work;
        work.name = "Work";
        work.address = "jo.smith@work.example.com";
        work.realName = "Jo Smith (Work)";
        work.host = "imap.work.example.com";
        work.smtpHost = "smtp.work.example.com:587";
        work.checkMinutes = 5;
        StoreImapAccount(work);
        // Differs from the first account in TLS mode, sent folder and being disabled, so the list
        // shows both kinds.
        ImapAccount gmail;
        gmail.name = "Gmail";
        gmail.address = "jo.smith@gmail.com";
        gmail.host = "imap.gmail.com";
        gmail.tlsMode = TlsMode::Implicit;
        gmail.sentFolder = "-";
        gmail.enabled = false;
        StoreImapAccount(gmail);
        ChooseCommand(Command::Configuration);
      },
      [] {
        if (auto* box = qobject_cast<AlertBox*>(QApplication::activeModalWidget())) box->reject();
      },
      [] { Shot("configuration_imap_accounts"); },
      [] {
        auto* dialog = qobject_cast<ConfigurationDialog*>(QApplication::activeModalWidget());
        // Clicked from a zero timer, so this step returns before the account dialog opens.
        if (dialog) QTimer::singleShot(0, dialog->EditAccountButton(), &QPushButton::click);
      },
      [] { Shot("imap_account_dialog"); },
      [] {
        // Closes the account dialog on top; the same step again then closes Configuration beneath
        // it.
        if (auto* dialog = QApplication::activeModalWidget()) dialog->close();
      },
      [] {
        if (auto* dialog = QApplication::activeModalWidget()) dialog->close();
      },
      [] { ChooseCommand(Command::Switches); },
      [] { Shot("switches"); },
      [] {
        if (auto* dialog = QApplication::activeModalWidget()) dialog->close();
      },
  };
  RunSteps(steps);
  application.exec();
  // ui is a local object, so the pointer to it is withdrawn before it goes out of scope.
  SetUserInterface(nullptr);
  return 0;
}
