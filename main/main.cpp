// The only place that links every subsystem: each windows library offers one
// registration function that fills the frame's command handlers and hooks
// (app/frame.h) and its window openers (app/open_windows.h), declared in
// <dir>/register_windows.h.
#include "app/program.h"
#include "codec/register_windows.h"
#include "message/register_windows.h"
#include "net/register_windows.h"
#include "nickname/register_windows.h"
#include "store/register_windows.h"
#include "ui/register_windows.h"

int main(int argc, char** argv) {
  RegisterStoreWindows();
  RegisterCodecWindows();
  RegisterNetWindows();
  RegisterMessageWindows();
  RegisterNicknameWindows();
  RegisterUiWindows();
  return RunProgram(argc, argv);
}
