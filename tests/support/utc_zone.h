#pragma once
// Puts the process in UTC for a test's lifetime, so local-time results do not
// depend on the machine, and restores TZ afterwards.
#include <cstdlib>
#include <ctime>
#include <string>

class ScopedUtcZone {
 public:
  ScopedUtcZone() {
    const char* tz = getenv("TZ");
    hadTz_ = tz != nullptr;
    savedTz_ = tz ? tz : "";
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ~ScopedUtcZone() {
    if (hadTz_)
      setenv("TZ", savedTz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  ScopedUtcZone(const ScopedUtcZone&) = delete;
  ScopedUtcZone& operator=(const ScopedUtcZone&) = delete;

 private:
  std::string savedTz_;
  bool hadTz_ = false;
};
