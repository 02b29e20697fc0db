/*
 * Calls one registration function per library, in a fixed sequence.
 */
#include "main/register_all_windows.h"

#include "codec/register_windows.h"
#include "message/register_windows.h"
#include "net/register_windows.h"
#include "nickname/register_windows.h"
#include "store/register_windows.h"
#include "ui/register_windows.h"

void RegisterAllWindows() {
  RegisterStoreWindows();
  RegisterCodecWindows();
  RegisterNetWindows();
  RegisterMessageWindows();
  RegisterNicknameWindows();
  // Runs last, so its handlers can replace those set by the calls above.
  RegisterUiWindows();
}
