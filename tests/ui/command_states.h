#pragma once
// Checks a set of command states at once, naming each command that differs.
#include <gtest/gtest.h>

#include <vector>

#include "app/frame.h"

inline void ExpectCommandStates(const std::vector<Command>& enabled, const std::vector<Command>& greyed) {
  for (Command command : enabled) EXPECT_TRUE(IsCommandEnabled(command)) << "enabled: " << static_cast<int>(command);
  for (Command command : greyed) EXPECT_FALSE(IsCommandEnabled(command)) << "greyed: " << static_cast<int>(command);
}
