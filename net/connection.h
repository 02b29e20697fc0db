#pragma once
// A network connection of the program: a byte stream to a server with a
// buffer shared by both directions, line reads, buffered and unbuffered
// writes, and failures reported to the user in the WinSock words.
//
// Results: 1 (or a byte count) for success; -1 for a failure already shown to
// the user, or for a stream the server closed (not shown: the session that
// needed more tells it through ReportEnd); -2 when the user cancelled the
// wait with Escape (nothing shown).
//
// The line protocol lives here and reaches the stream only through Fill and
// SendBuffer (and WriteNow), so a stream with another transport underneath
// (TLS over TCP, say) needs only a new derived class; the clients stay as they are.
#include <memory>
#include <string>

constexpr int kNetCancelled = -2;
constexpr int kLineTooLong = -3;
// How a conversation ended when the server closed the connection; nothing
// is told until a session finds it needed more (Connection::ReportEnd).
constexpr int kNetPeerClosed = -4;

class Connection {
 public:
  Connection(char* buffer, int size, bool ownsBuffer);
  virtual ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens the stream to `host` ("name", "name:port", "[address]" or
  // "[address]:port"); the port is that of `service`, else `defaultPort`.
  // `quiet` suppresses the progress texts.
  virtual int Open(const char* host, const char* service, int defaultPort, bool quiet) = 0;
  // The close result, or -1 when nothing is open.
  virtual int Close() = 0;
  // Sends at once. `length` < 0: the string's length. The log gets the text,
  // or `logText` in its place when given (lines that carry a password).
  virtual int WriteNow(const char* text, int length, const char* logText = nullptr) = 0;
  virtual void ResetBuffer();
  virtual int Flush();
  virtual void SetLinger(int seconds);
  // One receive into the buffer: bytes received, 0 when the peer closed, or the error result.
  virtual int Fill() = 0;
  // Sends the buffered bytes: 1 or the error result.
  virtual int SendBuffer() = 0;

  // Reads up to a line feed or `max` bytes into `buffer` (which holds max + 2
  // bytes), NUL-terminated; a bare LF comes back as CR LF. Returns the length
  // stored, or -1 when the stream ended or failed (-2 when cancelled).
  // With `lastPiece`, a stream that ends inside a line gives that line's
  // bytes (without a line end) first, and -1 on the next call: for answers
  // that end where the server closes, whose last line may lack its end.
  int ReadLine(char* buffer, int max, bool lastPiece = false);
  // Reads and drops the rest of a line that ReadLine returned in part: 1, or
  // negative when the stream ended or failed; kLineTooLong (nothing shown)
  // when no line end came within a megabyte.
  int SkipRestOfLine();
  // 1 for a byte other than NUL, 0 for NUL, negative when the stream ended.
  int ReadChar(char& out);
  // Up to `max` bytes as received (no line-end rewriting, NULs kept), waiting
  // only when none is buffered: the count (> 0), or -1 when the stream ended
  // or failed (-2 when cancelled). For protocols that count bytes (IMAP
  // literals) and read them in big pieces.
  int ReadSome(char* out, int max);
  // Buffered: nothing goes out until the buffer is full or Flush.
  int Write(const char* text, int length = -1);

  int BufferSize() const { return size_; }

  // Turns the open stream into a TLS one: the handshake, then the server's
  // certificate checked against the host Open was given (or one the user
  // trusted for that server). Nothing buffered may be pending. Returns 1
  // once secured; -1 after telling the user (a stream that cannot carry
  // TLS, a failed handshake, a certificate refused), the stream then closed
  // and the conversation ended (nothing more crosses, in clear or not);
  // kNetCancelled when the user cancelled.
  virtual int StartTls();
  // True while the stream is secured by TLS.
  virtual bool Secured() const { return false; }
  // True when a read would return at once: bytes buffered here or in the
  // TLS layer, bytes waiting on the socket, or the peer closed. Never waits
  // (for a conversation that sits idle until the server speaks).
  virtual bool InputWaiting();
  // The host and port the last Open connected to (the host as given, without
  // brackets); "" and 0 before.
  const std::string& PeerHost() const { return peerHost_; }
  int PeerPort() const { return peerPort_; }

  // How the last failed read or write ended the conversation: 0 while none
  // has; -1 a failure told to the user; kNetCancelled the user cancelled a
  // wait (or the time limit ran out, told); kNetPeerClosed the server closed
  // the connection (not told yet). Open starts afresh. A session that sees
  // an ended conversation closes without QUIT: nobody is there to answer,
  // and waiting for an answer would only tell the same failure again.
  int Ended() const { return ended_; }
  // For a session that needed more than the stream gave: tells the user
  // once that the server closed the connection. Returns kNetCancelled when
  // the user cancelled, otherwise -1 (a failure, told now or before; when
  // the conversation has not ended the failure is the caller's to tell).
  int ReportEnd();

 protected:
  // Fill, noting how the conversation ended when it gives nothing: bytes
  // received, or -1 (the stream ended or failed) or kNetCancelled.
  int Receive();
  // Notes that a write failed with `result` (told, or cancelled) and returns it.
  int WriteFailed(int result);
  char* buffer_;
  int size_;
  bool ownsBuffer_;
  char* cursor_;
  int count_ = 0;
  char previousByte_ = '\0';  // last byte ReadLine returned
  int ended_ = 0;
  std::string peerHost_;
  int peerPort_ = 0;
};

// A new TCP connection with a buffer of its own (kConnectionBufferSize); null when it
// cannot be made.
std::unique_ptr<Connection> MakeTcpConnection();
// Likewise over a caller's buffer, which the connection does not free.
std::unique_ptr<Connection> MakeTcpConnectionOver(char* buffer, int size);
// A TCP connection that can be turned into a TLS one (StartTls), with a
// buffer of its own; null when it cannot be made. Sessions get theirs so.
std::unique_ptr<Connection> MakeSecurableConnection();

// The program talks to one server at a time, and this is where that holds: a
// session takes its connection through a claim. The first claim makes the
// connection and destroys it when released; a claim taken while another one
// holds the connection (queued mail sent at the end of a mail check) borrows
// that same connection and leaves it to its maker.
class ConnectionClaim {
 public:
  ConnectionClaim() = default;
  ~ConnectionClaim() { Release(); }
  ConnectionClaim(const ConnectionClaim&) = delete;
  ConnectionClaim& operator=(const ConnectionClaim&) = delete;

  // The connection, made (a securable one) or borrowed when this claim holds none
  // yet; null when none could be made.
  Connection* Acquire();
  // Destroys the connection when this claim made it; a borrowed one stays.
  void Release();
  // Null before Acquire and after Release.
  Connection* get() const { return connection_; }
  Connection* operator->() const { return connection_; }
  explicit operator bool() const { return connection_ != nullptr; }

 private:
  Connection* connection_ = nullptr;
  bool owner_ = false;
};

// Lends a connection the caller keeps (one over something other than a
// socket) to every claim taken while the loan lasts, as if another claim
// held it: sessions then talk through it and never destroy it. Loans nest;
// each ends with its object.
class ConnectionLoan {
 public:
  explicit ConnectionLoan(Connection& connection);
  ~ConnectionLoan();
  ConnectionLoan(const ConnectionLoan&) = delete;
  ConnectionLoan& operator=(const ConnectionLoan&) = delete;

 private:
  Connection* previous_;
};

// The connection some claim holds, null when none does (for tests that check
// that a session let go of it).
Connection* ClaimedConnection();
// True while a session holds the connection or a network wait runs (a
// handler running during that wait): another network operation must not
// start then.
bool NetworkInUse();

// Tells the user `message` with the cause text of `code` (0: the last socket
// error) and returns -1; a cancelled wait (10004 without the time limit
// having run out) returns -2 without a word.
int ReportNetError(const std::string& message, int code);
// The socket error noted by the last failing call.
int LastNetError();
void SetLastNetError(int code);
