#pragma once
// The password dialog: a modal box with the prompt, the account, a field
// whose characters are not shown, OK and Cancel.
#include <string>

// 1 with `entered` set when the user confirmed, 0 when cancelled.
int RunPasswordDialog(const std::string& title, const std::string& prompt, const std::string& account,
                      std::string& entered);
