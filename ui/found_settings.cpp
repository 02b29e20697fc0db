/*
 * Turns the outcome of a mail settings lookup into text for the user and into values for an
 * account's fields. AskFoundSettings runs the lookup, has DescribeFoundSettings word the outcome
 * and returns the result only if the user accepts it. The caller then hands that result to one of
 * the two ApplyFoundSettings overloads, which change the values passed in. Both overloads write
 * hosts through HostText and sign-in choices through Apply, so POP and IMAP accounts follow the
 * same rules.
 */
#include "ui/found_settings.h"

#include "app/alerts.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "net/connection.h"
#include "resources/string_ids.h"

namespace {

// The port depends on whether TLS starts with the connection: IMAP gives 993 for Implicit and 143
// for every other mode.
int UsualPort(MailProtocol protocol, TlsMode mode) {
  const bool implicit = mode == TlsMode::Implicit;
  switch (protocol) {
    case MailProtocol::Imap: return implicit ? 993 : 143;
    case MailProtocol::Pop: return implicit ? 995 : 110;
    case MailProtocol::Smtp: return implicit ? 465 : 587;
  }
  return 0;
}

// "host" or "host:port" for a port other than the one the program takes by itself.
std::string HostText(const FoundServer& server) {
  // SMTP is compared with 25 whatever its TLS mode, so a server on 587 is written "host:587". IMAP
  // and POP are compared with the port of their mode: 993 is left out for IMAP with implicit TLS,
  // but written out with another mode.
  const bool portImplied =
      server.protocol == MailProtocol::Smtp ? server.port == 25 : server.port == UsualPort(server.protocol, server.tlsMode);
  return portImplied ? server.host : server.host + ":" + std::to_string(server.port);
}

std::string SignInText(const FoundServer& server) {
  if (server.signIn != SignInMethod::OAuth2) return Text(kTextFoundPassword);
  // A preset that ProviderPreset does not know leaves the provider's name empty in the text.
  std::optional<OAuthProvider> preset = ProviderPreset(server.oauthPreset);
  return FormatText(kTextFoundOAuth, preset ? preset->name.c_str() : "");
}

std::string ServerLine(const FoundServer& server) {
  // Indexed by the protocol's numeric value, so the order must match that of MailProtocol.
  static constexpr int kKinds[] = {kTextFoundImap, kTextFoundPop, kTextFoundSmtp};
  // An unsecured server reads as "in clear" whatever its TLS mode says.
  const int security = !server.secured ? kTextFoundInClear
                       : server.tlsMode == TlsMode::Implicit ? kTextTlsImplicit
                                                             : kTextTlsNegotiated;
  return FormatText(kTextFoundServerLine, Text(kKinds[static_cast<int>(server.protocol)]).c_str(), server.host.c_str(),
                    server.port, Text(security).c_str(), SignInText(server).c_str());
}

void Apply(const FoundServer& server, ServerSecurity& security, ServerSignIn& signIn) {
  security.mode = server.tlsMode;
  security.requireTls = server.secured;
  signIn.method = server.signIn;
  if (server.signIn == SignInMethod::OAuth2) {
    std::optional<OAuthProvider> preset = ProviderPreset(server.oauthPreset);
    // With an unknown preset only the method changes; the provider's details stay as they were.
    if (preset) {
      // The client id is the user's registration: it stays.
      preset->clientId = signIn.provider.clientId;
      // The secret goes with the client id. Both must be copied before the assignment below
      // replaces the whole provider.
      preset->clientSecret = signIn.provider.clientSecret;
      signIn.provider = *preset;
    }
  }
}

}  // namespace

std::string DescribeFoundSettings(const FoundSettings& found, bool anythingFound, bool forImap) {
  if (!anythingFound) {
    std::string text = Text(kTextFoundNothing);
    for (const std::string& tried : found.tried) text += "\n- " + tried;
    return text;
  }
  std::string text = FormatText(kTextFoundFrom, found.source.c_str());
  for (const FoundServer& server : found.servers) text += "\n" + ServerLine(server);
  // The POP note needs an IMAP server among those found; a result with SMTP alone adds no note.
  // The IMAP note below appears whenever IMAP is missing.
  if (!forImap && !found.First(MailProtocol::Pop) && found.First(MailProtocol::Imap))
    text += "\n\n" + Text(kTextFoundNoPop);
  if (forImap && !found.First(MailProtocol::Imap)) text += "\n\n" + Text(kTextFoundNoImap);
  return text;
}

bool ApplyFoundSettings(const FoundSettings& found, ConfigurationValues& values) {
  // Kept for the comparison at the end: a server found with the values already set does not count
  // as a change.
  const ConfigurationValues before = values;
  if (const FoundServer* pop = found.First(MailProtocol::Pop)) {
    values.popAccount = pop->user + "@" + HostText(*pop);
    Apply(*pop, values.popSecurity, values.popSignIn);
  }
  if (const FoundServer* smtp = found.First(MailProtocol::Smtp)) {
    values.smtpServer = HostText(*smtp);
    Apply(*smtp, values.smtpSecurity, values.smtpSignIn);
  }
  return values.popAccount != before.popAccount || values.smtpServer != before.smtpServer ||
         values.popSecurity.mode != before.popSecurity.mode || values.smtpSecurity.mode != before.smtpSecurity.mode ||
         values.popSignIn.method != before.popSignIn.method || values.smtpSignIn.method != before.smtpSignIn.method;
}

bool ApplyFoundSettings(const FoundSettings& found, ImapAccount& account) {
  const ImapAccount before = account;
  if (const FoundServer* imap = found.First(MailProtocol::Imap)) {
    account.host = HostText(*imap);
    account.tlsMode = imap->tlsMode;
    account.requireTls = imap->secured;
    // Apply wants a ServerSecurity, which the account does not have. This local one serves the
    // call only; the account's own TLS fields are set above.
    ServerSecurity security{account.tlsMode, account.requireTls};
    Apply(*imap, security, account.signIn);
    // A login that is the address needs no field of its own.
    account.user = imap->user == account.address ? "" : imap->user;
  }
  if (const FoundServer* smtp = found.First(MailProtocol::Smtp)) account.smtpHost = HostText(*smtp);
  return account.host != before.host || account.tlsMode != before.tlsMode || account.user != before.user ||
         account.smtpHost != before.smtpHost || account.signIn.method != before.signIn.method ||
         account.signIn.provider.preset != before.signIn.provider.preset;
}

std::optional<FoundSettings> AskFoundSettings(const std::string& address, const SettingsFinder& finder, bool forImap) {
  if (AddressDomain(address).empty()) {
    AlertOK(Text(kTextFindSettingsNoAddress));
    return std::nullopt;
  }
  FoundSettings found;
  PushCursor(CursorShape::Busy);
  const int result = finder(address, found);
  PopCursor();
  // Tested before the general failure check, so that a cancelled lookup ends without an alert.
  if (result == kNetCancelled) return std::nullopt;
  if (result <= 0) {
    AlertOK(DescribeFoundSettings(found, false, forImap));
    return std::nullopt;
  }
  const std::string question = DescribeFoundSettings(found, true, forImap) + "\n\n" + Text(kTextFoundUseThem);
  // Only answer 2, the button that uses the settings, goes on; any other answer counts as
  // declining.
  if (Alert(question, Text(kTextCancel).c_str(), Text(kTextUseSettings).c_str()) != 2) return std::nullopt;
  return found;
}
