/*
 * Plays a server out of one fuzz input: Reset takes a view of the bytes, Fill copies the next
 * piece into the connection's buffer, and whatever is sent is dropped. The view is no copy, so the
 * input must outlive the conversation.
 */
#include "fuzz/fuzz_connection.h"

#include <algorithm>
#include <cstring>

#include "app/settings.h"
#include "fuzz/fuzz_store_support.h"
#include "net/password.h"
#include "net/tcp_connection.h"
#include "resources/string_ids.h"

FuzzConnection::FuzzConnection() : Connection(new char[kConnectionBufferSize], kConnectionBufferSize, true) {}

void FuzzConnection::Reset(const uint8_t* data, size_t size) {
  ResetBuffer();
  ended_ = 0;
  // Most pieces are whole buffers, as a real server's replies mostly come;
  // the rest are small, to split lines anywhere.
  uint8_t pick = size > 0 ? data[0] : 0;
  // One byte of the buffer stays free for the NUL that Fill adds; a first byte of 130 gives pieces
  // of 3 bytes.
  piece_ = pick < 128 ? static_cast<size_t>(size_ - 1) : static_cast<size_t>(pick - 127);
  input_ = size > 0 ? std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1) : std::string_view();
}

int FuzzConnection::Open(const char* host, const char*, int, bool) {
  ended_ = 0;
  peerHost_ = host ? host : "";
  return 1;
}

int FuzzConnection::WriteNow(const char*, int, const char*) { return 1; }

int FuzzConnection::Fill() {
  size_t take = std::min(input_.size(), piece_);
  // Once the input is used up, each further call returns 0 and leaves buffer and count as they
  // were.
  if (take == 0) return 0;
  memcpy(buffer_, input_.data(), take);
  buffer_[take] = '\0';
  input_.remove_prefix(take);
  cursor_ = buffer_;
  count_ = static_cast<int>(take);
  return static_cast<int>(take);
}

int FuzzConnection::SendBuffer() {
  cursor_ = buffer_;
  count_ = 0;
  return 1;
}

FuzzConnection& FuzzServer(const uint8_t* data, size_t size) {
  static FuzzConnection* connection = [] {
    // Sets the settings path, so it runs before the account is stored.
    FuzzStoreDirectory();
    SetSettingText(kSettingPopAccount, "alice@mail.example.org");
    return new FuzzConnection;
  }();
  connection->Reset(data, size);
  PopPassword() = "secret";
  return *connection;
}
