/*
 * Builds the settings dialog on a grid counted in tenths of a character cell and moves values
 * between its controls and the stored configuration. The constructor reads that configuration
 * once, fills the network, message and security groups from it, lists the IMAP accounts, and then
 * fits the result to the screen. Values() gathers the controls back into one record, which
 * StoreValues() hands on when OK or a sign-in button is pressed. IMAP accounts are not part of
 * that record and go through their own functions. Several list positions double as enum values or
 * stored numbers, so the order of their items matters.
 */
#include "ui/configuration_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>

#include "app/alerts.h"
#include "app/file_dialogs.h"
#include "app/frame.h"
#include "app/settings.h"
#include "app/toolkit.h"
#include "message/screen_font_refresh.h"
#include "net/connection.h"
#include "net/host_text.h"
#include "net/oauth_sign_in.h"
#include "net/sign_in.h"
#include "app/text_format.h"
#include "resources/string_ids.h"
#include "resources/strings.h"
#include "ui/dialog_footer.h"
#include "ui/found_settings.h"
#include "ui/dialog_grid.h"
#include "ui/imap_account_dialog.h"
#include "ui/imap_account_settings.h"
#include "ui/modal_dialog.h"

namespace {

// The IMAP accounts' group below the security group, and what it adds to
// the dialog's height.
// The rows of how mailbox windows read (dates, the reading pane) at the
// foot of the message group, and what they add below it.
constexpr int kReadingTop = 70;
// Two rows of 11 tenths: the dates with the reading pane, and the seconds under them.
constexpr int kReadingTenths = 22;
// Comes to 374. The security group starts at 176 + 22 = 198 and is 172 high, so it ends at 370 and
// leaves a gap of 4.
constexpr int kAccountsTop = 352 + kReadingTenths;
constexpr int kAccountsTenths = 60;
// The 9 rounds the added tenths up to whole rows: 60 + 22 = 82 tenths become 9 rows, 47 in all.
constexpr int kDialogColumns = 73, kDialogRows = 38 + (kAccountsTenths + kReadingTenths + 9) / 10;
// The sign-in rows below the other choices of the security group, and what
// they add to its height and to the dialog's.
constexpr int kSignInTop = 74;
// Seven rows of 11 and a button set 2 lower end at 74 + 77 + 2 + 11 = 164, inside the group's
// height of 72 + 100 = 172.
constexpr int kSignInTenths = 100;
// Rows of one-line fields stand 11 tenths of a cell apart.
constexpr int kRowTenths = 11;
constexpr int kNumberMaxLength = 6;
// A size in bytes: any 32-bit number.
constexpr int kBytesMaxLength = 10;

// Goes by c_str(), so a text with a null byte in it ends there.
QString Qt8(const std::string& text) { return QString::fromUtf8(text.c_str()); }
std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

// The room of each label, in tenths of a cell, where the dialog places it.
struct LabelRoom {
  int textId;
  int tenths;
};
// FittedGrid measures every entry and AddLabel takes its width from here, so a label has to be
// entered before it is placed. The rooms end short of the field that follows: the POP account
// label starts at 20, takes 205 and ends at 225, and its field starts at 230.
constexpr LabelRoom kLabelRooms[] = {
    {kTextPopAccount, 205},   {kTextRealName, 205},     {kTextSmtpServer, 205}, {kTextReturnAddress, 205},
    {kTextCheckForMailEvery, 205}, {kTextPhServer, 205}, {kTextPasswordServer, 205}, {kTextMinute, 120},   {kTextMessageWidth, 140},
    {kTextMessageLines, 145}, {kTextTabStop, 95},       {kTextScreenFont, 115}, {kTextPrinterFont, 115},
    {kTextSize, 50},          {kTextPopTls, 120},       {kTextSmtpTls, 120},   {kTextSmtpUser, 120},
    {kTextDeleteAfter, 230},  {kTextDaysNeverWhenZero, 150}, {kTextSplitLimit, 230}, {kTextBytesNeverWhenZero, 150},
    {kTextSignInWith, 180},   {kTextProvider, 180},     {kTextClientId, 180},  {kTextClientSecret, 180},
    {kTextScopes, 180},       {kTextPopServerName, 45}, {kTextSmtpServerName, 45},
    {kTextDates, 75},         {kTextReadingPaneLabel, 135}, {kTextPaneMarkReadAfter, 135},
    {kTextSecondsNeverWhenMinusOne, 140},
};
// The endpoints' label stands over two rows, wrapped.
constexpr int kEndpointsTenths = 180;

// The sign-in columns: each server's name, then its controls.
constexpr int kSignInNameLeft[] = {205, 440};
// The columns must not run into each other: the first name ends at 205 + 45 = 250 where its
// controls start, those end at 430, and the second name starts at 440. The last controls end at
// 665, within the group's 675.
constexpr int kSignInLeft[] = {250, 485};
constexpr int kSignInWidth = 180;
// The provider list's items, by the preset each stands for.
constexpr const char* kGooglePreset = "google";
constexpr const char* kMicrosoftPreset = "microsoft";
constexpr const char* kCustomPreset = "custom";

// The server's column in the two tables above and its index in signIn_ and custom_, which must all
// keep POP first.
int ServerIndex(MailServer server) { return server == MailServer::Pop ? 0 : 1; }
constexpr int kAutoReceiveTenths = 330;
constexpr int kLeaveMailTenths = 330;
// Space between a field and the text in front of it.
constexpr int kLabelPadding = 4;
// Space between two rows of fields.
constexpr int kRowPadding = 2;

int RoomOf(int textId) {
  for (const LabelRoom& room : kLabelRooms)
    if (room.textId == textId) return room.tenths;
  // A text without an entry gets no width, so a label made from it would not be seen.
  return 0;
}

// The grid with columns wide enough for every label.
DialogGrid FittedGrid(int controlHeight, const QFontMetrics& metrics) {
  DialogGrid grid(controlHeight + kRowPadding, kRowTenths);
  for (const LabelRoom& room : kLabelRooms)
    grid.FitWidth(metrics.horizontalAdvance(Qt8(Text(room.textId))) + kLabelPadding, room.tenths);
  // The two long check boxes are measured as real widgets, because the box and its spacing add to
  // the width of the text.
  grid.FitWidth(QCheckBox(Qt8(Text(kTextAutoReceiveAttachmentDirectory))).sizeHint().width(), kAutoReceiveTenths);
  grid.FitWidth(QCheckBox(Qt8(Text(kTextLeaveMailOnServer))).sizeHint().width(), kLeaveMailTenths);
  return grid;
}

QLabel* AddLabel(QWidget* parent, const DialogGrid& grid, int textId, int left, int top) {
  auto* label = new QLabel(Qt8(Text(textId)), parent);
  label->setGeometry(grid.Rect(left, top, RoomOf(textId), kRowTenths));
  return label;
}

// The font names of the system, with the one stored current. A stored name
// the system lacks stays on the list (first): the setting is the user's, and
// Qt stands a similar face in for it.
QComboBox* AddFontList(QWidget* parent, const QRect& rect, const std::string& current, int settingId) {
  auto* list = new QComboBox(parent);
  list->setObjectName(StringResource(settingId));
  list->setGeometry(rect);
  list->addItems(QFontDatabase::families());
  // This match ignores case, so a stored "courier new" finds "Courier New" instead of being added
  // a second time.
  int index = list->findText(Qt8(current), Qt::MatchFixedString);
  if (index < 0 && !current.empty()) {
    list->insertItem(0, Qt8(current));
    index = 0;
  }
  // The index is still -1 when no name is stored; the first family is shown then.
  list->setCurrentIndex(std::max(index, 0));
  return list;
}

}  // namespace

// The grid is made from controlHeight_, so the class has to declare that member before grid_. In
// the body the groups and the footer come first and FitToScreen() after them, because it measures
// and moves what is already placed.
ConfigurationDialog::ConfigurationDialog(QWidget* parent)
    : QDialog(parent, kFixedDialogFlags),
      chooseDirectory_(ChooseDirectory),
      controlHeight_(QLineEdit().sizeHint().height()),
      grid_(FittedGrid(controlHeight_, fontMetrics())) {
  setObjectName("ConfigurationDialog");
  // The dialog deletes itself when it closes, so a pointer to it must not be used after that.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(Qt8(Text(kTextConfiguration)));
  const DialogGrid& grid = grid_;
  setFixedSize(grid.X(kDialogColumns * 10), grid.Y(kDialogRows * 10));
  move(grid.CentredCorner(kDialogColumns / 2, kDialogRows / 2));

  // Read once, so that all groups show the same state.
  ConfigurationValues stored = StoredConfiguration();
  BuildNetworkGroup(stored);
  BuildMessageGroup(stored);
  BuildSecurityGroup(stored);
  BuildAccountsGroup();

  // The accounts group ends at 374 + 56 = 430. The footer's two heights come to 437 and 450, below
  // it and within the dialog's 470.
  DialogFooter footer =
      AddDialogFooter(this, grid, QPoint(20, 255 + kSignInTenths + kAccountsTenths + kReadingTenths), 500, 610,
                      268 + kSignInTenths + kAccountsTenths + kReadingTenths);
  ok_ = footer.ok;
  cancel_ = footer.cancel;
  connect(ok_, &QPushButton::clicked, this, &ConfigurationDialog::Confirm);
  // textChanged also comes when the program sets the text, so an account filled in by
  // FindSettings() updates the defaults too.
  connect(popAccount_, &QLineEdit::textChanged, this, &ConfigurationDialog::ShowServerDefaults);
  // The field had its text before the connection was made, so the first update needs a call.
  ShowServerDefaults();
  FitToScreen();
  popAccount_->setFocus();
  // The browser sign-in, the search for settings and the directory chooser are reached only
  // through these members, so replacing one changes what its button does.
  signInThroughBrowser_ = SignInThroughBrowser;
  findMailSettings_ = [](std::string_view address, FoundSettings& found) { return FindMailSettings(address, found); };
  // Once the dialog is up, so that the notice stands in front of it.
  if (KeepsSecrets(stored)) QTimer::singleShot(0, this, [] { TellOnceWhenNoKeyring(true); });
}

// Takes place and width from the grid but the height from controlHeight_, since a grid row is a
// little taller than a field. QLineEdit cuts text longer than maxLength, so the limit has to cover
// the longest value that may be stored.
QLineEdit* ConfigurationDialog::AddField(QWidget* parent, const QRect& rect, const std::string& text,
                                         int maxLength) {
  auto* field = new QLineEdit(parent);
  field->setMaxLength(maxLength);
  field->setText(Qt8(text));
  field->setGeometry(rect.x(), rect.y(), rect.width(), controlHeight_);
  return field;
}

// Each table row carries the address of the member that is to hold its field, so one loop makes
// and fills all of them. Seven rows from 14 on, 11 apart, end at 91, the height of the group:
// another row needs a taller group, and everything below it has to move.
void ConfigurationDialog::BuildNetworkGroup(const ConfigurationValues& stored) {
  const DialogGrid& grid = grid_;
  auto* group = new QGroupBox(Qt8(Text(kTextNetworkConfiguration)), this);
  group->setGeometry(grid.Rect(20, 5, 675, 91));
  struct Row {
    int labelId;
    QLineEdit** field;
    const std::string* text;
    int settingId;
  };
  const Row rows[] = {
      {kTextPopAccount, &popAccount_, &stored.popAccount, kSettingPopAccount},
      {kTextRealName, &realName_, &stored.realName, kSettingRealName},
      {kTextSmtpServer, &smtpServer_, &stored.smtpServer, kSettingSmtpServer},
      {kTextReturnAddress, &returnAddress_, &stored.returnAddress, kSettingReturnAddress},
      {kTextCheckForMailEvery, &checkForMailEvery_, &stored.checkForMailEvery, kSettingCheckForMailEvery},
      {kTextPhServer, &phServer_, &stored.phServer, kSettingPhServer},
      {kTextPasswordServer, &passwordServer_, &stored.passwordServer, kSettingPasswordServer},
  };
  int top = 14;
  for (const Row& row : rows) {
    AddLabel(group, grid, row.labelId, 20, top);
    // The two special rows are told by the member they fill and not by their position, so the
    // table can be reordered.
    bool number = row.field == &checkForMailEvery_;
    // The return address leaves room for Find Settings, which looks its domain up.
    bool address = row.field == &returnAddress_;
    *row.field = AddField(group, grid.Rect(230, top, number ? 50 : address ? 290 : 420, kRowTenths), *row.text,
                          number ? kNumberMaxLength : kConfigurationTextMax);
    // The shorter field ends at 230 + 290 = 520 and the button runs from 530 to 650, where the
    // fields of the other rows end as well.
    if (address) {
      findSettings_ = new QPushButton(Qt8(Text(kTextFindSettings)), group);
      findSettings_->setObjectName("FindSettings");
      findSettings_->setGeometry(grid.Rect(530, top, 120, kRowTenths));
      connect(findSettings_, &QPushButton::clicked, this, &ConfigurationDialog::FindSettings);
    }
    (*row.field)->setObjectName(StringResource(row.settingId));
    if (number) AddLabel(group, grid, kTextMinute, 295, top);
    top += kRowTenths;
  }
}

// Looks up server settings for the address in the dialog and puts what was found into the
// controls. Nothing is shown differently if no settings come back or they cannot be applied.
void ConfigurationDialog::FindSettings() {
  std::string address = Utf8(returnAddress_->text().trimmed());
  // A return address without a domain gives nothing to look up, so the POP account stands in for
  // it.
  if (AddressDomain(address).empty()) address = Utf8(popAccount_->text().trimmed());
  std::optional<FoundSettings> found = AskFoundSettings(address, findMailSettings_, false);
  if (!found) {
    // Neither field had a domain, so the user is taken to the one to fill in.
    if (AddressDomain(address).empty()) returnAddress_->setFocus();
    return;
  }
  // The settings are laid over what the dialog shows now, not over what is stored, so edits not
  // yet confirmed survive.
  ConfigurationValues values = Values();
  if (!ApplyFoundSettings(*found, values)) return;
  // Shown, not stored: OK stores them with everything else.
  popAccount_->setText(Qt8(values.popAccount));
  smtpServer_->setText(Qt8(values.smtpServer));
  popTls_->setCurrentIndex(static_cast<int>(values.popSecurity.mode));
  popRequireTls_->setChecked(values.popSecurity.requireTls);
  smtpTls_->setCurrentIndex(static_cast<int>(values.smtpSecurity.mode));
  smtpRequireTls_->setChecked(values.smtpSecurity.requireTls);
  for (MailServer server : {MailServer::Pop, MailServer::Smtp}) {
    const ServerSignIn& signIn = server == MailServer::Pop ? values.popSignIn : values.smtpSignIn;
    const SignInWidgets& row = SignInRow(server);
    row.method->setCurrentIndex(static_cast<int>(signIn.method));
    // The provider matters for OAuth only; with a password the list keeps its choice. A preset
    // that is not on the list gives -1, which shows no provider.
    if (signIn.method == SignInMethod::OAuth2) row.provider->setCurrentIndex(row.provider->findData(Qt8(signIn.provider.preset)));
    // Called outright, because the lists signal only when their index really changes.
    FollowSignInChoice(server);
  }
}

void ConfigurationDialog::BuildMessageGroup(const ConfigurationValues& stored) {
  const DialogGrid& grid = grid_;
  auto* group = new QGroupBox(Qt8(Text(kTextMessageConfiguration)), this);
  group->setGeometry(grid.Rect(20, 101, 675, 71 + kReadingTenths));
  auto number = [&](int left, int top, int width, const std::string& text, int settingId) {
    QLineEdit* field = AddField(group, grid.Rect(left, top, width, kRowTenths), text, kNumberMaxLength);
    field->setObjectName(StringResource(settingId));
    return field;
  };
  AddLabel(group, grid, kTextMessageWidth, 20, 15);
  messageWidth_ = number(165, 15, 40, stored.messageWidth, kSettingMessageWidth);
  AddLabel(group, grid, kTextMessageLines, 250, 15);
  messageLines_ = number(400, 15, 40, stored.messageLines, kSettingMessageLines);
  AddLabel(group, grid, kTextTabStop, 500, 15);
  tabStop_ = number(600, 15, 40, stored.tabStop, kSettingTabStop);

  AddLabel(group, grid, kTextScreenFont, 20, 26);
  screenFont_ = AddFontList(group, grid.Rect(140, 26, 250, kRowTenths), stored.screenFont, kSettingScreenFont);
  AddLabel(group, grid, kTextSize, 420, 26);
  screenFontSize_ = number(475, 26, 40, stored.screenFontSize, kSettingScreenFontSize);
  AddLabel(group, grid, kTextPrinterFont, 20, 37);
  printerFont_ = AddFontList(group, grid.Rect(140, 37, 250, kRowTenths), stored.printerFont, kSettingPrinterFont);
  AddLabel(group, grid, kTextSize, 420, 37);
  printerFontSize_ = number(475, 37, 40, stored.printerFontSize, kSettingPrinterFontSize);

  autoReceive_ = new QCheckBox(Qt8(Text(kTextAutoReceiveAttachmentDirectory)), group);
  autoReceive_->setObjectName(StringResource(kSettingAutoReceive));
  autoReceive_->setGeometry(grid.Rect(20, 48, kAutoReceiveTenths, kRowTenths));
  autoReceive_->setChecked(stored.autoReceive);
  directoryButton_ = new QPushButton(group);
  directoryButton_->setObjectName(StringResource(kSettingAutoReceiveDirectory));
  directoryButton_->setGeometry(grid.Rect(360, 48, 290, kRowTenths));
  // Comes after setGeometry, because the path is shortened to the width of the button.
  ShowDirectory(stored.autoReceiveDirectory);
  connect(directoryButton_, &QPushButton::clicked, this, &ConfigurationDialog::ChooseAutoReceiveDirectory);

  AddLabel(group, grid, kTextSplitLimit, 20, 59);
  // Takes ten digits where the other numbers take six, enough for 4294967295.
  splitLimit_ = AddField(group, grid.Rect(255, 59, 90, kRowTenths), stored.splitLimit, kBytesMaxLength);
  splitLimit_->setObjectName(StringResource(kSettingSplitLimit));
  AddLabel(group, grid, kTextBytesNeverWhenZero, 360, 59);

  // The position of an item is the stored number, and Values() reads it back as such. New items go
  // at the end, or stored choices would change their meaning.
  auto choice = [&](int left, int top, int width, std::initializer_list<int> items, int current, const char* name) {
    auto* list = new QComboBox(group);
    list->setObjectName(name);
    list->setGeometry(grid.Rect(left, top, width, kRowTenths));
    for (int item : items) list->addItem(Qt8(Text(item)));
    list->setCurrentIndex(current);
    return list;
  };
  AddLabel(group, grid, kTextDates, 20, kReadingTop);
  dateColumn_ = choice(100, kReadingTop, 200, {kTextDatesAsReceived, kTextDatesLocale, kTextDatesRelative},
                       stored.dateColumn, StringResource(kSettingDateColumn));
  AddLabel(group, grid, kTextReadingPaneLabel, 330, kReadingTop);
  readingPane_ = choice(470, kReadingTop, 180, {kTextReadingPaneNone, kTextReadingPaneBelow, kTextReadingPaneBeside},
                        stored.readingPane, StringResource(kSettingReadingPane));
  AddLabel(group, grid, kTextPaneMarkReadAfter, 330, kReadingTop + kRowTenths);
  paneMarkReadSeconds_ = AddField(group, grid.Rect(470, kReadingTop + kRowTenths, 50, kRowTenths),
                                  stored.paneMarkReadSeconds, kNumberMaxLength);
  paneMarkReadSeconds_->setObjectName(StringResource(kSettingPaneMarkReadSeconds));
  AddLabel(group, grid, kTextSecondsNeverWhenMinusOne, 530, kReadingTop + kRowTenths);
  // The seconds mean nothing without a pane.
  auto followPane = [this] { paneMarkReadSeconds_->setEnabled(readingPane_->currentIndex() != 0); };
  connect(readingPane_, &QComboBox::currentIndexChanged, this, followPane);
  // Connecting does not run the function, so the first state is set by hand. Item 0 is the choice
  // without a pane.
  followPane();
}

void ConfigurationDialog::BuildSecurityGroup(const ConfigurationValues& stored) {
  const DialogGrid& grid = grid_;
  auto* group = new QGroupBox(Qt8(Text(kTextSecurityConfiguration)), this);
  group->setGeometry(grid.Rect(20, 176 + kReadingTenths, 675, 72 + kSignInTenths));
  struct Row {
    MailServer server;
    int labelId;
    int modeKey;
    int requireKey;
    QComboBox** list;
    QCheckBox** box;
    const ServerSecurity* security;
  };
  const Row rows[] = {
      {MailServer::Pop, kTextPopTls, kTextPopTlsModeKey, kTextPopRequireTlsKey, &popTls_, &popRequireTls_,
       &stored.popSecurity},
      {MailServer::Smtp, kTextSmtpTls, kTextSmtpTlsModeKey, kTextSmtpRequireTlsKey, &smtpTls_, &smtpRequireTls_,
       &stored.smtpSecurity},
  };
  int top = 14;
  for (const Row& row : rows) {
    AddLabel(group, grid, row.labelId, 20, top);
    auto* list = new QComboBox(group);
    list->setObjectName(StringResource(row.modeKey));
    list->setGeometry(grid.Rect(140, top, 330, kRowTenths));
    // The items must stand in the order of TlsMode: the index is cast to that type in Values() and
    // from it on the next line.
    for (int id : {kTextTlsAutomatic, kTextTlsImplicit, kTextTlsNegotiated}) list->addItem(Qt8(Text(id)));
    list->setCurrentIndex(static_cast<int>(row.security->mode));
    *row.list = list;
    auto* box = new QCheckBox(Qt8(Text(kTextRequireTls)), group);
    box->setObjectName(StringResource(row.requireKey));
    box->setGeometry(grid.Rect(500, top, 160, kRowTenths));
    // A new account starts secure: proposed, while the file has no choice yet.
    bool propose = stored.popAccount.empty() && !RequireTlsStored(row.server);
    // The proposal can only add the tick. Once there is an account, or a choice in the file, the
    // stored value alone decides.
    box->setChecked(row.security->requireTls || propose);
    *row.box = box;
    top += kRowTenths;
  }
  AddLabel(group, grid, kTextSmtpUser, 20, top);
  smtpUser_ = AddField(group, grid.Rect(140, top, 330, kRowTenths), stored.smtpUser, kConfigurationTextMax);
  smtpUser_->setObjectName(StringResource(kTextSmtpUserKey));
  top += kRowTenths;
  leaveMailOnServer_ = new QCheckBox(Qt8(Text(kTextLeaveMailOnServer)), group);
  leaveMailOnServer_->setObjectName(StringResource(kSwitchLeaveMailOnServer));
  leaveMailOnServer_->setGeometry(grid.Rect(20, top, kLeaveMailTenths, kRowTenths));
  leaveMailOnServer_->setChecked(stored.leaveMailOnServer);
  top += kRowTenths;
  // Mail left on the server is what the days count for.
  QLabel* deleteAfter = AddLabel(group, grid, kTextDeleteAfter, 40, top);
  deleteAfterDays_ = AddField(group, grid.Rect(275, top, 50, kRowTenths), stored.deleteAfterDays, kNumberMaxLength);
  deleteAfterDays_->setObjectName(StringResource(kTextDeleteAfterDaysKey));
  QLabel* days = AddLabel(group, grid, kTextDaysNeverWhenZero, 340, top);
  // The labels are captured as pointer copies, since the local variables are gone by the time the
  // box is toggled. The labels themselves belong to the group and last as long as it does.
  auto follow = [deleteAfter, days, this](bool leave) {
    for (QWidget* widget : {static_cast<QWidget*>(deleteAfter), static_cast<QWidget*>(days),
                            static_cast<QWidget*>(deleteAfterDays_)})
      widget->setEnabled(leave);
  };
  // toggled reports changes only, so the state at opening is applied here.
  follow(stored.leaveMailOnServer);
  connect(leaveMailOnServer_, &QCheckBox::toggled, this, follow);
  // The last row above starts at 58 and ends at 69, so the sign-in rows at 74 stand clear of it.
  BuildSignInRows(group, kSignInTop, stored);
}

void ConfigurationDialog::BuildAccountsGroup() {
  const DialogGrid& grid = grid_;
  auto* group = new QGroupBox(Qt8(Text(kTextImapAccountsGroup)), this);
  group->setObjectName("ImapAccounts");
  group->setGeometry(grid.Rect(20, kAccountsTop, 675, kAccountsTenths - 4));
  accounts_ = new QListWidget(group);
  accounts_->setObjectName("ImapAccountList");
  accounts_->setGeometry(grid.Rect(20, 14, 500, 3 * kRowTenths + 2));
  int top = 14;
  for (auto [button, text] : {std::pair{&addAccount_, kTextImapAccountAdd}, {&editAccount_, kTextImapAccountEdit},
                              {&removeAccount_, kTextRemove}}) {
    *button = new QPushButton(Qt8(Text(text)), group);
    (*button)->setGeometry(grid.Rect(540, top, 115, kRowTenths));
    top += kRowTenths;
  }
  // Gives 0 when no row is current. EditAccount() reads 0 as a new account, so no stored account
  // may have that id.
  auto selectedId = [this] {
    QListWidgetItem* item = accounts_->currentItem();
    return item ? item->data(Qt::UserRole).toInt() : 0;
  };
  connect(addAccount_, &QPushButton::clicked, this, [this] { EditAccount(0); });
  connect(editAccount_, &QPushButton::clicked, this, [this, selectedId] {
    // Without this test, Edit with nothing selected would open the dialog for a new account.
    if (int id = selectedId()) EditAccount(id);
  });
  connect(accounts_, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { EditAccount(item->data(Qt::UserRole).toInt()); });
  connect(removeAccount_, &QPushButton::clicked, this, &ConfigurationDialog::RemoveAccount);
  connect(accounts_, &QListWidget::currentRowChanged, this, [this](int row) {
    editAccount_->setEnabled(row >= 0);
    removeAccount_->setEnabled(row >= 0);
  });
  // Works on the caller's account: after OK it is replaced by what the account dialog stored, so
  // EditAccount() also learns the id of a new one. After Cancel it stays as it was.
  editAccountWith_ = [this](ImapAccount& account) {
    ImapAccountDialog dialog(account, this);
    if (dialog.exec() != QDialog::Accepted) return false;
    account = dialog.Stored();
    return true;
  };
  ShowAccounts(0);
}

// Rebuilds the list from the stored accounts and makes selectId current. With 0, or an id that is
// gone, the first row is taken, so the buttons have something to work on whenever the list is not
// empty.
void ConfigurationDialog::ShowAccounts(int selectId) {
  accounts_->clear();
  for (const ImapAccount& account : ImapAccounts()) {
    auto* item = new QListWidgetItem(Qt8(ImapAccountRow(account)), accounts_);
    item->setData(Qt::UserRole, account.id);
    if (account.id == selectId) accounts_->setCurrentItem(item);
  }
  if (!accounts_->currentItem() && accounts_->count() > 0) accounts_->setCurrentRow(0);
  // Set here as well as on a row change: a list that starts empty and stays empty sends no such
  // signal, and the buttons would remain enabled.
  editAccount_->setEnabled(accounts_->currentItem() != nullptr);
  removeAccount_->setEnabled(accounts_->currentItem() != nullptr);
}

// An id of 0 starts from a blank account, any other from the stored one.
void ConfigurationDialog::EditAccount(int id) {
  ImapAccount account;
  if (id) {
    std::optional<ImapAccount> stored = ImapAccountById(id);
    // The account has gone since the list was drawn, so the list is drawn again instead.
    if (!stored) return ShowAccounts(0);
    account = *stored;
  }
  // The list is rebuilt only after OK, with the edited or new account selected.
  if (editAccountWith_ && editAccountWith_(account)) ShowAccounts(account.id);
}

void ConfigurationDialog::RemoveAccount() {
  QListWidgetItem* item = accounts_->currentItem();
  if (!item) return;
  // Looked up again by id, so the question names the account as it is stored now. The conditions
  // that follow run in order: the account exists, the user chose button 2, which is Remove, and
  // the removal failed. Only then is the failure reported.
  std::optional<ImapAccount> account = ImapAccountById(item->data(Qt::UserRole).toInt());
  if (account &&
      AlertSafeDefault(FormatText(kTextImapAccountRemoveQuestion, account->name.c_str()), LoadText(kTextCancel),
                       LoadText(kTextRemove)) == 2 &&
      !RemoveImapAccount(account->id))
    AlertOK(FormatText(kTextImapAccountNotStored, account->name.c_str()));
  // Redrawn after every outcome, Cancel included, and the selection then goes back to the first
  // row.
  ShowAccounts(0);
}

// Lays out the labels once and then, for POP and for SMTP, a column of the same controls. The list
// and field helpers take the row number, so row 4 with top at 74 stands at 74 + 44 = 118. The
// values shown come from the stored sign-in, except the scopes and addresses, which
// FollowSignInChoice() fills in.
void ConfigurationDialog::BuildSignInRows(QWidget* group, int top, const ConfigurationValues& stored) {
  const DialogGrid& grid = grid_;
  AddLabel(group, grid, kTextSignInWith, 20, top);
  AddLabel(group, grid, kTextProvider, 20, top + kRowTenths);
  AddLabel(group, grid, kTextClientId, 20, top + 2 * kRowTenths);
  AddLabel(group, grid, kTextClientSecret, 20, top + 3 * kRowTenths);
  AddLabel(group, grid, kTextScopes, 20, top + 4 * kRowTenths);
  auto* endpoints = new QLabel(Qt8(Text(kTextEndpoints)), group);
  endpoints->setWordWrap(true);
  endpoints->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  endpoints->setGeometry(grid.Rect(20, top + 5 * kRowTenths, kEndpointsTenths, 2 * kRowTenths));

  for (MailServer server : {MailServer::Pop, MailServer::Smtp}) {
    const int column = ServerIndex(server);
    const int left = kSignInLeft[column];
    const ServerSignIn& signIn = server == MailServer::Pop ? stored.popSignIn : stored.smtpSignIn;
    const char* serverName = LoadText(server == MailServer::Pop ? kTextPopServerName : kTextSmtpServerName);
    // Each control is named by the key its value is kept under ("POPSignIn").
    auto keyOf = [serverName](int keyFormat) { return Qt8(FormatText(keyFormat, serverName)); };
    SignInWidgets& row = signIn_[column];
    AddLabel(group, grid, server == MailServer::Pop ? kTextPopServerName : kTextSmtpServerName,
             kSignInNameLeft[column], top);
    auto list = [&](int line, int keyFormat) {
      auto* box = new QComboBox(group);
      box->setObjectName(keyOf(keyFormat));
      box->setGeometry(grid.Rect(left, top + line * kRowTenths, kSignInWidth, kRowTenths));
      return box;
    };
    auto field = [&](int line, int keyFormat, const std::string& text) {
      QLineEdit* edit = AddField(group, grid.Rect(left, top + line * kRowTenths, kSignInWidth, kRowTenths), text,
                                 kConfigurationTextMax * 8);
      edit->setObjectName(keyOf(keyFormat));
      // Keeps the beginning of a long text in view; after setText the cursor would stand at its
      // end.
      edit->setCursorPosition(0);
      return edit;
    };
    row.method = list(0, kTextSignInMethodKey);
    // In the order of SignInMethod, because the index is cast to and from it.
    for (int id : {kTextSignInPassword, kTextSignInOAuth}) row.method->addItem(Qt8(Text(id)));
    row.method->setCurrentIndex(static_cast<int>(signIn.method));
    row.provider = list(1, kTextOAuthPresetKey);
    // Both names have to be known to ProviderPreset, as the item takes its text from the answer.
    for (const char* preset : {kGooglePreset, kMicrosoftPreset})
      row.provider->addItem(Qt8(ProviderPreset(preset)->name), QString(preset));
    row.provider->addItem(Qt8(Text(kTextCustomProvider)), QString(kCustomPreset));
    // No provider shows as none chosen, until the user picks one.
    const std::string& preset = signIn.provider.preset;
    int presetIndex = row.provider->findData(Qt8(preset));
    // Index 2 is Custom, the third item added. A stored name that is not on the list therefore
    // shows as Custom, while an empty one gives -1, nothing chosen.
    row.provider->setCurrentIndex(preset.empty() ? -1 : presetIndex >= 0 ? presetIndex : 2);
    // A provider that is no preset is kept whole, because its scopes and addresses cannot be
    // looked up again by name.
    if (!preset.empty() && !ProviderPreset(preset)) custom_[column] = signIn.provider;
    row.clientId = field(2, kTextOAuthClientIdKey, signIn.provider.clientId);
    row.clientSecret = field(3, kTextOAuthClientSecretKey, signIn.provider.clientSecret);
    row.clientSecret->setEchoMode(QLineEdit::Password);
    // This field and the two after it start empty; the call at the end of the loop writes the text
    // that fits the provider.
    row.scopes = field(4, kTextOAuthScopesKey, "");
    row.authorizationUrl = field(5, kTextOAuthAuthorizationUrlKey, "");
    row.tokenUrl = field(6, kTextOAuthTokenUrlKey, "");
    row.signIn = new QPushButton(Qt8(Text(kTextSignInButton)), group);
    row.signIn->setObjectName(keyOf(kTextSignInMethodKey) + "Button");
    row.signIn->setGeometry(grid.Rect(left, top + 7 * kRowTenths + 2, 90, kRowTenths));

    // What is typed for Custom is kept while a preset shows its own.
    auto keep = [this, column](std::string OAuthProvider::*part) {
      return [this, column, part](const QString& text) { custom_[column].*part = Utf8(text); };
    };
    // textEdited comes from typing and not from setText. With textChanged, the preset's texts
    // written by FollowSignInChoice() would overwrite what was typed for Custom.
    connect(row.scopes, &QLineEdit::textEdited, this, keep(&OAuthProvider::scopes));
    connect(row.authorizationUrl, &QLineEdit::textEdited, this, keep(&OAuthProvider::authorizationUrl));
    connect(row.tokenUrl, &QLineEdit::textEdited, this, keep(&OAuthProvider::tokenUrl));
    // Connected after the stored method was set, so opening the dialog does not bring up the
    // keyring notice from here.
    connect(row.method, &QComboBox::currentIndexChanged, this, [this, server](int index) {
      FollowSignInChoice(server);
      if (index == static_cast<int>(SignInMethod::OAuth2)) TellOnceWhenNoKeyring(true);
    });
    connect(row.provider, &QComboBox::currentIndexChanged, this, [this, server] { FollowSignInChoice(server); });
    connect(row.signIn, &QPushButton::clicked, this, [this, server] { SignIn(server); });
    // Has to come last, since it uses every control of the column.
    FollowSignInChoice(server);
  }
}

// Brings one column in line with its method and provider. With a password only the method list is
// enabled. With OAuth the provider list joins it, and once a provider is chosen, the client fields
// and the button. The scopes and addresses open for Custom alone; for a preset they are shown but
// cannot be changed.
void ConfigurationDialog::FollowSignInChoice(MailServer server) {
  const int column = ServerIndex(server);
  SignInWidgets& row = signIn_[column];
  const bool oauth = row.method->currentIndex() == static_cast<int>(SignInMethod::OAuth2);
  const bool chosen = row.provider->currentIndex() >= 0;
  // With nothing chosen the data is an empty text. The texts below then depend on chosen and come
  // out empty, whatever custom_ holds.
  std::optional<OAuthProvider> preset = ProviderPreset(Utf8(row.provider->currentData().toString()));
  const OAuthProvider& shown = preset ? *preset : custom_[column];
  row.scopes->setText(Qt8(chosen ? shown.scopes : ""));
  row.authorizationUrl->setText(Qt8(chosen ? shown.authorizationUrl : ""));
  row.tokenUrl->setText(Qt8(chosen ? shown.tokenUrl : ""));
  // Writing new text moves the cursor to its end, so each field is turned back to its beginning.
  for (QLineEdit* edit : {row.scopes, row.authorizationUrl, row.tokenUrl}) {
    edit->setCursorPosition(0);
    edit->setEnabled(oauth && chosen && !preset);
  }
  row.provider->setEnabled(oauth);
  row.clientId->setEnabled(oauth && chosen);
  row.clientSecret->setEnabled(oauth && chosen);
  row.signIn->setEnabled(oauth && chosen);
}

// Reads one column back. Scopes and addresses are taken from the preset or from custom_, not from
// the fields, which only mirror them.
ServerSignIn ConfigurationDialog::SignInValues(MailServer server) const {
  const int column = ServerIndex(server);
  const SignInWidgets& row = signIn_[column];
  ServerSignIn signIn;
  signIn.method = static_cast<SignInMethod>(row.method->currentIndex());
  // Without a provider just the method is returned; the rest keeps its initial values.
  if (row.provider->currentIndex() < 0) return signIn;
  std::optional<OAuthProvider> preset = ProviderPreset(Utf8(row.provider->currentData().toString()));
  signIn.provider = preset ? *preset : custom_[column];
  // The name is written anew because custom_ may hold a stored provider under another name, or one
  // with no name yet.
  signIn.provider.preset = preset ? preset->preset : kCustomPreset;
  signIn.provider.clientId = Utf8(row.clientId->text().trimmed());
  // The secret is taken exactly as typed, spaces included, while the client id loses those around
  // it.
  signIn.provider.clientSecret = Utf8(row.clientSecret->text());
  return signIn;
}

// If a value is refused, StoreValues() has put the cursor in its field and no sign-in starts. What
// was stored stays stored, since nothing here takes it back when the dialog is cancelled later.
void ConfigurationDialog::SignIn(MailServer server) {
  // The sign-in reads the stored choice, and its tokens are kept for the
  // account and server the fields name: everything shown is stored first.
  if (!StoreValues()) return;
  if (signInThroughBrowser_) signInThroughBrowser_(server);
}

// Shows the host taken from the POP account as grey text in the two server fields. A placeholder
// is not part of text(), so Values() still reports a field left empty as empty.
void ConfigurationDialog::ShowServerDefaults() {
  QString popHost = Qt8(ServerOrPopHost("", Utf8(popAccount_->text())));
  phServer_->setPlaceholderText(popHost);
  passwordServer_->setPlaceholderText(popHost);
}

// Keeps the whole path in directory_, which is what Values() reports. The button may show it
// shortened in the middle, so its text must not be read back; the tool tip has the full path.
void ConfigurationDialog::ShowDirectory(const std::string& directory) {
  directory_ = directory;
  QString path = Qt8(directory);
  // Leaves two cells free, so that the text does not touch the edges of the button.
  int room = directoryButton_->width() - 2 * toolkit::CellWidth();
  directoryButton_->setText(directoryButton_->fontMetrics().elidedText(path, Qt::ElideMiddle, room));
  directoryButton_->setToolTip(path);
}

void ConfigurationDialog::ChooseAutoReceiveDirectory() {
  std::string chosen = chooseDirectory_ ? chooseDirectory_(Text(kTextSelectAutoReceiveDirectory), directory_) : "";
  // An empty answer means that no directory was chosen, and both the path and the tick stay as
  // they are.
  if (chosen.empty()) return;
  ShowDirectory(chosen);
  // Choosing a directory also turns on its use.
  autoReceive_->setChecked(true);
}

// Takes the controls as they stand, with numbers still as text and nothing checked. Judging them
// is left to StoreConfiguration, whose refusal StoreValues() turns into a field to correct. A new
// control has to be read here, or its value is lost on OK.
ConfigurationValues ConfigurationDialog::Values() const {
  ConfigurationValues values;
  values.popAccount = Utf8(popAccount_->text());
  values.realName = Utf8(realName_->text());
  values.smtpServer = Utf8(smtpServer_->text());
  values.returnAddress = Utf8(returnAddress_->text());
  values.checkForMailEvery = Utf8(checkForMailEvery_->text());
  values.phServer = Utf8(phServer_->text());
  values.passwordServer = Utf8(passwordServer_->text());
  values.messageWidth = Utf8(messageWidth_->text());
  values.messageLines = Utf8(messageLines_->text());
  values.tabStop = Utf8(tabStop_->text());
  values.screenFont = Utf8(screenFont_->currentText());
  values.screenFontSize = Utf8(screenFontSize_->text());
  values.printerFont = Utf8(printerFont_->currentText());
  values.printerFontSize = Utf8(printerFontSize_->text());
  values.autoReceive = autoReceive_->isChecked();
  values.autoReceiveDirectory = directory_;
  // These casts rely on the lists holding their items in the order of TlsMode.
  values.popSecurity = {static_cast<TlsMode>(popTls_->currentIndex()), popRequireTls_->isChecked()};
  values.smtpSecurity = {static_cast<TlsMode>(smtpTls_->currentIndex()), smtpRequireTls_->isChecked()};
  values.smtpUser = Utf8(smtpUser_->text());
  values.leaveMailOnServer = leaveMailOnServer_->isChecked();
  values.deleteAfterDays = Utf8(deleteAfterDays_->text());
  values.splitLimit = Utf8(splitLimit_->text());
  values.dateColumn = dateColumn_->currentIndex();
  values.readingPane = readingPane_->currentIndex();
  values.paneMarkReadSeconds = Utf8(paneMarkReadSeconds_->text());
  values.popSignIn = SignInValues(MailServer::Pop);
  values.smtpSignIn = SignInValues(MailServer::Smtp);
  return values;
}

// Finds the control for a value that was refused. A field that may be refused needs a case here,
// or the dialog stays open without showing which one is meant.
QLineEdit* ConfigurationDialog::Field(ConfigurationField field) const {
  switch (field) {
    case ConfigurationField::PopAccount: return popAccount_;
    case ConfigurationField::CheckForMailEvery: return checkForMailEvery_;
    case ConfigurationField::MessageWidth: return messageWidth_;
    case ConfigurationField::MessageLines: return messageLines_;
    case ConfigurationField::TabStop: return tabStop_;
    case ConfigurationField::ScreenFontSize: return screenFontSize_;
    case ConfigurationField::PrinterFontSize: return printerFontSize_;
    case ConfigurationField::DeleteAfterDays: return deleteAfterDays_;
    case ConfigurationField::SplitLimit: return splitLimit_;
    case ConfigurationField::PaneMarkReadSeconds: return paneMarkReadSeconds_;
    case ConfigurationField::None: break;
  }
  // Reached for None, when no single field is to blame; the caller has to allow for null.
  return nullptr;
}

// Stores everything shown and returns whether that worked. After a refusal the field at fault is
// focused with its text selected, ready to be typed over.
bool ConfigurationDialog::StoreValues() {
  ConfigurationOutcome outcome = StoreConfiguration(Values());
  if (!outcome.stored) {
    if (QLineEdit* field = Field(outcome.refused)) {
      field->setFocus();
      field->selectAll();
    }
    return false;
  }
  // The timer for the next check and the fonts of open windows are touched only if their settings
  // changed.
  if (outcome.checkIntervalChanged) ScheduleNextCheck();
  if (outcome.screenFontChanged) ApplyScreenFontToOpenWindows();
  return true;
}

// After a refusal the dialog stays open with everything typed still in it.
void ConfigurationDialog::Confirm() {
  if (StoreValues()) accept();
}

// Puts a bold line of text at the top. The first call makes room by moving everything down; later
// calls change the text in the space already there.
void ConfigurationDialog::ShowHint(const std::string& text) {
  if (hint_) {
    hint_->setText(Qt8(text));
    return;
  }
  hint_ = new QLabel(Qt8(text), this);
  hint_->setObjectName("Hint");
  hint_->setWordWrap(true);
  QFont bold = hint_->font();
  bold.setBold(true);
  hint_->setFont(bold);
  const QRect room = grid_.Rect(20, 5, 675, kRowTenths);
  // Measured after the bold font is set, since bold text is wider and may wrap onto more lines.
  // One row is the least height.
  const int height = std::max(room.height(), hint_->heightForWidth(room.width()));
  // The line goes above everything else, which moves down to make room.
  const int shift = height + grid_.Y(5);
  QWidget* body = Body();
  // Only direct children are moved; what lies inside a group moves with it. When the groups are on
  // the scrolling page, that page is the body, so the footer keeps its place.
  for (QWidget* child : body->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (child != hint_) child->move(child->x(), child->y() + shift);
  // A change of parent hides a widget, hence the show() below.
  hint_->setParent(body);
  hint_->setGeometry(room.x(), room.y(), room.width(), height);
  hint_->show();
  // On a scrolling page only the page grows and the dialog keeps its size. Otherwise the dialog
  // itself grows and may now be too tall for the screen, so the fit is tried again.
  if (scroller_) {
    page_->setFixedHeight(page_->height() + shift);
  } else {
    setFixedSize(width(), this->height() + shift);
    move(grid_.CentredCorner(kDialogColumns / 2, kDialogRows / 2 + 1));
    FitToScreen();
  }
}

// The widget the groups stand on: the dialog at first, the scrolling page once FitToScreen() has
// made one.
QWidget* ConfigurationDialog::Body() { return page_ ? page_ : this; }

// Makes a dialog too tall for the screen shorter by putting the groups on a scrolling page above a
// fixed footer. It does this at most once, and does nothing if the dialog fits or has no screen.
void ConfigurationDialog::FitToScreen() {
  const QScreen* shown = screen();
  if (scroller_ || !shown) return;
  // Room for the window's title bar and frame, which the dialog's own
  // height leaves out.
  const int frameRoom = 3 * controlHeight_;
  const int room = shown->availableGeometry().height() - frameRoom;
  if (height() <= room) return;
  int groupsBottom = 0;
  // bottom() of a QRect is its last row of pixels, so 1 is added to get the first row below the
  // group.
  for (const QGroupBox* group : findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly))
    groupsBottom = std::max(groupsBottom, group->geometry().bottom() + 1);
  const int footerHeight = height() - groupsBottom;
  // The groups move onto a page of their own, as they stood; the footer
  // (the icon, Cancel and OK) stays on the dialog.
  page_ = new QWidget;
  page_->setFixedSize(width(), groupsBottom);
  // The page has no parent yet, so it is not among the children gone through here. Whatever starts
  // below the last group belongs to the footer and stays.
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->y() >= groupsBottom) continue;
    // setParent moves a widget to the corner of its new parent and hides it, so the place is noted
    // first and restored after.
    const QRect place = child->geometry();
    child->setParent(page_);
    child->setGeometry(place);
    child->show();
  }
  scroller_ = new QScrollArea(this);
  scroller_->setObjectName("ConfigurationScroller");
  scroller_->setFrameShape(QFrame::NoFrame);
  scroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The scroll area takes over the page and deletes it with itself.
  scroller_->setWidget(page_);
  const int scrollBarWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroller_);
  // At least four control heights of the page stay visible, even if the dialog is then taller than
  // the room. Say the controls are 25 high, the room 625, the dialog 800 and the groups end at
  // 740: the footer takes 60, the larger of 625 and 160 is 625, the cut is 175, and the scroller
  // gets 740 - 175 = 565.
  const int shownHeight = std::max(room, footerHeight + 4 * controlHeight_);
  const int cut = height() - shownHeight;
  // Wider by the scroll bar, so that the bar stands beside the page and covers none of it.
  scroller_->setGeometry(0, 0, width() + scrollBarWidth, groupsBottom - cut);
  // The footer goes up by what was cut, to sit right under the scroller, and to the right by the
  // width of the bar, to stay in line with the new edge.
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (child != scroller_) child->move(child->x() + scrollBarWidth, child->y() - cut);
  scroller_->show();
  setFixedSize(width() + scrollBarWidth, shownHeight);
  // The old position was worked out for the full height, so the dialog moves to the top of the
  // usable screen.
  move(x(), shown->availableGeometry().top());
}

ConfigurationDialog* OpenConfigurationDialog() { return ShowModalDialog<ConfigurationDialog>(); }

ConfigurationDialog* OpenConfigurationDialogWithHint(const std::string& hint) {
  ConfigurationDialog* dialog = OpenConfigurationDialog();
  // The hint comes after the dialog is complete, because ShowHint() makes room by moving controls
  // that already have their places.
  dialog->ShowHint(hint);
  return dialog;
}
