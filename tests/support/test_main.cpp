#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  // Test discovery runs the binaries at build time, without a display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Saved passwords go to the desktop's keyring where one runs: tests keep
  // away from the user's, with no session bus at all (no keyring: the sealed
  // form in the file), unless tests/net/with_keyring.sh gave them a private
  // bus with a keyring of their own.
  if (!getenv("VANTOR_PRIVATE_KEYRING")) setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vantor-tests-have-no-bus", 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
