#pragma once
// The POP password: held in memory once known, optionally saved in the
// settings in a protected form, asked for through a dialog the window
// library provides.
#include <functional>
#include <optional>
#include <string>

#include "net/sealed_text.h"

// The password in memory, one for the whole run; no value until one is known.
std::optional<std::string>& PopPassword();

// True when a password is held (the "Forget Password" command is enabled then).
bool PasswordKnown();

// Shows the password dialog: `title`, `prompt` and `account` are the texts to
// show. Returns 1 with `entered` filled when the user confirmed, 0 when cancelled.
using PasswordPrompter =
    std::function<int(const std::string& title, const std::string& prompt, const std::string& account,
                      std::string& entered)>;
// Installed by the window library; without one AskPassword returns 0.
void SetPasswordPrompter(PasswordPrompter prompter);
// Told whenever a password becomes known or is forgotten (enables or greys
// "Forget Password").
void SetPasswordKnownListener(std::function<void(bool known)> listener);

// Asks for a password. A null prompt means "Please enter the password for", a
// null account the POPAccount text, a null target PopPassword. On
// confirmation the target receives the text typed. 1 confirmed, 0 cancelled.
int AskPassword(const char* prompt, const char* account, std::optional<std::string>* target);

// Asks for one of the passwords of Change Password (a dialog titled
// "Change Password" for the POPAccount text) into `entered`, leaving the
// password in memory alone. 1 confirmed, 0 cancelled.
int AskChangePassword(const char* prompt, std::string& entered);

// Holds `password` in memory as the POP password (Forget Password is enabled).
void SetPopPassword(const std::string& password);

// Forgets the password in memory and the saved form.
void ForgetPassword();
