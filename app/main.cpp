// The only place that links every subsystem: each windows library offers one
// registration function that fills the frame's command handlers and hooks
// (app/frame.h) and its window openers (app/open_windows.h), declared in
// <dir>/register_windows.h. The build defines VANTOR_HAS_<library> for each
// library that exists.
#include "app/program.h"

#if defined(VANTOR_HAS_vantor_store_windows) && __has_include("store/register_windows.h")
#define VANTOR_REGISTER_STORE
#include "store/register_windows.h"
#endif
#if defined(VANTOR_HAS_vantor_codec_windows) && __has_include("codec/register_windows.h")
#define VANTOR_REGISTER_CODEC
#include "codec/register_windows.h"
#endif
#if defined(VANTOR_HAS_vantor_net_windows) && __has_include("net/register_windows.h")
#define VANTOR_REGISTER_NET
#include "net/register_windows.h"
#endif
#if defined(VANTOR_HAS_vantor_message_windows) && __has_include("message/register_windows.h")
#define VANTOR_REGISTER_MESSAGE
#include "message/register_windows.h"
#endif
#if defined(VANTOR_HAS_vantor_nickname_windows) && __has_include("nickname/register_windows.h")
#define VANTOR_REGISTER_NICKNAME
#include "nickname/register_windows.h"
#endif
#if defined(VANTOR_HAS_vantor_ui) && __has_include("ui/register_windows.h")
#define VANTOR_REGISTER_UI
#include "ui/register_windows.h"
#endif

int main(int argc, char** argv) {
#ifdef VANTOR_REGISTER_STORE
  RegisterStoreWindows();
#endif
#ifdef VANTOR_REGISTER_CODEC
  RegisterCodecWindows();
#endif
#ifdef VANTOR_REGISTER_NET
  RegisterNetWindows();
#endif
#ifdef VANTOR_REGISTER_MESSAGE
  RegisterMessageWindows();
#endif
#ifdef VANTOR_REGISTER_NICKNAME
  RegisterNicknameWindows();
#endif
#ifdef VANTOR_REGISTER_UI
  RegisterUiWindows();
#endif
  return RunProgram(argc, argv);
}
