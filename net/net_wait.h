#pragma once
// Network waits keep the program alive: they wait in short slices and let the
// Qt event loop run between them, so windows repaint and timers fire. A wait
// ends when the socket is ready, when the user cancels (Escape in any of the
// program's windows, which the user interface watches for during a wait, or
// CancelNetworkWait) or when its time limit runs out.
#include <chrono>
#include <functional>

enum WaitResult { kWaitReady = 1, kWaitFailed = -1, kWaitCancelled = -2, kWaitTimedOut = -3 };

// The point in time at which a wait gives up; a default one never does.
struct NetDeadline {
  bool limited = false;
  std::chrono::steady_clock::time_point end{};
  bool Passed() const { return limited && std::chrono::steady_clock::now() >= end; }
};

// The limit for one blocking step of Open: the NetworkTimeout setting in
// seconds (the fallback of 60 when the setting is not a positive number).
// Clears NetTimedOut.
NetDeadline NetTimerStart();
// The limit for a transfer (send or receive) that makes no progress: a
// multiple of NetworkTimeout, long enough for a server that is slow to
// accept a large message.
NetDeadline NetTransferLimit();
// Set when the last wait ended because its limit ran out.
bool NetTimedOut();

// Asks the wait in progress to stop (the Escape key). The request is
// dropped when no wait is running.
void CancelNetworkWait();
// True while a network operation waits; handlers that run meanwhile must not
// start another network operation.
bool NetworkWaitActive();

// Waits until `fd` reports one of `events` (poll flags). Returns kWaitReady,
// kWaitCancelled, kWaitTimedOut (NetTimedOut set) or kWaitFailed (errno set).
int NetWaitFd(int fd, short events, const NetDeadline& deadline);

// Runs `task` on a worker thread and waits for it as for a socket. On
// kWaitReady the task has finished and its thread is joined; on cancel or
// timeout the thread is left to finish on its own, so `task` must own what it
// touches (capture shared state by value).
int NetWaitTask(std::function<void()> task, const NetDeadline& deadline);

// Lets the event loop run until `done` returns true (checked between
// slices), as a wait for a socket: the Qt network classes do their work in
// the events. Returns kWaitReady, kWaitCancelled or kWaitTimedOut
// (NetTimedOut set).
int NetWaitUntil(const std::function<bool()>& done, const NetDeadline& deadline);
