#pragma once
#include <gtest/gtest.h>

#include <string>

#include "app/user_interface.h"

// A fresh, empty data directory for each test, with DataDir(), TempDir() and the
// settings path pointing into it, the settings forgotten and a recording user
// interface installed.
class DataDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Path of a file in the data directory.
  std::string PathOf(const std::string& name) const { return dir_ + name; }
  void WriteFile(const std::string& name, const std::string& bytes) const;
  std::string ReadFile(const std::string& name) const;

  std::string dir_;  // ends in "/"
  RecordingUserInterface& ui() { return recording_.ui; }

 private:
  ScopedRecordingUserInterface recording_;
};

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);
