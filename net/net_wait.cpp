#include "net/net_wait.h"

#include <poll.h>

#include <QCoreApplication>
#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>

#include "app/settings.h"
#include "app/user_interface.h"
#include "resources/string_ids.h"

namespace {

constexpr int kFallbackLimitSeconds = 60;
constexpr int kTransferLimitFactor = 4;
// Short enough that typing and repainting feel immediate.
constexpr int kSliceMilliseconds = 20;

bool timedOut = false;
int waitDepth = 0;
bool cancelRequested = false;

int LimitSeconds() {
  int seconds = GetSettingNumber(kSettingNetworkTimeout);
  return seconds > 0 ? seconds : kFallbackLimitSeconds;
}

NetDeadline DeadlineAfter(int seconds) {
  NetDeadline deadline;
  deadline.limited = true;
  deadline.end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  return deadline;
}

void PumpEvents() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Marks a wait as running for its lifetime, so Escape is taken only then,
// from whichever window of the program it comes (the user interface
// watches for it meanwhile).
struct WaitScope {
  WaitScope() {
    if (waitDepth++ == 0) {
      cancelRequested = false;
      CurrentUserInterface().WatchForCancel(true);
    }
    // NetTimedOut tells how the last wait ended, so that a later Escape is
    // never mistaken for a time limit.
    timedOut = false;
  }
  ~WaitScope() {
    if (--waitDepth == 0) CurrentUserInterface().WatchForCancel(false);
  }
};

// The common end of one slice: cancelled, timed out, or go on.
int SliceVerdict(const NetDeadline& deadline) {
  if (CurrentUserInterface().TakeCancelRequest()) cancelRequested = true;
  if (cancelRequested) {
    cancelRequested = false;
    return kWaitCancelled;
  }
  if (deadline.Passed()) {
    timedOut = true;
    return kWaitTimedOut;
  }
  return 0;
}

}  // namespace

NetDeadline NetTimerStart() {
  timedOut = false;
  return DeadlineAfter(LimitSeconds());
}

NetDeadline NetTransferLimit() { return DeadlineAfter(LimitSeconds() * kTransferLimitFactor); }

bool NetTimedOut() { return timedOut; }

void CancelNetworkWait() {
  if (waitDepth > 0) cancelRequested = true;
}

bool NetworkWaitActive() { return waitDepth > 0; }

int NetWaitFd(int fd, short events, const NetDeadline& deadline) {
  WaitScope scope;
  for (;;) {
    pollfd entry{fd, events, 0};
    int n = poll(&entry, 1, kSliceMilliseconds);
    if (n < 0 && errno != EINTR) return kWaitFailed;
    if (n > 0) return kWaitReady;  // errors and hang-ups show in the next call
    PumpEvents();
    if (int verdict = SliceVerdict(deadline)) return verdict;
  }
}

int NetWaitTask(std::function<void()> task, const NetDeadline& deadline) {
  WaitScope scope;
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread worker([task = std::move(task), done] {
    task();
    done->store(true);
  });
  for (;;) {
    if (done->load()) {
      worker.join();
      return kWaitReady;
    }
    PumpEvents();
    if (int verdict = SliceVerdict(deadline)) {
      worker.detach();
      return verdict;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(done->load() ? 0 : 5));
  }
}

int NetWaitUntil(const std::function<bool()>& done, const NetDeadline& deadline) {
  WaitScope scope;
  for (;;) {
    if (done()) return kWaitReady;
    PumpEvents();
    if (done()) return kWaitReady;
    if (int verdict = SliceVerdict(deadline)) return verdict;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}
