#pragma once
// The IMAP accounts in the running program: their schedule started once the
// program has recovered what a crash cut short (no connection is made at
// start: every mirrored mailbox opens with the server away), looked at from
// a timer while the main loop is free, Check Mail including every enabled
// account after the POP check, and the store's hooks for mirrored mail.
void InstallImapChecks();
