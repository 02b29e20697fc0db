/*
 * Runs store tests in UTC with a fixed date order, so that dates and their texts do not depend on
 * the machine's own settings. SetUp builds on the base fixture, and TearDown drops the open TOCs
 * first, while the zone and the data directory still stand. Tests join texts from Message, write
 * and register them with MakeMailbox, and compare the dates read back with Utc.
 */
#pragma once
// A data directory in UTC with the system mailboxes registered, and helpers
// to build mailbox texts.
#include <cstdlib>
#include <memory>
#include <ctime>
#include <string>

#include "store/dates.h"
#include "store/description.h"
#include "store/toc.h"
#include "tests/support/data_dir_fixture.h"
#include "tests/support/utc_zone.h"

class StoreTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    utc_ = std::make_unique<ScopedUtcZone>();
    SetDateOrderForTesting(0);
  }
  void TearDown() override {
    DestroyAllTocs();
    SetDateOrderForTesting(-1);
    utc_.reset();
    DataDirTest::TearDown();
  }

  // A separator line with CR LF for a UTC time.
  static std::string Separator(int year, int month, int day, int hour = 10, int minute = 0, int second = 0) {
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char line[80];
    // The weekday is a fixed Mon whatever the date. With a four-digit year the line is 39 bytes,
    // CR LF included.
    snprintf(line, sizeof line, "From ???@??? Mon %s %02d %02d:%02d:%02d %d\r\n", months[month - 1], day, hour, minute,
             second, year);
    return line;
  }
  static std::string Message(const std::string& from, const std::string& subject, const std::string& body = "Hello\r\n",
                             int day = 1) {
    return Separator(1994, 3, day) + "From: " + from + "\r\nSubject: " + subject + "\r\n\r\n" + body;
  }
  // Registers a user mailbox in the root with the given file content.
  void MakeMailbox(const std::string& name, const std::string& file, const std::string& content) {
    WriteFile(file, content);
    AddEntry(dir_, name, kEntryMailbox, true, file);
  }
  void RegisterSystemMailboxes() {
    RebuildDescription(dir_);
    for (const char* name : {"In", "Out", "Trash"}) EnsureSystemMailbox(dir_, name, kEntrySystem);
  }

 private:
  std::unique_ptr<ScopedUtcZone> utc_;
};

// Months count from 1 here: Utc(1994, 3, 15, 10, 0, 0) gives 763725600.
inline int32_t Utc(int year, int month, int day, int hour, int minute, int second) {
  struct tm broken = {};
  broken.tm_year = year - 1900;
  broken.tm_mon = month - 1;
  broken.tm_mday = day;
  broken.tm_hour = hour;
  broken.tm_min = minute;
  broken.tm_sec = second;
  return static_cast<int32_t>(timegm(&broken));
}
