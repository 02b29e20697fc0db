#include "codec/isolated_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

// The sanitizers reserve terabytes of address space up front: a limit on
// it would stop every child of a sanitized build before it ran.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceLimited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kAddressSpaceLimited = false;
#else
constexpr bool kAddressSpaceLimited = true;
#endif
#else
constexpr bool kAddressSpaceLimited = true;
#endif

[[noreturn]] void RunChild(int output, const std::function<std::optional<std::string>()>& work,
                           const IsolationLimits& limits) {
  // The wall-clock limit of the parent is the real one; this one also ends
  // a child whose parent has gone.
  rlimit cpu{static_cast<rlim_t>(limits.seconds) + 1, static_cast<rlim_t>(limits.seconds) + 2};
  setrlimit(RLIMIT_CPU, &cpu);
  if (kAddressSpaceLimited) {
    rlimit memory{limits.memoryBytes, limits.memoryBytes};
    setrlimit(RLIMIT_AS, &memory);
  }
  std::optional<std::string> result = work();
  if (!result) _exit(1);
  const char* bytes = result->data();
  size_t left = result->size();
  while (left > 0) {
    ssize_t written = write(output, bytes, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) _exit(2);
    bytes += written;
    left -= static_cast<size_t>(written);
  }
  _exit(0);
}

// Reads the child's result until it closes its end. False when the time
// ran out, reading failed or the result grew past its limit.
bool ReadResult(int input, const IsolationLimits& limits, std::string& result) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.seconds);
  char buffer[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd waiting{input, POLLIN, 0};
    int ready = poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t got = read(input, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (result.size() + static_cast<size_t>(got) > limits.resultMax) return false;
    result.append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace

std::optional<std::string> RunIsolated(const std::function<std::optional<std::string>()>& work,
                                       const IsolationLimits& limits) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  pid_t child = fork();
  if (child < 0) {
    close(ends[0]);
    close(ends[1]);
    return std::nullopt;
  }
  if (child == 0) {
    close(ends[0]);
    RunChild(ends[1], work, limits);
  }
  close(ends[1]);
  std::string result;
  bool complete = ReadResult(ends[0], limits, result);
  close(ends[0]);
  if (!complete) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return result;
}
