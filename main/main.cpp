// The only program that links every subsystem: each windows library offers
// one registration function that fills the frame's command handlers and
// hooks (app/frame.h) and its window openers (app/open_windows.h), declared
// in <dir>/register_windows.h; RegisterAllWindows calls them all.
#include "app/program.h"
#include "main/register_all_windows.h"

int main(int argc, char** argv) {
  RegisterAllWindows();
  return RunProgram(argc, argv);
}
