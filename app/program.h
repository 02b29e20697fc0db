#pragma once
#include <functional>

class UserInterface;

// The program from start-up to shutdown; returns the exit code (0). With a
// user interface given it is used instead of the Qt one (tests).
int RunProgram(int argc, char** argv, UserInterface* userInterface = nullptr);

// Called once the main window is on the screen (tests drive the program from here).
void SetStartupHook(std::function<void()> hook);
