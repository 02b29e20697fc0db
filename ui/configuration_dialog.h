#pragma once
// The Configuration dialog (Special > Configuration...): servers, account,
// timing, message geometry, fonts and the automatic attachment directory.
// Modal and of fixed size; it reads the settings when it opens and stores
// them only on OK (ui/configuration_settings.h), then lets the rest of the
// program follow: the next mail check, the screen font of open windows.
#include <QDialog>

#include <functional>
#include <string>

#include "net/imap_account.h"
#include "ui/found_settings.h"
#include "ui/configuration_settings.h"
#include "ui/dialog_grid.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;

class ConfigurationDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ConfigurationDialog(QWidget* parent = nullptr);

  // The directory dialog behind the directory button: the directory chosen,
  // or "" when the user cancelled. ChooseDirectory unless replaced (tests).
  using DirectoryChooser = std::function<std::string(const std::string& title, const std::string& start)>;
  void SetDirectoryChooser(DirectoryChooser chooser) { chooseDirectory_ = std::move(chooser); }

  // What the fields hold now.
  ConfigurationValues Values() const;
  // The field the user types `field` into (null for None). Every field's
  // object name is the key of its setting ("POPAccount", ...).
  QLineEdit* Field(ConfigurationField field) const;
  QComboBox* ScreenFontList() const { return screenFont_; }
  QComboBox* PrinterFontList() const { return printerFont_; }
  QCheckBox* AutoReceiveBox() const { return autoReceive_; }
  QPushButton* DirectoryButton() const { return directoryButton_; }
  // How mailbox windows show dates (items in DateColumnStyle order) and
  // their reading pane (none, below, beside).
  QComboBox* DateColumnList() const { return dateColumn_; }
  QComboBox* ReadingPaneList() const { return readingPane_; }
  // The TLS choice of each server (its items in TlsMode order) and its
  // Require TLS box.
  QComboBox* TlsModeList(MailServer server) const { return server == MailServer::Pop ? popTls_ : smtpTls_; }
  QCheckBox* RequireTlsBox(MailServer server) const {
    return server == MailServer::Pop ? popRequireTls_ : smtpRequireTls_;
  }
  // Leave Mail On Server, beside the days after which mail left there goes
  // (that field is usable only while the box is ticked).
  QCheckBox* LeaveMailBox() const { return leaveMailOnServer_; }
  // The sign-in of one server: Password or OAuth 2.0 (items in SignInMethod
  // order), the provider (Google, Microsoft, Custom; none chosen while the
  // file has none), its registration and, for Custom, its endpoints and
  // scopes (a preset shows its own, not to be edited). Sign In stores what
  // the dialog holds, as OK does (the tokens belong to the account and
  // server it names), and signs in through the browser; the dialog stays.
  struct SignInWidgets {
    QComboBox* method = nullptr;
    QComboBox* provider = nullptr;
    QLineEdit* clientId = nullptr;
    QLineEdit* clientSecret = nullptr;
    QLineEdit* scopes = nullptr;
    QLineEdit* authorizationUrl = nullptr;
    QLineEdit* tokenUrl = nullptr;
    QPushButton* signIn = nullptr;
  };
  const SignInWidgets& SignInRow(MailServer server) const { return signIn_[server == MailServer::Pop ? 0 : 1]; }
  // What the sign-in widgets of `server` hold now.
  ServerSignIn SignInValues(MailServer server) const;
  // What Sign In calls once the choice is stored: SignInThroughBrowser
  // unless replaced (tests).
  using BrowserSignIn = std::function<bool(MailServer server)>;
  void SetBrowserSignIn(BrowserSignIn signIn) { signInThroughBrowser_ = std::move(signIn); }
  // The IMAP accounts beside the POP account: their list (one row each, in
  // the order of their ids, the account's id as the row's data), Add...,
  // Edit... (also a double click) and Remove. The account dialog stores an
  // account on its own OK; Remove asks first. Either is done at once,
  // whatever the Configuration dialog's OK or Cancel.
  QListWidget* AccountList() const { return accounts_; }
  QPushButton* AddAccountButton() const { return addAccount_; }
  QPushButton* EditAccountButton() const { return editAccount_; }
  QPushButton* RemoveAccountButton() const { return removeAccount_; }
  // Shows the account dialog for `account` (id 0: a new one), modal: true
  // when it stored the account (then `account` is as stored). The
  // ImapAccountDialog unless replaced (tests).
  using AccountEditor = std::function<bool(ImapAccount& account)>;
  void SetAccountEditor(AccountEditor editor) { editAccountWith_ = std::move(editor); }
  QPushButton* OkButton() const { return ok_; }
  // Find Settings: the return address (else the POP account) looked up
  // (FindMailSettings unless replaced: tests), the result shown, and on the
  // user's yes the servers, TLS and sign-in filled in; nothing is stored
  // before OK.
  QPushButton* FindSettingsButton() const { return findSettings_; }
  void SetSettingsFinder(SettingsFinder finder) { findMailSettings_ = std::move(finder); }
  // A line above the fields saying what to fill in (the first start); the
  // dialog grows by its height.
  void ShowHint(const std::string& text);
  QLabel* Hint() const { return hint_; }
  QPushButton* CancelButton() const { return cancel_; }
  // The scroll area the groups stand in when the dialog is taller than the
  // screen; null when it fits.
  QScrollArea* Scroller() const { return scroller_; }

 private:
  // On a screen too low for the whole dialog (the sign-in rows make it
  // about 800 pixels high), the groups scroll above a footer that stays in
  // view. Does nothing when the dialog fits, or is already scrolling.
  void FitToScreen();
  // Where the groups stand: the dialog itself, or the scrolled page.
  QWidget* Body();
  void BuildNetworkGroup(const ConfigurationValues& stored);
  void BuildMessageGroup(const ConfigurationValues& stored);
  void BuildSecurityGroup(const ConfigurationValues& stored);
  void BuildAccountsGroup();
  // Fills the list from the settings, the account `selectId` selected.
  void ShowAccounts(int selectId);
  void EditAccount(int id);
  void RemoveAccount();
  // The sign-in rows, from `top` (tenths) of the security group on.
  void BuildSignInRows(QWidget* group, int top, const ConfigurationValues& stored);
  // Greys what the chosen method and provider leave no use for, and shows a
  // preset's endpoints and scopes in place of the custom ones.
  void FollowSignInChoice(MailServer server);
  void SignIn(MailServer server);
  void FindSettings();
  QLineEdit* AddField(QWidget* parent, const QRect& rect, const std::string& text, int maxLength);
  void ChooseAutoReceiveDirectory();
  void ShowDirectory(const std::string& directory);
  // The Ph and password server fields show, while empty, the host they stand
  // for: the POP account's, without its port.
  void ShowServerDefaults();
  // Stores what the fields hold, as OK does; false (the focus on the
  // refused field) when a check refused it.
  bool StoreValues();
  // OK: stores, or keeps the dialog open on the refused field.
  void Confirm();

  DirectoryChooser chooseDirectory_;
  int controlHeight_;
  DialogGrid grid_;
  QLineEdit* popAccount_ = nullptr;
  QLineEdit* realName_ = nullptr;
  QLineEdit* smtpServer_ = nullptr;
  QLineEdit* returnAddress_ = nullptr;
  QLineEdit* checkForMailEvery_ = nullptr;
  QLineEdit* phServer_ = nullptr;
  QLineEdit* passwordServer_ = nullptr;
  QLineEdit* messageWidth_ = nullptr;
  QLineEdit* messageLines_ = nullptr;
  QLineEdit* tabStop_ = nullptr;
  QComboBox* screenFont_ = nullptr;
  QLineEdit* screenFontSize_ = nullptr;
  QComboBox* printerFont_ = nullptr;
  QLineEdit* printerFontSize_ = nullptr;
  QCheckBox* autoReceive_ = nullptr;
  QPushButton* directoryButton_ = nullptr;
  std::string directory_;  // the button shows it, shortened when long
  QComboBox* popTls_ = nullptr;
  QCheckBox* popRequireTls_ = nullptr;
  QComboBox* smtpTls_ = nullptr;
  QCheckBox* smtpRequireTls_ = nullptr;
  QLineEdit* smtpUser_ = nullptr;
  QCheckBox* leaveMailOnServer_ = nullptr;
  QLineEdit* deleteAfterDays_ = nullptr;
  QLineEdit* splitLimit_ = nullptr;
  QComboBox* dateColumn_ = nullptr;
  QComboBox* readingPane_ = nullptr;
  QLineEdit* paneMarkReadSeconds_ = nullptr;
  SignInWidgets signIn_[2];
  // What the custom provider's fields held, while a preset shows its own.
  OAuthProvider custom_[2];
  BrowserSignIn signInThroughBrowser_;
  SettingsFinder findMailSettings_;
  QPushButton* findSettings_ = nullptr;
  QLabel* hint_ = nullptr;
  QScrollArea* scroller_ = nullptr;
  QWidget* page_ = nullptr;  // the scrolled page, while scroller_ is set
  QListWidget* accounts_ = nullptr;
  QPushButton* addAccount_ = nullptr;
  QPushButton* editAccount_ = nullptr;
  QPushButton* removeAccount_ = nullptr;
  AccountEditor editAccountWith_;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// The menu handler: shows the dialog, application-modal, and returns at
// once; a dialog already open is brought to the front instead. Returns the
// dialog, which deletes itself when closed.
ConfigurationDialog* OpenConfigurationDialog();
// The same, with `hint` shown above the fields.
ConfigurationDialog* OpenConfigurationDialogWithHint(const std::string& hint);
