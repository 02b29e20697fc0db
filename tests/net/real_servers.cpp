/*
 * Runs real mail, TCP, OAuth and browser programs as child processes for tests, on loopback ports
 * and with their files in temporary directories. A server's start makes its directory, picks
 * ports, writes the configuration or data the program reads, forks through Spawn and then polls
 * the port until it accepts. Stopping uses the pid and directory kept in the object, reaps the
 * process before deleting its files, and resets the pid so that a repeat does nothing. A start
 * that fails after the fork leaves both set, so it needs a stop as well. Short-lived commands go
 * through RunProgram instead, which is also how ImapPeer hands its commands to a Python script.
 */
#include "tests/net/real_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/net/script_server.h"

namespace fs = std::filesystem;

namespace {

// Directories laid over system ones for the spawned server alone, in a
// mount namespace of its own: {what, where}.
using Overlays = std::vector<std::pair<std::string, std::string>>;

// Returns as soon as the fork is done, so a positive pid does not mean the program runs: a failed
// mount or exec ends the child with status 127, which the parent does not see here. The server
// starts notice it only when WaitForPort gives up; the reason for a failed mount is in the log.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& logPath, const Overlays& overlays = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    // Without a log the child keeps the parent's output; a missing log does not prevent the start.
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
    }
    // Makes the child the leader of a group numbered like its pid. StopGroup signals -pid and
    // relies on this to reach the helpers the server forks as well.
    setpgid(0, 0);
    if (!overlays.empty()) {
      // Private: the overlays must not reach the rest of the machine.
      if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        perror("mount namespace");
        _exit(127);
      }
      for (const auto& [what, where] : overlays) {
        // A fresh machine may not have the place yet (the package leaves
        // creating the spool to its service start, which containers skip).
        mkdir(where.c_str(), 0711);
        if (mount(what.c_str(), where.c_str(), nullptr, MS_BIND, nullptr) != 0) {
          perror(where.c_str());
          _exit(127);
        }
      }
    }
    std::vector<char*> args;
    // execvp wants a null-terminated array of char*. The strings are not written to, and argv
    // outlives the call, so the const_cast only satisfies the signature.
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// Returns an empty string on failure, which callers check before they use the path. The directory
// is the caller's to remove.
std::string MakeTempDir(const char* tag) {
  std::string pattern = std::string("/tmp/vantor-") + tag + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) return "";
  // mkdtemp creates the directory with mode 0700. Servers started as root do part of their work as
  // nobody, which must be able to pass through here to reach its mail.
  chmod(buffer.data(), 0755);
  return buffer.data();
}

// Changes the root first and then what lies below it, and gives up silently at the first failure,
// leaving the rest with its old owner.
void ChownTree(const std::string& path, uid_t uid, gid_t gid) {
  if (chown(path.c_str(), uid, gid) != 0) return;
  for (auto& entry : fs::recursive_directory_iterator(path)) {
    if (chown(entry.path().c_str(), uid, gid) != 0) return;
  }
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Ends the process group a Spawn started: politely first, then for sure.
void StopGroup(pid_t& pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  int status;
  // Polls up to 250 times with 20 ms between, about 5 seconds in all, and ends early once waitpid
  // has reaped the process.
  for (int i = 0; i < 250 && waitpid(pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Zero here means still running. If the loop has already reaped the process, this call returns
  // -1 for want of a child, so the SIGKILL branch is skipped.
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  pid = -1;
}

// Stops the Dovecot of `config` (its master process `pid`) and removes its directory.
void StopDovecot(pid_t& pid, const std::string& config, const std::string& dir) {
  // Dovecot finds the running instance through the configuration file, which lies in `dir`, so the
  // directory may be deleted only at the end.
  RunProgram({"dovecot", "-c", config, "stop"});
  int status;
  for (int i = 0; i < 250 && waitpid(pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // As in StopGroup, zero means the master outlived about 5 seconds of waiting; a master already
  // reaped gives -1 and is left alone.
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  pid = -1;
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

// The name of message `index` in the Maildir, under "/new".
std::string MaildirName(int index) {
  char name[64];
  snprintf(name, sizeof name, "/new/%010d.M%dP1.vantor", 1700000000 + index, index);
  return name;
}

}  // namespace

// Looks in fixed directories rather than in PATH, since an unprivileged PATH often leaves out the
// sbin ones where servers live.
bool HaveProgram(const char* name) {
  for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
    if (access((std::string(dir) + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// The probe is a real connection, closed without a byte sent, so the server under test sees one
// client come and go for each successful call.
bool PortAccepts(int port, const char* host) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, host, &address.sin_addr);
  bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return up;
}

bool WaitForPort(int port, const char* host) {
  // Generous: a loaded machine may take a while to start a server.
  for (int i = 0; i < 750; ++i) {
    if (PortAccepts(port, host)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Feeds `input` to the program and gathers its stdout and stderr, merged, into `output`. Returns
// the exit status, 127 if the program could not be executed, and -1 if a pipe failed or a signal
// ended it.
int RunProgram(const std::vector<std::string>& argv, std::string* output, const std::string& input) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    // The child must drop its own copy of the write end, or its stdin would never reach end of
    // file.
    close(in[1]);
    close(out[0]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(in[0]);
  // While the parent held this write end, the read loop below would wait for ever instead of
  // seeing end of file.
  close(out[1]);
  // Writing happens on a thread of its own because a pipe holds only a limited amount. With large
  // input and large output, a single thread could block in write while the program blocks on
  // output nobody reads.
  std::thread feeder([&] {
    size_t done = 0;
    while (done < input.size()) {
      ssize_t n = write(in[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // Closing is what tells the program its input is complete; one that reads to end of file would
    // otherwise not finish.
    close(in[1]);
  });
  std::string collected;
  char chunk[65536];
  ssize_t n;
  while ((n = read(out[0], chunk, sizeof chunk)) > 0) collected.append(chunk, static_cast<size_t>(n));
  close(out[0]);
  feeder.join();
  int status = 0;
  // Reaped only after the output is drained, since a program blocked on a full pipe could not
  // exit.
  waitpid(pid, &status, 0);
  if (output) *output = collected;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Root is needed to hand the mail to nobody and to let Dovecot switch users. Launch uses the
// nobody entry without a check, so this must have returned true before a start.
bool DovecotServer::Available() { return geteuid() == 0 && HaveProgram("dovecot") && getpwnam("nobody"); }

bool DovecotServer::Start(const std::vector<std::string>& messages) {
  return Launch(messages, "ssl = no\ndisable_plaintext_auth = no\n");
}

// Sets the address and the TLS port before Launch, which writes both into the configuration and
// picks the plain port itself.
bool DovecotServer::StartSecure(const std::vector<std::string>& messages, const std::string& certFile,
                                const std::string& keyFile) {
  address_ = "127.0.0.2";
  securePort_ = FreeLoopbackPort();
  // The "<" makes Dovecot read the value from the named file instead of taking the path as the
  // value.
  return Launch(messages, "ssl = required\ndisable_plaintext_auth = yes\nssl_cert = <" + certFile +
                              "\nssl_key = <" + keyFile + "\n");
}

// The messages always go to alice. `systemUser` and `settings` are read here, so they must be set
// before the start.
bool DovecotServer::Launch(const std::vector<std::string>& messages, const std::string& tlsSettings) {
  dir = MakeTempDir("dovecot");
  if (dir.empty()) return false;
  port_ = FreeLoopbackPort();
  std::string maildir = dir + "/home/alice/Maildir";
  for (const char* sub : {"/new", "/cur", "/tmp"}) fs::create_directories(maildir + sub);
  for (size_t i = 0; i < messages.size(); ++i) WriteText(maildir + MaildirName(static_cast<int>(i)), messages[i]);
  passwd* nobody = getpwnam("nobody");
  group* nogroup = getgrnam("nogroup");
  ChownTree(dir + "/home", nobody->pw_uid, nogroup ? nogroup->gr_gid : nobody->pw_gid);
  WriteText(dir + "/passwd", "alice:{PLAIN}secret::::::\n");
  // Without a system user, alice is checked against the passwd file written above. With one, PAM
  // checks the password and the static userdb maps any name to nobody's ids. In both cases %u
  // becomes the login name, which selects the home directory.
  std::string users = systemUser.empty()
                          ? "passdb {\n  driver = passwd-file\n  args = " + dir + "/passwd\n}\n"
                            "userdb {\n  driver = passwd-file\n  args = " + dir + "/passwd\n"
                            "  default_fields = uid=nobody gid=nogroup home=" + dir + "/home/%u\n}\n"
                          : "passdb {\n  driver = pam\n}\n"
                            "userdb {\n  driver = static\n  args = uid=nobody gid=nogroup home=" + dir +
                                "/home/%u\n}\n";
  if (!systemUser.empty()) {
    for (const char* sub : {"/new", "/cur", "/tmp"}) fs::create_directories(dir + "/home/" + systemUser + "/Maildir" + sub);
    // Repeated because these directories were made after the first pass and still belong to root.
    ChownTree(dir + "/home", nobody->pw_uid, nogroup ? nogroup->gr_gid : nobody->pw_gid);
  }
  config_ = dir + "/dovecot.conf";
  // `settings` comes after the TLS lines, so it can override them, and directly before log_path,
  // so it must end with a newline when not empty. A pop3s port of 0 turns that listener off, which
  // also keeps Dovecot from opening its default one.
  WriteText(config_,
            "protocols = pop3\nlisten = " + address_ + "\nbase_dir = " + dir + "/run\nstate_dir = " + dir +
                "/state\n" + tlsSettings + settings + "log_path = " + dir + "/dovecot.log\n" + users +
                "mail_location = maildir:" + dir + "/home/%u/Maildir\n"
                "service pop3-login {\n  inet_listener pop3 {\n    port = " + std::to_string(port_) +
                "\n  }\n  inet_listener pop3s {\n    port = " + std::to_string(securePort_) +
                (securePort_ ? "\n    ssl = yes" : "") + "\n  }\n}\n");
  // -F keeps Dovecot in the foreground, so the pid from the fork is the master that StopDovecot
  // waits for.
  pid_ = Spawn({"dovecot", "-F", "-c", config_}, dir + "/stdout.log");
  return pid_ > 0 && WaitForPort(port_, address_.c_str());
}

void DovecotServer::Stop() {
  if (pid_ <= 0) return;
  StopDovecot(pid_, config_, dir);
}

// `index` follows the numbering of the start messages: after a start with three, 3 is the first
// free one. A used index whose file is still in new would be replaced by the rename.
bool DovecotServer::AddMessage(int index, const std::string& message) const {
  // Written aside and moved in, as a delivery does: the server never reads half a message.
  std::string maildir = dir + "/home/alice/Maildir";
  // substr(4) cuts "/new" from the name, so index 3 is staged as "/tmp/1700000003.M3P1.vantor".
  // Both places are in one Maildir and thus on one file system, which rename needs to be atomic.
  std::string staged = maildir + "/tmp" + MaildirName(index).substr(4);
  WriteText(staged, message);
  passwd* nobody = getpwnam("nobody");
  group* nogroup = getgrnam("nogroup");
  if (!nobody || chown(staged.c_str(), nobody->pw_uid, nogroup ? nogroup->gr_gid : nobody->pw_gid) != 0) return false;
  return rename(staged.c_str(), (maildir + MaildirName(index)).c_str()) == 0;
}

// Counts both places because a server moves a message from new to cur once it has seen it. A
// directory that cannot be opened counts as empty.
int DovecotServer::MessagesLeft() const {
  int n = 0;
  for (const char* sub : {"/new", "/cur"}) {
    std::error_code error;
    for (auto it = fs::directory_iterator(dir + "/home/alice/Maildir" + sub, error);
         !error && it != fs::directory_iterator(); ++it)
      ++n;
  }
  return n;
}

// The IMAP service is an executable of its own, which an installation with POP3 alone does not
// have.
bool DovecotImapServer::Available() {
  return DovecotServer::Available() && access("/usr/lib/dovecot/imap", X_OK) == 0;
}

std::string DovecotImapServer::host() const { return "127.0.0.1:" + std::to_string(port_); }

// With "/" the folder "a/b" lies in "Maildir/a/b"; with "." the folder "a.b" lies in
// "Maildir/.a.b". This must agree with the LAYOUT that Start configures, or the server would not
// find the prepared folders.
std::string DovecotImapServer::MaildirOf(const std::string& folder) const {
  std::string maildir = dir + "/home/alice/Maildir";
  if (folder == "INBOX") return maildir;
  if (delimiter == '/') return maildir + "/" + folder;
  return maildir + "/." + folder;
}

bool DovecotImapServer::Start(const std::vector<std::pair<std::string, std::vector<std::string>>>& folders) {
  dir = MakeTempDir("dovecot-imap");
  if (dir.empty()) return false;
  port_ = FreeLoopbackPort();
  for (const auto& [folder, messages] : folders) {
    std::string maildir = MaildirOf(folder);
    for (const char* sub : {"/new", "/cur", "/tmp"}) fs::create_directories(maildir + sub);
    for (size_t i = 0; i < messages.size(); ++i) WriteText(maildir + MaildirName(static_cast<int>(i)), messages[i]);
  }
  // The Maildir must exist even if `folders` does not name INBOX; when it does, this changes
  // nothing.
  fs::create_directories(MaildirOf("INBOX") + "/new");
  passwd* nobody = getpwnam("nobody");
  group* nogroup = getgrnam("nogroup");
  ChownTree(dir + "/home", nobody->pw_uid, nogroup ? nogroup->gr_gid : nobody->pw_gid);
  WriteText(dir + "/passwd", "alice:{PLAIN}secret::::::\n");
  std::string special;
  // One name serves as both mailbox and attribute: "Sent" gets special_use \Sent. With auto =
  // subscribe Dovecot creates and subscribes the mailbox itself, so these appear in listings
  // without being in `folders`.
  for (const char* name : {"Sent", "Trash", "Drafts", "Junk", "Archive"})
    special += std::string("  mailbox ") + name + " {\n    special_use = \\" + name + "\n    auto = subscribe\n  }\n";
  // LAYOUT=fs: a folder is a directory of the Maildir, so "/" is both the
  // delimiter and the path separator; without it Maildir++ keeps folders as
  // ".a.b" and "." is the delimiter.
  std::string layout = delimiter == '/' ? ":LAYOUT=fs" : "";
  config_ = dir + "/dovecot.conf";
  // `settings` must end with a newline when not empty, as log_path follows it directly. The imaps
  // port 0 turns off the default TLS listener, which would otherwise claim a fixed port.
  WriteText(config_,
            "protocols = imap\nlisten = 127.0.0.1\nbase_dir = " + dir + "/run\nstate_dir = " + dir +
                "/state\nssl = no\ndisable_plaintext_auth = no\nauth_mechanisms = plain login\n" + settings +
                "log_path = " + dir + "/dovecot.log\n"
                "passdb {\n  driver = passwd-file\n  args = " + dir + "/passwd\n}\n"
                "userdb {\n  driver = passwd-file\n  args = " + dir + "/passwd\n"
                "  default_fields = uid=nobody gid=nogroup home=" + dir + "/home/%u\n}\n"
                "mail_location = maildir:" + dir + "/home/%u/Maildir" + layout + "\n"
                "namespace inbox {\n  inbox = yes\n  separator = " + std::string(1, delimiter) + "\n" + special +
                "}\n"
                "service imap-login {\n  inet_listener imap {\n    port = " + std::to_string(port_) +
                "\n  }\n  inet_listener imaps {\n    port = 0\n  }\n}\n");
  pid_ = Spawn({"dovecot", "-F", "-c", config_}, dir + "/stdout.log");
  return pid_ > 0 && WaitForPort(port_);
}

void DovecotImapServer::Stop() {
  if (pid_ <= 0) return;
  StopDovecot(pid_, config_, dir);
}

namespace {

// Joins with commas: {3, 5, 9} gives "3,5,9". An empty list gives an empty field.
std::string UidSet(const std::vector<uint32_t>& uids) {
  std::string set;
  for (uint32_t uid : uids) set += (set.empty() ? "" : ",") + std::to_string(uid);
  return set;
}

// Drops empty lines, so "a\n\nb" gives "a" and "b", and accepts a last line without a newline.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// Starts the script anew for each call, with the commands on its stdin: one per line, fields split
// by tabs. Names and flags passed by the callers must therefore contain neither tab nor newline.
// `output` is filled even on failure and includes stderr.
bool ImapPeer::Run(const std::string& commands, std::string* output) const {
  std::string collected;
  int status = RunProgram({"python3", script_, std::to_string(port_), "alice", "secret"}, &collected, commands);
  if (output) *output = collected;
  return status == 0;
}

// The text travels in a file, because its newlines would break the line-based commands. Returns
// the new UID, or 0 on failure, which IMAP never assigns.
uint32_t ImapPeer::Append(const std::string& folder, const std::string& text, const std::string& flags) const {
  std::string path = MakeTempDir("imap-peer");
  if (path.empty()) return 0;
  WriteText(path + "/message", text);
  std::string output;
  bool done = Run("append\t" + folder + "\t" + flags + "\t" + path + "/message\n", &output);
  std::error_code ignored;
  fs::remove_all(path, ignored);
  // Takes the last "uid " in the output, so earlier text cannot be mistaken for the result; "uid
  // 17" gives 17.
  size_t at = output.rfind("uid ");
  return done && at != std::string::npos ? static_cast<uint32_t>(strtoul(output.c_str() + at + 4, nullptr, 10)) : 0;
}

// Parses lines of UID, tab, value, splitting at the first tab only, so a value may contain more.
// Lines without a tab are skipped. An empty map means either no such line or a failed run.
std::map<uint32_t, std::string> ImapPeer::ByUid(const std::string& command) const {
  std::string output;
  std::map<uint32_t, std::string> values;
  if (!Run(command, &output)) return values;
  for (const std::string& line : Lines(output)) {
    size_t tab = line.find('\t');
    if (tab != std::string::npos) values[static_cast<uint32_t>(strtoul(line.c_str(), nullptr, 10))] = line.substr(tab + 1);
  }
  return values;
}

std::map<uint32_t, std::string> ImapPeer::Flags(const std::string& folder) const {
  return ByUid("flags\t" + folder + "\n");
}

bool ImapPeer::Store(const std::string& folder, const std::vector<uint32_t>& uids, bool add,
                     const std::string& flags) const {
  return Run("store\t" + folder + "\t" + UidSet(uids) + "\t" + (add ? "+" : "-") + "\t" + flags + "\n");
}

bool ImapPeer::Expunge(const std::string& folder, const std::vector<uint32_t>& uids) const {
  return Run("expunge\t" + folder + "\t" + UidSet(uids) + "\n");
}

bool ImapPeer::Move(const std::string& folder, const std::vector<uint32_t>& uids, const std::string& target) const {
  return Run("move\t" + folder + "\t" + UidSet(uids) + "\t" + target + "\n");
}

bool ImapPeer::Create(const std::string& folder) const { return Run("create\t" + folder + "\n"); }
bool ImapPeer::Rename(const std::string& from, const std::string& to) const {
  return Run("rename\t" + from + "\t" + to + "\n");
}
bool ImapPeer::Delete(const std::string& folder) const { return Run("delete\t" + folder + "\n"); }

std::vector<std::string> ImapPeer::List() const {
  std::string output;
  return Run("list\n", &output) ? Lines(output) : std::vector<std::string>{};
}

// Splits each line at its first space into a name and a number. As in ByUid, a failed run and an
// empty answer look alike.
std::map<std::string, uint64_t> ImapPeer::Status(const std::string& folder) const {
  std::string output;
  std::map<std::string, uint64_t> status;
  if (!Run("status\t" + folder + "\n", &output)) return status;
  for (const std::string& line : Lines(output)) {
    size_t space = line.find(' ');
    if (space != std::string::npos) status[line.substr(0, space)] = strtoull(line.c_str() + space + 1, nullptr, 10);
  }
  return status;
}

// The script writes the message to a file, which keeps its bytes apart from the output merged with
// stderr. It is read before the directory goes; a failed run gives an empty string.
std::string ImapPeer::Text(const std::string& folder, uint32_t uid) const {
  std::string path = MakeTempDir("imap-peer");
  if (path.empty()) return "";
  std::string text =
      Run("text\t" + folder + "\t" + std::to_string(uid) + "\t" + path + "/message\n") ? ReadWhole(path + "/message") : "";
  std::error_code ignored;
  fs::remove_all(path, ignored);
  return text;
}

std::map<uint32_t, std::string> ImapPeer::MessageIds(const std::string& folder) const {
  return ByUid("ids\t" + folder + "\n");
}

std::vector<std::string> ImapPeer::Capabilities() const {
  std::string output;
  std::vector<std::string> words;
  if (!Run("capability\n", &output)) return words;
  std::istringstream in(output);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

bool SmtpdServer::Available() { return geteuid() == 0 && HaveProgram("smtpd"); }

bool SmtpdServer::Start() {
  dir = MakeTempDir("smtpd");
  if (dir.empty()) return false;
  port_ = FreeLoopbackPort();
  return Launch("listen on 127.0.0.1 port " + std::to_string(port_) + "\n", "");
}

// Offers STARTTLS on the first port and TLS from the first byte on the second, both with the one
// account in the credentials table. Launch waits for the first port only.
bool SmtpdServer::StartSecure(const std::string& certFile, const std::string& keyFile, const std::string& user,
                              const std::string& password) {
  dir = MakeTempDir("smtpd");
  if (dir.empty()) return false;
  port_ = FreeLoopbackPort();
  securePort_ = FreeLoopbackPort();
  std::string hashed;
  if (RunProgram({"smtpctl", "encrypt", password}, &hashed) != 0) return false;
  while (!hashed.empty() && (hashed.back() == '\n' || hashed.back() == '\r')) hashed.pop_back();
  WriteText(dir + "/credentials", user + " " + hashed + "\n");
  chmod((dir + "/credentials").c_str(), 0600);
  return Launch("pki vantor cert \"" + certFile + "\"\npki vantor key \"" + keyFile + "\"\n" +
                    "listen on 127.0.0.1 port " + std::to_string(port_) +
                    " tls pki vantor auth <credentials>\n"
                    "listen on 127.0.0.1 port " + std::to_string(securePort_) +
                    " smtps pki vantor auth <credentials>\n",
                "table credentials file:" + dir + "/credentials\n");
}

// Expects `dir` and `port_` to be set by the caller. `tables` goes ahead of `listeners` because
// smtpd.conf must define a table before a listener refers to it.
bool SmtpdServer::Launch(const std::string& listeners, const std::string& tables) {
  maildir = dir + "/Maildir";
  fs::create_directories(maildir);
  passwd* nobody = getpwnam("nobody");
  std::string config = dir + "/smtpd.conf";
  // "@" matches any address, so each recipient maps to nobody and the mail for all of them lands
  // in the single Maildir, which is given to nobody for that reason.
  WriteText(dir + "/catchall", "@ nobody\n");
  WriteText(config, tables + "table catchall file:" + dir + "/catchall\n" + listeners +
                    "action \"store\" maildir \"" + maildir + "\" virtual <catchall>\n"
                    "match from any for any action \"store\"\n");
  if (nobody) ChownTree(maildir, nobody->pw_uid, nobody->pw_gid);
  // OpenSMTPD's control socket (/var/run/smtpd.sock) and spool have fixed
  // places: a second server on the machine, another test's or the system's,
  // would refuse to start ("control socket already listening") or share the
  // queue. This one gets its own, in its directory.
  std::string run = dir + "/run", spool = dir + "/spool";
  fs::create_directories(run);
  fs::create_directories(spool);
  chmod(spool.c_str(), 0711);  // what smtpd demands of its spool
  pid_ = Spawn({"smtpd", "-d", "-f", config}, dir + "/smtpd.log", {{run, "/var/run"}, {spool, "/var/spool/smtpd"}});
  return pid_ > 0 && WaitForPort(port_);
}

void SmtpdServer::Stop() {
  if (pid_ <= 0) return;
  StopGroup(pid_);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

namespace {

// The contents of the files in `dirs`, in the order of their paths.
std::vector<std::string> FilesInOrder(const std::vector<std::string>& dirs) {
  std::vector<fs::path> files;
  for (const std::string& dir : dirs) {
    std::error_code error;
    for (auto it = fs::directory_iterator(dir, error); !error && it != fs::directory_iterator(); ++it)
      files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> messages;
  for (auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    messages.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return messages;
}

}  // namespace

// `reason` is written only when the answer is false.
bool TcpService::Available(std::string& reason) {
  if (HaveProgram("tcpserver") || HaveProgram("socat")) return true;
  reason = "neither tcpserver (ucspi-tcp) nor socat is installed";
  return false;
}

// Runs `program` once per connection, with the connection as its stdin and stdout. tcpserver gets
// it as a single argument, so it must be a plain executable path without options. The probe in
// WaitForPort already causes one run, with a client that hangs up at once.
bool TcpService::Start(const std::string& program) {
  dir_ = MakeTempDir("service");
  if (dir_.empty()) return false;
  port_ = FreeLoopbackPort();
  std::string port = std::to_string(port_);
  // -R -H: no look-ups of the peer, which would only reach beyond loopback.
  std::vector<std::string> argv =
      HaveProgram("tcpserver")
          ? std::vector<std::string>{"tcpserver", "-R", "-H", "127.0.0.1", port, program}
          : std::vector<std::string>{"socat", "TCP-LISTEN:" + port + ",bind=127.0.0.1,reuseaddr,fork",
                                     "EXEC:" + program};
  pid_ = Spawn(argv, dir_ + "/service.log");
  return pid_ > 0 && WaitForPort(port_);
}

void TcpService::Stop() {
  // Does nothing without a process, so this method also clears the directory when the fork itself
  // failed.
  StopGroup(pid_);
  if (!dir_.empty()) {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    dir_.clear();
  }
}

// The process id in the name keeps parallel test runs apart: stem "mail" in process 4321 gives
// "mail4321". A second call with the same stem in one process fails, as the name is taken.
bool ThrowawayUser::Create(const std::string& stem, const std::string& password, const std::string& realName) {
  std::string name = stem + std::to_string(getpid());
  if (RunProgram({"useradd", "-M", "-s", "/usr/sbin/nologin", "-c", realName, name}) != 0) return false;
  // Remembered only once useradd has succeeded, so the destructor cannot delete an account that
  // existed before, yet set ahead of chpasswd, so a failure there still gets the account removed.
  name_ = name;
  // The password goes through stdin, which keeps it out of the process list.
  return RunProgram({"chpasswd"}, nullptr, name + ":" + password + "\n") == 0;
}

ThrowawayUser::~ThrowawayUser() {
  if (!name_.empty()) RunProgram({"userdel", name_});
}

std::vector<std::string> SmtpdServer::Delivered() const { return FilesInOrder({maildir + "/new", maildir + "/cur"}); }

bool ScriptedTlsSmtpServer::Available() { return RunProgram({"python3", "-c", "import ssl"}) == 0; }

bool ScriptedTlsSmtpServer::Start(const std::string& script, const std::string& certFile, const std::string& keyFile,
                                  const std::string& user, const std::string& password,
                                  const std::string& mechanisms, bool implicit) {
  dir = MakeTempDir("tls-smtp");
  if (dir.empty()) return false;
  port_ = FreeLoopbackPort();
  // The log lies beside `dir`, not in it, because Delivered returns each file in `dir` as a
  // message. Stop therefore has to remove it separately.
  pid_ = Spawn({"python3", script, std::to_string(port_), certFile, keyFile, dir, user, password, mechanisms,
                implicit ? "implicit" : "starttls"},
               dir + ".log");
  return pid_ > 0 && WaitForPort(port_);
}

void ScriptedTlsSmtpServer::Stop() {
  if (pid_ <= 0) return;
  StopGroup(pid_);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  fs::remove(dir + ".log", ignored);
}

std::vector<std::string> ScriptedTlsSmtpServer::Delivered() const { return FilesInOrder({dir}); }

bool OAuthTestServer::Available() { return RunProgram({"python3", "-c", "import http.server"}) == 0; }

bool OAuthTestServer::Start(const std::string& script, const std::string& clientId, const std::string& user) {
  dir = MakeTempDir("oauth");
  if (dir.empty()) return false;
  // The file must exist before the server is given its path; no token is known until SetToken adds
  // one.
  WriteText(dir + "/tokens", "");
  port_ = FreeLoopbackPort();
  pid_ = Spawn({"python3", script, std::to_string(port_), dir + "/tokens", clientId, user}, dir + ".log");
  return pid_ > 0 && WaitForPort(port_);
}

// Replaces the line of `token`, or just removes it when `user` is empty. The other tokens are
// kept.
bool OAuthTestServer::SetToken(const std::string& token, const std::string& user) {
  std::ifstream in(dir + "/tokens");
  std::string kept, line;
  while (std::getline(in, line))
    if (line.rfind(token + " ", 0) != 0) kept += line + "\n";
  if (!user.empty()) kept += token + " " + user + "\n";
  // Written aside and moved in: a request never reads half a file.
  std::string staged = dir + "/tokens.new";
  WriteText(staged, kept);
  return rename(staged.c_str(), (dir + "/tokens").c_str()) == 0;
}

std::string OAuthTestServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string OAuthTestServer::IntrospectionUrl() const { return Url("/introspect"); }

// `query` is put into the URL as it stands, so the caller must have encoded it.
std::string OAuthTestServer::Control(const std::string& query) const {
  return HttpGetBody(port_, "/control?" + query);
}

void OAuthTestServer::Stop() {
  if (pid_ <= 0) return;
  StopGroup(pid_);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  fs::remove(dir + ".log", ignored);
}

// Returns the body alone, without looking at the status line or decoding a transfer encoding. A
// failure and an empty body both give an empty string.
std::string HttpGetBody(int port, const std::string& path) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // "Connection: close" makes the server end the connection after its answer, which is what ends
    // the recv loop; there is no timeout.
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return instead of a SIGPIPE
    // that would end the test program.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      ssize_t n;
      while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<size_t>(n));
    }
  }
  close(fd);
  size_t body = answer.find("\r\n\r\n");
  return body == std::string::npos ? "" : answer.substr(body + 4);
}

bool HeadlessChromium::Available() { return HaveProgram("chromium"); }

// Does not wait for the page, so a test must find out from its own server when the browser
// arrives. The object remembers one browser, so Close comes before another Open.
bool HeadlessChromium::Open(const std::string& url) {
  profile_ = MakeTempDir("chromium");
  if (profile_.empty()) return false;
  // --no-sandbox: the sandbox refuses to run as root, as the tests do.
  // The profile of its own keeps it from the user's browser and its
  // first-run and update traffic off the network.
  pid_ = Spawn({"chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", "--user-data-dir=" + profile_, url},
               profile_ + ".log");
  return pid_ > 0;
}

void HeadlessChromium::Close() {
  // The browser goes first, since it would keep writing into the profile while it is being
  // deleted. The signal to the group also reaches its helper processes.
  if (pid_ > 0) StopGroup(pid_);
  if (profile_.empty()) return;
  std::error_code ignored;
  fs::remove_all(profile_, ignored);
  fs::remove(profile_ + ".log", ignored);
  profile_.clear();
}
