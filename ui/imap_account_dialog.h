#pragma once
// The IMAP account dialog (Configuration dialog, Add... and Edit...): every
// choice of one account. OK checks and stores the account at once
// (ui/imap_account_settings.h); Cancel leaves it as it was.
#include <QDialog>

#include <functional>
#include <string_view>

#include "net/imap_account.h"
#include "ui/found_settings.h"
#include "ui/imap_account_settings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class ImapAccountDialog : public QDialog {
  Q_OBJECT
 public:
  // `account`: the one edited, or a new one (id 0) with the defaults.
  explicit ImapAccountDialog(const ImapAccount& account, QWidget* parent = nullptr);

  // What the fields hold now (the check interval as a number when it is one).
  ImapAccount Values() const;
  // The account as stored by OK (its id set for a new one).
  const ImapAccount& Stored() const { return account_; }

  // The fields, named by the keys of their values ("Name", "Server", ...).
  QLineEdit* Field(ImapAccountField field) const;
  QLineEdit* RealNameField() const { return realName_; }
  QLineEdit* UserField() const { return user_; }
  QLineEdit* SmtpServerField() const { return smtpServer_; }
  QLineEdit* SmtpUserField() const { return smtpUser_; }
  QLineEdit* SentFolderField() const { return sentFolder_; }
  QComboBox* TlsModeList() const { return tlsMode_; }   // items in TlsMode order
  QCheckBox* RequireTlsBox() const { return requireTls_; }
  QComboBox* SignInList() const { return signIn_; }    // items in SignInMethod order
  QComboBox* ProviderList() const { return provider_; }
  QLineEdit* ClientIdField() const { return clientId_; }
  QLineEdit* ClientSecretField() const { return clientSecret_; }
  // A preset shows its own scopes and endpoints, not to be edited; Custom
  // shows the account's.
  QLineEdit* ScopesField() const { return scopes_; }
  QLineEdit* AuthorizationUrlField() const { return authorizationUrl_; }
  QLineEdit* TokenUrlField() const { return tokenUrl_; }
  QCheckBox* SavePasswordBox() const { return savePassword_; }
  QCheckBox* EnabledBox() const { return enabled_; }
  // Find Settings: the address looked up (FindMailSettings unless replaced:
  // tests), the result shown, and on the user's yes the server, TLS,
  // sign-in and SMTP server filled in; OK stores them.
  QPushButton* FindSettingsButton() const { return findSettings_; }
  void SetSettingsFinder(SettingsFinder finder) { findMailSettings_ = std::move(finder); }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

 private:
  // Greys the provider fields while the account signs in with its password,
  // and shows the chosen preset's scopes and endpoints.
  void FollowSignInChoice();
  void Confirm();
  void FindSettings();
  SettingsFinder findMailSettings_;
  QPushButton* findSettings_ = nullptr;

  ImapAccount account_;
  QLineEdit* name_ = nullptr;
  QLineEdit* address_ = nullptr;
  QLineEdit* realName_ = nullptr;
  QLineEdit* user_ = nullptr;
  QLineEdit* server_ = nullptr;
  QComboBox* tlsMode_ = nullptr;
  QCheckBox* requireTls_ = nullptr;
  QComboBox* signIn_ = nullptr;
  QComboBox* provider_ = nullptr;
  QLineEdit* clientId_ = nullptr;
  QLineEdit* clientSecret_ = nullptr;
  QLineEdit* scopes_ = nullptr;
  QLineEdit* authorizationUrl_ = nullptr;
  QLineEdit* tokenUrl_ = nullptr;
  OAuthProvider custom_;  // what the custom fields hold, while a preset shows its own
  QCheckBox* savePassword_ = nullptr;
  QLineEdit* smtpServer_ = nullptr;
  QLineEdit* smtpUser_ = nullptr;
  QLineEdit* checkMinutes_ = nullptr;
  QCheckBox* enabled_ = nullptr;
  QLineEdit* sentFolder_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};
