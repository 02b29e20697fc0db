#pragma once
// Running a piece of work that hostile input could make endless or huge in
// a child process of its own, where a limit on time and memory ends it
// without harm to the program.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

struct IsolationLimits {
  int seconds = 10;                 // wall-clock time the parent waits
  size_t memoryBytes = 1u << 30;    // address space of the child
  size_t resultMax = 16u << 20;     // a longer result counts as a failure
};

// Runs `work` in a forked child and returns what it returned. nullopt when
// the work gave nullopt, the child could not be started, ran past the time
// limit (it is killed), ran out of memory, crashed, or its result would be
// longer than resultMax. The child shares nothing with the program after the
// fork: it ends with _exit, running no destructors or exit handlers.
std::optional<std::string> RunIsolated(const std::function<std::optional<std::string>()>& work,
                                       const IsolationLimits& limits);
