#pragma once
// Secrets sealed with a key of this user's that lives outside the data
// directory: the saved password's form in VANTOR.INI, and the form any
// secret takes there when no keyring holds it.
#include <string>

// Overwrites the text's bytes before emptying it, so that a password does not
// stay behind in freed memory.
void WipePassword(std::string& text);

// The text kept in SavePasswordText: the password sealed with a key of this
// user's that lives outside the data directory, so the settings file never
// shows it and another user's copy of the file does not open it. Empty when
// no key can be had (the password is then not saved).
std::string ScramblePassword(const std::string& password);
// The password from a saved text: the sealed form, or the older form that is
// only the base64 encoding of the password. Empty when the text gives none
// (damaged, or sealed with a key this user no longer has).
std::string UnscramblePassword(const std::string& text);

// True when a saved text is in the protected form (not the older base64 one).
bool IsSealedPasswordText(const std::string& text);

// The path of this user's key file ($XDG_CONFIG_HOME/vantor/key, else
// $HOME/.config/vantor/key).
std::string PasswordKeyPath();
