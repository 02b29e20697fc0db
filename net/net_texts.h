#pragma once
// Words the network code needs that the string table does not hold yet.
// They are not shown to the user; keep them here, in one place, until the
// table has numbers for them.

// The protocol for which service names are looked up.
inline constexpr char kServiceProtocol[] = "tcp";
// The environment variable with the POSIX time-zone text.
inline constexpr char kTimeZoneVariable[] = "TZ";
// Where the key of the saved password lives: $XDG_CONFIG_HOME/vantor/key,
// else $HOME/.config/vantor/key.
inline constexpr char kConfigHomeVariable[] = "XDG_CONFIG_HOME";
inline constexpr char kHomeVariable[] = "HOME";
inline constexpr char kConfigHomeFallback[] = ".config/";
inline constexpr char kKeyDirectory[] = "vantor/";
inline constexpr char kKeyFileName[] = "key";
// Marks the protected form of a saved password; "$" is outside the base64
// alphabet, so the older plain base64 form can never begin with it.
inline constexpr char kSealedPasswordMark[] = "$1$";
// The server's name in the transfer-error alert (string 1300).
inline constexpr char kPopServerWord[] = "POP";
inline constexpr char kSmtpServerWord[] = "SMTP";
