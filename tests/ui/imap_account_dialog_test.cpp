// The IMAP account dialog and the Configuration dialog's account list:
// every field reaches the stored account, refused input keeps the dialog
// open on its field with nothing stored, and Add, Edit and Remove change the
// list at once.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QtTest/QTest>

#include <cstdlib>
#include <string>

#include "app/frame.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "net/imap_account.h"
#include "net/register_windows.h"
#include "resources/string_ids.h"
#include "store/register_windows.h"
#include "tests/ui/dialogs_fixture.h"
#include "ui/configuration_dialog.h"
#include "net/settings_lookup.h"
#include "ui/imap_account_dialog.h"
#include "ui/register_windows.h"

namespace {

// Adds account clean-up and a private configuration directory to the dialogs fixture, so that the
// tests start without accounts and can count the stored ones exactly.
class ImapAccountDialogTest : public DialogsTest {
 protected:
  // The base runs first because it provides dir_. XDG_CONFIG_HOME then names a place below it,
  // which keeps whatever is looked up or written there away from the configuration of the user who
  // runs the tests.
  void SetUp() override {
    DialogsTest::SetUp();
    setenv("XDG_CONFIG_HOME", (dir_ + "config").c_str(), 1);
  }
  // The accounts go while the base fixture is still up, and the variable is dropped last, after
  // the base has finished with it.
  void TearDown() override {
    for (const ImapAccount& account : ImapAccounts()) RemoveImapAccount(account.id);
    DialogsTest::TearDown();
    unsetenv("XDG_CONFIG_HOME");
  }
  static void Type(QDialog* dialog, const std::string& key, const std::string& text) {
    SetField(dialog, key.c_str(), QString::fromStdString(text));
  }
  // An account with just enough filled in to be stored. It carries no id: StoreImapAccount writes
  // one into the object it is given, which is why the tests can use account.id right after
  // storing.
  static ImapAccount Work() {
    ImapAccount account;
    account.name = "Work";
    account.address = "jo@work.example";
    account.host = "imap.work.example";
    return account;
  }
  // The row texts in the order shown, so that one comparison covers the wording, the order and the
  // number of rows.
  std::vector<std::string> Rows(ConfigurationDialog* dialog) {
    std::vector<std::string> rows;
    for (int i = 0; i < dialog->AccountList()->count(); ++i)
      rows.push_back(dialog->AccountList()->item(i)->text().toStdString());
    return rows;
  }
};

// Starts from an empty account, gives the fields values that differ from the proposed ones, and
// compares the stored account member by member. A field that was not wired up would show its
// default or stay empty.
TEST_F(ImapAccountDialogTest, EveryFieldReachesTheStoredAccount) {
  ImapAccountDialog dialog{ImapAccount{}};
  dialog.show();
  Pump();
  // A new account proposes the safe choices.
  EXPECT_TRUE(dialog.RequireTlsBox()->isChecked());
  EXPECT_TRUE(dialog.SavePasswordBox()->isChecked());
  EXPECT_TRUE(dialog.EnabledBox()->isChecked());
  EXPECT_EQ(dialog.Field(ImapAccountField::CheckMinutes)->text(), "10");
  EXPECT_FALSE(dialog.ProviderList()->isEnabled()) << "a password account has no provider";
  Type(&dialog, "Name", "Work");
  Type(&dialog, "Address", "jo@work.example");
  Type(&dialog, "RealName", "Jo at Work");
  Type(&dialog, "User", "jdoe");
  Type(&dialog, "Server", "imap.work.example:1993");
  // The cast works because the rows of this list, like those of the sign-in list, stand in the
  // order of the enum's values. Reordering either one alone breaks the tests here.
  dialog.TlsModeList()->setCurrentIndex(static_cast<int>(TlsMode::Negotiated));
  dialog.RequireTlsBox()->setChecked(false);
  // Changing the sign-in method switches the dependent controls at once: the provider list becomes
  // usable and the saved password is greyed, since OAuth2 does not use one.
  dialog.SignInList()->setCurrentIndex(static_cast<int>(SignInMethod::OAuth2));
  EXPECT_TRUE(dialog.ProviderList()->isEnabled());
  EXPECT_FALSE(dialog.SavePasswordBox()->isEnabled());
  // Row 0 is the preset stored as "google", as the check on the stored provider shows.
  dialog.ProviderList()->setCurrentIndex(0);
  Type(&dialog, "OAuthClientID", "123.apps.example");
  Type(&dialog, "OAuthClientSecret", "shh");
  Type(&dialog, "SMTPServer", "smtp.work.example:587");
  Type(&dialog, "SMTPUser", "jdoe-out");
  Type(&dialog, "CheckMinutes", "25");
  dialog.EnabledBox()->setChecked(false);
  Type(&dialog, "SentFolder", "Sent Items");
  // The placeholders say what an empty field stands for.
  EXPECT_EQ(dialog.UserField()->placeholderText(), "jo@work.example");
  // The outgoing login falls back to the incoming one, so its placeholder is the "jdoe" typed
  // above, even though this field itself holds "jdoe-out". The incoming login falls back to the
  // address in the same way.
  EXPECT_EQ(dialog.SmtpUserField()->placeholderText(), "jdoe");
  // Click tells whether the press closed the dialog: true here and for Cancel, false when input is
  // refused or when a button leaves the dialog open.
  ASSERT_TRUE(Click(dialog.OkButton()));
  EXPECT_TRUE(ui().alerts.empty());

  std::vector<ImapAccount> stored = ImapAccounts();
  // An ASSERT and not an EXPECT, because stored[0] is read next.
  ASSERT_EQ(stored.size(), 1u);
  const ImapAccount& account = stored[0];
  EXPECT_EQ(account.id, dialog.Stored().id);
  EXPECT_EQ(account.name, "Work");
  EXPECT_EQ(account.address, "jo@work.example");
  EXPECT_EQ(account.realName, "Jo at Work");
  EXPECT_EQ(account.user, "jdoe");
  // The port stays part of the host as typed; it is not split off when the account is stored.
  EXPECT_EQ(account.host, "imap.work.example:1993");
  EXPECT_EQ(account.tlsMode, TlsMode::Negotiated);
  EXPECT_FALSE(account.requireTls);
  EXPECT_EQ(account.signIn.method, SignInMethod::OAuth2);
  EXPECT_EQ(account.signIn.provider.preset, "google");
  EXPECT_EQ(account.signIn.provider.clientId, "123.apps.example");
  EXPECT_EQ(account.signIn.provider.clientSecret, "shh");
  EXPECT_EQ(account.smtpHost, "smtp.work.example:587");
  EXPECT_EQ(account.smtpUser, "jdoe-out");
  EXPECT_EQ(account.checkMinutes, 25);
  EXPECT_FALSE(account.enabled);
  EXPECT_EQ(account.sentFolder, "Sent Items");

  // Opened again, it shows what was stored, and OK keeps its id.
  ImapAccountDialog again(account);
  again.show();
  Pump();
  EXPECT_EQ(again.Field(ImapAccountField::Server)->text(), "imap.work.example:1993");
  EXPECT_EQ(again.TlsModeList()->currentIndex(), static_cast<int>(TlsMode::Negotiated));
  EXPECT_EQ(again.ProviderList()->currentIndex(), 0);
  EXPECT_EQ(again.SentFolderField()->text(), "Sent Items");
  // Only the name changes. The count staying at 1 and the id staying the same show that OK
  // replaced the account and did not add a second one. The variable account still holds the values
  // from before, as it refers into the copy taken above.
  Type(&again, "Name", "Office");
  ASSERT_TRUE(Click(again.OkButton()));
  ASSERT_EQ(ImapAccounts().size(), 1u);
  EXPECT_EQ(ImapAccounts()[0].id, account.id);
  EXPECT_EQ(ImapAccounts()[0].name, "Office");
}

// Switches the provider list from custom to a preset and back. The account's own endpoints must
// survive the time in which the fields show those of the preset.
TEST_F(ImapAccountDialogTest, ACustomProviderKeepsItsEndpointsWhileAPresetShowsItsOwn) {
  ImapAccount account = Work();
  account.signIn.method = SignInMethod::OAuth2;
  account.signIn.provider.preset = "custom";
  account.signIn.provider.authorizationUrl = "https://login.work.example/auth";
  account.signIn.provider.tokenUrl = "https://login.work.example/token";
  account.signIn.provider.scopes = "imap offline";
  account.signIn.provider.clientId = "desk";
  ASSERT_TRUE(StoreImapAccount(account));
  // The dialog is given the account as read back from the store, so the endpoints it shows have
  // been through storing and loading as well.
  ImapAccountDialog dialog(*ImapAccountById(account.id));
  dialog.show();
  Pump();
  // Row 2 is the custom provider; row 0 below is the "google" preset.
  EXPECT_EQ(dialog.ProviderList()->currentIndex(), 2);
  EXPECT_EQ(dialog.AuthorizationUrlField()->text(), "https://login.work.example/auth");
  EXPECT_TRUE(dialog.ScopesField()->isEnabled());
  // Google shows its own, greyed; back on Custom the account's return, as edited.
  dialog.ProviderList()->setCurrentIndex(0);
  EXPECT_EQ(dialog.ScopesField()->text().toStdString(), ProviderPreset("google")->scopes);
  EXPECT_FALSE(dialog.ScopesField()->isEnabled());
  dialog.ProviderList()->setCurrentIndex(2);
  EXPECT_EQ(dialog.TokenUrlField()->text(), "https://login.work.example/token");
  // Key presses go through the line edit as a user's would and emit textEdited, which setText does
  // not. End comes first so that the text is appended: "imap offline" and " more" give "imap
  // offline more".
  QTest::keyClick(dialog.ScopesField(), Qt::Key_End);
  QTest::keyClicks(dialog.ScopesField(), " more");
  ASSERT_TRUE(Click(dialog.OkButton()));
  OAuthProvider stored = ImapAccountById(account.id)->signIn.provider;
  EXPECT_EQ(stored.preset, "custom");
  EXPECT_EQ(stored.scopes, "imap offline more");
  EXPECT_EQ(stored.authorizationUrl, "https://login.work.example/auth");
  EXPECT_EQ(stored.tokenUrl, "https://login.work.example/token");
  // The client id was never touched, so it shows that switching presets leaves it alone.
  EXPECT_EQ(stored.clientId, "desk");
}

// Each row of the table spoils one field of an otherwise good account. The press on OK must then
// raise exactly one alert, put the focus on that field and leave the store as it was.
TEST_F(ImapAccountDialogTest, RefusedInputKeepsTheDialogOpenOnItsFieldAndStoresNothing) {
  // This stored account is what the duplicate rows run into: "WORK" clashes with its name and the
  // address in mixed case with its address, so both comparisons ignore case.
  ImapAccount other = Work();
  ASSERT_TRUE(StoreImapAccount(other));
  // The key picks the field to overwrite and typed is the bad value; field is where the focus must
  // land and alert is the string id of the message. Among the values are a name with a slash,
  // addresses lacking one side of the @, a bracketed IPv6 host that is never closed, and minutes
  // of 0 and of 1441, one more than the 1440 in a day.
  struct Case {
    const char* key;
    const char* typed;
    ImapAccountField field;
    int alert;
  } cases[] = {
      {"Name", "", ImapAccountField::Name, kTextImapAccountBadName},
      {"Name", "Work/Mail", ImapAccountField::Name, kTextImapAccountBadName},
      {"Name", "WORK", ImapAccountField::Name, kTextImapAccountBadName},
      {"Address", "jo", ImapAccountField::Address, kTextImapAccountNoAddress},
      {"Address", "@home.example", ImapAccountField::Address, kTextImapAccountNoAddress},
      {"Address", "jo@", ImapAccountField::Address, kTextImapAccountNoAddress},
      {"Address", "Jo@Work.Example", ImapAccountField::Address, kTextImapAccountAddressTaken},
      {"Server", "", ImapAccountField::Server, kTextImapAccountNoServer},
      {"Server", "[::1:993", ImapAccountField::Server, kTextImapAccountNoServer},
      {"CheckMinutes", "0", ImapAccountField::CheckMinutes, kTextImapAccountBadMinutes},
      {"CheckMinutes", "1441", ImapAccountField::CheckMinutes, kTextImapAccountBadMinutes},
      {"CheckMinutes", "5x", ImapAccountField::CheckMinutes, kTextImapAccountBadMinutes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.typed);
    // The alerts are collected across the whole test, so they are emptied for each row to make the
    // count of 1 below mean this row alone.
    ui().alerts.clear();
    ImapAccountDialog dialog{ImapAccount{}};
    dialog.show();
    Pump();
    // All three required fields get good values first and the row then overwrites one. For the row
    // with the empty server, name and address remain valid, so the server is the only possible
    // ground for refusal.
    Type(&dialog, "Name", "Home");
    Type(&dialog, "Address", "jo@home.example");
    Type(&dialog, "Server", "imap.home.example");
    Type(&dialog, c.key, c.typed);
    EXPECT_FALSE(Click(dialog.OkButton()));
    ASSERT_EQ(ui().alerts.size(), 1u);
    // The message about a taken address quotes the address as it was typed, capitals included, and
    // not as the other account has it. The other messages take no argument.
    std::string expected = c.alert == kTextImapAccountAddressTaken ? FormatText(c.alert, c.typed) : Text(c.alert);
    EXPECT_EQ(ui().alerts[0].text, expected);
    EXPECT_TRUE(dialog.Field(c.field)->hasFocus());
    // The one account is the one stored before the loop.
    EXPECT_EQ(ImapAccounts().size(), 1u);
  }
}

// Follows the account list through Add, Edit and Remove and checks after each that the list and
// the store agree while the Configuration dialog is still open.
TEST_F(ImapAccountDialogTest, TheConfigurationListsTheAccountsAndChangesThemAtOnce) {
  ImapAccount work = Work();
  ASSERT_TRUE(StoreImapAccount(work));
  ImapAccount off = Work();
  off.name = "Old";
  off.address = "jo@old.example";
  off.host = "imap.old.example";
  // A disabled account stays in the list, with "; not checked" added to its row.
  off.enabled = false;
  ASSERT_TRUE(StoreImapAccount(off));
  ConfigurationDialog* dialog = OpenConfiguration();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"Work  (jo@work.example, imap.work.example)",
                                                     "Old  (jo@old.example, imap.old.example; not checked)"}));
  EXPECT_EQ(dialog->AccountList()->currentRow(), 0);

  // Add and Edit go through the account dialog, which stores on its own OK.
  std::vector<int> edited;
  // This stands in for the account dialog, which would otherwise wait for a user. It gets an
  // account with id 0 for Add and the stored one for Edit, stores it and returns the result of
  // storing.
  dialog->SetAccountEditor([&edited](ImapAccount& account) {
    edited.push_back(account.id);
    if (account.id == 0) {
      account.name = "New";
      account.address = "jo@new.example";
      account.host = "imap.new.example";
    } else {
      account.name += " edited";
    }
    return StoreImapAccount(account);
  });
  // False, because adding an account leaves the Configuration dialog open.
  ASSERT_TRUE(Click(dialog->AddAccountButton()) == false);
  EXPECT_EQ(Rows(dialog).size(), 3u);
  // The new account becomes the current row.
  EXPECT_EQ(dialog->AccountList()->currentItem()->text().toStdString(), "New  (jo@new.example, imap.new.example)");
  // Row 1 is "Old", so the recorded ids must be 0 from Add and then the id of that account. This
  // shows that Edit works on the current row and not on the one just added.
  dialog->AccountList()->setCurrentRow(1);
  Click(dialog->EditAccountButton());
  EXPECT_EQ(edited, (std::vector<int>{0, off.id}));
  EXPECT_EQ(ImapAccountById(off.id)->name, "Old edited");
  // Rebuilding the rows after an edit must not lose the user's place.
  EXPECT_EQ(dialog->AccountList()->currentRow(), 1);

  // Remove asks, with Cancel the default; Cancel keeps the account.
  dialog->AccountList()->setCurrentRow(0);
  // Answers are button numbers counted from 1: here 1 is Cancel and 2, used further down, is
  // Remove.
  ui().answers = {1};
  Click(dialog->RemoveAccountButton());
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].defaultButton, 1);
  EXPECT_NE(ui().alerts[0].text.find("Remove the IMAP account Work?"), std::string::npos) << ui().alerts[0].text;
  EXPECT_TRUE(ImapAccountById(work.id).has_value());
  ui().answers = {2};
  Click(dialog->RemoveAccountButton());
  EXPECT_FALSE(ImapAccountById(work.id).has_value());
  // Three rows less the removed one: the edited "Old" and "New".
  EXPECT_EQ(Rows(dialog).size(), 2u);

  // The Configuration's Cancel does not bring it back.
  ASSERT_TRUE(Click(dialog->CancelButton()));
  EXPECT_EQ(ImapAccounts().size(), 2u);
  // Without accounts, Edit and Remove have nothing to act on.
  for (const ImapAccount& account : ImapAccounts()) RemoveImapAccount(account.id);
  // The dialog is opened anew to see how it starts with an empty list.
  dialog = OpenConfiguration();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->AccountList()->count(), 0);
  EXPECT_FALSE(dialog->EditAccountButton()->isEnabled());
  EXPECT_FALSE(dialog->RemoveAccountButton()->isEnabled());
}

// Presses the button that finds the settings, with lookups supplied by the test, and checks which
// controls the result fills in.
TEST_F(ImapAccountDialogTest, FindSettingsFillsTheServerFromTheAddress) {
  struct Case {
    const char* address;
    const char* server;
    TlsMode mode;
    SignInMethod signIn;
    const char* smtp;
  };
  // The two rows differ in the sign-in method, so the list must be set from the result and cannot
  // just keep its default in both cases.
  const Case cases[] = {
      {"jo@outlook.com", "outlook.office365.com", TlsMode::Implicit, SignInMethod::OAuth2, "smtp.office365.com:587"},
      {"jo@icloud.com", "imap.mail.me.com", TlsMode::Implicit, SignInMethod::Password, "smtp.mail.me.com:587"},
  };
  for (const Case& c : cases) {
    ImapAccountDialog dialog(ImapAccount{});
    // The finder answers from ProviderListLookup alone, so the outcome does not depend on what a
    // server replies. The result is dereferenced unchecked, so every address in the table must
    // belong to a provider in that list.
    dialog.SetSettingsFinder([](std::string_view address, FoundSettings& found) {
      found = *ProviderListLookup(address);
      return 1;
    });
    Type(&dialog, "Address", c.address);
    // The answer is queued before the click, because the question is asked and answered while
    // click() is still running.
    ui().answers = {2};
    dialog.FindSettingsButton()->click();
    EXPECT_EQ(dialog.Field(ImapAccountField::Server)->text().toStdString(), c.server) << c.address;
    EXPECT_EQ(dialog.TlsModeList()->currentIndex(), static_cast<int>(c.mode));
    EXPECT_TRUE(dialog.RequireTlsBox()->isChecked());
    EXPECT_EQ(dialog.SignInList()->currentIndex(), static_cast<int>(c.signIn));
    EXPECT_EQ(dialog.SmtpServerField()->text().toStdString(), c.smtp);
    EXPECT_EQ(dialog.UserField()->text(), "");  // the login is the address
    EXPECT_TRUE(ImapAccounts().empty());       // nothing stored before OK
  }
  // A provider without IMAP says so; an address without a domain is told where to type one.
  ImapAccountDialog dialog(ImapAccount{});
  // Takes the first server from the provider's entry and relabels it as POP. The result then holds
  // one server and none for IMAP, which leads to the message that there is nothing to use.
  dialog.SetSettingsFinder([](std::string_view address, FoundSettings& found) {
    found = FoundSettings{};
    found.servers.push_back(ProviderListLookup(address)->servers.front());
    found.servers.front().protocol = MailProtocol::Pop;
    found.source = "test";
    return 1;
  });
  Type(&dialog, "Address", "jo@gmail.com");
  ui().alerts.clear();
  ui().answers = {1};
  dialog.FindSettingsButton()->click();
  // An ASSERT, because back() on an empty list is undefined.
  ASSERT_FALSE(ui().alerts.empty());
  EXPECT_NE(ui().alerts.back().text.find("offers no IMAP server"), std::string::npos) << ui().alerts.back().text;
  EXPECT_EQ(dialog.Field(ImapAccountField::Server)->text(), "");
  // Without an @ there is no domain to look up, so the message asks for a full address first.
  Type(&dialog, "Address", "nobody");
  dialog.FindSettingsButton()->click();
  EXPECT_NE(ui().alerts.back().text.find("first"), std::string::npos);
}

}  // namespace
