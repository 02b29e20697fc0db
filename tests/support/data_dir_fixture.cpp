/*
 * Gives each test a directory of its own under /tmp. Set-up creates it and points the data, temp
 * and settings paths there; tear-down points the settings elsewhere, then deletes it.
 */
#include "tests/support/data_dir_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/files.h"
#include "app/settings.h"

void DataDirTest::SetUp() {
  // mkdtemp() writes the chosen name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/vantor-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  dir_ = std::string(pattern) + "/";
  DataDir() = dir_;
  TempDir() = dir_;
  FreeSettings();
  SetSettingsPath();
}

void DataDirTest::TearDown() {
  // Forget values read here without writing them into the next test's file.
  DataDir() = "/nonexistent-vantor-dir/";
  SetSettingsPath();
  FreeSettings();
  std::error_code ignored;
  // Removal needs owner access to the directory, which a test may have taken away.
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(dir_, ignored);
}

void DataDirTest::WriteFile(const std::string& name, const std::string& bytes) const {
  WriteWholeFile(PathOf(name), bytes);
}

std::string DataDirTest::ReadFile(const std::string& name) const { return ReadWholeFile(PathOf(name)); }

std::string ReadWholeFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}
