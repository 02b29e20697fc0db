#pragma once
// Real mail servers for integration tests, started on a free loopback port
// with a configuration written into a temporary directory, and stopped again.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Dovecot serving POP3 for the user "alice" (password "secret"), or, with
// `systemUser` set before Start, for that user of the system, whose
// password Dovecot checks through PAM.
class DovecotServer {
 public:
  static bool Available();
  std::string systemUser;
  // Starts with the messages (raw bytes) in alice's Maildir. False on failure.
  bool Start(const std::vector<std::string>& messages);
  // Likewise with TLS required (ssl = required) on 127.0.0.2, with the
  // certificate and key files given: STLS on port(), implicit TLS on
  // securePort(). Dovecot takes a login from an equal local and remote
  // address for a secured one; on 127.0.0.2 (the client comes from
  // 127.0.0.1) it allows no password without TLS.
  bool StartSecure(const std::vector<std::string>& messages, const std::string& certFile,
                   const std::string& keyFile);
  void Stop();
  ~DovecotServer() { Stop(); }
  int port() const { return port_; }
  int securePort() const { return securePort_; }
  const std::string& address() const { return address_; }
  // Messages still in the Maildir.
  int MessagesLeft() const;
  // While running: puts a message into the Maildir under the file name that
  // message `index` of Start had. False on failure.
  bool AddMessage(int index, const std::string& message) const;
  std::string dir;
  // More lines for dovecot.conf, set before Start.
  std::string settings;

 private:
  bool Launch(const std::vector<std::string>& messages, const std::string& tlsSettings);
  int port_ = 0;
  int securePort_ = 0;
  std::string address_ = "127.0.0.1";
  pid_t pid_ = -1;
  std::string config_;
};

// Dovecot serving IMAP for "alice" (password "secret") from a Maildir, on
// 127.0.0.1 without TLS, with what a current server offers: CONDSTORE and
// QRESYNC, IDLE, MOVE, UIDPLUS, LITERAL+, and SPECIAL-USE folders Sent,
// Trash, Drafts, Junk and Archive in the inbox namespace (made at the first
// login). The hierarchy delimiter is `delimiter`: '/' keeps each folder in
// a directory of its own (Maildir/Work/Old), '.' in Maildir++ form
// (Maildir/.Work.Old).
class DovecotImapServer {
 public:
  static bool Available();
  // Set before Start.
  char delimiter = '/';
  std::string settings;  // more lines for dovecot.conf
  // Starts with the messages (raw bytes) in the folders named (as the
  // server spells them; "INBOX" for the inbox), in each one's order, none
  // of them read. False on failure.
  bool Start(const std::vector<std::pair<std::string, std::vector<std::string>>>& folders = {});
  void Stop();
  ~DovecotImapServer() { Stop(); }
  int port() const { return port_; }
  // The account's host text: "127.0.0.1:PORT".
  std::string host() const;
  std::string dir;

 private:
  std::string MaildirOf(const std::string& folder) const;
  int port_ = 0;
  pid_t pid_ = -1;
  std::string config_;
};

// Python's imaplib as a second client of a DovecotImapServer (another
// device of the same user), through tests/net/imap_peer.py: each call signs
// in, does its work and logs out. Folder names as the server spells them.
// `script` is the path of imap_peer.py.
class ImapPeer {
 public:
  ImapPeer(std::string script, int port) : script_(std::move(script)), port_(port) {}
  // Runs commands, one a line, their fields separated by tabs (see
  // imap_peer.py); true when every one succeeded. `output` gets what they
  // printed (or, on failure, the reason).
  bool Run(const std::string& commands, std::string* output = nullptr) const;
  // APPENDs a message (LF or CR LF line ends) with the flags ("" none,
  // else as "\Seen \Flagged"); its UID, 0 on failure.
  uint32_t Append(const std::string& folder, const std::string& text, const std::string& flags = "") const;
  // UID -> flags (as the server spells them, sorted, space-separated) of
  // every message; empty on failure.
  std::map<uint32_t, std::string> Flags(const std::string& folder) const;
  // UID STORE +FLAGS (add) or -FLAGS of `flags` on `uids`.
  bool Store(const std::string& folder, const std::vector<uint32_t>& uids, bool add, const std::string& flags) const;
  // STORE \Deleted and UID EXPUNGE of `uids`.
  bool Expunge(const std::string& folder, const std::vector<uint32_t>& uids) const;
  bool Move(const std::string& folder, const std::vector<uint32_t>& uids, const std::string& target) const;
  bool Create(const std::string& folder) const;
  bool Rename(const std::string& from, const std::string& to) const;
  bool Delete(const std::string& folder) const;
  // "name<TAB>attributes" of every folder LIST gives, sorted by name.
  std::vector<std::string> List() const;
  // UIDVALIDITY, UIDNEXT, MESSAGES, HIGHESTMODSEQ of the folder; empty on failure.
  std::map<std::string, uint64_t> Status(const std::string& folder) const;
  // The message's whole text as the server keeps it ("" when none).
  std::string Text(const std::string& folder, uint32_t uid) const;
  // The Message-ID of each message, by UID.
  std::map<uint32_t, std::string> MessageIds(const std::string& folder) const;
  // The CAPABILITY words after signing in.
  std::vector<std::string> Capabilities() const;

 private:
  // The "UID<TAB>value" lines a command prints, by UID; empty on failure.
  std::map<uint32_t, std::string> ByUid(const std::string& command) const;
  std::string script_;
  int port_;
};

// OpenSMTPD accepting mail for anyone into one Maildir, with a control
// socket and spool of its own (under `dir`), so that it runs beside any
// other OpenSMTPD on the machine.
class SmtpdServer {
 public:
  static bool Available();
  bool Start();
  // Likewise with STARTTLS on port() and implicit TLS on securePort(), both
  // with the certificate and key files given, and AUTH required of every
  // sender: `user` with `password`.
  bool StartSecure(const std::string& certFile, const std::string& keyFile, const std::string& user,
                   const std::string& password);
  void Stop();
  ~SmtpdServer() { Stop(); }
  int port() const { return port_; }
  int securePort() const { return securePort_; }
  // The delivered messages, oldest first, as stored.
  std::vector<std::string> Delivered() const;
  std::string maildir;
  std::string dir;

 private:
  bool Launch(const std::string& listeners, const std::string& tables);
  int port_ = 0;
  int securePort_ = 0;
  pid_t pid_ = -1;
};

// The SMTP server of tests/net/tls_smtp_server.py, on Python's ssl module:
// STARTTLS (or implicit TLS), AUTH with the mechanisms given, mail taken
// only from a sender that logged in over TLS.
class ScriptedTlsSmtpServer {
 public:
  static bool Available();
  bool Start(const std::string& script, const std::string& certFile, const std::string& keyFile,
             const std::string& user, const std::string& password, const std::string& mechanisms, bool implicit);
  void Stop();
  ~ScriptedTlsSmtpServer() { Stop(); }
  int port() const { return port_; }
  // The messages taken, oldest first, with LF line ends.
  std::vector<std::string> Delivered() const;
  std::string dir;

 private:
  int port_ = 0;
  pid_t pid_ = -1;
};

// The tests' OAuth 2.0 authorization server (tests/net/oauth_server.py) on
// a free loopback port: the authorization page with PKCE, codes, tokens and
// their renewal for the one client it knows, and token introspection for
// the tokens it issued and those put in force with SetToken; modes (wrong
// state, denial, garbage, slowness, expiry, revocation) set through Control.
class OAuthTestServer {
 public:
  static bool Available();
  bool Start(const std::string& script, const std::string& clientId = "vantor-test-client",
             const std::string& user = "alice");
  // Puts `token` in force for `user`, or (an empty user) takes it out. False
  // when the tokens file could not be written.
  bool SetToken(const std::string& token, const std::string& user);
  void Stop();
  ~OAuthTestServer() { Stop(); }
  int port() const { return port_; }
  // "http://127.0.0.1:PORT" followed by `path`.
  std::string Url(const std::string& path) const;
  // The URL of its introspection endpoint.
  std::string IntrospectionUrl() const;
  // GET /control?`query`: the server's state as JSON ("" when it did not
  // answer).
  std::string Control(const std::string& query) const;
  std::string dir;

 private:
  int port_ = 0;
  pid_t pid_ = -1;
};

// A program that serves one connection on its standard input and output
// (in.fingerd, poppassd), run for each connection to a free loopback port by
// tcpserver, or by socat where tcpserver is missing.
class TcpService {
 public:
  // False, with the reason, when neither tcpserver nor socat is there.
  static bool Available(std::string& reason);
  bool Start(const std::string& program);
  void Stop();
  ~TcpService() { Stop(); }
  int port() const { return port_; }

 private:
  int port_ = 0;
  pid_t pid_ = -1;
  std::string dir_;
};

// A user of the system made for one test and removed again (the test runs
// as root). `name` is unique to the process.
class ThrowawayUser {
 public:
  // False when the user could not be made.
  bool Create(const std::string& stem, const std::string& password, const std::string& realName);
  ~ThrowawayUser();
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// True when the program is installed in one of the system's bin directories.
bool HaveProgram(const char* name);

// Runs a program and waits; its exit status, -1 when it could not run.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr,
               const std::string& input = "");
// True once something accepts connections on address:port (within ~15 s).
bool WaitForPort(int port, const char* address = "127.0.0.1");
// True when something accepts a connection on address:port right now.
bool PortAccepts(int port, const char* address = "127.0.0.1");

// The body of an HTTP GET of `path` on 127.0.0.1:port ("" on failure).
std::string HttpGetBody(int port, const std::string& path);

// Debian's chromium, headless, in a profile of its own, showing one page
// until Close.
class HeadlessChromium {
 public:
  static bool Available();
  bool Open(const std::string& url);
  void Close();
  ~HeadlessChromium() { Close(); }

 private:
  pid_t pid_ = -1;
  std::string profile_;
};
