#pragma once
// Change Password: the current password and the new one (typed twice) are
// asked for, then the password server on the POP host (the "epass"
// service, a line protocol with three-digit replies) is told to change it.
// Afterwards the new password is the one in memory for the next POP login,
// and the saved form holds it when SavePassword is on.

// 1 when the password was changed; 0 when it was not (cancelled, refused or
// failed, each told except a cancel), with the password in memory and in
// the settings as they were before.
int ChangePassword();
