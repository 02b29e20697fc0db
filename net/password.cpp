/*
 * Keeps the one POP password of the run and fills it from a dialog that is plugged in as a
 * callback. Setting, asking and forgetting each wipe the old text before replacing it, then tell
 * the listener whether a password is now held. The password, the prompter and the listener are
 * shared by the whole program, with no locking here.
 */
#include "net/password.h"

#include "app/alerts.h"
#include "app/settings.h"
#include "net/secret_store.h"
#include "resources/string_ids.h"

std::optional<std::string>& PopPassword() {
  static std::optional<std::string> password;
  return password;
}

namespace {

PasswordPrompter prompter;
std::function<void(bool)> knownListener;

void TellKnown() {
  if (knownListener) knownListener(PasswordKnown());
}

}  // namespace

bool PasswordKnown() { return PopPassword().has_value(); }

void SetPasswordPrompter(PasswordPrompter p) { prompter = std::move(p); }

void SetPasswordKnownListener(std::function<void(bool)> listener) { knownListener = std::move(listener); }

namespace {

// The dialog, with the normal cursor while it is up: 1 with `entered` set, or 0.
int RunPrompter(int title, const char* prompt, const char* account, std::string& entered) {
  std::string promptText = prompt ? prompt : Text(kTextPasswordPrompt);
  std::string accountText = account ? account : Text(kSettingPopAccount);
  PushCursor(CursorShape::Normal);
  int accepted = prompter ? prompter(Text(title), promptText, accountText, entered) : 0;
  PopCursor();
  if (!accepted) WipePassword(entered);
  return accepted;
}

}  // namespace

int AskPassword(const char* prompt, const char* account, std::optional<std::string>* target) {
  // Chosen before the null target is replaced below, since the change title depends on the caller
  // having passed a prompt alone.
  int title = prompt && !account && !target ? kTextChangeTitle : kTextEnterTitle;
  if (!target) target = &PopPassword();
  std::string entered;
  if (!RunPrompter(title, prompt, account, entered)) return 0;
  // Wiped first, because assigning could free the old buffer with the password still in it.
  if (target->has_value()) WipePassword(**target);
  *target = entered;
  WipePassword(entered);
  TellKnown();
  return 1;
}

int AskChangePassword(const char* prompt, std::string& entered) {
  WipePassword(entered);
  return RunPrompter(kTextChangeTitle, prompt, nullptr, entered);
}

void SetPopPassword(const std::string& password) {
  if (PopPassword()) WipePassword(*PopPassword());
  PopPassword() = password;
  TellKnown();
}


// The listener is told last, once the value is reset, so it hears false.
void ForgetPassword() {
  if (PopPassword()) WipePassword(*PopPassword());
  PopPassword().reset();
  ForgetSecret(Secret::PopPassword);
  TellKnown();
}

