#include "ui/configuration_settings.h"

#include <strings.h>

#include <charconv>
#include <cstdint>
#include <algorithm>
#include <limits>

#include "app/alerts.h"
#include "app/ini_file.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "message/own_address.h"
#include "net/mailbox_message.h"
#include "net/password.h"
#include "net/secret_store.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

// One row ties a typed number to its setting, its label and its inclusive range. The pointer to
// member lets one loop read or fill the matching string of any ConfigurationValues.
struct NumberField {
  ConfigurationField field;
  std::string ConfigurationValues::*value;
  int settingId;
  int labelId;
  int ownerLabelId;  // the font a size belongs to; 0 for none
  int minimum;
  int maximum;
};

// In setting order. The ranges keep out what no window can lay out or no
// clock can wait for, and stay within the 16-bit number reader.
constexpr NumberField kNumberFields[] = {
    {ConfigurationField::CheckForMailEvery, &ConfigurationValues::checkForMailEvery, kSettingCheckForMailEvery,
     kTextCheckForMailEvery, 0, 0, 1440},
    {ConfigurationField::MessageWidth, &ConfigurationValues::messageWidth, kSettingMessageWidth, kTextMessageWidth, 0,
     10, 500},
    {ConfigurationField::MessageLines, &ConfigurationValues::messageLines, kSettingMessageLines, kTextMessageLines, 0,
     1, 200},
    {ConfigurationField::TabStop, &ConfigurationValues::tabStop, kSettingTabStop, kTextTabStop, 0, 1, 40},
    {ConfigurationField::ScreenFontSize, &ConfigurationValues::screenFontSize, kSettingScreenFontSize, kTextSize,
     kTextScreenFont, 4, 96},
    {ConfigurationField::PrinterFontSize, &ConfigurationValues::printerFontSize, kSettingPrinterFontSize, kTextSize,
     kTextPrinterFont, 4, 96},
    {ConfigurationField::PaneMarkReadSeconds, &ConfigurationValues::paneMarkReadSeconds, kSettingPaneMarkReadSeconds,
     kTextPaneMarkReadAfter, 0, -1, 3600},
};

// An id without a row falls back to the first row, so callers must pass only ids that the table
// lists.
const NumberField& NumberFieldOf(int settingId) {
  for (const NumberField& field : kNumberFields)
    if (field.settingId == settingId) return field;
  return kNumberFields[0];
}

// A label without its colon, as it reads inside a sentence.
std::string LabelName(int id) {
  std::string label = Text(id);
  while (!label.empty() && (label.back() == ':' || label.back() == ' ')) label.pop_back();
  return label;
}

// The typed number, or false when the text is not one whole number.
bool ParseNumber(const std::string& typed, int& number) {
  // from_chars skips no blanks, so spaces at both ends are cut off here. Only the space character
  // counts: a tab makes the text invalid.
  size_t first = typed.find_first_not_of(' ');
  size_t last = typed.find_last_not_of(' ');
  if (first == std::string::npos) return false;
  const char* begin = typed.data() + first;
  const char* end = typed.data() + last + 1;
  // from_chars takes a leading minus but no plus, so one plus is stepped over: "+5" gives 5, while
  // "++5" fails at the second plus.
  if (*begin == '+') ++begin;
  auto [stop, error] = std::from_chars(begin, end, number);
  // The whole text must be used up. "12x" stops at the x and is refused, though number already
  // holds 12, so callers must go by the result. A number too large for an int sets the error.
  return error == std::errc() && stop == end;
}

// Drops the result of the parse, so it is for values that CheckConfiguration has accepted; text
// without any number would come out as 0.
int NumberOf(const ConfigurationValues& values, int settingId) {
  int number = 0;
  ParseNumber(values.*NumberFieldOf(settingId).value, number);
  return number;
}

std::string Stored(int settingId) { return Text(settingId); }

// An empty field over a setting that has no value leaves it without one, so
// that OK writes only what the user changed.
void StoreText(int settingId, const std::string& text) {
  if (Stored(settingId) != text) SetSettingText(settingId, text.c_str());
}

}  // namespace

ConfigurationValues StoredConfiguration() {
  ConfigurationValues values;
  values.popAccount = Stored(kSettingPopAccount);
  values.realName = Stored(kSettingRealName);
  values.smtpServer = Stored(kSettingSmtpServer);
  values.returnAddress = Stored(kSettingReturnAddress);
  values.phServer = Stored(kSettingPhServer);
  values.passwordServer = Stored(kSettingPasswordServer);
  values.screenFont = Stored(kSettingScreenFont);
  values.printerFont = Stored(kSettingPrinterFont);
  values.autoReceive = GetSettingNumber(kSettingAutoReceive) != 0;
  values.autoReceiveDirectory = Stored(kSettingAutoReceiveDirectory);
  for (const NumberField& field : kNumberFields)
    values.*field.value = std::to_string(GetSettingNumber(field.settingId));
  values.popSecurity = SecurityOf(MailServer::Pop);
  values.smtpSecurity = SecurityOf(MailServer::Smtp);
  values.smtpUser = StoredSmtpUser();
  values.leaveMailOnServer = GetSettingNumber(kSwitchLeaveMailOnServer) != 0;
  values.deleteAfterDays = std::to_string(DeleteAfterDays());
  values.splitLimit = std::to_string(SplitLimit());
  values.dateColumn = std::clamp<int>(GetSettingNumber(kSettingDateColumn), 0, 2);
  values.readingPane = std::clamp<int>(GetSettingNumber(kSettingReadingPane), 0, 2);
  values.popSignIn = SignInOf(MailServer::Pop);
  values.smtpSignIn = SignInOf(MailServer::Smtp);
  return values;
}

ConfigurationProblem CheckConfiguration(const ConfigurationValues& values) {
  if (values.popAccount.find('@') == std::string::npos)
    return {ConfigurationField::PopAccount, Text(kTextThePopAccountMustBe)};
  for (const NumberField& field : kNumberFields) {
    int number = 0;
    // Both bounds are allowed: 1440 minutes passes, 1441 goes on to the refusal.
    if (ParseNumber(values.*field.value, number) && number >= field.minimum && number <= field.maximum) continue;
    std::string name = LabelName(field.labelId);
    // The two font sizes share one label, so the font's label is put in front to tell them apart
    // in the alert.
    if (field.ownerLabelId) name = LabelName(field.ownerLabelId) + " " + name;
    return {field.field, FormatText(kTextNumberOutOfRange, name.c_str(), field.minimum, field.maximum)};
  }
  int days = 0;
  if (!ParseNumber(values.deleteAfterDays, days) || days < 0 || days > kLongestDeleteDelay)
    return {ConfigurationField::DeleteAfterDays,
            FormatText(kTextNumberOutOfRange, LabelName(kTextDeleteAfter).c_str(), 0, kLongestDeleteDelay)};
  // A limit smaller than one part's repeated header and some body is no
  // limit a message can be split by.
  int limit = 0;
  // 0 is let through because it turns splitting off. The upper bound needs no test, since
  // ParseNumber already fails on what an int cannot hold.
  if (!ParseNumber(values.splitLimit, limit) || (limit != 0 && limit < kSmallestSplitLimit))
    return {ConfigurationField::SplitLimit, FormatText(kTextSplitLimitRange, LabelName(kTextSplitLimit).c_str(),
                                                       kSmallestSplitLimit, std::numeric_limits<int32_t>::max())};
  return {};
}

ConfigurationOutcome StoreConfiguration(const ConfigurationValues& values) {
  ConfigurationOutcome outcome;
  ConfigurationProblem problem = CheckConfiguration(values);
  if (problem.field != ConfigurationField::None) {
    AlertOK(problem.text);
    outcome.refused = problem.field;
    return outcome;
  }
  outcome.stored = true;

  outcome.accountChanged = Stored(kSettingPopAccount) != values.popAccount;
  if (outcome.accountChanged) ForgetPassword();
  StoreText(kSettingPopAccount, values.popAccount);
  StoreText(kSettingRealName, values.realName);
  StoreText(kSettingSmtpServer, values.smtpServer);
  StoreText(kSettingReturnAddress, values.returnAddress);
  int interval = NumberOf(values, kSettingCheckForMailEvery);
  if (interval != GetSettingNumber(kSettingCheckForMailEvery)) {
    SetSettingNumber(kSettingCheckForMailEvery, interval);
    outcome.checkIntervalChanged = true;
  }
  StoreText(kSettingPhServer, values.phServer);
  StoreText(kSettingPasswordServer, values.passwordServer);
  for (int id : {kSettingMessageWidth, kSettingMessageLines, kSettingTabStop})
    SetSettingNumber(id, NumberOf(values, id));
  int screenSize = NumberOf(values, kSettingScreenFontSize);
  outcome.screenFontChanged = strcasecmp(Stored(kSettingScreenFont).c_str(), values.screenFont.c_str()) != 0 ||
                              screenSize != GetSettingNumber(kSettingScreenFontSize);
  StoreText(kSettingScreenFont, values.screenFont);
  SetSettingNumber(kSettingScreenFontSize, screenSize);
  StoreText(kSettingPrinterFont, values.printerFont);
  SetSettingNumber(kSettingPrinterFontSize, NumberOf(values, kSettingPrinterFontSize));
  SetSettingNumber(kSettingAutoReceive, values.autoReceive ? kAutoReceiveOn : 0);
  StoreText(kSettingAutoReceiveDirectory, values.autoReceiveDirectory);
  int limit = 0;
  ParseNumber(values.splitLimit, limit);
  if (limit != SplitLimit()) SetSettingLong(kSettingSplitLimit, limit);
  SetSettingNumber(kSwitchLeaveMailOnServer, values.leaveMailOnServer ? 1 : 0);
  SetSettingNumber(kSettingDateColumn, values.dateColumn);
  SetSettingNumber(kSettingReadingPane, values.readingPane);
  SetSettingNumber(kSettingPaneMarkReadSeconds, NumberOf(values, kSettingPaneMarkReadSeconds));

  WriteChangedSettings();
  int days = 0;
  ParseNumber(values.deleteAfterDays, days);
  StoreSecurity(MailServer::Pop, values.popSecurity);
  StoreSecurity(MailServer::Smtp, values.smtpSecurity);
  StoreSmtpUser(values.smtpUser);
  StoreDeleteAfterDays(days);
  StoreSignIn(MailServer::Pop, values.popSignIn);
  StoreSignIn(MailServer::Smtp, values.smtpSignIn);
  ForgetOwnAddress();
  return outcome;
}

bool KeepsSecrets(const ConfigurationValues& values) {
  return GetSettingNumber(kSwitchSavePassword) != 0 || values.popSignIn.method == SignInMethod::OAuth2 ||
         values.smtpSignIn.method == SignInMethod::OAuth2;
}

void TellOnceWhenNoKeyring(bool keepsSecrets) {
  if (!keepsSecrets) return;
  std::string section = StringResource(kSectionMiscellaneous);
  std::string key = Text(kTextKeyringNoticeShownKey);
  if (KeyringAvailable() || !ReadProfileString(SettingsPath(), section, key, "").empty()) return;
  AlertOK(Text(kTextNoKeyring));
  WriteProfileString(SettingsPath(), section, key.c_str(), "1");
}
