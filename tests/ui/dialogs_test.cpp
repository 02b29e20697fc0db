// The Special menu with the Configuration and Switches dialogs inside the
// frame: what OK and Cancel write to VANTOR.INI, refused input, and the
// commands, buttons and fonts that follow the settings.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QRadioButton>
#include <QTextBrowser>
#include <QTextEdit>
#include <QtTest/QTest>

#include <string>

#include "app/frame.h"
#include "app/settings.h"
#include "message/composition_window.h"
#include "message/message_window.h"
#include "net/password.h"
#include "net/sign_in.h"
#include "net/register_windows.h"
#include "nickname/register_windows.h"
#include "resources/string_ids.h"
#include "store/register_windows.h"
#include "tests/ui/dialogs_fixture.h"
#include "ui/configuration_dialog.h"
#include "ui/register_windows.h"
#include "ui/switches_dialog.h"
#include "ui/users_guide_window.h"

namespace {


// Works the Configuration and Switches dialogs and the user's guide inside a running frame, the
// way a user does. A test writes VANTOR.INI if it needs one, opens a dialog through its menu
// command, fills fields found by the key of their setting and clicks a button. Click tells whether
// the dialog closed, which separates an accepted OK from a refused one. The tests then compare the
// file, the settings, the alerts, and the commands and open windows that follow the settings.
// SignInRowsTest adds a private configuration directory for the tests that store client secrets.
TEST_F(DialogsTest, SpecialMenuCommandsAreWiredOrGreyedUntilTheirFeatureExists) {
  RegisterNicknameWindows();
  for (Command wired : {Command::EmptyTrash, Command::CompactMailboxes, Command::Configuration, Command::Switches,
                        Command::ForgetPassword, Command::MakeNickname, Command::AddAsRecipient})
    EXPECT_TRUE(Frame().commands[static_cast<int>(wired)].handler) << static_cast<int>(wired);
  // A composition window is the kind that enables Make Nickname in the
  // window-kind table.
  ASSERT_TRUE(ChooseCommand(Command::NewMessage));
  // Lets the new window come up before the states are worked out again, since they depend on the
  // kind of the active window.
  Pump();
  UpdateCommandStates(true);
  EXPECT_TRUE(IsCommandEnabled(Command::ChangePassword));
  EXPECT_TRUE(IsCommandEnabled(Command::MakeNickname));
  // The menu item has to agree with the state in the command table.
  EXPECT_TRUE(window_->ActionOf(Command::MakeNickname)->isEnabled());
  // Add as Recipient waits for a selection in the focused field.
  EXPECT_FALSE(IsCommandEnabled(Command::AddAsRecipient));
  // Opening a composition must not have left a dialog in front, as the two commands below are
  // expected to be enabled.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(IsCommandEnabled(Command::Configuration));
  EXPECT_TRUE(IsCommandEnabled(Command::Switches));
}

TEST_F(DialogsTest, ConfigurationOkWritesTheTypedSettings) {
  ConfigurationDialog* dialog = OpenConfiguration();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Configuration");
  // The names are the keys in VANTOR.INI, which the fields carry as their object names.
  SetField(dialog, "POPAccount", "jo@mailhost");
  SetField(dialog, "RealName", "Jo Smith");
  SetField(dialog, "SMTPServer", "smtp.host");
  SetField(dialog, "MessageWidth", "72");
  // A new account: Require TLS is proposed for both servers.
  EXPECT_TRUE(dialog->RequireTlsBox(MailServer::Pop)->isChecked());
  EXPECT_TRUE(dialog->RequireTlsBox(MailServer::Smtp)->isChecked());
  // The list is indexed by the value of TlsMode, so its entries have to stand in the order of the
  // enum.
  EXPECT_EQ(dialog->TlsModeList(MailServer::Pop)->currentIndex(), static_cast<int>(TlsMode::Automatic));
  EXPECT_TRUE(Click(dialog->OkButton()));
  // Both proposed ticks are stored although nobody clicked them, because they differ from the
  // unset default of off. The Automatic mode is the default and leaves no line.
  EXPECT_EQ(Ini(),
            "[Configurations]\r\nPOPAccount=jo@mailhost\r\nRealName=Jo Smith\r\nSMTPServer=smtp.host\r\n"
            "MessageWidth=72\r\nPOPRequireTLS=1\r\nSMTPRequireTLS=1\r\n");
  EXPECT_TRUE(ui().alerts.empty());
}

TEST_F(DialogsTest, ConfigurationCancelStoresNothing) {
  // The account has no TLS keys beside it, which is what tells it from a new account.
  WriteFile("VANTOR.INI", "[Configurations]\r\nPOPAccount=jo@mailhost\r\n");
  ConfigurationDialog* dialog = OpenConfiguration();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->Field(ConfigurationField::PopAccount)->text(), "jo@mailhost");
  // An account kept from before without the choice: it stays as it was.
  EXPECT_FALSE(dialog->RequireTlsBox(MailServer::Pop)->isChecked());
  EXPECT_FALSE(dialog->RequireTlsBox(MailServer::Smtp)->isChecked());
  // Changes two text fields and a check box, so Cancel has several kinds of input to drop.
  SetField(dialog, "POPAccount", "ann@elsewhere");
  SetField(dialog, "CheckForMailEvery", "5");
  dialog->AutoReceiveBox()->setChecked(true);
  EXPECT_TRUE(Click(dialog->CancelButton()));
  EXPECT_EQ(Text(kSettingPopAccount), "jo@mailhost");
  // The default, and not the 5 that was typed.
  EXPECT_EQ(GetSettingNumber(kSettingCheckForMailEvery), 0);
  // A changed bit left behind would let a later save write what was cancelled.
  EXPECT_EQ(SettingStateOf(kSettingAutoReceive) & kChangedSetting, 0);
  EXPECT_EQ(Ini(), "[Configurations]\r\nPOPAccount=jo@mailhost\r\n");
}

// The path through the dialog for refused input: one alert, the dialog still open, the focus on
// the field to correct, and nothing stored.
TEST_F(DialogsTest, ConfigurationRefusesBadInputAndStaysOpenOnTheField) {
  struct Case {
    const char* key;
    const char* typed;
    // Only the beginning of the alert, so a long text can be cut short here.
    const char* alert;
  };
  const Case cases[] = {
      {"POPAccount", "jo", "The POP Account must be"},
      {"CheckForMailEvery", "-10", "\"Check For Mail Every\" must be a whole number from 0 to 1440."},
      {"MessageWidth", "0", "\"Message Width\" must be a whole number from 10 to 500."},
      {"SplitLimit", "1000", "\"Split messages above\" must be 0 (never split) or a whole number from 8192 to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ui().alerts.clear();
    // Every row opens a new dialog, which works because the row before ended with Cancel.
    ConfigurationDialog* dialog = OpenConfiguration();
    ASSERT_NE(dialog, nullptr);
    SetField(dialog, "POPAccount", "jo@mailhost");
    SetField(dialog, "RealName", "Jo");
    // Comes after the good account on purpose: in the first row it overwrites that same field with
    // the bad value.
    SetField(dialog, c.key, c.typed);
    EXPECT_FALSE(Click(dialog->OkButton()));
    ASSERT_EQ(ui().alerts.size(), 1u);
    // rfind with position 0 looks at the start only, so this tests that the alert begins with the
    // expected text.
    EXPECT_EQ(ui().alerts[0].text.rfind(c.alert, 0), 0u) << ui().alerts[0].text;
    // The field is found by key again, so the row needs no separate name for where the focus goes.
    EXPECT_EQ(QApplication::focusWidget(), dialog->findChild<QLineEdit*>(c.key));
    EXPECT_EQ(Ini(), "");
    // The name typed beside the bad value was acceptable, but it must not be stored on its own.
    EXPECT_EQ(Text(kSettingRealName), "");
    EXPECT_TRUE(Click(dialog->CancelButton()));
  }
}

// The split limit: a field of bytes, 0 (never) when nothing was set; what
// is typed there is stored in the Miscellaneous section.
TEST_F(DialogsTest, ConfigurationSetsTheSplitLimit) {
  ConfigurationDialog* dialog = OpenConfiguration();
  ASSERT_NE(dialog, nullptr);
  QLineEdit* field = dialog->Field(ConfigurationField::SplitLimit);
  ASSERT_NE(field, nullptr);
  // The lookup by enum and the lookup by object name must lead to the same widget, as other tests
  // use either one.
  EXPECT_EQ(field, dialog->findChild<QLineEdit*>("SplitLimit"));
  EXPECT_EQ(field->text(), "0");
  // geometry is relative to the parent widget, so it is moved by the parent's place in the dialog
  // before it is compared with the dialog's own rectangle.
  EXPECT_TRUE(dialog->rect().contains(field->geometry().translated(field->parentWidget()->mapTo(dialog, QPoint()))));
  SetField(dialog, "POPAccount", "jo@mailhost");
  SetField(dialog, "SplitLimit", "65536");
  EXPECT_TRUE(Click(dialog->OkButton()));
  // The account is new, so the proposed TLS ticks are written as well, and the new section follows
  // after a blank line.
  EXPECT_EQ(Ini(), "[Configurations]\r\nPOPAccount=jo@mailhost\r\nPOPRequireTLS=1\r\nSMTPRequireTLS=1\r\n\r\n"
                   "[Miscellaneous]\r\nSplitLimit=65536\r\n");
  // A second dialog has to read the limit from the settings, not from leftovers of the first.
  dialog = OpenConfiguration();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->Field(ConfigurationField::SplitLimit)->text(), "65536");
  EXPECT_TRUE(Click(dialog->CancelButton()));
}

// A first start opens the dialog with a line above the fields saying what to
// fill in; everything else moves down and stays inside the dialog.
TEST_F(DialogsTest, FirstStartOpensConfigurationWithAHint) {
  // Calling an empty std::function would throw, so the test stops here if the hook was not
  // installed.
  ASSERT_TRUE(static_cast<bool>(Frame().hooks.firstStart));
  Frame().hooks.firstStart();
  Pump();
  auto* dialog = qobject_cast<ConfigurationDialog*>(QApplication::activeModalWidget());
  ASSERT_NE(dialog, nullptr);
  ASSERT_NE(dialog->Hint(), nullptr);
  EXPECT_TRUE(dialog->Hint()->isVisible());
  EXPECT_EQ(dialog->Hint()->text().toStdString(), Text(kTextFirstStartHint));
  const QRect hint = dialog->Hint()->geometry();
  // The label wraps its text: at its present width it has to be at least as high as the wrapped
  // lines need.
  EXPECT_GE(hint.height(), dialog->Hint()->heightForWidth(hint.width()));
  // Above everything else where it stands: the dialog, or the scrolled page
  // of a screen too low for the whole dialog.
  QWidget* body = dialog->Hint()->parentWidget();
  // Direct children only, because their geometry is in the coordinates of body, like that of the
  // hint. Deeper widgets count from their own parents.
  for (QWidget* child : body->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child == dialog->Hint() || !child->isVisible()) continue;
    // QRect::bottom is the last row inside the rectangle, so a top greater than it means that the
    // two share no row of pixels.
    EXPECT_GT(child->geometry().top(), hint.bottom()) << child->metaObject()->className();
    EXPECT_TRUE(body->rect().contains(child->geometry())) << child->metaObject()->className();
  }
  EXPECT_EQ(QApplication::focusWidget(), dialog->Field(ConfigurationField::PopAccount));
  // The menu command shows no hint.
  EXPECT_TRUE(Click(dialog->CancelButton()));
  dialog = OpenConfiguration();
  ASSERT_NE(dialog, nullptr);
  // No hint object at all, rather than a hidden one, so its space is not kept either.
  EXPECT_EQ(dialog->Hint(), nullptr);
  EXPECT_TRUE(Click(dialog->CancelButton()));
}

// The offscreen screen (800 pixels high) is lower than the dialog with its
// sign-in rows: the groups scroll, and OK and Cancel stay in view on it.
TEST_F(DialogsTest, ConfigurationFitsALowScreenWithTheGroupsScrolling) {
  ConfigurationDialog* dialog = OpenConfiguration();
  ASSERT_NE(dialog, nullptr);
  const QRect screen = dialog->screen()->availableGeometry();
  // The rest of the test looks into the scroller, so on a higher screen it stops here and says
  // why.
  ASSERT_NE(dialog->Scroller(), nullptr) << "the test needs a screen lower than the dialog";
  EXPECT_LE(dialog->height(), screen.height());
  for (QPushButton* button : {dialog->OkButton(), dialog->CancelButton()}) {
    // Children of the dialog itself and not of the scrolled page, so they cannot scroll away. It
    // also makes their geometry comparable with the dialog's rectangle on the next line.
    EXPECT_EQ(button->parentWidget(), dialog);
    EXPECT_TRUE(dialog->rect().contains(button->geometry()));
    EXPECT_TRUE(button->isVisible());
  }
  // The scrolled area must end before the buttons, or fields would pass beneath them.
  EXPECT_FALSE(dialog->Scroller()->geometry().intersects(dialog->OkButton()->geometry()));
  // Every field can be scrolled into view, the last sign-in row too.
  QPushButton* signIn = dialog->SignInRow(MailServer::Smtp).signIn;
  ASSERT_NE(signIn, nullptr);
  EXPECT_TRUE(dialog->Scroller()->widget()->isAncestorOf(signIn));
  dialog->Scroller()->ensureWidgetVisible(signIn);
  // The move is allowed to take effect before positions are read.
  Pump();
  // The button sits deep inside the page, so its corner is mapped to the viewport. The whole
  // rectangle has to be inside, not just part of the button.
  const QRect shown(signIn->mapTo(dialog->Scroller()->viewport(), QPoint(0, 0)), signIn->size());
  EXPECT_TRUE(dialog->Scroller()->viewport()->rect().contains(shown));
  // Scrolling moves the view but not the focus, which stays on the account where the dialog put
  // it.
  EXPECT_EQ(QApplication::focusWidget(), dialog->Field(ConfigurationField::PopAccount));
  EXPECT_TRUE(Click(dialog->CancelButton()));
}

// What a new data directory starts with, and where the dialogs show it.
TEST_F(DialogsTest, NewDataDirectoryDefaultsShowInConfigurationAndSwitches) {
  ChooseNewSettingsFileDefaults();
  // Put into the settings without a dialog, with a port, so the server defaults below have
  // something to strip.
  SetSettingText(kSettingPopAccount, "jo@mail.example.org:1110");
  ConfigurationDialog* dialog = OpenConfiguration();
  ASSERT_NE(dialog, nullptr);
  const struct Field {
    const char* key;          // the field's object name: its setting's key
    const char* text;         // what it holds
    const char* placeholder;  // what it shows while empty
    bool enabled;
  } fields[] = {
      {"DeleteFromServerAfterDays", "0", "", true},
      // The servers of Ph and Change Password: the POP host without the POP port.
      {"PhServer", "", "mail.example.org", true},
      {"PasswordServer", "", "mail.example.org", true},
  };
  ASSERT_NE(dialog->LeaveMailBox(), nullptr);
  EXPECT_EQ(dialog->LeaveMailBox()->objectName(), "LeaveMailOnServer");
  // On in a new data directory, where the defaults just chosen tick it.
  EXPECT_TRUE(dialog->LeaveMailBox()->isChecked());
  for (const Field& f : fields) {
    SCOPED_TRACE(f.key);
    auto* field = dialog->findChild<QLineEdit*>(f.key);
    ASSERT_NE(field, nullptr);
    // An empty text with a placeholder keeps apart what is set and what would merely be used.
    EXPECT_EQ(field->text().toStdString(), f.text);
    EXPECT_EQ(field->placeholderText().toStdString(), f.placeholder);
    EXPECT_EQ(field->isEnabled(), f.enabled);
  }
  // The days count for mail left on the server only.
  auto* days = dialog->findChild<QLineEdit*>("DeleteFromServerAfterDays");
  // The days field must follow the box at once, in both directions and without an OK.
  dialog->LeaveMailBox()->setChecked(false);
  EXPECT_FALSE(days->isEnabled());
  dialog->LeaveMailBox()->setChecked(true);
  EXPECT_TRUE(days->isEnabled());
  // The server defaults follow the account as it is typed.
  SetField(dialog, "POPAccount", "jo@[::1]:1110");
  // The colons inside the brackets belong to the address: only the :1110 after the closing bracket
  // is a port and is dropped.
  EXPECT_EQ(dialog->findChild<QLineEdit*>("PasswordServer")->placeholderText(), "[::1]");
  // Puts the first account back, so that OK stores that one.
  SetField(dialog, "POPAccount", "jo@mail.example.org:1110");
  SetField(dialog, "PasswordServer", "pw.example.org:1106");
  SetField(dialog, "DeleteFromServerAfterDays", "30");
  EXPECT_TRUE(Click(dialog->OkButton()));
  // The new defaults write more keys than this test is about, so the lines are searched for one by
  // one instead of comparing the whole file.
  std::string ini = Ini();
  for (const char* line : {"LeaveMailOnServer=1\r\n", "PasswordServer=pw.example.org:1106\r\n",
                           "DeleteFromServerAfterDays=30\r\n", "LeaveMailByIds=1\r\n"})
    EXPECT_NE(ini.find(line), std::string::npos) << line << ini;
  // The host shown in the empty Ph field is only a default. Writing it would tie Ph to this host
  // even after the account changes.
  EXPECT_EQ(ini.find("PhServer="), std::string::npos) << ini;

  // The Switches dialog shows the same switch, and MIME for attachments.
  SwitchesDialog* switches = OpenSwitches();
  ASSERT_NE(switches, nullptr);
  const struct Switch {
    int id;
    // The new data directory reverses the pair: with no such defaults chosen BinHex is ticked and
    // MIME is not.
    bool ticked;
  } ticks[] = {{kSwitchLeaveMailOnServer, true}, {kSwitchSendMIME, true}, {kSwitchSendBinHex, false}};
  for (const Switch& t : ticks) {
    SCOPED_TRACE(t.id);
    ASSERT_NE(switches->SwitchButton(t.id), nullptr);
    EXPECT_EQ(switches->SwitchButton(t.id)->isChecked(), t.ticked);
  }
  // Unticked in Configuration, it is unticked for the Switches too.
  switches->close();
  // The modal Switches dialog has to be gone before Configuration is opened and looked up as the
  // active one.
  Pump();
  dialog = OpenConfiguration();
  ASSERT_NE(dialog, nullptr);
  dialog->LeaveMailBox()->setChecked(false);
  EXPECT_TRUE(Click(dialog->OkButton()));
  // Switching off is written as 0. The line is not removed, as the default of a new directory is
  // on.
  EXPECT_NE(Ini().find("LeaveMailOnServer=0\r\n"), std::string::npos);
  EXPECT_EQ(GetSettingNumber(kSwitchLeaveMailOnServer), 0);
}

TEST_F(DialogsTest, ChangingTheAccountForgetsThePassword) {
  WriteFile("VANTOR.INI", "[Configurations]\r\nPOPAccount=jo@mailhost\r\n");
  PopPassword() = "secret";
  // An OK with the account untouched, as the control for the change that follows.
  ASSERT_TRUE(Click(OpenConfiguration()->OkButton()));
  EXPECT_EQ(PopPassword().value_or(""), "secret");
  ConfigurationDialog* dialog = OpenConfiguration();
  SetField(dialog, "POPAccount", "jo@otherhost");
  ASSERT_TRUE(Click(dialog->OkButton()));
  EXPECT_FALSE(PopPassword().has_value());
  // With the password gone there is nothing left to forget, so the command is greyed without
  // further action.
  EXPECT_FALSE(IsCommandEnabled(Command::ForgetPassword));
}

TEST_F(DialogsTest, ChangingTheIntervalSchedulesTheNextCheck) {
  WriteFile("VANTOR.INI", "[Configurations]\r\nPOPAccount=jo@mailhost\r\n");
  // A fixed clock makes the next check a number that can be worked out.
  Frame().clock = [] { return std::time_t{1000000}; };
  // Any value the schedule would not produce itself; it shows whether the field was touched.
  Frame().flags.nextCheckTime = 12345;
  ASSERT_TRUE(Click(OpenConfiguration()->OkButton()));
  EXPECT_EQ(Frame().flags.nextCheckTime, 12345);  // unchanged interval: nothing rescheduled
  ConfigurationDialog* dialog = OpenConfiguration();
  SetField(dialog, "CheckForMailEvery", "10");
  ASSERT_TRUE(Click(dialog->OkButton()));
  // 10 minutes are 600 seconds, counted from the fixed clock.
  EXPECT_EQ(Frame().flags.nextCheckTime, 1000000 + 600);
  // The menu text gains a parenthesis after the command once a check is scheduled; the test looks
  // no further than its opening, as what follows depends on the time.
  EXPECT_NE(CommandText(Command::CheckMail).find("Check &Mail ("), std::string::npos) << CommandText(Command::CheckMail);
}

TEST_F(DialogsTest, ScreenFontChangeReachesOpenMessageAndCompositionWindows) {
  WriteFile("VANTOR.INI", "[Configurations]\r\nPOPAccount=jo@mailhost\r\nScreenFontSize=10\r\n");
  // Written before the mailbox is asked for, so its summary can be opened.
  WriteFile("IN.MBX", Message("ann@x.org", "Hello"));
  Toc* in = SystemMailbox(kMailboxIn);
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(OpenMessage(0, 0, in->summaries[0]), 1);
  ASSERT_TRUE(ChooseCommand(Command::NewMessage));
  Pump();
  MessageWindow* message = MessageWindows().front();
  CompositionWindow* composition = CompositionWindows().front();
  EXPECT_EQ(message->Body()->font().pointSize(), 10);
  EXPECT_EQ(composition->Body()->font().pointSize(), 10);
  // Taken at 10 points, to be compared after the change.
  int toHeight = composition->Field(kFieldTo)->height();

  ConfigurationDialog* dialog = OpenConfiguration();
  SetField(dialog, "ScreenFontSize", "20");
  ASSERT_TRUE(Click(dialog->OkButton()));
  // Font and layout changes reach the open windows through events, so these are handled first.
  Pump();
  EXPECT_EQ(message->Body()->font().pointSize(), 20);
  EXPECT_EQ(composition->Body()->font().pointSize(), 20);
  // The header fields take the screen font too, not just the body.
  EXPECT_EQ(composition->Field(kFieldTo)->font().pointSize(), 20);
  EXPECT_GT(composition->Field(kFieldTo)->height(), toHeight);  // laid out again
}

TEST_F(DialogsTest, FontListsHoldTheSystemFontsWithTheStoredOneCurrent) {
  QStringList families = QFontDatabase::families();
  ASSERT_FALSE(families.isEmpty());
  QString known = families.last();
  // Stored in lower case, so the entry can only be found by a comparison that ignores case.
  WriteFile("VANTOR.INI", "[Configurations]\r\nScreenFont=" + known.toLower().toStdString() +
                              "\r\nPrinterFont=No Such Face\r\n");
  ConfigurationDialog* dialog = OpenConfiguration();
  ASSERT_NE(dialog, nullptr);
  // The stored face matched one of the system's, so no entry was added for it.
  EXPECT_EQ(dialog->ScreenFontList()->count(), families.size());
  // The list shows the system's spelling and not the lower case one from the file.
  EXPECT_EQ(dialog->ScreenFontList()->currentText(), known);
  // A stored face the system lacks stays the user's choice.
  EXPECT_EQ(dialog->PrinterFontList()->count(), families.size() + 1);
  EXPECT_EQ(dialog->PrinterFontList()->currentText(), "No Such Face");
  EXPECT_EQ(dialog->ScreenFontList()->objectName(), "ScreenFont");
}

TEST_F(DialogsTest, DirectoryButtonShowsTheChosenDirectoryAndTicksTheBox) {
  WriteFile("VANTOR.INI", "[Configurations]\r\nPOPAccount=jo@mailhost\r\nAutoReceiveAttachmentsDirectory=/old\r\n");
  ConfigurationDialog* dialog = OpenConfiguration();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->DirectoryButton()->text(), "/old");
  // A directory in the file does not by itself switch automatic receiving on.
  EXPECT_FALSE(dialog->AutoReceiveBox()->isChecked());
  std::string title, start;
  std::string answer;
  // Takes the place of the directory dialog. The variables are captured by reference, so assigning
  // to answer later decides what the next click gets, and title and start show what the dialog was
  // asked for.
  dialog->SetDirectoryChooser([&](const std::string& t, const std::string& s) {
    title = t;
    start = s;
    return answer;
  });
  QTest::mouseClick(dialog->DirectoryButton(), Qt::LeftButton);  // cancelled: nothing changes
  EXPECT_EQ(title, "Select Auto Receive Directory");
  // Browsing starts from the directory shown on the button.
  EXPECT_EQ(start, "/old");
  EXPECT_EQ(dialog->DirectoryButton()->text(), "/old");
  EXPECT_FALSE(dialog->AutoReceiveBox()->isChecked());
  answer = "/home/jo/attachments";
  QTest::mouseClick(dialog->DirectoryButton(), Qt::LeftButton);
  EXPECT_EQ(dialog->DirectoryButton()->text(), "/home/jo/attachments");
  // Choosing a directory means wanting it used, so the tick comes with it; it is not taken from
  // the file.
  EXPECT_TRUE(dialog->AutoReceiveBox()->isChecked());
  ASSERT_TRUE(Click(dialog->OkButton()));
  // The directory key was in the file and keeps its line. The tick is a new key and follows it,
  // although it comes first in setting order.
  EXPECT_EQ(Ini(),
            "[Configurations]\r\nPOPAccount=jo@mailhost\r\nAutoReceiveAttachmentsDirectory=/home/jo/attachments\r\n"
            "AutoReceiveAttachments=8\r\n");
}

TEST_F(DialogsTest, ANewDataDirectoryShowsItsAttachmentsFolderTickedAndChangeable) {
  ChooseNewSettingsFileDefaults();
  ConfigurationDialog* dialog = OpenConfiguration();
  ASSERT_NE(dialog, nullptr);
  // The new defaults tick the box, unlike a file that merely names a directory.
  EXPECT_TRUE(dialog->AutoReceiveBox()->isChecked());
  // The tool tip carries the whole path; on the button only the end is checked, as a long path may
  // not be shown in full.
  EXPECT_EQ(dialog->DirectoryButton()->toolTip().toStdString(), dir_ + "Attachments");
  EXPECT_TRUE(dialog->DirectoryButton()->text().endsWith("/Attachments")) << dialog->DirectoryButton()->text().toStdString();
  std::string start;
  dialog->SetDirectoryChooser([&](const std::string&, const std::string& s) {
    start = s;
    return std::string("/home/jo/received");
  });
  QTest::mouseClick(dialog->DirectoryButton(), Qt::LeftButton);
  EXPECT_EQ(start, dir_ + "Attachments");
  // A new directory has no account yet, and OK would be refused without one.
  SetField(dialog, "POPAccount", "jo@mailhost");
  ASSERT_TRUE(Click(dialog->OkButton()));
  // No attachment lines were in a file before, so here the two keys stand in setting order, the
  // tick first.
  EXPECT_NE(Ini().find("AutoReceiveAttachments=8\r\nAutoReceiveAttachmentsDirectory=/home/jo/received\r\n"),
            std::string::npos)
      << Ini();
}

TEST_F(DialogsTest, SwitchesShowTheStoredStatesAndOkStoresThemAsOneOrZero) {
  // 5 has to read as ticked and come back as 1.
  WriteFile("VANTOR.INI", "[Switches]\r\nEasyDelete=5\r\nUseQP=0\r\n");
  SwitchesDialog* dialog = OpenSwitches();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Switches");
  // 27 check boxes and 2 radio buttons make up the 29 switches of the table.
  EXPECT_EQ(dialog->findChildren<QCheckBox*>().size(), 27);
  EXPECT_EQ(dialog->findChildren<QRadioButton*>().size(), 2);
  EXPECT_TRUE(dialog->SwitchButton(kSwitchEasyDelete)->isChecked());
  EXPECT_FALSE(dialog->SwitchButton(kSwitchUseQP)->isChecked());
  // Not in the file, so this is the default.
  EXPECT_TRUE(dialog->SwitchButton(kSwitchUseSignature)->isChecked());
  // A setting without a row has no button, and asking for it gives null.
  EXPECT_EQ(dialog->SwitchButton(kSwitchSendUuencode), nullptr);
  EXPECT_EQ(dialog->SwitchButton(kSwitchEasyDelete)->objectName(), "EasyDelete");

  QAbstractButton* mime = dialog->SwitchButton(kSwitchSendMIME);
  QAbstractButton* binHex = dialog->SwitchButton(kSwitchSendBinHex);
  EXPECT_TRUE(binHex->isChecked());
  // Aimed near the left edge, at the mark. A click without a position goes to the middle of the
  // widget, which for a short label can lie outside the part that reacts.
  QTest::mouseClick(mime, Qt::LeftButton, {}, QPoint(8, mime->height() / 2));
  EXPECT_TRUE(mime->isChecked());
  // Ticking one of the pair has to clear the other; the next click tests the same the other way
  // round.
  EXPECT_FALSE(binHex->isChecked());
  QTest::mouseClick(binHex, Qt::LeftButton, {}, QPoint(8, binHex->height() / 2));
  EXPECT_FALSE(mime->isChecked());
  EXPECT_TRUE(binHex->isChecked());
  // Leaves MIME chosen, so that OK has a changed pair to write.
  QTest::mouseClick(mime, Qt::LeftButton, {}, QPoint(8, mime->height() / 2));
  dialog->SwitchButton(kSwitchUseQP)->setChecked(true);
  EXPECT_TRUE(Click(dialog->OkButton()));
  // Keys already in the file keep their lines; new ones follow in setting order.
  EXPECT_EQ(Ini(), "[Switches]\r\nEasyDelete=1\r\nUseQP=1\r\nSendMIME=1\r\nSendBinHex=0\r\n");
}

TEST_F(DialogsTest, SwitchesCancelStoresNothing) {
  SwitchesDialog* dialog = OpenSwitches();
  ASSERT_NE(dialog, nullptr);
  // One switch is turned on and one off, both of which change command texts when they are stored.
  dialog->SwitchButton(kSwitchReplyToAll)->setChecked(true);
  dialog->SwitchButton(kSwitchImmediateSend)->setChecked(false);
  EXPECT_TRUE(Click(dialog->CancelButton()));
  EXPECT_EQ(GetSettingNumber(kSwitchReplyToAll), 0);
  // The texts follow the stored settings and not the ticks, so they must read as before.
  EXPECT_EQ(CommandText(Command::Reply), "&Reply\tCtrl+R");
  EXPECT_EQ(CommandText(Command::Queue), "S&end Immediately\tCtrl+E");
  EXPECT_EQ(Ini(), "");
}

// Reply and Reply to All are both in the menu; the switch gives Ctrl+R to
// one of them and Ctrl+Shift+R to the other, and their texts say so.
TEST_F(DialogsTest, ReplyToAllMovesCtrlRBetweenTheTwoReplyCommands) {
  EXPECT_EQ(CommandText(Command::Reply), "&Reply\tCtrl+R");
  EXPECT_EQ(CommandText(Command::ReplyToAll), "Reply to &All\tCtrl+Shift+R");
  SwitchesDialog* dialog = OpenSwitches();
  dialog->SwitchButton(kSwitchReplyToAll)->setChecked(true);
  ASSERT_TRUE(Click(dialog->OkButton()));
  // The commands keep their names and places and only exchange their keys, so the user's usual
  // Ctrl+R does what the switch says.
  EXPECT_EQ(CommandText(Command::Reply), "&Reply\tCtrl+Shift+R");
  EXPECT_EQ(CommandText(Command::ReplyToAll), "Reply to &All\tCtrl+R");
  // Looked at on the menu items too, since the stored command text and the text on the item are
  // separate.
  EXPECT_EQ(window_->ActionOf(Command::Reply)->text(), "&Reply\tCtrl+Shift+R");
  EXPECT_EQ(window_->ActionOf(Command::ReplyToAll)->text(), "Reply to &All\tCtrl+R");
  dialog = OpenSwitches();
  dialog->SwitchButton(kSwitchReplyToAll)->setChecked(false);
  ASSERT_TRUE(Click(dialog->OkButton()));
  EXPECT_EQ(CommandText(Command::Reply), "&Reply\tCtrl+R");
  EXPECT_EQ(CommandText(Command::ReplyToAll), "Reply to &All\tCtrl+Shift+R");
  // The default is off, but once the key has been written it stays in the file with 0.
  EXPECT_EQ(Ini(), "[Switches]\r\nReplyToAll=0\r\n");
}

TEST_F(DialogsTest, ImmediateSendRenamesTheQueueCommandAndTheSendButtons) {
  ASSERT_TRUE(ChooseCommand(Command::NewMessage));
  Pump();
  // Opened before the switch changes, so the button has to be renamed in a window that already
  // exists.
  CompositionWindow* composition = CompositionWindows().front();
  EXPECT_EQ(composition->SendButton()->text(), "Send");
  SwitchesDialog* dialog = OpenSwitches();
  dialog->SwitchButton(kSwitchImmediateSend)->setChecked(false);
  ASSERT_TRUE(Click(dialog->OkButton()));
  EXPECT_EQ(CommandText(Command::Queue), "Qu&eue For Delivery\tCtrl+E");
  // The button follows together with the menu command, as both stand for the same action.
  EXPECT_EQ(composition->SendButton()->text(), "Queue");
  dialog = OpenSwitches();
  dialog->SwitchButton(kSwitchImmediateSend)->setChecked(true);
  ASSERT_TRUE(Click(dialog->OkButton()));
  EXPECT_EQ(CommandText(Command::Queue), "S&end Immediately\tCtrl+E");
  EXPECT_EQ(composition->SendButton()->text(), "Send");
}

TEST_F(DialogsTest, ChoosingAnOpenDialogAgainBringsItToTheFront) {
  ConfigurationDialog* first = OpenConfiguration();
  ASSERT_NE(first, nullptr);
  // Called directly, because it returns the dialog: the same pointer proves that no second one was
  // made.
  EXPECT_EQ(OpenConfigurationDialog(), first);
  // Closed first, so that Switches can become the active modal dialog.
  first->close();
  Pump();
  SwitchesDialog* switches = OpenSwitches();
  ASSERT_NE(switches, nullptr);
  EXPECT_EQ(OpenSwitchesDialog(), switches);
}

}  // namespace

namespace {

// Help holds the user's guide before About; the menu item and F1 show it in a
// window of its own, one at most, and Escape closes it.
TEST_F(DialogsTest, TheUsersGuideOpensFromTheHelpMenuAndFromF1) {
  QMenu* help = window_->MenuOf(Command::About);
  ASSERT_NE(help, nullptr);
  QList<QAction*> items = help->actions();
  // Has to stop the test, as the first two entries are read next.
  ASSERT_GE(items.size(), 2);
  EXPECT_EQ(items[0], window_->ActionOf(Command::UsersGuide));
  EXPECT_EQ(items[0]->text(), "&User's Guide\tF1");
  EXPECT_EQ(items[1], window_->ActionOf(Command::About));

  ASSERT_TRUE(ChooseCommand(Command::UsersGuide));
  Pump();
  UsersGuideWindow* guide = FindUsersGuide();
  ASSERT_NE(guide, nullptr);
  EXPECT_TRUE(guide->isVisible());
  // A top-level window and not a child inside the frame.
  EXPECT_TRUE(guide->isWindow());
  EXPECT_EQ(guide->windowTitle(), "PC Vantor User's Guide");
  // The text as displayed, so the headings are searched for after the guide's markup has been
  // turned into a document.
  const QString shown = guide->Browser()->toPlainText();
  for (const char* section : {"Setting up an account", "Signing in with OAuth 2.0", "Registering a client id with Google",
                              "Registering a client id with Microsoft", "Where passwords and tokens are kept",
                              "Checking mail", "Writing and sending", "Attachments", "Keyboard shortcuts"})
    EXPECT_TRUE(shown.contains(QString::fromUtf8(section))) << section;
  EXPECT_TRUE(ui().alerts.empty());

  guide->close();
  Pump();
  // Closing must also make the lookup forget the window, or the next opening would get one that is
  // gone.
  EXPECT_EQ(FindUsersGuide(), nullptr);
  ASSERT_TRUE(HandleShortcutCode(0x301F));  // F1
  Pump();
  guide = FindUsersGuide();
  ASSERT_NE(guide, nullptr);
  ASSERT_TRUE(ChooseCommand(Command::UsersGuide));
  Pump();
  // Choosing the command again finds the open guide and adds no second one.
  EXPECT_EQ(FindUsersGuide(), guide);
  // Sent to the text area, where the keys of a reader go, so Escape has to reach the window from
  // there.
  QTest::keyClick(guide->Browser(), Qt::Key_Escape);
  Pump();
  EXPECT_EQ(FindUsersGuide(), nullptr);
}

// The guide's table of keys holds every key the menus show, under either
// setting of the Reply to All switch.
TEST_F(DialogsTest, TheUsersGuideListsEveryKeyOfTheMenus) {
  const QString guide = UsersGuideText();
  ASSERT_FALSE(guide.isEmpty());
  // The two reply commands exchange keys with this switch, so both states are gone through.
  for (int toAll : {0, 1}) {
    SetSettingNumber(kSwitchReplyToAll, toAll);
    // The setting is changed behind the dialog's back, so the menu texts have to be renamed by
    // hand.
    NameReplyCommands();
    for (int i = 0; i < static_cast<int>(Command::Count); ++i) {
      QAction* action = window_->ActionOf(static_cast<Command>(i));
      // Some commands have no menu item.
      if (!action) continue;
      const QString text = action->text();
      // A menu text holds its key after a tab, as in "&Reply" and then "Ctrl+R"; a text without a
      // tab has no key to look for.
      const qsizetype tab = text.indexOf('\t');
      if (tab < 0) continue;
      const QString keys = text.mid(tab + 1);
      // The bars and spaces on both sides demand a whole table cell, so F1 is not satisfied by a
      // cell that holds F11.
      EXPECT_TRUE(guide.contains("| " + keys + " |")) << text.toStdString();
    }
  }
}


// The sign-in rows: what the method and provider leave usable, what a
// preset shows, what OK keeps, and Sign In storing the choice first.
class SignInRowsTest : public DialogsTest {
 protected:
  // The base goes first, because dir_ is needed for the path.
  void SetUp() override {
    DialogsTest::SetUp();
    // The client secret is sealed with a key beside the data directory.
    setenv("XDG_CONFIG_HOME", (dir_ + "config").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    DialogsTest::TearDown();
  }
  // Gives seven flags in a fixed order: provider, client id, client secret, scopes, authorization
  // URL, token URL and Sign In. The method is left out, as it is what the others depend on. The
  // expected vectors in the tests follow this order.
  static std::vector<bool> Usable(const ConfigurationDialog::SignInWidgets& row) {
    std::vector<bool> usable;
    for (QWidget* widget : std::initializer_list<QWidget*>{row.provider, row.clientId, row.clientSecret, row.scopes,
                                                           row.authorizationUrl, row.tokenUrl, row.signIn})
      usable.push_back(widget->isEnabled());
    return usable;
  }
  // Types key by key, so the field reports the input as a user's edit; setText would not emit
  // textEdited.
  static void Type(QLineEdit* field, const QString& text) {
    field->clear();
    QTest::keyClicks(field, text);
  }
};

TEST_F(SignInRowsTest, TheRowsFollowTheMethodAndTheProvider) {
  WriteFile("VANTOR.INI", "[Configurations]\r\nPOPAccount=jo@mailhost\r\n");
  ConfigurationDialog* dialog = OpenConfiguration();
  ASSERT_NE(dialog, nullptr);
  const auto& pop = dialog->SignInRow(MailServer::Pop);
  // A file without a choice: Password, no provider, nothing to fill in.
  EXPECT_EQ(pop.method->currentText(), "Password");
  // -1 is no selection, so the list does not suggest a provider that was never chosen.
  EXPECT_EQ(pop.provider->currentIndex(), -1);
  EXPECT_EQ(Usable(pop), std::vector<bool>(7, false));
  // The secret is shown as dots from the start.
  EXPECT_EQ(pop.clientSecret->echoMode(), QLineEdit::Password);

  // The entries of the list stand in the order of SignInMethod.
  pop.method->setCurrentIndex(static_cast<int>(SignInMethod::OAuth2));
  // Until a provider is chosen only the provider list can be used, Sign In included.
  EXPECT_EQ(Usable(pop), (std::vector<bool>{true, false, false, false, false, false, false}));
  pop.provider->setCurrentText("Google");
  // A preset shows its endpoints and scopes, not to be edited.
  EXPECT_EQ(Usable(pop), (std::vector<bool>{true, true, true, false, false, false, true}));
  // The expected texts are taken from the preset itself, so a changed endpoint does not break the
  // test.
  std::optional<OAuthProvider> google = ProviderPreset("google");
  ASSERT_TRUE(google);
  EXPECT_EQ(pop.authorizationUrl->text().toStdString(), google->authorizationUrl);
  EXPECT_EQ(pop.tokenUrl->text().toStdString(), google->tokenUrl);
  EXPECT_EQ(pop.scopes->text().toStdString(), google->scopes);

  pop.provider->setCurrentText("Custom");
  // Custom has no preset behind it, so all seven can be edited.
  EXPECT_EQ(Usable(pop), std::vector<bool>(7, true));
  // The address of Google must not stay behind as if it were the user's own.
  EXPECT_EQ(pop.authorizationUrl->text(), "");
  Type(pop.authorizationUrl, "https://login.example.org/authorize");
  Type(pop.tokenUrl, "https://login.example.org/token");
  Type(pop.scopes, "pop offline_access");
  // What was typed for Custom comes back after a look at a preset.
  pop.provider->setCurrentText("Microsoft");
  // The preset covers the typed address for the moment, which makes the return to Custom below a
  // real test.
  EXPECT_EQ(pop.authorizationUrl->text().toStdString(), ProviderPreset("microsoft")->authorizationUrl);
  pop.provider->setCurrentText("Custom");
  EXPECT_EQ(pop.authorizationUrl->text(), "https://login.example.org/authorize");
  Type(pop.clientId, "vantor-client");
  Type(pop.clientSecret, "s3cret");
  // Back to Password: greyed, but kept for a later change of mind.
  pop.method->setCurrentIndex(static_cast<int>(SignInMethod::Password));
  EXPECT_EQ(Usable(pop), std::vector<bool>(7, false));
  EXPECT_EQ(pop.clientId->text(), "vantor-client");
  // OK has to store OAuth 2.0, so the method is set back before the click.
  pop.method->setCurrentIndex(static_cast<int>(SignInMethod::OAuth2));

  EXPECT_TRUE(Click(dialog->OkButton()));
  ServerSignIn stored = SignInOf(MailServer::Pop);
  EXPECT_EQ(stored.method, SignInMethod::OAuth2);
  // Stored under a lower case key and not under the name shown in the list.
  EXPECT_EQ(stored.provider.preset, "custom");
  EXPECT_EQ(stored.provider.authorizationUrl, "https://login.example.org/authorize");
  EXPECT_EQ(stored.provider.tokenUrl, "https://login.example.org/token");
  EXPECT_EQ(stored.provider.scopes, "pop offline_access");
  EXPECT_EQ(stored.provider.clientId, "vantor-client");
  EXPECT_EQ(stored.provider.clientSecret, "s3cret");
  // The secret reads back in full above, yet its plain text must not appear in the file.
  EXPECT_EQ(Ini().find("s3cret"), std::string::npos);
  // SMTP was left alone: no sign-in keys of it.
  EXPECT_EQ(Ini().find("SMTPSignIn"), std::string::npos);
  EXPECT_EQ(Ini().find("SMTPOAuth"), std::string::npos);
}

TEST_F(SignInRowsTest, AStoredChoiceIsShownAsItWas) {
  ServerSignIn microsoft{SignInMethod::OAuth2, *ProviderPreset("microsoft")};
  microsoft.provider.clientId = "ms-client";
  ASSERT_TRUE(StoreSignIn(MailServer::Smtp, microsoft));
  // The method is Password but a provider is filled in: such details are kept while they are not
  // in use.
  ServerSignIn custom{SignInMethod::Password, {}};
  custom.provider.preset = "custom";
  custom.provider.authorizationUrl = "https://id.example.net/a";
  custom.provider.tokenUrl = "https://id.example.net/t";
  custom.provider.scopes = "mail";
  custom.provider.clientId = "mine";
  ASSERT_TRUE(StoreSignIn(MailServer::Pop, custom));
  // Taken after both choices are stored, for the comparison after OK.
  std::string before = Ini();
  ConfigurationDialog* dialog = OpenConfiguration();
  ASSERT_NE(dialog, nullptr);
  const auto& smtp = dialog->SignInRow(MailServer::Smtp);
  EXPECT_EQ(smtp.method->currentText(), "OAuth 2.0");
  EXPECT_EQ(smtp.provider->currentText(), "Microsoft");
  EXPECT_EQ(smtp.clientId->text(), "ms-client");
  EXPECT_TRUE(smtp.signIn->isEnabled());
  const auto& pop = dialog->SignInRow(MailServer::Pop);
  EXPECT_EQ(pop.method->currentText(), "Password");
  EXPECT_EQ(pop.provider->currentText(), "Custom");
  EXPECT_EQ(pop.tokenUrl->text(), "https://id.example.net/t");
  // The provider is complete, but the method is Password, so there is nothing to sign in to.
  EXPECT_FALSE(pop.signIn->isEnabled());
  // OK without a change rewrites nothing of it.
  SetField(dialog, "POPAccount", "jo@mailhost");
  EXPECT_TRUE(Click(dialog->OkButton()));
  EXPECT_EQ(SignInOf(MailServer::Pop).provider.authorizationUrl, "https://id.example.net/a");
  EXPECT_EQ(SignInOf(MailServer::Smtp).provider.clientId, "ms-client");
  // Picks out the sign-in lines, since OK also writes the account typed in this test and the whole
  // files would differ.
  auto signInLines = [](const std::string& ini) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Steps from line end to line end and goes on 2 characters further, past the pair of control
    // characters. Text after the last line end would not be looked at.
    for (size_t end; (end = ini.find("\r\n", start)) != std::string::npos; start = end + 2) {
      std::string line = ini.substr(start, end - start);
      if (line.find("SignIn") != std::string::npos || line.find("OAuth") != std::string::npos) lines.push_back(line);
    }
    return lines;
  };
  EXPECT_EQ(signInLines(Ini()), signInLines(before));
  // Makes sure that the comparison above was not between two empty lists.
  EXPECT_EQ(signInLines(before).size(), 8u) << before;
}

TEST_F(SignInRowsTest, SignInStoresTheChoiceThenSignsInThroughTheBrowser) {
  ConfigurationDialog* dialog = OpenConfiguration();
  ASSERT_NE(dialog, nullptr);
  std::vector<std::pair<MailServer, ServerSignIn>> calls;
  std::vector<std::string> accounts;
  // Stands in for the trip through the browser. It reads the settings at the moment it is called,
  // so the records show that the choice, the account and the server were already stored by then.
  dialog->SetBrowserSignIn([&](MailServer server) {
    calls.push_back({server, SignInOf(server)});
    accounts.push_back(Text(kSettingPopAccount) + " " + Text(kSettingSmtpServer));
    return true;
  });
  // The tokens are kept for the account and server being typed in.
  SetField(dialog, "POPAccount", "jo@gmail.com");
  SetField(dialog, "SMTPServer", "smtp.gmail.com");
  const auto& smtp = dialog->SignInRow(MailServer::Smtp);
  smtp.method->setCurrentIndex(static_cast<int>(SignInMethod::OAuth2));
  smtp.provider->setCurrentText("Google");
  Type(smtp.clientId, "1234-abc.apps.googleusercontent.com");
  QTest::mouseClick(smtp.signIn, Qt::LeftButton);
  Pump();
  // One call for one click; the entries are read below.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, MailServer::Smtp);
  EXPECT_EQ(calls[0].second.method, SignInMethod::OAuth2);
  EXPECT_EQ(calls[0].second.provider.preset, "google");
  EXPECT_EQ(calls[0].second.provider.clientId, "1234-abc.apps.googleusercontent.com");
  // Both come from the fields typed in above and not from what the file held.
  EXPECT_EQ(accounts, std::vector<std::string>{"jo@gmail.com smtp.gmail.com"});
  // The dialog stays open; the POP row was not touched.
  EXPECT_TRUE(dialog->isVisible());
  // Only the row whose button was clicked is set to OAuth 2.0.
  EXPECT_EQ(SignInOf(MailServer::Pop).method, SignInMethod::Password);

  // A refused field stops the sign-in, with the alert OK would give.
  ui().alerts.clear();  // the notice that no keyring runs
  SetField(dialog, "POPAccount", "jo");
  QTest::mouseClick(smtp.signIn, Qt::LeftButton);
  Pump();
  // Still the one call from before: the refusal comes ahead of the sign-in.
  EXPECT_EQ(calls.size(), 1u);
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text, Text(kTextThePopAccountMustBe));
  // The focus goes to the field to correct, as after a refused OK.
  EXPECT_EQ(QApplication::focusWidget(), dialog->Field(ConfigurationField::PopAccount));
}

TEST_F(SignInRowsTest, WithoutAKeyringTheDialogSaysSoOnceWhenASecretIsKept) {
  // No secret kept: nothing to say.
  ConfigurationDialog* dialog = OpenConfiguration();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(ui().alerts.empty());
  // Choosing OAuth 2.0 is when a token will need a place.
  dialog->SignInRow(MailServer::Pop).method->setCurrentIndex(static_cast<int>(SignInMethod::OAuth2));
  // Said on the choice itself, before any OK or sign-in.
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text, Text(kTextNoKeyring));
  // The second server would be a reason too, but the notice has been given; the count further down
  // shows that it is not repeated.
  dialog->SignInRow(MailServer::Smtp).method->setCurrentIndex(static_cast<int>(SignInMethod::OAuth2));
  EXPECT_TRUE(Click(dialog->CancelButton()));
  SetSettingNumber(kSwitchSavePassword, 1);
  dialog = OpenConfiguration();
  ASSERT_NE(dialog, nullptr);
  // Save Password is now on and a new dialog has opened, and there is still just the first notice.
  EXPECT_EQ(ui().alerts.size(), 1u);
  EXPECT_TRUE(Click(dialog->CancelButton()));

  // A fresh file with Save Password on hears it when the dialog opens.
  WriteFile("VANTOR.INI", "[Switches]\r\nSavePassword=1\r\n");
  // The changed file is read only after the loaded settings are dropped. With them goes the memory
  // of the notice, which is expected once more below.
  FreeSettings();
  ui().alerts.clear();
  dialog = OpenConfiguration();
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(ui().alerts.size(), 1u);
  // The dialog is left open here; TearDown of DialogsTest closes it.
  EXPECT_EQ(ui().alerts[0].text, Text(kTextNoKeyring));
}

}  // namespace
