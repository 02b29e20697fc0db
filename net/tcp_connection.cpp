/*
 * Carries a buffered byte stream over a non-blocking socket. Open resolves the host on a worker,
 * tries the addresses in turn and keeps the first socket that connects. Output then goes from
 * SendBuffer or WriteNow through SendAll to SendSome, and input comes through Fill from
 * ReceiveSome; both of these try the socket first and wait only when it is not ready. Reading and
 * writing share one buffer, so pending output has to be sent before the next Fill overwrites it.
 * Failures are mostly turned into WinSock codes and passed to ReportNetError, whose result travels
 * back up.
 */
#include "net/tcp_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "app/alerts.h"
#include "app/log.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "net/host_text.h"
#include "net/net_errors.h"
#include "net/net_wait.h"
#include "resources/string_ids.h"

namespace {

// The protocol for which service names are looked up.
constexpr char kServiceProtocol[] = "tcp";

constexpr int kWsaInvalidArgument = 10014;

// The result of a host look-up, shared with the worker thread that may
// outlive a cancelled wait.
struct Lookup {
  std::string host;
  std::string port;
  int result = 0;
  int savedErrno = 0;
  // Owned by this struct and freed with its last holder, caller or worker; Open walks the entries
  // while it still holds a reference.
  addrinfo* list = nullptr;
  ~Lookup() {
    if (list) freeaddrinfo(list);
  }
};

// An unknown service can return 0 with `found` null, so both are checked before the port is read;
// s_port is in network byte order.
int ServicePort(const char* service, int defaultPort) {
  servent entry;
  servent* found = nullptr;
  char work[1024];
  if (service && getservbyname_r(service, kServiceProtocol, &entry, work, sizeof work, &found) == 0 &&
      found)
    return ntohs(static_cast<uint16_t>(found->s_port));
  return defaultPort;
}

std::string NumericAddress(const sockaddr* address, socklen_t length) {
  char text[NI_MAXHOST] = "";
  getnameinfo(address, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
  return text;
}

// Connects the non-blocking socket to one address within the deadline.
// Returns 0 or the WinSock error.
int ConnectOne(int fd, const sockaddr* address, socklen_t length, const NetDeadline& deadline) {
  if (connect(fd, address, length) == 0) return 0;
  if (errno != EINPROGRESS) return WinSockErrorFromErrno(errno);
  int wait = NetWaitFd(fd, POLLOUT, deadline);
  // A timeout is reported as an interruption too. The deadline is shared by all addresses, so Open
  // stops at this code instead of trying the next one with no time left.
  if (wait != kWaitReady) return TcpConnection::WaitError(wait, kWsaInterrupted);
  int error = 0;
  socklen_t size = sizeof error;
  // Writable means the attempt has ended, not that it succeeded; SO_ERROR holds the outcome, 0 for
  // a connection.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) < 0) error = errno;
  return error ? WinSockErrorFromErrno(error) : 0;
}

}  // namespace

// The caller picks the code for a timeout: transfers pass kWsaTimedOut, the connect and look-up
// steps kWsaInterrupted. Any other result is read from errno, which must still be the one the wait
// left.
int TcpConnection::WaitError(int wait, int timeoutCode) {
  if (wait == kWaitCancelled) return kWsaInterrupted;
  if (wait == kWaitTimedOut) return timeoutCode;
  return WinSockErrorFromErrno(errno);
}

TcpConnection::~TcpConnection() {
  if (socket_ >= 0) ::close(socket_);
}

int TcpConnection::Open(const char* hostText, const char* service, int defaultPort, bool quiet) {
  if (socket_ >= 0) Close();
  ended_ = 0;
  std::string text = hostText ? hostText : "";
  HostText parsed;
  if (!ParseHostText(text, parsed)) {
    AlertOK(Text(kTextMissingBracket));
    return -1;
  }
  NetTimerStart();
  // A port in the host text wins over the service entry, and that over defaultPort.
  int port = parsed.port > 0 ? parsed.port : ServicePort(service, defaultPort);

  auto lookup = std::make_shared<Lookup>();
  lookup->host = parsed.host;
  lookup->port = std::to_string(port);
  if (parsed.literal) {
    if (!quiet) Progress(-1, FormatText(kTextContacting, "", parsed.host.c_str()).c_str(), -1);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    // AI_NUMERICHOST rules out a name query, so this call cannot block on the network and needs no
    // worker.
    if (getaddrinfo(parsed.host.c_str(), lookup->port.c_str(), &hints, &lookup->list) != 0)
      return ReportNetError(FormatText(kTextConnectFailed, text.c_str()), kWsaInvalidArgument);
  } else {
    if (!quiet) Progress(-1, FormatText(kTextResolving, text.c_str()).c_str(), -1);
    // The lambda holds its own shared_ptr: after a cancelled wait the worker may still write its
    // result, and the struct must exist until then.
    int wait = NetWaitTask(
        [lookup] {
          addrinfo hints{};
          hints.ai_socktype = SOCK_STREAM;
          hints.ai_flags = AI_CANONNAME | AI_NUMERICSERV;
          lookup->result =
              getaddrinfo(lookup->host.c_str(), lookup->port.c_str(), &hints, &lookup->list);
          // errno belongs to the thread, so the worker has to save it for the caller.
          lookup->savedErrno = errno;
        },
        NetTimerStart());
    int code = 0;
    // The result is looked at only after a completed wait; before that the worker may still be
    // writing it.
    if (wait != kWaitReady) code = WaitError(wait, kWsaInterrupted);
    else if (lookup->result != 0) code = WinSockErrorFromAddrInfo(lookup->result, lookup->savedErrno);
    if (code) return ReportNetError(FormatText(kTextLookupFailed, text.c_str()), code);
    if (!quiet) {
      const addrinfo* first = lookup->list;
      std::string name = first->ai_canonname ? first->ai_canonname : parsed.host;
      std::string address = NumericAddress(first->ai_addr, first->ai_addrlen);
      Progress(-1, FormatText(kTextContacting, name.c_str(), address.c_str()).c_str(), -1);
    }
  }

  // Each address in turn (a name may stand for an IPv6 and an IPv4 address,
  // and only one of them may be served), within one limit for the connect step.
  NetDeadline deadline = NetTimerStart();
  // Holds the latest failure, so when no address connects the alert tells the last one tried.
  int code = 0;
  bool socketMade = false;
  for (const addrinfo* entry = lookup->list; entry; entry = entry->ai_next) {
    int fd = socket(entry->ai_family, entry->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                    entry->ai_protocol);
    if (fd < 0) {
      code = WinSockErrorFromErrno(errno);
      continue;
    }
    socketMade = true;
    code = ConnectOne(fd, entry->ai_addr, entry->ai_addrlen, deadline);
    if (code == 0) {
      int on = 1;
      // Buffered writes already fill segments; what remains small (a command,
      // the end of a message) must not wait for the peer's delayed ACK.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      socket_ = fd;
      peerHost_ = parsed.host;
      peerPort_ = port;
      // Bytes left from an earlier connection must not be read as this server's.
      ResetBuffer();
      return 1;
    }
    ::close(fd);
    if (code == kWsaInterrupted) break;
  }
  // No address got as far as a connect, so the alert speaks of the socket rather than of the host.
  if (!socketMade && code != 0) return ReportNetError(Text(kTextNoSocket), code);
  return ReportNetError(FormatText(kTextConnectFailed, text.c_str()), code);
}

int TcpConnection::Close() {
  if (socket_ < 0) return -1;
  if (ProgressActive()) Progress(-1, Text(kTextClosing).c_str(), -1);
  int result = ::close(socket_);
  // Marks the connection closed, so that neither a second Close nor the destructor closes a
  // descriptor number the system may have reused.
  socket_ = -1;
  return result;
}

void TcpConnection::SetLinger(int seconds) {
  if (socket_ < 0) return;
  // 5 gives {1, 5}, a close that may wait up to five seconds for unsent data; 0 gives {0, 0},
  // lingering off.
  linger value{seconds != 0 ? 1 : 0, seconds};
  setsockopt(socket_, SOL_SOCKET, SO_LINGER, &value, sizeof value);
}

// May send fewer than `n` bytes; SendAll loops for the rest. The deadline is taken once per call,
// so repeated waits here share one limit.
int TcpConnection::SendSome(const char* bytes, int n, int message) {
  NetDeadline deadline = NetTransferLimit();
  for (;;) {
    if (socket_ < 0) return ReportNetError(Text(message), kWsaNotConnected);
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE,
    // which would end the program by default.
    ssize_t sent = send(socket_, bytes, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return static_cast<int>(sent);
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
      return ReportNetError(Text(message), WinSockErrorFromErrno(errno));
    int wait = NetWaitFd(socket_, POLLOUT, deadline);
    if (wait != kWaitReady) return ReportNetError(Text(message), WaitError(wait, kWsaTimedOut));
  }
}

int TcpConnection::ReceiveSome(char* bytes, int n) {
  NetDeadline deadline = NetTransferLimit();
  for (;;) {
    if (socket_ < 0) return ReportNetError(Text(kTextNetReadError), kWsaNotConnected);
    ssize_t got = recv(socket_, bytes, n, MSG_DONTWAIT);
    // 0 means the peer closed its side and is passed on as a result, not as an error.
    if (got >= 0) return static_cast<int>(got);
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
      return ReportNetError(Text(kTextNetReadError), WinSockErrorFromErrno(errno));
    int wait = NetWaitFd(socket_, POLLIN, deadline);
    if (wait != kWaitReady) return ReportNetError(Text(kTextNetReadError), WaitError(wait, kWsaTimedOut));
  }
}

// With 10000 bytes and a first send of 4000, the next pass offers the remaining 6000. Each pass
// gets a new transfer limit, so a slow but moving transfer is not cut off.
int TcpConnection::SendAll(const char* bytes, int n) {
  while (n > 0) {
    int sent = SendSome(bytes, n, kTextWriteError);
    if (sent < 0) return WriteFailed(sent);
    bytes += sent;
    n -= sent;
  }
  return 1;
}

// Sends past the buffer: bytes pending there stay unsent, so call SendBuffer first where order
// matters. A negative length means `text` ends with a NUL.
int TcpConnection::WriteNow(const char* text, int length, const char* logText) {
  if (length < 0) length = static_cast<int>(strlen(text));
  LogWrite(kLogSent, logText ? logText : text, logText ? -1 : length);
  if (length == 0) return 1;
  return SendAll(text, length);
}

int TcpConnection::Fill() {
  // One byte is kept back for the closing NUL: a 65536-byte buffer takes at most 65535. On an
  // error the count and cursor stay unchanged; at the peer's close the buffer becomes empty.
  int got = ReceiveSome(buffer_, size_ - 1);
  if (got < 0) return got;
  count_ = got;
  buffer_[got] = '\0';
  cursor_ = buffer_;
  return got;
}

int TcpConnection::SendBuffer() {
  if (count_ > 0) {
    int result = SendAll(buffer_, count_);
    if (result < 0) return result;
  }
  // Reached only when everything went out, or nothing was pending; the buffer then starts again
  // from its beginning.
  cursor_ = buffer_;
  count_ = 0;
  return 1;
}

bool TcpConnection::InputWaiting() {
  if (Connection::InputWaiting()) return true;
  if (socket_ < 0) return false;
  pollfd entry{socket_, POLLIN, 0};
  // A hang-up or an error is news too: the read that follows tells it.
  return poll(&entry, 1, 0) > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

std::unique_ptr<Connection> MakeTcpConnection() { return MakeConnectionWithBuffer<TcpConnection>(); }

// The caller keeps ownership of `buffer`, which must outlive the connection. Returns null when
// memory runs out.
std::unique_ptr<Connection> MakeTcpConnectionOver(char* buffer, int size) {
  return std::unique_ptr<Connection>(new (std::nothrow) TcpConnection(buffer, size, false));
}
