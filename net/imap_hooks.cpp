/*
 * Keeps the single hook set all callers share.
 */
#include "net/imap_hooks.h"

ImapHooks& ImapHooksInUse() {
  // Built on first call, its hook empty.
  static ImapHooks hooks;
  return hooks;
}
