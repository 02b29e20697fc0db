// The POP3 client on an arbitrary server: the input is everything the server
// says (greeting, CAPA, the login, STAT, UIDL, LIST, RETR with its
// dot-stuffed lines, TOP, DELE, QUIT answers, in the order the client asks),
// whatever the client sent. Replies must be read within their buffers, and
// a fetched message reaches the mail drop only in lines that fit its line
// buffer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_connection.h"
#include "net/pop.h"
#include "net/pop_mail_drop.h"

namespace {

// Longest piece a session hands on: its body line buffer.
constexpr size_t kLongestPiece = 2048;

class DiscardedMessage : public PopIncomingMessage {
 public:
  int FeedLine(const char*, size_t length) override {
    if (length == 0 || length > kLongestPiece) __builtin_trap();
    return 1;
  }
  int Finish() override { return 1; }
  int Complete() override { return 1; }
  void MarkWhole() override {}
  int Keep() override { return 1; }
  std::string From() const override { return "fuzz"; }
  std::string Subject() const override { return "fuzz"; }
  std::string Status() const override { return ""; }
  int32_t ConversionErrors() const override { return 0; }
};

class DiscardingDrop : public PopMailDrop {
 public:
  int Open() override { return 1; }
  std::unique_ptr<PopIncomingMessage> BeginMessage(int32_t, bool) override {
    return std::make_unique<DiscardedMessage>();
  }
  int Sync() override { return 1; }
  int64_t Size() override { return 0; }
  int CutBackTo(int64_t) override { return 1; }
  void Close(bool) override {}
  void ShowNewMail() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ConnectionLoan loan(FuzzServer(data, size));
  PopSession session;
  int count = session.Open();
  if (count >= 0) {
    // Few messages: a server's count must not make a run long.
    int asked = count < 8 ? count : 8;
    std::vector<std::string> uids;
    std::vector<std::string> wellFormed;
    if (session.ListUids(asked, uids, wellFormed) > 0 && uids.size() != static_cast<size_t>(asked)) __builtin_trap();
    DiscardingDrop drop;
    if (asked > 0) session.FetchMessage(drop, 1, asked, 1);
    session.FirstUnread(asked);
  }
  session.Close();
  session.Release();
  return 0;
}
