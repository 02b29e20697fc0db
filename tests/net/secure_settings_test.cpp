// What servers announce (POP CAPA, SMTP EHLO), the per-server choices about
// TLS kept in VANTOR.INI, and the words for certificate problems.
#include <openssl/x509_vfy.h>

#include "app/ini_file.h"
#include "app/settings.h"
#include "net/certificate_check.h"
#include "net/host_text.h"
#include "net/pop.h"
#include "net/pop_capabilities.h"
#include "net/server_security.h"
#include "net/smtp_extensions.h"
#include "resources/string_ids.h"
#include "resources/strings.h"
#include "tests/support/data_dir_fixture.h"

namespace {

// Each row feeds its lines to AddLine and compares the three flags and UserLogin(). UserLogin() is
// not the same as the user flag: the table wants it true for a refused CAPA, for a listing that
// names no login at all, and for SASL without PLAIN. It is false only where SASL PLAIN is offered
// and USER is not, as in the row "SASL LOGIN PLAIN".
TEST(PopCapabilities, TheListingSaysHowToLogIn) {
  struct Case {
    std::vector<std::string> lines;  // empty: CAPA was refused
    bool stls, user, saslPlain, userLogin;
  } cases[] = {
      {{}, false, false, false, true},
      {{"TOP", "UIDL"}, false, false, false, true},
      {{"STLS", "USER", "SASL PLAIN LOGIN"}, true, true, true, true},
      {{"SASL LOGIN PLAIN"}, false, false, true, false},
      {{"sasl plain", "stls"}, true, false, true, false},
      {{"SASL CRAM-MD5"}, false, false, false, true},
      {{"USERNAME", "STLSX", "SASL PLAINER"}, false, false, false, true},
      {{"", "   "}, false, false, false, true},
  };
  for (const Case& c : cases) {
    PopCapabilities capabilities;
    // Set by hand, so the first row (CAPA refused, nothing listed) differs from the last one,
    // which was listed but holds only blank lines. Both must still allow the user login.
    capabilities.listed = !c.lines.empty();
    // Keywords count as whole words and in either case: "sasl plain" sets saslPlain, while
    // "USERNAME", "STLSX" and "SASL PLAINER" set nothing.
    for (const std::string& line : c.lines) capabilities.AddLine(line);
    std::string name = c.lines.empty() ? "(refused)" : c.lines[0];
    EXPECT_EQ(capabilities.stls, c.stls) << name;
    EXPECT_EQ(capabilities.user, c.user) << name;
    EXPECT_EQ(capabilities.saslPlain, c.saslPlain) << name;
    EXPECT_EQ(capabilities.UserLogin(), c.userLogin) << name;
  }
}

// The timestamp comes back with its angle brackets and without the text around it. A missing "@",
// a missing ">" or a space inside gives an empty text.
TEST(PopCapabilities, TheApopTimestampIsAMessageIdInTheGreeting) {
  struct Case {
    const char* greeting;
    const char* timestamp;
  } cases[] = {
      {"+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>", "<1896.697170952@dbc.mtview.ca.us>"},
      {"+OK ready", ""},
      {"+OK <no at sign>", ""},
      {"+OK <1.2@host", ""},
      {"+OK <1 2@host>", ""},
      {"+OK Dovecot ready. <1a2b.3@host> more", "<1a2b.3@host>"},
  };
  for (const Case& c : cases) EXPECT_EQ(ApopTimestamp(c.greeting), c.timestamp) << c.greeting;
}

TEST(SmtpExtensions, TheKeywordsOfTheEhloReply) {
  struct Case {
    std::vector<std::string> lines;
    bool startTls, authPlain, authLogin, eightBitMime, size;
    // Kept apart from the size flag: "SIZE x12" and "SIZE -5" still set size, but leave the limit
    // at 0, the same as a bare "size" without a number.
    long sizeLimit;
  } cases[] = {
      {{}, false, false, false, false, false, 0},
      {{"STARTTLS", "AUTH PLAIN LOGIN", "8BITMIME", "SIZE 35882577"}, true, true, true, true, true, 35882577},
      {{"auth login", "size"}, false, false, true, false, true, 0},
      {{"AUTH=PLAIN", "SIZE x12", "SIZE -5"}, false, false, false, false, true, 0},
      {{"AUTH CRAM-MD5 PLAIN", "PIPELINING", "STARTTLSX"}, false, true, false, false, false, 0},
  };
  for (const Case& c : cases) {
    SmtpExtensions extensions;
    // A line is matched by its whole keyword, so "AUTH=PLAIN" and "STARTTLSX" set nothing. The
    // methods after AUTH may stand in any place: "AUTH CRAM-MD5 PLAIN" sets authPlain.
    for (const std::string& line : c.lines) extensions.AddKeywordLine(line);
    std::string name = c.lines.empty() ? "(none)" : c.lines[0];
    EXPECT_EQ(extensions.startTls, c.startTls) << name;
    EXPECT_EQ(extensions.authPlain, c.authPlain) << name;
    EXPECT_EQ(extensions.authLogin, c.authLogin) << name;
    EXPECT_EQ(extensions.eightBitMime, c.eightBitMime) << name;
    EXPECT_EQ(extensions.size, c.size) << name;
    EXPECT_EQ(extensions.sizeLimit, c.sizeLimit) << name;
  }
}

TEST(CertificateCheck, EachProblemHasItsWords) {
  struct Case {
    long result;
    // 0 means that the result has no text of its own, as for the revoked certificate.
    int textId;
  } cases[] = {
      {X509_V_ERR_CERT_HAS_EXPIRED, kTextCertificateExpired},
      {X509_V_ERR_CERT_NOT_YET_VALID, kTextCertificateNotYetValid},
      {X509_V_ERR_HOSTNAME_MISMATCH, kTextCertificateWrongHost},
      {X509_V_ERR_IP_ADDRESS_MISMATCH, kTextCertificateWrongHost},
      {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, kTextCertificateUnknownIssuer},
      {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, kTextCertificateUnknownIssuer},
      {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, kTextCertificateUnknownIssuer},
      {X509_V_ERR_CERT_REVOKED, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CertificateProblemTextId(c.result), c.textId) << c.result;
    // Checked for the row with text id 0 too: a problem without its own text must still give the
    // user some words.
    EXPECT_FALSE(CertificateProblem(c.result).empty()) << c.result;
  }
  EXPECT_EQ(CertificateFingerprint(nullptr), "");
}

class ServerSecurityTest : public DataDirTest {
 protected:
  // Writes the raw text into the settings file instead of going through the Store functions, so a
  // test can plant text that is no valid value, such as "1x". The loop over stored values passes
  // null to clear a key.
  void Put(int keyId, const char* value) {
    WriteProfileString(SettingsPath(), StringResource(kSectionConfigurations), Text(keyId).c_str(), value);
  }
};

TEST_F(ServerSecurityTest, AFileWithoutTheKeysBehavesAsBefore) {
  for (MailServer server : {MailServer::Pop, MailServer::Smtp}) {
    ServerSecurity security = SecurityOf(server);
    EXPECT_EQ(security.mode, TlsMode::Automatic);
    EXPECT_FALSE(security.requireTls);
    EXPECT_FALSE(RequireTlsStored(server));
  }
  EXPECT_EQ(DeleteAfterDays(), 0);
  EXPECT_EQ(StoredSmtpUser(), "");
  // Comes last on purpose: after all the reads above the file must still be empty, so asking for a
  // setting may not write its default.
  EXPECT_EQ(ReadWholeFile(SettingsPath()), "");
}

TEST_F(ServerSecurityTest, ALoginThatIsAnAddressKeepsItsAt) {
  struct Case {
    const char* account;
    const char* user;
    const char* host;
  };
  const Case cases[] = {
      {"jo@mail.example.org", "jo", "mail.example.org"},
      {"ann@gmail.com@pop.gmail.com", "ann@gmail.com", "pop.gmail.com"},
      {"ann@gmail.com@pop.gmail.com:995", "ann@gmail.com", "pop.gmail.com:995"},
  };
  for (const Case& c : cases) {
    SetSettingText(kSettingPopAccount, c.account);
    std::string user, host;
    ASSERT_TRUE(SplitPopAccount(user, host)) << c.account;
    EXPECT_EQ(user, c.user);
    EXPECT_EQ(host, c.host);
    // No SMTP user has been stored here, so the login falls back to the user part of the POP
    // account.
    EXPECT_EQ(SmtpLoginUser(), c.user);
    // With no SMTP server given, the POP host stands in, but without its port, which belongs to
    // POP: "pop.gmail.com:995" gives "pop.gmail.com". For a host without a colon, find returns
    // npos and substr keeps it whole.
    EXPECT_EQ(ServerOrPopHost("", c.account), std::string(c.host).substr(0, std::string(c.host).find(':')));
  }
}

// A stored value counts only if the whole text is a number in range. "7" and "1x" leave the mode
// Automatic, and "-3" and "99999" days read as 0, while "30" is taken.
TEST_F(ServerSecurityTest, StoredValuesAndWhatIsNoValue) {
  struct Case {
    int keyId;
    const char* value;
    TlsMode popMode;
    bool smtpRequire;
    int days;
  } cases[] = {
      {kTextPopTlsModeKey, "1", TlsMode::Implicit, false, 0},
      {kTextPopTlsModeKey, "2", TlsMode::Negotiated, false, 0},
      {kTextPopTlsModeKey, "7", TlsMode::Automatic, false, 0},
      {kTextPopTlsModeKey, "1x", TlsMode::Automatic, false, 0},
      {kTextSmtpRequireTlsKey, "1", TlsMode::Automatic, true, 0},
      {kTextSmtpRequireTlsKey, "0", TlsMode::Automatic, false, 0},
      {kTextDeleteAfterDaysKey, "30", TlsMode::Automatic, false, 30},
      {kTextDeleteAfterDaysKey, "-3", TlsMode::Automatic, false, 0},
      {kTextDeleteAfterDaysKey, "99999", TlsMode::Automatic, false, 0},
  };
  for (const Case& c : cases) {
    // All three keys are cleared before each row, so the row's own key is the only one set and a
    // leftover value cannot decide the other two checks.
    Put(kTextPopTlsModeKey, nullptr);
    Put(kTextSmtpRequireTlsKey, nullptr);
    Put(kTextDeleteAfterDaysKey, nullptr);
    Put(c.keyId, c.value);
    EXPECT_EQ(SecurityOf(MailServer::Pop).mode, c.popMode) << c.value;
    EXPECT_EQ(SecurityOf(MailServer::Smtp).requireTls, c.smtpRequire) << c.value;
    EXPECT_EQ(DeleteAfterDays(), c.days) << c.value;
  }
  // From here on the values go in through the Store functions and must come back through the same
  // readers the loop used.
  ASSERT_TRUE(StoreSecurity(MailServer::Smtp, {TlsMode::Implicit, true}));
  ASSERT_TRUE(StoreSmtpUser("jo.smith"));
  ServerSecurity smtp = SecurityOf(MailServer::Smtp);
  EXPECT_EQ(smtp.mode, TlsMode::Implicit);
  EXPECT_TRUE(smtp.requireTls);
  EXPECT_EQ(StoredSmtpUser(), "jo.smith");
  EXPECT_EQ(SmtpLoginUser(), "jo.smith");
  // An empty user takes the stored choice back, so the login falls again to the POP account's
  // user, "jo" out of "jo@mailhost".
  ASSERT_TRUE(StoreSmtpUser(""));
  SetSettingText(kSettingPopAccount, "jo@mailhost");
  EXPECT_EQ(SmtpLoginUser(), "jo");
}

// Automatic decides by the port that belongs to the protocol: 995 for POP and 465 for SMTP, so 465
// means nothing for POP. An explicit mode wins over the port both ways: Implicit holds on port 25,
// and Negotiated stays negotiated on 995.
TEST_F(ServerSecurityTest, ImplicitTlsByPortOrByChoice) {
  struct Case {
    TlsMode mode;
    MailServer server;
    int port;
    bool implicit;
  } cases[] = {
      {TlsMode::Automatic, MailServer::Pop, 995, true},   {TlsMode::Automatic, MailServer::Pop, 110, false},
      {TlsMode::Automatic, MailServer::Pop, 465, false},  {TlsMode::Automatic, MailServer::Smtp, 465, true},
      {TlsMode::Automatic, MailServer::Smtp, 587, false}, {TlsMode::Implicit, MailServer::Smtp, 25, true},
      {TlsMode::Negotiated, MailServer::Pop, 995, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UsesImplicitTls(c.mode, c.server, c.port), c.implicit) << static_cast<int>(c.mode) << " " << c.port;
}

TEST_F(ServerSecurityTest, ATrustedFingerprintBelongsToOneHostAndPort) {
  EXPECT_EQ(TrustedFingerprint("mail.example.org", 995), "");
  // Stored in mixed case and read back in lower case: the case of a host name must not matter.
  ASSERT_TRUE(TrustFingerprint("Mail.Example.org", 995, "AA:BB"));
  EXPECT_EQ(TrustedFingerprint("mail.example.org", 995), "AA:BB");
  EXPECT_EQ(TrustedFingerprint("mail.example.org", 465), "");
  EXPECT_EQ(TrustedFingerprint("other.example.org", 995), "");
  // A second fingerprint for the same host and port replaces the first; the two are not kept side
  // by side.
  ASSERT_TRUE(TrustFingerprint("mail.example.org", 995, "CC:DD"));
  EXPECT_EQ(TrustedFingerprint("mail.example.org", 995), "CC:DD");
  // An IPv6 address has colons of its own, which must not be confused with whatever parts host and
  // port in the key.
  ASSERT_TRUE(TrustFingerprint("::1", 995, "EE:FF"));
  EXPECT_EQ(TrustedFingerprint("::1", 995), "EE:FF");
  // Host texts that would break the file's lines are never keys.
  for (const char* host : {"a=b", ";x", "[x]", "a b", "a\nb"}) {
    // "=", ";", "[", blanks and line feeds have a meaning in an INI file, so storing must report
    // failure, and the lookup after it must find nothing.
    EXPECT_FALSE(TrustFingerprint(host, 995, "11:22")) << host;
    EXPECT_EQ(TrustedFingerprint(host, 995), "") << host;
  }
}

}  // namespace
