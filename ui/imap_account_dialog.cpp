/*
 * Shows one IMAP account in a form, can fill its server fields from a settings lookup, and stores
 * the account on OK. The constructor fills the widgets from the account given, and Values reads
 * them back into a copy of account_, so whatever the form does not show survives. FindSettings
 * changes only the widgets, while Confirm passes the values to StoreCheckedImapAccount and closes
 * the dialog only when no field is refused. FollowSignInChoice keeps the OAuth fields in step with
 * the chosen method and provider. The details of a custom provider live in custom_, apart from the
 * widgets, because those same widgets also display the built-in presets.
 */
#include "ui/imap_account_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/settings.h"
#include "app/text_format.h"
#include "app/alerts.h"
#include "net/connection.h"
#include "resources/string_ids.h"
#include "ui/found_settings.h"
#include "ui/modal_dialog.h"

namespace {

// The longest text a field takes, as the Configuration dialog's.
constexpr int kLongestText = 255;
// Counts characters, not minutes: four digits allow up to 9999.
constexpr int kMinutesMax = 4;
// Measured in average character widths of the dialog's font.
constexpr int kFieldCells = 36;
// The provider list's items, by the preset each stands for.
constexpr const char* kPresets[] = {"google", "microsoft"};
// Must stay a name that ProviderPreset does not know, since an unknown preset is what makes the
// endpoint fields editable.
constexpr const char* kCustomPreset = "custom";

// The program's strings are UTF-8 and Qt's are UTF-16, so text crosses between them through this
// pair. Going through c_str() ends the text at its first zero byte.
QString Qt8(const std::string& text) { return QString::fromUtf8(text.c_str()); }
std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace

ImapAccountDialog::ImapAccountDialog(const ImapAccount& account, QWidget* parent)
    : QDialog(parent, kFixedDialogFlags), account_(account) {
  setObjectName("ImapAccountDialog");
  setWindowTitle(Qt8(Text(kTextImapAccountTitle)));
  auto* form = new QFormLayout;
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  const int fieldWidth = fontMetrics().averageCharWidth() * kFieldCells;
  // Makes a labelled line edit and adds its row at once, so the order of the calls is the order of
  // the rows. The text behind `key` becomes the object name.
  auto field = [&](int label, int key, const std::string& text, const std::string& placeholder = "") {
    auto* edit = new QLineEdit(Qt8(text), this);
    edit->setObjectName(Qt8(Text(key)));
    edit->setMaxLength(kLongestText);
    edit->setMinimumWidth(fieldWidth);
    edit->setPlaceholderText(Qt8(placeholder));
    form->addRow(Qt8(Text(label)), edit);
    return edit;
  };
  name_ = field(kTextImapAccountName, kTextImapNameKey, account.name);
  address_ = field(kTextImapAccountAddress, kTextImapAddressKey, account.address);
  findSettings_ = new QPushButton(Qt8(Text(kTextFindSettings)), this);
  findSettings_->setObjectName("FindSettings");
  form->addRow(QString(), findSettings_);
  connect(findSettings_, &QPushButton::clicked, this, &ImapAccountDialog::FindSettings);
  findMailSettings_ = [](std::string_view address, FoundSettings& found) { return FindMailSettings(address, found); };
  realName_ = field(kTextRealName, kTextImapRealNameKey, account.realName, Text(kSettingRealName));
  // An empty login means the address is the login, which the placeholder shows.
  user_ = field(kTextImapAccountUser, kTextImapUserKey, account.user, account.address);
  server_ = field(kTextImapAccountServer, kTextImapServerKey, account.host);

  tlsMode_ = new QComboBox(this);
  tlsMode_->setObjectName(Qt8(Text(kTextImapTlsModeKey)));
  for (int id : {kTextTlsAutomatic, kTextTlsImplicit, kTextTlsNegotiated}) tlsMode_->addItem(Qt8(Text(id)));
  // The list index is the TlsMode value, here and in Values, so the items above must be added in
  // the order of the enum. The sign-in list below relies on SignInMethod in the same way.
  tlsMode_->setCurrentIndex(static_cast<int>(account.tlsMode));
  requireTls_ = new QCheckBox(Qt8(Text(kTextRequireTls)), this);
  requireTls_->setObjectName(Qt8(Text(kTextImapRequireTlsKey)));
  requireTls_->setChecked(account.requireTls);
  auto* tlsRow = new QHBoxLayout;
  tlsRow->addWidget(tlsMode_, 1);
  tlsRow->addWidget(requireTls_);
  form->addRow(Qt8(Text(kTextImapAccountTls)), tlsRow);

  signIn_ = new QComboBox(this);
  signIn_->setObjectName(Qt8(FormatText(kTextSignInMethodKey, "")));
  for (int id : {kTextSignInPassword, kTextSignInOAuth}) signIn_->addItem(Qt8(Text(id)));
  signIn_->setCurrentIndex(static_cast<int>(account.signIn.method));
  savePassword_ = new QCheckBox(Qt8(Text(kTextImapAccountSavePassword)), this);
  savePassword_->setObjectName(Qt8(Text(kTextImapSavePasswordKey)));
  savePassword_->setChecked(account.savePassword);
  auto* signInRow = new QHBoxLayout;
  signInRow->addWidget(signIn_, 1);
  signInRow->addWidget(savePassword_);
  form->addRow(Qt8(Text(kTextSignInWith)), signInRow);

  provider_ = new QComboBox(this);
  provider_->setObjectName(Qt8(FormatText(kTextOAuthPresetKey, "")));
  // The name is read without a check, so each entry of kPresets must be known to ProviderPreset.
  // The preset's key is kept as item data, which is what findData and currentData work with.
  for (const char* preset : kPresets) provider_->addItem(Qt8(ProviderPreset(preset)->name), QString(preset));
  provider_->addItem(Qt8(Text(kTextCustomProvider)), QString(kCustomPreset));
  const std::string& preset = account.signIn.provider.preset;
  int presetIndex = provider_->findData(Qt8(preset));
  // An account without a preset selects nothing (-1), and a listed one selects its own item. Any
  // other name selects the last item, the custom provider: with two presets listed that is index
  // 2.
  provider_->setCurrentIndex(preset.empty() ? -1 : presetIndex >= 0 ? presetIndex : provider_->count() - 1);
  form->addRow(Qt8(Text(kTextProvider)), provider_);
  clientId_ = field(kTextClientId, kTextOAuthClientIdKey, account.signIn.provider.clientId);
  // The key is a format text, so the name that `field` gave is replaced by the formatted one. The
  // other OAuth fields do the same.
  clientId_->setObjectName(Qt8(FormatText(kTextOAuthClientIdKey, "")));
  clientSecret_ = field(kTextClientSecret, kTextOAuthClientSecretKey, account.signIn.provider.clientSecret);
  clientSecret_->setObjectName(Qt8(FormatText(kTextOAuthClientSecretKey, "")));
  clientSecret_->setEchoMode(QLineEdit::Password);
  // Only a provider that is not built in has details of its own to keep. They reach the fields
  // below, created empty, through the FollowSignInChoice call at the end of the constructor.
  if (!preset.empty() && !ProviderPreset(preset)) custom_ = account.signIn.provider;
  scopes_ = field(kTextScopes, kTextOAuthScopesKey, "");
  scopes_->setObjectName(Qt8(FormatText(kTextOAuthScopesKey, "")));
  authorizationUrl_ = field(kTextEndpoints, kTextOAuthAuthorizationUrlKey, "");
  authorizationUrl_->setObjectName(Qt8(FormatText(kTextOAuthAuthorizationUrlKey, "")));
  // Made without `field` because it has no label: it sits under the authorization URL, and one
  // label covers both.
  tokenUrl_ = new QLineEdit(this);
  tokenUrl_->setObjectName(Qt8(FormatText(kTextOAuthTokenUrlKey, "")));
  tokenUrl_->setMaxLength(kLongestText * 8);
  form->addRow(QString(), tokenUrl_);
  // Scopes and URLs may be longer than `field` allows: 255 * 8 gives 2040 characters. The limit
  // must be raised before any text is set, because a line edit cuts text that exceeds it.
  for (QLineEdit* edit : {scopes_, authorizationUrl_}) edit->setMaxLength(kLongestText * 8);
  // Returns a slot that copies the typed text into one member of custom_, selected by a pointer to
  // member.
  auto keep = [this](std::string OAuthProvider::*part) {
    return [this, part](const QString& text) { custom_.*part = Utf8(text); };
  };
  // textEdited fires for the user's typing but not for setText. With textChanged, showing a preset
  // in these fields would overwrite the custom provider's details.
  connect(scopes_, &QLineEdit::textEdited, this, keep(&OAuthProvider::scopes));
  connect(authorizationUrl_, &QLineEdit::textEdited, this, keep(&OAuthProvider::authorizationUrl));
  connect(tokenUrl_, &QLineEdit::textEdited, this, keep(&OAuthProvider::tokenUrl));

  smtpServer_ = field(kTextSmtpServer, kTextImapSmtpServerKey, account.smtpHost, Text(kSettingSmtpServer));
  smtpUser_ = field(kTextSmtpUser, kTextSmtpUserKey, account.smtpUser, account.LoginUser());

  checkMinutes_ = new QLineEdit(Qt8(std::to_string(account.checkMinutes)), this);
  checkMinutes_->setObjectName(Qt8(Text(kTextImapCheckMinutesKey)));
  checkMinutes_->setMaxLength(kMinutesMax);
  checkMinutes_->setFixedWidth(fontMetrics().averageCharWidth() * 8);
  enabled_ = new QCheckBox(Qt8(Text(kTextImapAccountEnabled)), this);
  enabled_->setObjectName(Qt8(Text(kTextImapEnabledKey)));
  enabled_->setChecked(account.enabled);
  auto* checkRow = new QHBoxLayout;
  checkRow->addWidget(checkMinutes_);
  checkRow->addWidget(new QLabel(Qt8(Text(kTextImapAccountMinutes)), this));
  checkRow->addStretch(1);
  checkRow->addWidget(enabled_);
  form->addRow(Qt8(Text(kTextImapAccountCheckEvery)), checkRow);
  sentFolder_ = field(kTextImapAccountSentFolder, kTextImapSentFolderKey, account.sentFolder);

  auto* hints = new QLabel(Qt8(Text(kTextImapAccountHints)), this);
  hints->setWordWrap(true);
  QFont small = hints->font();
  small.setPointSizeF(small.pointSizeF() * 0.9);
  hints->setFont(small);

  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(Qt8(Text(kTextOk)), QDialogButtonBox::AcceptRole);
  cancel_ = buttons->addButton(Qt8(Text(kTextCancel)), QDialogButtonBox::RejectRole);
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &ImapAccountDialog::Confirm);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(hints);
  layout->addWidget(buttons);
  // Keeps the dialog at the size its contents ask for, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // The placeholders follow what they stand for.
  connect(address_, &QLineEdit::textChanged, this, [this](const QString& text) {
    user_->setPlaceholderText(text);
    // The SMTP login falls back to the IMAP login and then to the address, so the address matters
    // here only while the IMAP login is empty.
    if (user_->text().isEmpty()) smtpUser_->setPlaceholderText(text);
  });
  connect(user_, &QLineEdit::textChanged, this, [this](const QString& text) {
    smtpUser_->setPlaceholderText(text.isEmpty() ? address_->text() : text);
  });
  // Connected only now that all the fields exist, since the slot writes to them; the selections
  // made above did not run it. The direct call below sets the first state.
  connect(signIn_, &QComboBox::currentIndexChanged, this, &ImapAccountDialog::FollowSignInChoice);
  connect(provider_, &QComboBox::currentIndexChanged, this, &ImapAccountDialog::FollowSignInChoice);
  FollowSignInChoice();
  name_->setFocus();
}

void ImapAccountDialog::FindSettings() {
  const std::string address = Utf8(address_->text().trimmed());
  std::optional<FoundSettings> found = AskFoundSettings(address, findMailSettings_, true);
  if (!found) {
    // No result can also mean a failed, cancelled or declined lookup. The focus moves only when
    // the address itself is what needs correcting.
    if (AddressDomain(address).empty()) address_->setFocus();
    return;
  }
  // Starts from what the form shows now, unsaved edits included, so fields for which no server was
  // found keep what was typed.
  ImapAccount account = Values();
  if (!ApplyFoundSettings(*found, account)) return;
  // Shown, not stored: OK stores them with everything else.
  server_->setText(Qt8(account.host));
  // May be empty, when the login found is the address; the placeholder then shows the address.
  user_->setText(Qt8(account.user));
  tlsMode_->setCurrentIndex(static_cast<int>(account.tlsMode));
  requireTls_->setChecked(account.requireTls);
  signIn_->setCurrentIndex(static_cast<int>(account.signIn.method));
  // With password sign-in the provider selection is left alone. The client id and secret are not
  // written back, because ApplyFoundSettings keeps those taken from the form.
  if (account.signIn.method == SignInMethod::OAuth2)
    provider_->setCurrentIndex(provider_->findData(Qt8(account.signIn.provider.preset)));
  smtpServer_->setText(Qt8(account.smtpHost));
  FollowSignInChoice();
}

// Shows the chosen provider's scopes and URLs and enables what applies. With Google chosen, the
// preset's values appear read-only; with the custom item, those from custom_ appear and can be
// edited. Going to a preset and back therefore loses nothing that was typed. With password sign-in
// the values stay visible but disabled.
void ImapAccountDialog::FollowSignInChoice() {
  const bool oauth = signIn_->currentIndex() == static_cast<int>(SignInMethod::OAuth2);
  const bool chosen = provider_->currentIndex() >= 0;
  std::optional<OAuthProvider> preset = ProviderPreset(Utf8(provider_->currentData().toString()));
  // Refers into `preset` or custom_ without copying, so `preset` must outlive its use below.
  const OAuthProvider& shown = preset ? *preset : custom_;
  scopes_->setText(Qt8(chosen ? shown.scopes : ""));
  authorizationUrl_->setText(Qt8(chosen ? shown.authorizationUrl : ""));
  tokenUrl_->setText(Qt8(chosen ? shown.tokenUrl : ""));
  for (QLineEdit* edit : {scopes_, authorizationUrl_, tokenUrl_}) {
    // setText leaves the cursor at the end, which would show only the tail of a long URL.
    edit->setCursorPosition(0);
    edit->setEnabled(oauth && chosen && !preset);
  }
  provider_->setEnabled(oauth);
  clientId_->setEnabled(oauth && chosen);
  clientSecret_->setEnabled(oauth && chosen);
  // A password is what is saved, and only when one is used.
  savePassword_->setEnabled(!oauth);
}

// Reads the form without checking it; Confirm leaves that to StoreCheckedImapAccount. Text is
// trimmed, except for the client secret and the custom provider's details, which are taken exactly
// as typed.
ImapAccount ImapAccountDialog::Values() const {
  ImapAccount account = account_;
  account.name = Utf8(name_->text().trimmed());
  account.address = Utf8(address_->text().trimmed());
  account.realName = Utf8(realName_->text().trimmed());
  account.user = Utf8(user_->text().trimmed());
  account.host = Utf8(server_->text().trimmed());
  account.tlsMode = static_cast<TlsMode>(tlsMode_->currentIndex());
  account.requireTls = requireTls_->isChecked();
  account.signIn.method = static_cast<SignInMethod>(signIn_->currentIndex());
  std::string preset = Utf8(provider_->currentData().toString());
  // A built-in provider is taken from ProviderPreset rather than from the fields. A custom one
  // comes from custom_, and its preset name becomes "custom" even if the account carried another
  // unknown name. With nothing selected the provider is cleared.
  if (std::optional<OAuthProvider> known = ProviderPreset(preset)) {
    account.signIn.provider = *known;
  } else if (provider_->currentIndex() >= 0) {
    account.signIn.provider = custom_;
    account.signIn.provider.preset = kCustomPreset;
  } else {
    account.signIn.provider = OAuthProvider{};
  }
  // Must follow the branches above, as each of them replaces the whole provider, client id and
  // secret included.
  account.signIn.provider.clientId = Utf8(clientId_->text().trimmed());
  account.signIn.provider.clientSecret = Utf8(clientSecret_->text());
  // Read even while the box is disabled, so the choice survives a switch to OAuth 2.0.
  account.savePassword = savePassword_->isChecked();
  account.smtpHost = Utf8(smtpServer_->text().trimmed());
  account.smtpUser = Utf8(smtpUser_->text().trimmed());
  bool number = false;
  int minutes = checkMinutes_->text().trimmed().toInt(&number);
  // Text that is not a whole number leaves the minutes at the value from account_: with 10 there,
  // typing "abc" still gives 10.
  if (number) account.checkMinutes = minutes;
  account.enabled = enabled_->isChecked();
  account.sentFolder = Utf8(sentFolder_->text().trimmed());
  return account;
}

QLineEdit* ImapAccountDialog::Field(ImapAccountField field) const {
  switch (field) {
    case ImapAccountField::Name: return name_;
    case ImapAccountField::Address: return address_;
    case ImapAccountField::Server: return server_;
    case ImapAccountField::CheckMinutes: return checkMinutes_;
    // These two have no single line edit to point at, so the result is null and the caller must
    // check for it.
    case ImapAccountField::Text:
    case ImapAccountField::None: break;
  }
  return nullptr;
}

void ImapAccountDialog::Confirm() {
  ImapAccount account = Values();
  // The minutes are also passed as typed, because Values drops text that does not parse and the
  // account alone would not show it.
  ImapAccountField refused = StoreCheckedImapAccount(account, Utf8(checkMinutes_->text().trimmed()));
  if (refused != ImapAccountField::None) {
    // A refusal keeps the dialog open even when it names no field; the focus then stays where it
    // is.
    if (QLineEdit* field = Field(refused)) {
      field->setFocus();
      field->selectAll();
    }
    return;
  }
  // Replaced only after the account was accepted, so a refused attempt leaves the starting point
  // of Values unchanged.
  account_ = account;
  accept();
}
