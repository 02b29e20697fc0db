// The POP3 and SMTP sign-in with an OAuth 2.0 access token on an arbitrary
// server, over a conversation taken as secured: the input is everything the
// server says (greeting, CAPA or EHLO, the AUTH continuations and error
// challenges, the refusals), answered first by POP3, then by SMTP. A
// refused token is renewed once; a second refusal ends the sign-in.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/fuzz_connection.h"
#include "net/pop.h"
#include "net/sign_in.h"
#include "net/smtp.h"

namespace {

class OneRenewal : public AccessTokenSource {
 public:
  std::optional<std::string> AccessToken(MailServer) override { return renewed_ ? "renewed" : "first"; }
  bool RenewAfterRefusal(MailServer) override {
    // The contract: one renewal per refusal, and never a third try.
    if (renewed_) __builtin_trap();
    renewed_ = true;
    return true;
  }
  void Reset() { renewed_ = false; }

 private:
  bool renewed_ = false;
};

OneRenewal& Tokens() {
  static OneRenewal* tokens = [] {
    auto* source = new OneRenewal;
    SetAccessTokenSource(source);
    return source;
  }();
  return *tokens;
}

void SignInWithTokens() {
  static bool stored = false;
  if (stored) return;
  stored = true;
  ServerSignIn signIn{SignInMethod::OAuth2, *ProviderPreset("google")};
  StoreSignIn(MailServer::Pop, signIn);
  StoreSignIn(MailServer::Smtp, signIn);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    FuzzConnection& server = FuzzServer(data, size);
    server.secured = true;
    SignInWithTokens();
    Tokens().Reset();
    ConnectionLoan loan(server);
    PopSession session;
    session.Open();
    session.Close();
    session.Release();
  }
  {
    FuzzConnection& server = FuzzServer(data, size);
    Tokens().Reset();
    ConnectionLoan loan(server);
    SmtpSession session;
    if (session.Open("mail.example.org") == 1) session.Hello();
    session.Close();
  }
  return 0;
}
