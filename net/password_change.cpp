#include "net/password_change.h"

#include <cstring>
#include <string>

#include "app/alerts.h"
#include "app/log.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "net/connection.h"
#include "net/host_text.h"
#include "net/password.h"
#include "net/pop.h"
#include "net/secret_store.h"
#include "resources/string_ids.h"

namespace {

constexpr int kEpassPort = 106;
constexpr int kReplyMax = 256;
// What the password dialog lets the user type.
constexpr size_t kPasswordMax = 32;
// Blanks between a reply's code and its text.
constexpr char kBlanks[] = " \t";

// A password that fits the dialog and cannot break the line it is sent on.
bool UsablePassword(const std::string& password) {
  return password.size() <= kPasswordMax && password.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// The passwords typed for the change, wiped when it ends.
struct ChangeTexts {
  std::string current, fresh, again;
  ~ChangeTexts() {
    WipePassword(current);
    WipePassword(fresh);
    WipePassword(again);
  }
};

// One conversation with the password server.
class EpassSession {
 public:
  ~EpassSession() { Close(); }
  // Connects to `host` and judges the greeting: 1, -1 (told) or -2.
  int Open(const std::string& host);
  // Sends `command` + `argument` (with `command` null: reads the greeting)
  // and judges the reply: 1 for agreement, -1 for a refusal or failure
  // (told), -2 when the user cancelled. "quit" reads no reply.
  int Command(const char* command, const std::string& argument = std::string());
  // "quit" when the server is there to hear it, then closes.
  void End();
  void Close();

 private:
  ConnectionClaim connection_;
  bool opened_ = false;
};

int EpassSession::Open(const std::string& host) {
  opened_ = false;
  if (!connection_.Acquire()) return -1;
  int result = connection_->Open(host.c_str(), LoadText(kTextEpass), kEpassPort, false);
  if (result < 0) return result;
  result = Command(nullptr);
  opened_ = result == 1;
  return result;
}

int EpassSession::Command(const char* command, const std::string& argument) {
  if (!connection_) return -1;
  if (command) {
    bool quit = strcmp(command, LoadText(kTextPasswordQuit)) == 0;
    bool secret = strcmp(command, LoadText(kTextPasswordPass)) == 0 || strcmp(command, LoadText(kTextNewpass)) == 0;
    // Room for the whole line at once, so that no copy of a password is
    // left behind in memory freed by growing it.
    std::string line;
    line.reserve(strlen(command) + argument.size() + 2);
    line.append(command).append(argument);
    // What is happening in words, never the line: the progress window
    // never shows a password, and the commands stay in the log.
    int shown = quit ? kTextEndingSession
                : strcmp(command, LoadText(kTextPasswordUser)) == 0 ? kTextSendingUserName
                : strcmp(command, LoadText(kTextNewpass)) == 0      ? kTextSendingNewPassword
                                                                     : kTextSendingPassword;
    Progress(-1, Text(shown).c_str(), -1);
    line += "\r\n";
    std::string logged = std::string(command) + LogPasswordPlaceholder() + "\r\n";
    int sent = connection_->WriteNow(line.c_str(), static_cast<int>(line.size()), secret ? logged.c_str() : nullptr);
    WipePassword(line);
    if (sent == kNetCancelled) return sent;
    if (sent < 0) {
      AlertOK(Text(kTextErrorSendingCommandToPassword));
      return -1;
    }
    if (quit) return 1;
  }
  char reply[kReplyMax + 2];
  int n = connection_->ReadLine(reply, kReplyMax);
  if (n == kNetCancelled) return n;
  if (n < 0) {
    AlertOK(Text(kTextErrorGettingPasswordServerResponse));
    return -1;
  }
  // A reply longer than the area: its rest is no reply of its own.
  if (reply[n - 1] != '\n' && connection_->SkipRestOfLine() == kNetCancelled) return kNetCancelled;
  std::string text(reply, strcspn(reply, "\r\n"));
  // Agreement is a code of 1xx to 3xx. Anything else is a refusal, also a
  // line that carries no code at all: a server of another kind (a POP
  // server on the port named in the account, say) agrees to nothing here.
  char code = text.empty() ? '\0' : text[0];
  if (code >= '1' && code <= '3' && text.size() >= 3) return 1;
  std::string said = text.size() > 3 ? text.substr(3) : std::string();
  size_t start = said.find_first_not_of(kBlanks);
  said = start == std::string::npos ? std::string() : said.substr(start);
  AlertOK(FormatText(kTextSorryICouldntChangeYour, said.c_str()));
  return -1;
}

void EpassSession::End() {
  if (opened_ && connection_ && !connection_->Ended()) Command(LoadText(kTextPasswordQuit));
  Close();
}

void EpassSession::Close() {
  if (connection_) {
    if (opened_) connection_->Close();
    connection_.Release();
    opened_ = false;
    ProgressClose();
  }
}

// Asks for the three passwords: true when all were given, usable and the
// new one typed the same twice (each failure told).
bool AskForPasswords(ChangeTexts& texts) {
  const int prompts[] = {kTextPleaseEnterTheCurrentPassword, kTextPleaseEnterTheNewPassword,
                         kTextPleaseVerifyTheNewPassword};
  std::string* targets[] = {&texts.current, &texts.fresh, &texts.again};
  for (int i = 0; i < 3; ++i) {
    if (!AskChangePassword(LoadText(prompts[i]), *targets[i])) return false;
    if (!UsablePassword(*targets[i])) {
      AlertOK(Text(kTextPasswordUnusable));
      return false;
    }
  }
  if (texts.fresh != texts.again) {
    AlertOK(Text(kTextSorryThoseTwoPasswordsDo));
    return false;
  }
  return true;
}

}  // namespace

int ChangePassword() {
  if (NetworkInUse()) return 0;
  std::string user, host;
  if (!SplitPopAccount(user, host)) return 0;
  ChangeTexts texts;
  if (!AskForPasswords(texts)) return 0;

  // The password server has a host and port of its own; the POP port is POP's.
  host = ServerOrPopHost(Text(kSettingPasswordServer), Text(kSettingPopAccount));
  EpassSession session;
  bool changed = session.Open(host) == 1 && session.Command(LoadText(kTextPasswordUser), user) == 1 &&
                 session.Command(LoadText(kTextPasswordPass), texts.current) == 1 &&
                 session.Command(LoadText(kTextNewpass), texts.fresh) == 1;
  session.End();
  if (!changed) return 0;

  SetPopPassword(texts.fresh);
  if (GetSettingNumber(kSwitchSavePassword) != 0) {
    // A saved form of the old password would log in with it at the next start.
    if (!StoreSecret(Secret::PopPassword, texts.fresh)) ForgetSecret(Secret::PopPassword);
  }
  Alert(Text(kTextYourPasswordHasBeenChanged), LoadText(kTextOk));
  return 1;
}
