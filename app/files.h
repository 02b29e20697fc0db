#pragma once
// The data directory and the buffered file object through which every data
// file is read and written. Paths use "/", and the directories end in "/".
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The program's directories, one each for the whole run; each ends in "/"
// once FindDataDir fixed it (tests set them directly).
std::string& DataDir();
std::string& ProgramDir();
std::string& TempDir();

// The directory named for the data that does not exist.
struct DataDirError {
  bool fromCommandLine = false;  // otherwise named by the VANTOR variable
  std::string named;             // as given
};
// Fixes DataDir(), ProgramDir() and TempDir() from the command-line text
// (empty when none), then VANTOR, then the program's own directory. Returns
// 1, or 0 with `error` filled when the directory named does not exist (the
// caller tells the user: AlertDataDirError in app/file_alerts.h).
int FindDataDir(const std::string& commandLine, DataDirError& error);
void FreeDirectories();

// The folder "Attachments" in the data directory (no "/" at the end): the
// attachment directory a new data directory starts with, and where a
// check's attachments go when the user would rather not choose a place.
// Nobody creates it until an attachment is to be saved there.
std::string DefaultAttachmentDirectory();

// Open modes, with the numbers of the C library the data formats were made with.
enum FileMode {
  kReadOnly = 0,
  kWriteCreateTruncate = 0x301,
  kReadWriteCreate = 0x102,
  kWriteAppendCreate = 0x109,
  kReadWriteAppend = 0x0A,
  kReadWriteAppendCreate = 0x10A,
  kWriteCreate = 0x101,
  kReadOnlyCreate = 0x100,
  kWriteCreateExclusive = 0x501,  // fails when the path exists (never overwrites)
};

// One failure of the file layer, kept on the File for its owner to tell the
// user (AlertFileErrors in app/file_alerts.h).
struct FileError {
  enum Kind { kWrite, kRead, kOpen, kDelete, kRename };
  Kind kind = kWrite;
  std::string path;
  std::string newPath;       // kRename: the name it was to get
  bool forReading = false;   // kOpen: opened to read only
  int cause = 0;             // the system's error number, 0 when unknown
};

struct File {
  int handle = -1;
  int size = 0;           // buffer capacity
  char* buffer = nullptr;
  char* cursor = nullptr;  // next byte within the buffer
  int count = 0;          // > 0 bytes waiting to be written, < 0 bytes read ahead
  bool ownsBuffer = false;
  std::string name;       // last path opened
  bool report = false;    // keep failures in `errors` for the owner to tell
  char lastWritten = 0;   // last byte put into the write buffer
  // Modification time when opened, for FileCutBack to put back.
  int64_t openedSeconds = -1;
  long openedNanoseconds = 0;
  // Failures not yet told, oldest first: every failure when `report`, and a
  // failed delete always.
  std::vector<FileError> errors;
};

// Results: 1 or a non-negative count on success, 0 at end of file where
// stated, -1 on failure (recorded in `errors` when `report`).
File* FileCreate(int bufferSize, bool report);
File* FileCreateOver(char* buffer, int size, bool report);
void FileDestroy(File* file);
int FileOpen(File* file, int mode, const std::string& path);  // handle or -1
int FileClose(File* file);                                     // 0 or -1
int FileFlush(File* file);                                     // 0 or -1
long FileSeek(File* file, long offset, int origin);            // position or -1
int FileTruncate(File* file, long length);                     // 0 or -1
// Undoes an append: cuts the file back to `length`, its length before the
// append, and gives it back the modification time it had when opened, so that
// the file does not look changed since its table of contents was written.
// 0 or -1.
int FileCutBack(File* file, long length);
int FileWrite(File* file, const char* bytes, long n = -1);     // 1 or -1
int FileWriteLineEnd(File* file);
int FileRead(File* file, char* destination, long n);           // 1, 0 at end, -1
// Reads up to a line feed or `max` bytes. CRs become NULs and the LF the
// terminating NUL; a piece of `max` bytes is not terminated. Returns bytes
// consumed, 0 at end of file, -1 on error.
int FileReadLine(File* file, char* destination, int max);
int FileFindLineEnd(File* file, long& position, long start);  // 1 found, 0 end, -1
// Moves bytes first..last (inclusive) to begin at after + 1; safe for overlaps
// towards higher offsets.
int FileMoveRangeUp(File* file, long first, long last, long after);
int FileCopyTo(File* source, File* destination, long start, long n);
int FileDelete(File* file);
// 1, or -1 on failure. Across file systems the file is copied; failing to
// delete the original afterwards still gives 1, with the failure recorded.
int FileRename(File* file, const std::string& newPath);
long FileSize(File* file);                                // -1 on failure
int FileSync(File* file);  // flush and fsync; 0 or -1 (a failed fsync is recorded as a write failure)

// Makes `content` the whole of the file at `path` crash-safely: written to
// a new file beside it, which reaches the disk before it is renamed over
// the old one, and the rename reaches the disk too; after a crash the file
// is the old one or the new one, never a mix. A new file is readable by its
// owner only; a replaced one keeps its permissions. False when the disk
// refused: the old file is then untouched, or, when only forcing the
// directory failed, the new one is in place without the promise that it
// outlasts a crash. `cause` (when given) gets errno.
bool ReplaceFileWhole(const std::string& path, std::string_view content, int* cause = nullptr);
// Appends `text` to the existing file at `path` and forces it to the disk
// (its data: the file's length included). False when the file is missing
// or the disk refused; a part of `text` may then be there (a line cut
// short that readers of such files must not build upon). `cause` as above.
bool AppendFileSynced(const std::string& path, std::string_view text, int* cause = nullptr);
// Forces the directory entries of the directory holding `path` to the disk
// (after a rename or a new file there). False when that failed.
bool SyncDirectoryOf(const std::string& path);

// Removes a trailing "." from path components ("NAME./" becomes "NAME/");
// "." and ".." components stay.
std::string CleanPath(const std::string& path);

// Owns a File for a scope.
struct FileHolder {
  explicit FileHolder(File* f) : file(f) {}
  ~FileHolder() { if (file) FileDestroy(file); }
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;
  File* operator->() const { return file; }
  operator File*() const { return file; }
  File* file;
};
