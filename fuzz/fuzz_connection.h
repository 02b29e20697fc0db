#pragma once
// A connection whose server is a fuzz input: what the client sends goes
// nowhere, what it reads is the input, and the stream ends where the input
// does, as when a server closes the connection. The input's first byte is
// not read: below 128 the rest comes in whole buffers, from 128 on in
// pieces of (byte - 127) bytes, so that lines also arrive split.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/connection.h"

class FuzzConnection : public Connection {
 public:
  FuzzConnection();
  // Starts a conversation over `data` (its first byte picks the piece size).
  void Reset(const uint8_t* data, size_t size);

  int Open(const char* host, const char* service, int defaultPort, bool quiet) override;
  int Close() override { return 1; }
  int WriteNow(const char* text, int length, const char* logText = nullptr) override;
  int Fill() override;
  int SendBuffer() override;
  // Whether the conversation counts as over TLS (as the token sign-in wants).
  bool Secured() const override { return secured; }
  bool secured = false;

 private:
  std::string_view input_;
  size_t piece_ = 0;
};

// The one connection of a net target: made on first use, with a scratch data
// directory and a POP account set (the SMTP client takes its user from it
// too); reset to `data`, with the POP password known again (a refused login
// forgets it).
FuzzConnection& FuzzServer(const uint8_t* data, size_t size);
