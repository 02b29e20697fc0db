/*
 * Implements the buffered reading and writing shared by the kinds of connection, and decides which
 * connection the program is using. One buffer serves both directions: cursor_ and count_ describe
 * unread input while reading and unsent output while writing. Reads refill it through Receive,
 * which records in ended_ why input stopped, so that ReportEnd can tell the user later. Claims and
 * loans share one current connection through a file-level pointer, and the last functions turn
 * network error codes into messages.
 */
#include "net/connection.h"

#include <cstring>

#include "app/alerts.h"
#include "app/log.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "net/net_errors.h"
#include "net/net_wait.h"
#include "resources/string_ids.h"

namespace {
constexpr int kCauseTextOffset = 2000;
int lastError = 0;
}  // namespace

namespace {
// The connection of the claim that made it; see ConnectionClaim.
Connection* claimed = nullptr;
}  // namespace

// The busy cursor lasts as long as the object, since the destructor pops it. An owned buffer must
// come from new[].
Connection::Connection(char* buffer, int size, bool ownsBuffer)
    : buffer_(buffer), size_(size), ownsBuffer_(ownsBuffer), cursor_(buffer) {
  PushCursor(CursorShape::Busy);
}

Connection::~Connection() {
  if (ownsBuffer_) delete[] buffer_;
  PopCursor();
}

void Connection::ResetBuffer() {
  cursor_ = buffer_;
  count_ = 0;
  previousByte_ = '\0';
}

int Connection::Flush() { return SendBuffer(); }

// Looks only at bytes already in the buffer, not at what the network may still hold.
bool Connection::InputWaiting() { return count_ > 0; }

void Connection::SetLinger(int) {}

// The base version has no TLS to start, so it reports failure and closes. Setting ended_ to -1
// keeps ReportEnd from adding a second message.
int Connection::StartTls() {
  AlertOK(FormatText(kTextTlsHandshakeFailed, peerHost_.c_str(), ""));
  ended_ = -1;
  Close();
  return -1;
}

// A close by the peer returns -1 like other failures; only ended_ tells them apart, which ReadLine
// and ReportEnd rely on.
int Connection::Receive() {
  int n = Fill();
  if (n > 0) return n;
  if (n == 0) {
    ended_ = kNetPeerClosed;
    return -1;
  }
  ended_ = n == kNetCancelled ? n : -1;
  return ended_;
}

int Connection::WriteFailed(int result) {
  ended_ = result == kNetCancelled ? result : -1;
  return ended_;
}

int Connection::ReportEnd() {
  if (ended_ == kNetCancelled) return kNetCancelled;
  if (ended_ == kNetPeerClosed) {
    // Cleared so that the closed connection is reported once, however often this is called.
    ended_ = -1;
    AlertOK(FormatText(kTextServerClosedConnection, LoadText(kTextNetReadError)));
  }
  return -1;
}

// Reads up to a line feed or `max` bytes; a longer line comes in pieces, those before the last
// without a line feed. `buffer` needs max + 2 bytes, for an added CR and the final NUL. With
// `lastPiece`, text already copied when the peer closes is returned as a line without its end.
int Connection::ReadLine(char* buffer, int max, bool lastPiece) {
  if (count_ == 0) {
    int n = Receive();
    if (n <= 0) return n;
  }
  int length = 0;
  bool lineFeed = false;
  while (length < max && !lineFeed) {
    if (count_ == 0) {
      int n = Receive();
      if (n == -1 && ended_ == kNetPeerClosed && lastPiece) break;
      if (n <= 0) return n;
    }
    // Copy up to the next line feed in one go.
    int take = count_ < max - length ? count_ : max - length;
    const void* lf = memchr(cursor_, '\n', take);
    if (lf) {
      take = static_cast<int>(static_cast<const char*>(lf) - cursor_) + 1;
      lineFeed = true;
    }
    memcpy(buffer + length, cursor_, take);
    cursor_ += take;
    count_ -= take;
    length += take;
  }
  // A CR that ended the previous piece of a long line pairs with this LF.
  char before = length >= 2 ? buffer[length - 2] : (length == 1 ? previousByte_ : '\0');
  // "ab\n" becomes "ab\r\n" and returns 4. If "abc\r\n" is read with max 4, the first piece ends
  // in CR and the second is a lone LF, which previousByte_ keeps from getting another CR.
  if (lineFeed && before != '\r') {
    buffer[length - 1] = '\r';
    buffer[length++] = '\n';
  }
  previousByte_ = length > 0 ? buffer[length - 1] : previousByte_;
  buffer[length] = '\0';
  LogWrite(kLogReceived, buffer, length);
  return length;
}

int Connection::SkipRestOfLine() {
  constexpr long kLongestLine = 1 << 20;
  long skipped = 0;
  for (;;) {
    // Tested before each buffer load, so a server that never ends its line cannot hold the loop
    // forever.
    if (skipped > kLongestLine) return kLineTooLong;
    if (count_ == 0) {
      int n = Receive();
      if (n <= 0) return n;
    }
    const void* lf = memchr(cursor_, '\n', count_);
    int take = lf ? static_cast<int>(static_cast<const char*>(lf) - cursor_) + 1 : count_;
    LogWrite(kLogReceived, cursor_, take);
    cursor_ += take;
    count_ -= take;
    skipped += take;
    if (lf) {
      previousByte_ = '\n';
      return 1;
    }
  }
}

// A NUL byte is consumed and stored like any other, but returns 0 instead of 1.
int Connection::ReadChar(char& out) {
  if (count_ == 0) {
    int n = Receive();
    if (n <= 0) return n;
  }
  out = *cursor_++;
  --count_;
  return out != '\0' ? 1 : 0;
}

// Waits only when the buffer is empty, so it may return fewer than `max` bytes.
int Connection::ReadSome(char* out, int max) {
  if (max <= 0) return 0;
  if (count_ == 0) {
    int n = Receive();
    if (n <= 0) return n;
  }
  int take = count_ < max ? count_ : max;
  memcpy(out, cursor_, take);
  cursor_ += take;
  count_ -= take;
  previousByte_ = out[take - 1];
  LogWrite(kLogReceived, out, take);
  return take;
}

// A negative length means NUL-terminated text. Bytes leave only when the buffer is full: with an
// empty buffer of 1000, writing 2500 sends twice and keeps 500 for Flush.
int Connection::Write(const char* text, int length) {
  if (length < 0) length = static_cast<int>(strlen(text));
  LogWrite(kLogSent, text, length);
  while (length > 0) {
    if (count_ >= size_) {
      if (SendBuffer() < 0) return -1;
    }
    int room = size_ - count_;
    int take = length < room ? length : room;
    memcpy(cursor_, text, take);
    cursor_ += take;
    count_ += take;
    text += take;
    length -= take;
  }
  return 1;
}

// The first claim makes the connection and owns it; later ones borrow it. Borrowers must finish
// before the owner releases, as that deletes the connection.
Connection* ConnectionClaim::Acquire() {
  if (connection_) return connection_;
  if (claimed) {
    connection_ = claimed;
    owner_ = false;
    return connection_;
  }
  std::unique_ptr<Connection> made = MakeSecurableConnection();
  if (!made) return nullptr;
  connection_ = claimed = made.release();
  owner_ = true;
  return connection_;
}

void ConnectionClaim::Release() {
  if (owner_) {
    delete connection_;
    claimed = nullptr;
  }
  connection_ = nullptr;
  owner_ = false;
}

// Claims made during the loan borrow this connection. Loans must end in reverse order, each
// restoring the pointer it found.
ConnectionLoan::ConnectionLoan(Connection& connection) : previous_(claimed) { claimed = &connection; }

ConnectionLoan::~ConnectionLoan() { claimed = previous_; }

Connection* ClaimedConnection() { return claimed; }

bool NetworkInUse() { return claimed != nullptr || NetworkWaitActive(); }

int LastNetError() { return lastError; }
void SetLastNetError(int code) { lastError = code; }

int ReportNetError(const std::string& message, int code) {
  if (code == 0) code = lastError;
  // An interrupted call without a timeout counts as cancelled, so no message appears.
  if (code == kWsaInterrupted && !NetTimedOut()) return kNetCancelled;
  // Code 10060 looks up text 8060; without such a text the message still gets the number.
  const char* cause = LoadText(code - kCauseTextOffset);
  AlertOK(FormatText(kTextErrorWithCause, message.c_str(), cause ? cause : "", code));
  return -1;
}
