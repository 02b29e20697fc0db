#pragma once
// An access-token source of the tests' own: it hands out its tokens in turn,
// a renewal after a refusal moving on to the next one, and, as the
// program's source does, tells the user (an alert) when it has none left.
#include <optional>
#include <string>
#include <vector>

#include "app/alerts.h"
#include "net/sign_in.h"

class ScriptedTokens : public AccessTokenSource {
 public:
  static constexpr const char* kSignInAgain = "Sign in to Google again.";

  explicit ScriptedTokens(std::vector<std::string> tokens = {}) : tokens_(std::move(tokens)) {}
  std::optional<std::string> AccessToken(MailServer server) override {
    asked.push_back(server);
    if (current_ >= tokens_.size()) {
      AlertOK(kSignInAgain);
      return std::nullopt;
    }
    return tokens_[current_];
  }
  bool RenewAfterRefusal(MailServer server) override {
    renewed.push_back(server);
    if (current_ + 1 >= tokens_.size()) {
      AlertOK(kSignInAgain);
      return false;
    }
    ++current_;
    return true;
  }
  std::vector<MailServer> asked, renewed;

 private:
  std::vector<std::string> tokens_;
  size_t current_ = 0;
};
