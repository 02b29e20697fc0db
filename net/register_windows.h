#pragma once
// Plugs the network clients into the frame: Check Mail and the automatic
// check, Forget Password, Change Password, the password dialog, the Ph window,
// the new-mail sound and icon, the sign-in through the desktop's browser
// with the token store the sessions get their access tokens from, and what sending needs of the address and
// nickname code.
void RegisterNetWindows();
