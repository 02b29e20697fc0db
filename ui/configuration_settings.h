#pragma once
// What the Configuration dialog edits, without the dialog: the values as the
// user typed them, the checks they must pass, and the order in which OK
// stores them (POPAccount through AutoReceiveAttachmentsDirectory).
#include <string>

#include "net/server_security.h"
#include "net/sign_in.h"

// The dialog's fields. Numbers are kept as typed, so that what cannot be a
// number reaches the checks instead of turning into 0 on the way.
struct ConfigurationValues {
  std::string popAccount;
  std::string realName;
  std::string smtpServer;
  std::string returnAddress;
  std::string checkForMailEvery;
  std::string phServer;
  // The password server of Change Password (host or host:port); empty: the
  // POP account's host.
  std::string passwordServer;
  std::string messageWidth;
  std::string messageLines;
  std::string tabStop;
  std::string screenFont;
  std::string screenFontSize;
  std::string printerFont;
  std::string printerFontSize;
  bool autoReceive = false;
  std::string autoReceiveDirectory;
  // Secure connections and logins, kept beside the settings.
  ServerSecurity popSecurity;
  ServerSecurity smtpSecurity;
  std::string smtpUser;
  // Leave Mail On Server (also a switch of the Switches dialog), and the
  // days after which mail left there is deleted.
  bool leaveMailOnServer = false;
  std::string deleteAfterDays;
  // Bytes above which a fetched message is split; "0" never.
  std::string splitLimit;
  // How the mailbox windows show dates (DateColumnStyle) and whether they
  // have a reading pane (0 none, 1 below, 2 beside), and the seconds a
  // message stands in the pane before it counts as read (-1 never).
  int dateColumn = 0;
  int readingPane = 0;
  std::string paneMarkReadSeconds;
  // How each server signs in (net/sign_in.h), kept beside the settings.
  ServerSignIn popSignIn;
  ServerSignIn smtpSignIn;
};

// The fields the checks can refuse, for putting the focus on the culprit.
enum class ConfigurationField {
  None, PopAccount, CheckForMailEvery, MessageWidth, MessageLines, TabStop, ScreenFontSize, PrinterFontSize,
  DeleteAfterDays, SplitLimit, PaneMarkReadSeconds
};

// Text fields hold at most this many characters.
constexpr int kConfigurationTextMax = 127;

// The values the settings hold now; numbers as their number readers see them.
ConfigurationValues StoredConfiguration();

// The field whose value would be refused, and the alert text saying why;
// ConfigurationField::None and "" when every value may be stored. The POP
// account must hold an "@"; each number must be a whole number within its
// range (CheckForMailEvery 0 to 1440 minutes, MessageWidth 10 to 500,
// MessageLines 1 to 200, TabStop 1 to 40, font sizes 4 to 96, the days
// after which mail left on the server is deleted 0 to 3650, the split limit
// 0 or kSmallestSplitLimit up to the largest 32-bit number).
struct ConfigurationProblem {
  ConfigurationField field = ConfigurationField::None;
  std::string text;
};
ConfigurationProblem CheckConfiguration(const ConfigurationValues& values);

// What OK did beyond storing, for the window side to follow up.
struct ConfigurationOutcome {
  bool stored = false;             // false: refused, nothing stored
  ConfigurationField refused = ConfigurationField::None;
  bool accountChanged = false;     // the saved password was forgotten
  bool checkIntervalChanged = false;  // the next check must be scheduled again
  bool screenFontChanged = false;  // name (ignoring letter case) or size differs
};

// OK: refuses with an alert (AlertOK) and stores nothing when
// CheckConfiguration finds a problem. Otherwise forgets the password when
// the account changed, stores every value in setting order
// (AutoReceiveAttachments as 8 when on, 0 when off; an empty text over a
// setting without a value leaves it so), writes the changed settings and
// forgets the cached own address. The choices about secure connections
// and logins, and the sign-in of each server, are written where they
// differ from the stored ones.
ConfigurationOutcome StoreConfiguration(const ConfigurationValues& values);

// The Configuration dialog's notice, once per settings file, that no
// keyring runs and saved secrets stay sealed in VANTOR.INI (an alert), for
// when there is a secret to keep: `keepsSecrets` (Save Password is on, or a
// server signs in with OAuth 2.0). Says nothing while a keyring answers,
// and nothing again once said.
void TellOnceWhenNoKeyring(bool keepsSecrets);
// Whether the stored choices keep a secret: Save Password, or OAuth 2.0
// for either server.
bool KeepsSecrets(const ConfigurationValues& values);
