/*
 * Runs the buffered file calls, the whole-file helpers and the data directory lookup against real
 * files, then compares the bytes on disk and the alerts that came out. Failures travel in two
 * steps: a failed call puts an entry on the file's error list, and AlertFileErrors, or the end of
 * an AlertingFile's scope, later turns the list into alerts that the tests read through ui().
 * Buffer sizes matter throughout: tiny ones force several refills or chunks, while larger ones
 * keep written bytes in memory, so a bad write shows up at a later flush, sync, reopen or close.
 */
#include "app/files.h"

#include "app/file_alerts.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tests/support/data_dir_fixture.h"

namespace {

using FilesTest = DataDirTest;

// Reads every line with the given max, returning the pieces as strings.
std::vector<std::string> Lines(File* file, int max) {
  std::vector<std::string> pieces;
  // One byte more than max, so that the terminator below still fits when a piece fills all max
  // bytes.
  std::vector<char> buffer(static_cast<size_t>(max) + 1);
  int got;
  // The count includes the line end, so a blank line gives 2 for its CR and LF and does not stop
  // the loop.
  while ((got = FileReadLine(file, buffer.data(), max)) > 0) {
    buffer[static_cast<size_t>(got)] = '\0';
    pieces.emplace_back(buffer.data());
  }
  // Zero is the end of the file; a negative result would also leave the loop, and this check tells
  // the two apart.
  EXPECT_EQ(got, 0);
  return pieces;
}

TEST_F(FilesTest, ReadLinePiecesAndLastLineWithoutLineFeed) {
  WriteFile("a.txt", "abc\r\nlonger line\r\n\r\nbare lf\nlast");
  FileHolder file(FileCreate(7, true));  // small buffer: refills mid-line
  ASSERT_GE(FileOpen(file, kReadOnly, PathOf("a.txt")), 0);
  EXPECT_EQ(Lines(file, 8), (std::vector<std::string>{"abc", "longer l", "ine", "", "bare lf", "last"}));
}

TEST_F(FilesTest, ReadLineReturnsBytesConsumed) {
  WriteFile("a.txt", "ab\r\n");
  FileHolder file(FileCreate(64, true));
  ASSERT_GE(FileOpen(file, kReadOnly, PathOf("a.txt")), 0);
  char line[16];
  // Four bytes consumed for two characters of text: the CR and LF count but are not stored. A
  // caller that adds up results therefore keeps an exact file offset.
  EXPECT_EQ(FileReadLine(file, line, 15), 4);
  EXPECT_STREQ(line, "ab");
  EXPECT_EQ(FileReadLine(file, line, 15), 0);
  EXPECT_STREQ(line, "");
}

// Eleven bytes go through a four-byte buffer, so part of the text must leave the buffer while the
// rest waits. The seek back to 0 has to put the waiting bytes in their old place first; otherwise
// they would land after the "J", at the start of the file.
TEST_F(FilesTest, WriteBufferingSeekAndLineEnd) {
  FileHolder file(FileCreate(4, true));
  ASSERT_GE(FileOpen(file, kWriteCreateTruncate, PathOf("w.txt")), 0);
  EXPECT_EQ(FileWrite(file, "hello world"), 1);
  EXPECT_EQ(FileWriteLineEnd(file), 1);
  EXPECT_EQ(FileWrite(file, "x\n"), 1);
  EXPECT_EQ(FileWriteLineEnd(file), 1);  // last byte is a line feed: nothing added
  // A null text counts as a successful write of nothing.
  EXPECT_EQ(FileWrite(file, nullptr), 1);
  EXPECT_EQ(FileSeek(file, 0, SEEK_SET), 0);
  EXPECT_EQ(FileWrite(file, "J"), 1);
  EXPECT_EQ(FileClose(file), 0);
  EXPECT_EQ(file->handle, -1);
  EXPECT_EQ(ReadFile("w.txt"), "Jello world\r\nx\n");
}

// The 64-byte buffer can hold all ten bytes after the first read, so the system's file offset may
// be 10 while the caller stands at 2. Seek, write and the next read must all work from the
// caller's position: two reads reach 4, "ab" replaces "45", and reading goes on with "67".
TEST_F(FilesTest, ReadAheadIsAccountedForBySeekAndWrite) {
  WriteFile("rw.txt", "0123456789");
  FileHolder file(FileCreate(64, true));
  ASSERT_GE(FileOpen(file, kReadWriteCreate, PathOf("rw.txt")), 0);
  char two[2];
  EXPECT_EQ(FileRead(file, two, 2), 1);
  EXPECT_EQ(FileSeek(file, 0, SEEK_CUR), 2);
  EXPECT_EQ(FileRead(file, two, 2), 1);
  EXPECT_EQ(FileWrite(file, "ab"), 1);  // lands at offset 4, not after the read-ahead
  EXPECT_EQ(FileRead(file, two, 2), 1);
  EXPECT_EQ(std::string(two, 2), "67");
  char rest[8];
  // Two bytes, "89", remain where eight are asked for: a short read gives 0, not 1.
  EXPECT_EQ(FileRead(file, rest, 8), 0);
  FileClose(file);
  EXPECT_EQ(ReadFile("rw.txt"), "0123ab6789");
}

TEST_F(FilesTest, AppendModesWriteAtTheEnd) {
  WriteFile("a.txt", "start");
  FileHolder file(FileCreate(16, true));
  ASSERT_GE(FileOpen(file, kWriteAppendCreate, PathOf("a.txt")), 0);
  FileWrite(file, "+more");
  // 5 old bytes plus 5 new ones. The new ones fit in the 16-byte buffer and no flush was asked
  // for, yet the size must include them.
  EXPECT_EQ(FileSize(file), 10);
  FileClose(file);
  EXPECT_EQ(ReadFile("a.txt"), "start+more");
}

TEST_F(FilesTest, TruncateExtendsAndCuts) {
  WriteFile("t.txt", "abcdef");
  FileHolder file(FileCreate(16, true));
  ASSERT_GE(FileOpen(file, kReadWriteCreate, PathOf("t.txt")), 0);
  EXPECT_EQ(FileTruncate(file, 3), 0);
  EXPECT_EQ(FileSize(file), 3);
  EXPECT_EQ(FileTruncate(file, 5), 0);
  FileClose(file);
  // Extending from 3 to 5 fills with zero bytes. The explicit length is needed because a string
  // built from the bare literal would stop at the first zero.
  EXPECT_EQ(ReadFile("t.txt"), std::string("abc\0\0", 5));
}

TEST_F(FilesTest, FindLineEnd) {
  WriteFile("f.txt", "one\r\ntwo\r\nend");
  FileHolder file(FileCreate(3, true));
  ASSERT_GE(FileOpen(file, kReadOnly, PathOf("f.txt")), 0);
  long position = -1;
  EXPECT_EQ(FileFindLineEnd(file, position, 0), 1);
  // The position found is the one after the line feed: "one" takes 0 to 2, CR and LF 3 and 4, so
  // the next line starts at 5.
  EXPECT_EQ(position, 5);
  EXPECT_EQ(FileFindLineEnd(file, position, 6), 1);
  EXPECT_EQ(position, 10);
  // "end" has no line feed after it, so the search from 10 finds nothing.
  EXPECT_EQ(FileFindLineEnd(file, position, 10), 0);
}

// Bytes first to last, both included, are copied to start at after + 1. With 0, 9, 1 the copy
// starts at 2 and overlaps its source: copying front to back in three-byte chunks would overwrite
// bytes 3 and 4 before they were read. The "0101234567" expected here shows that the source
// survives until it is copied.
TEST_F(FilesTest, MoveRangeUpWithOverlap) {
  struct Case {
    long first, last, after;
    const char* expected;
  } cases[] = {
      {0, 9, 1, "0101234567"},    // overlapping by most of the range
      {2, 4, 6, "0123456234"},    // disjoint
      {5, 4, 0, "0123456789"},    // empty range
      {0, 9, 9, "0123456789"},    // beyond the end: the file grows
  };
  for (const auto& c : cases) {
    WriteFile("m.txt", "0123456789");
    FileHolder file(FileCreate(3, true));  // several chunks
    ASSERT_GE(FileOpen(file, kReadWriteCreate, PathOf("m.txt")), 0);
    EXPECT_EQ(FileMoveRangeUp(file, c.first, c.last, c.after), 1);
    FileClose(file);
    std::string content = ReadFile("m.txt");
    // Moves can lengthen the file (0, 9, 1 leaves 12 bytes), so the table holds just the first
    // ten; the case that doubles the file is compared in full below.
    EXPECT_EQ(content.substr(0, 10), c.expected) << c.first << ".." << c.last << " after " << c.after;
    if (c.after == 9) {
      EXPECT_EQ(content, "01234567890123456789");
    }
  }
}

TEST_F(FilesTest, CopyToAppendsARange) {
  WriteFile("src.txt", "0123456789");
  WriteFile("dst.txt", "head:");
  FileHolder source(FileCreate(4, true)), destination(FileCreate(4, true));
  ASSERT_GE(FileOpen(source, kReadOnly, PathOf("src.txt")), 0);
  ASSERT_GE(FileOpen(destination, kWriteAppendCreate, PathOf("dst.txt")), 0);
  // The numbers are a start and a length, not a first and last byte: 3 and 6 give "345678".
  EXPECT_EQ(FileCopyTo(source, destination, 3, 6), 1);
  EXPECT_EQ(FileCopyTo(source, destination, 8, 5), -1);  // runs past the end
  FileClose(destination);
  // Only the first 11 bytes are compared, 5 of "head:" and 6 copied, because the failed second
  // copy may have added some bytes before it ran out.
  EXPECT_EQ(ReadFile("dst.txt").substr(0, 11), "head:345678");
  AlertFileErrors(source);
  AlertFileErrors(destination);
  // One failed copy gives one alert, whichever of the two files holds the entry.
  EXPECT_EQ(ui().alerts.size(), 1u);
}

TEST_F(FilesTest, OpenFailureReportsOnlyWithReportFlag) {
  FileHolder quiet(FileCreate(16, false));
  EXPECT_EQ(FileOpen(quiet, kReadOnly, PathOf("missing.txt")), -1);
  AlertFileErrors(quiet);
  EXPECT_TRUE(ui().alerts.empty());
  FileHolder loud(FileCreate(16, true));
  EXPECT_EQ(FileOpen(loud, kReadOnly, PathOf("missing.txt")), -1);
  EXPECT_EQ(FileOpen(loud, kWriteCreateTruncate, PathOf("no/such/dir.txt")), -1);
  EXPECT_TRUE(ui().alerts.empty());  // results: the owner of the file tells
  ASSERT_EQ(loud->errors.size(), 2u);
  AlertFileErrors(loud);
  // Alerting empties the list, so a second call would not tell the same failures again.
  EXPECT_TRUE(loud->errors.empty());
  ASSERT_EQ(ui().alerts.size(), 2u);
  EXPECT_EQ(ui().alerts[0].text, "Could not open the file '" + PathOf("missing.txt") + "' for reading.");
  EXPECT_EQ(ui().alerts[1].text, "Could not open the file '" + PathOf("no/such/dir.txt") + "' for writing.");
  EXPECT_EQ(ui().alerts[0].buttons, std::vector<std::string>{"OK"});
  EXPECT_EQ(ui().beeps, 2);
}

TEST_F(FilesTest, AlertingFileTellsItsFailuresInOrderWhenTheScopeEnds) {
  WriteFile("r.txt", "x");
  {
    AlertingFile file(FileCreate(16, true));
    ASSERT_GE(FileOpen(file, kReadOnly, PathOf("r.txt")), 0);
    EXPECT_EQ(FileWrite(file, "buffered"), 1);  // fails only once written out
    // Opening again writes the buffer out first (into a read-only handle).
    EXPECT_EQ(FileOpen(file, kReadOnly, PathOf("missing.txt")), -1);
    EXPECT_TRUE(ui().alerts.empty());
  }
  ASSERT_EQ(ui().alerts.size(), 2u);
  // The late write failure names r.txt, the file the bytes were meant for, although it came up
  // while missing.txt was being opened. The flush must come before the name changes.
  EXPECT_EQ(ui().alerts[0].text, "Could not write to file '" + PathOf("r.txt") + "'.");
  EXPECT_EQ(ui().alerts[1].text, "Could not open the file '" + PathOf("missing.txt") + "' for reading.");
}

// The seven bytes are still buffered when the scope ends, so the failure arises in the closing
// done there. Closing has to come before alerting, or this failure would be lost.
TEST_F(FilesTest, AlertingFileTellsAFailureOfItsOwnClose) {
  WriteFile("r.txt", "x");
  {
    AlertingFile file(FileCreate(16, true));
    ASSERT_GE(FileOpen(file, kReadOnly, PathOf("r.txt")), 0);
    EXPECT_EQ(FileWrite(file, "pending"), 1);
  }
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text, "Could not write to file '" + PathOf("r.txt") + "'.");
}

// The file is created with reporting off, which silences a failed open but not a failed delete.
// The name is set by hand since deleting needs no open handle.
TEST_F(FilesTest, DeleteFailureIsAlwaysReported) {
  FileHolder file(FileCreate(16, false));
  file->name = PathOf("gone.txt");
  EXPECT_EQ(FileDelete(file), -1);
  AlertFileErrors(file);
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text, "Could not delete file '" + PathOf("gone.txt") + "'.");
}

// A dot is dropped only when it ends a name followed by a slash: "WORK./" becomes "WORK/". The
// entries "." and ".." keep their meaning, and the last name stays as it is.
TEST_F(FilesTest, CleanPathDropsTrailingDotsOfNamesOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/mail/WORK./IN.MBX", "/mail/WORK/IN.MBX"},
      {"/mail/./IN.MBX", "/mail/./IN.MBX"},
      {"/mail/../IN.MBX", "/mail/../IN.MBX"},
      {"/mail/A.B/x", "/mail/A.B/x"},
      {"name.", "name."},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.out);
}

TEST_F(FilesTest, RenameInPlaceAndAcrossFileSystems) {
  WriteFile("old.txt", "payload");
  FileHolder file(FileCreate(3, true));
  file->name = PathOf("old.txt");
  EXPECT_EQ(FileRename(file, PathOf("new.txt")), 1);
  EXPECT_EQ(ReadFile("new.txt"), "payload");
  EXPECT_NE(access(PathOf("old.txt").c_str(), F_OK), 0);

  // /dev/shm is a different file system from /tmp on most machines.
  struct stat shm, tmp;
  if (stat("/dev/shm", &shm) != 0 || stat(dir_.c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev)
    GTEST_SKIP() << "no second file system";
  std::string across = "/dev/shm/vantor-rename-" + std::to_string(getpid());
  // No name is set here: the rename above must have moved file->name on to new.txt. A plain rename
  // cannot cross file systems, so the seven bytes have to be copied, through a three-byte buffer,
  // and the old file removed.
  EXPECT_EQ(FileRename(file, across), 1);
  EXPECT_EQ(ReadWholeFile(across), "payload");
  EXPECT_NE(access(PathOf("new.txt").c_str(), F_OK), 0);
  EXPECT_EQ(file->name, across);
  // This file lies outside the test's own directory, so it is removed by hand.
  unlink(across.c_str());
}

TEST_F(FilesTest, RenameFailureReports1906) {
  FileHolder file(FileCreate(16, true));
  file->name = PathOf("absent.txt");
  EXPECT_EQ(FileRename(file, PathOf("x.txt")), -1);
  AlertFileErrors(file);
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text,
            "Could not rename file from '" + PathOf("absent.txt") + "' to '" + PathOf("x.txt") + "'.");
}

// A whole file replaced: the new text or the old one, never a part, with
// no temporary file left either way; a replaced file keeps its mode, a new
// one is its owner's alone.
TEST_F(FilesTest, ReplaceFileWholeAndAppendFileSynced) {
  const std::string path = PathOf("state");
  ASSERT_TRUE(ReplaceFileWhole(path, "first\n"));
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(ReplaceFileWhole(path, "second\n"));
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_TRUE(AppendFileSynced(path, "more\n"));
  EXPECT_EQ(ReadFile("state"), "second\nmore\n");

  // No room for the new text: the old one stays whole.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit saved, limit;
  getrlimit(RLIMIT_FSIZE, &saved);
  limit = saved;
  // Only the soft limit is lowered, so it can be raised again afterwards. The 12 bytes already in
  // the file are under 16, the 100 new ones are not; with SIGXFSZ ignored the write fails with
  // EFBIG instead of ending the process.
  limit.rlim_cur = 16;
  setrlimit(RLIMIT_FSIZE, &limit);
  int cause = 0;
  bool replaced = ReplaceFileWhole(path, std::string(100, 'x'), &cause);
  // Put back before any check, since the limit holds for every file the process writes.
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_FALSE(replaced);
  EXPECT_EQ(cause, EFBIG);
  EXPECT_EQ(ReadFile("state"), "second\nmore\n");

  // Nowhere to write: the cause is kept; nothing to append to.
  EXPECT_FALSE(ReplaceFileWhole(PathOf("missing/state"), "x", &cause));
  EXPECT_EQ(cause, ENOENT);
  EXPECT_FALSE(AppendFileSynced(PathOf("nothing"), "x", &cause));
  EXPECT_EQ(cause, ENOENT);
  // Appending must not create a file that was not there.
  EXPECT_NE(access(PathOf("nothing").c_str(), F_OK), 0);

  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) entries += entry.path().filename() != "VANTOR.INI";
  EXPECT_EQ(entries, 1u);  // the file itself, no temporary one
}

// Clears the three variables the lookup depends on before each test, so that settings of the shell
// running the tests cannot steer the result. The optional keeps a variable that was unset apart
// from one that was set but empty.
class FindDataDirTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    for (const char* name : {"TMP", "TEMP", "VANTOR"}) {
      const char* value = getenv(name);
      // The value is copied before unsetenv, which may invalidate the pointer from getenv.
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_)
      if (value) setenv(name.c_str(), value->c_str(), 1);
    DataDirTest::TearDown();
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(FindDataDirTest, CommandLineWithBlanksAndTrailingSlash) {
  std::string dir = dir_.substr(0, dir_.size() - 1);
  DataDirError error;
  ASSERT_EQ(FindDataDir("  " + dir + "/ ", error), 1);
  EXPECT_EQ(DataDir(), dir + "/");
  EXPECT_EQ(DataDir().size(), dir.size() + 1);
  EXPECT_EQ(TempDir(), DataDir());  // neither TMP nor TEMP
  EXPECT_FALSE(ProgramDir().empty());
  EXPECT_EQ(ProgramDir().back(), '/');
}

// A directory on the command line outranks the variable and there is no falling back: VANTOR names
// a good directory, yet the lookup fails. The message quotes the argument with its blanks, hence
// five spaces before the path, four of indent and one typed.
TEST_F(FindDataDirTest, MissingCommandLineDirectoryFailsEvenWithVariable) {
  setenv("VANTOR", dir_.c_str(), 1);
  DataDirError error;
  EXPECT_EQ(FindDataDir(" /no/such/dir ", error), 0);
  EXPECT_TRUE(error.fromCommandLine);
  AlertDataDirError(error);
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text,
            "The directory specified in the command line:\r\n\r\n     /no/such/dir \r\n\r\ndoesn't exist.");
}

TEST_F(FindDataDirTest, EnvironmentVariableAndTemporaryDirectory) {
  setenv("TEMP", "/var/tmp", 1);
  setenv("VANTOR", "/no/such/place", 1);
  DataDirError error;
  // A VANTOR that names no directory is an error too; the program's directory is not tried
  // instead.
  EXPECT_EQ(FindDataDir("", error), 0);
  EXPECT_FALSE(error.fromCommandLine);
  AlertDataDirError(error);
  EXPECT_EQ(ui().alerts.at(0).text,
            "The directory specified in the VANTOR environment variable:\r\n\r\n    /no/such/place\r\n\r\ndoesn't exist.");
  setenv("VANTOR", dir_.c_str(), 1);
  setenv("TMP", "/tmp", 1);
  ASSERT_EQ(FindDataDir("", error), 1);
  EXPECT_EQ(DataDir(), dir_);
  // TEMP is still set to /var/tmp, so this shows TMP going first, and the slash being added.
  EXPECT_EQ(TempDir(), "/tmp/");
}

TEST_F(FindDataDirTest, ProgramDirectoryWhenNothingIsGiven) {
  DataDirError error;
  ASSERT_EQ(FindDataDir("", error), 1);
  EXPECT_EQ(DataDir(), ProgramDir());
}

}  // namespace

namespace {

// One row: the errno value stored with a write failure, 0 for none, the context given to
// AlertFileErrors, and the text expected after the usual sentence.
struct WriteAlertCase {
  int cause;
  FileAlertContext context;
  std::string added;  // after the usual text
};

// Only a full disk and a used-up quota get a sentence of their own; other causes add nothing. The
// mail check's sentence comes last and does not depend on the cause, as the EIO row shows.
TEST_F(FilesTest, WriteAlertNamesAFullDiskAndWhatAMailCheckLeaves) {
  const std::string server = " The mail not yet stored stays on the server.";
  const WriteAlertCase cases[] = {
      {ENOSPC, FileAlertContext::kPlain, " The disk is full."},
      {EDQUOT, FileAlertContext::kPlain, " The disk quota is used up."},
      {EFBIG, FileAlertContext::kPlain, ""},
      {0, FileAlertContext::kPlain, ""},
      {ENOSPC, FileAlertContext::kMailCheck, " The disk is full." + server},
      {EIO, FileAlertContext::kMailCheck, server},
  };
  for (const WriteAlertCase& c : cases) {
    ui().alerts.clear();
    File* file = FileCreate(16, true);
    // The entry is placed on the list directly, so no file is opened and no real failure is
    // needed.
    file->errors.push_back(FileError{FileError::kWrite, PathOf("IN.MBX"), {}, false, c.cause});
    AlertFileErrors(file, c.context);
    FileDestroy(file);
    ASSERT_EQ(ui().alerts.size(), 1u) << c.cause;
    EXPECT_EQ(ui().alerts[0].text, "Could not write to file '" + PathOf("IN.MBX") + "'." + c.added) << c.cause;
  }
}

TEST_F(FilesTest, FailedFlushAndSyncRecordTheirCause) {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit saved, limit;
  getrlimit(RLIMIT_FSIZE, &saved);
  limit = saved;
  limit.rlim_cur = 8;
  File* file = FileCreate(64, true);
  ASSERT_GE(FileOpen(file, kWriteCreateTruncate, PathOf("big.txt")), 0);
  // These 21 bytes fit in the 64-byte buffer, so nothing fails until FileSync writes them out
  // under the limit of 8.
  FileWrite(file, "more than eight bytes");
  setrlimit(RLIMIT_FSIZE, &limit);
  int synced = FileSync(file);
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(synced, -1);
  // A single entry: the failed write must not be followed by a second one for the sync.
  ASSERT_EQ(file->errors.size(), 1u);
  EXPECT_EQ(file->errors[0].kind, FileError::kWrite);
  EXPECT_EQ(file->errors[0].cause, EFBIG);
  FileDestroy(file);
}

TEST_F(FilesTest, CutBackRestoresLengthAndModificationTime) {
  WriteFile("box.mbx", "kept\r\n");
  // The first entry is the access time, the second the modification time; its 123 nanoseconds
  // catch a restore that keeps whole seconds only.
  struct timespec old[2] = {{946684800, 0}, {946684800, 123}};  // 2000-01-01
  ASSERT_EQ(utimensat(AT_FDCWD, PathOf("box.mbx").c_str(), old, 0), 0);
  FileHolder file(FileCreate(64, true));
  ASSERT_GE(FileOpen(file, kReadWriteAppendCreate, PathOf("box.mbx")), 0);
  ASSERT_EQ(FileWrite(file, "appended\r\n"), 1);
  // Without the flush the ten new bytes could still be in the buffer, and there would be no longer
  // file or newer time to undo.
  ASSERT_EQ(FileFlush(file), 0);
  // The call gets only the length, 6 for "kept" with its CR and LF, so the old time must come from
  // what the file kept before the write. The close that follows must not change it again.
  EXPECT_EQ(FileCutBack(file, 6), 0);
  FileClose(file);
  struct stat info;
  ASSERT_EQ(stat(PathOf("box.mbx").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 6);
  EXPECT_EQ(info.st_mtim.tv_sec, old[1].tv_sec);
  EXPECT_EQ(info.st_mtim.tv_nsec, old[1].tv_nsec);
  EXPECT_TRUE(file->errors.empty());
}

}  // namespace
