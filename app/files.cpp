/*
 * Reads and writes files through one buffer per File, and adds whole-file helpers and the search
 * for the data directory. The sign of count tells what the buffer holds: positive for bytes
 * waiting to be written, negative for bytes read ahead and not yet used, zero for neither. Reading
 * therefore flushes first, and writing first gives back the read-ahead. Failures come back as
 * results and, where the File asks for reports, can also be kept in its errors list for the caller
 * to tell. FileOpen precedes reads and writes, and FileClose or FileDestroy writes out what is
 * still pending.
 */
#include "app/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "resources/string_ids.h"
#include "resources/strings.h"

// Callers assign through the reference. When FindDataDir succeeds, this and the next two hold
// paths that end in a slash, so a file name can be appended directly.
std::string& DataDir() {
  static std::string directory;
  return directory;
}

std::string& ProgramDir() {
  static std::string directory;
  return directory;
}

std::string& TempDir() {
  static std::string directory;
  return directory;
}

namespace {

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// Takes errno as it stands, so it must run before another call can change it.
void Record(File* file, FileError::Kind kind) {
  if (file->report) file->errors.push_back(FileError{kind, file->name, {}, false, errno});
}

// The low two bits choose the access and the higher ones add flags: 0x301 gives write only, create
// and truncate.
int OpenFlags(int mode) {
  int flags = O_CLOEXEC;
  switch (mode & 3) {
    case 0: flags |= O_RDONLY; break;
    case 1: flags |= O_WRONLY; break;
    default: flags |= O_RDWR; break;
  }
  if (mode & 0x8) flags |= O_APPEND;
  if (mode & 0x100) flags |= O_CREAT;
  if (mode & 0x200) flags |= O_TRUNC;
  if (mode & 0x400) flags |= O_EXCL;
  return flags;
}

// Writes all of n bytes, retrying short writes. False on failure.
bool WriteAll(int handle, const char* bytes, size_t n) {
  while (n > 0) {
    ssize_t written = write(handle, bytes, n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    n -= static_cast<size_t>(written);
  }
  return true;
}

ssize_t ReadSome(int handle, char* destination, size_t n) {
  ssize_t got;
  do got = read(handle, destination, n);
  while (got < 0 && errno == EINTR);
  return got;
}

// Gives the operating system's position back the bytes read ahead.
void DropReadAhead(File* file) {
  // With 100 bytes read and 30 used, count is -70, and the seek moves the system's position back
  // to the first unused byte.
  if (file->count < 0) lseek(file->handle, file->count, SEEK_CUR);
  file->count = 0;
  file->cursor = file->buffer;
}

// Makes the buffer hold read-ahead bytes; returns the count, 0 at end, -1 on error.
int Refill(File* file, int amount) {
  // Fills the buffer from its start, so nothing pending or unread may be left in it.
  file->cursor = file->buffer;
  ssize_t got = ReadSome(file->handle, file->buffer, static_cast<size_t>(amount));
  if (got < 0) {
    file->count = 0;
    Record(file, FileError::kRead);
    return -1;
  }
  file->count = -static_cast<int>(got);
  return static_cast<int>(got);
}

// Prepares the buffer for reading: pending writes are written first.
int PrepareRead(File* file) {
  if (file->count > 0) return FileFlush(file);
  return 0;
}

}  // namespace

bool SyncDirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int handle = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return false;
  bool synced = fsync(handle) == 0;
  close(handle);
  return synced;
}

namespace {

// 0, or errno (EIO for a write that took nothing).
int WriteAll(int handle, std::string_view content) {
  for (size_t written = 0; written < content.size();) {
    ssize_t n = write(handle, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    written += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

bool AppendFileSynced(const std::string& path, std::string_view text, int* cause) {
  int handle = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  int error = handle < 0 ? errno : WriteAll(handle, text);
  if (error == 0 && fdatasync(handle) != 0) error = errno;
  // A close error counts only if nothing failed before it, so cause names the first failure.
  if (handle >= 0 && close(handle) != 0 && error == 0) error = errno;
  if (error != 0 && cause) *cause = error;
  return error == 0;
}

bool ReplaceFileWhole(const std::string& path, std::string_view content, int* cause) {
  // The temporary file lies in the target's directory, which keeps both on one file system: rename
  // then swaps the whole content in one step, and a reader finds either the old file or the new
  // one.
  std::string temporary = path + ".XXXXXX";
  int handle = mkostemp(temporary.data(), O_CLOEXEC);
  auto fail = [&](int error) {
    if (cause) *cause = error;
    if (handle >= 0) close(handle);
    if (!temporary.empty()) unlink(temporary.c_str());
    return false;
  };
  if (handle < 0) {
    temporary.clear();
    return fail(errno);
  }
  struct stat old;
  // mkostemp creates the file with mode 0600. An existing target's permission bits are carried
  // over; a new target keeps 0600.
  if (stat(path.c_str(), &old) == 0 && fchmod(handle, old.st_mode & 07777) != 0) return fail(errno);
  if (int error = WriteAll(handle, content); error != 0) return fail(error);
  if (fsync(handle) != 0) return fail(errno);
  int closed = close(handle);
  // Marked closed even after an error, so that fail does not close the same number twice.
  handle = -1;
  if (closed != 0 || rename(temporary.c_str(), path.c_str()) != 0) return fail(errno);
  // The temporary name is gone after the rename, so fail must not unlink it. A failed directory
  // sync still returns false, although the new content is already in place.
  temporary.clear();
  if (!SyncDirectoryOf(path)) return fail(errno);
  return true;
}

std::string CleanPath(const std::string& path) {
  std::string cleaned;
  cleaned.reserve(path.size());
  size_t componentStart = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '/') {
      std::string_view component(path.data() + componentStart, i - componentStart);
      // Drops one final dot from a directory name but leaves the last component alone: "a./b"
      // becomes "a/b", while "a/b." stays, as do "." and ".." anywhere.
      if (component.size() > 1 && component.back() == '.' && component != "..") cleaned.pop_back();
      componentStart = i + 1;
    }
    cleaned += path[i];
  }
  return cleaned;
}

int FindDataDir(const std::string& commandLine, DataDirError& error) {
  const char* temp = getenv(StringResource(kTextTmp));
  // The second variable is read only if the first is not set at all. A first one that is set but
  // empty leads to the fallback at the end, the data directory.
  if (!temp) temp = getenv(StringResource(kTextTemp));
  TempDir() = temp && *temp ? WithSlash(temp) : "";

  char exe[PATH_MAX + 1] = {};
  ssize_t length = readlink("/proc/self/exe", exe, PATH_MAX);
  std::string program = length > 0 ? std::string(exe, static_cast<size_t>(length)) : "./";
  ProgramDir() = program.substr(0, program.rfind('/') + 1);

  std::string candidate;
  bool named = true;
  bool fromCommandLine = false;
  const char* variable = getenv(StringResource(kTextVantor));
  if (!commandLine.empty()) {
    candidate = commandLine;
    fromCommandLine = true;
  } else if (variable) {
    candidate = variable;
  } else {
    named = false;
  }

  if (!named) {
    DataDir() = ProgramDir();
  } else {
    std::string checked = candidate;
    size_t begin = checked.find_first_not_of(" \t\r\n");
    size_t end = checked.find_last_not_of(" \t\r\n");
    checked = begin == std::string::npos ? "" : checked.substr(begin, end - begin + 1);
    if (checked.size() > 1 && checked.back() == '/') checked.pop_back();
    struct stat info;
    if (checked.empty() || stat(checked.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      // The name is reported as it was given, before trimming, and DataDir() keeps its former
      // value.
      error = DataDirError{fromCommandLine, candidate};
      return 0;
    }
    DataDir() = WithSlash(checked);
  }
  if (TempDir().empty()) TempDir() = DataDir();
  return 1;
}

std::string DefaultAttachmentDirectory() { return DataDir() + StringResource(kTextAttachmentsFolder); }

void FreeDirectories() {
  DataDir().clear();
  ProgramDir().clear();
  TempDir().clear();
}

File* FileCreate(int bufferSize, bool report) {
  File* file = new File;
  file->size = std::max(bufferSize, 2);
  file->buffer = new char[static_cast<size_t>(file->size)];
  file->cursor = file->buffer;
  file->ownsBuffer = true;
  file->report = report;
  return file;
}

File* FileCreateOver(char* buffer, int size, bool report) {
  File* file = new File;
  file->size = size;
  file->buffer = buffer;
  file->cursor = buffer;
  file->report = report;
  return file;
}

void FileDestroy(File* file) {
  if (!file) return;
  // Failures recorded by this close are deleted with the file, so a caller who wants them closes
  // it first and reads errors.
  if (file->handle >= 0) FileClose(file);
  if (file->ownsBuffer) delete[] file->buffer;
  delete file;
}

int FileOpen(File* file, int mode, const std::string& path) {
  if (file->handle >= 0) FileClose(file);
  std::string cleaned = CleanPath(path);
  file->name = cleaned;
  file->count = 0;
  file->cursor = file->buffer;
  int handle = open(cleaned.c_str(), OpenFlags(mode), 0644);
  if (handle < 0) {
    if (file->report) file->errors.push_back(FileError{FileError::kOpen, cleaned, {}, mode == kReadOnly, errno});
    return -1;
  }
  struct stat info;
  // FileCutBack puts this time back; -1 seconds marks it as unknown.
  if (fstat(handle, &info) == 0) {
    file->openedSeconds = info.st_mtim.tv_sec;
    file->openedNanoseconds = info.st_mtim.tv_nsec;
  } else {
    file->openedSeconds = -1;
  }
  // O_APPEND moves the position only when something is written, so it is set to the end here for
  // calls that ask for it earlier.
  if (mode & 0x8) lseek(handle, 0, SEEK_END);
  file->handle = handle;
  return handle;
}

int FileClose(File* file) {
  if (file->handle < 0) return -1;
  int result = FileFlush(file);
  if (close(file->handle) != 0) result = -1;
  file->handle = -1;
  file->count = 0;
  file->cursor = file->buffer;
  return result;
}

int FileFlush(File* file) {
  if (file->count <= 0) return 0;
  int pending = file->count;
  // Cleared before the write, so bytes that could not be written are dropped and the next flush or
  // close does not try them again.
  file->count = 0;
  file->cursor = file->buffer;
  if (file->handle < 0 || !WriteAll(file->handle, file->buffer, static_cast<size_t>(pending))) {
    Record(file, FileError::kWrite);
    return -1;
  }
  return 0;
}

long FileSeek(File* file, long offset, int origin) {
  if (FileFlush(file) < 0) return -1;
  // With the system at 100 and 30 bytes unread the caller stands at 70; a move of 5 becomes -25
  // and gives 75.
  if (origin == SEEK_CUR) offset += file->count;  // read-ahead is negative
  file->count = 0;
  file->cursor = file->buffer;
  off_t position = lseek(file->handle, offset, origin);
  if (position < 0) {
    Record(file, FileError::kRead);
    return -1;
  }
  return static_cast<long>(position);
}

int FileTruncate(File* file, long length) {
  if (FileFlush(file) < 0) return -1;
  DropReadAhead(file);
  if (ftruncate(file->handle, length) != 0) {
    Record(file, FileError::kWrite);
    return -1;
  }
  return 0;
}

int FileCutBack(File* file, long length) {
  if (FileTruncate(file, length) < 0) return -1;
  if (file->openedSeconds < 0) return 0;
  // The cut changed the modification time. The one noted at opening is restored, and UTIME_OMIT
  // leaves the access time alone.
  struct timespec times[2];
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(file->openedSeconds);
  times[1].tv_nsec = file->openedNanoseconds;
  if (futimens(file->handle, times) != 0) {
    Record(file, FileError::kWrite);
    return -1;
  }
  return 0;
}

int FileWrite(File* file, const char* bytes, long n) {
  // A negative n takes bytes as a terminated string, and null as nothing to write.
  if (n < 0) n = bytes ? static_cast<long>(strlen(bytes)) : 0;
  if (n == 0) return 1;
  if (file->count < 0) DropReadAhead(file);
  while (n > 0) {
    long room = file->size - file->count;
    long chunk = std::min(room, n);
    memcpy(file->buffer + file->count, bytes, static_cast<size_t>(chunk));
    file->count += static_cast<int>(chunk);
    file->lastWritten = bytes[chunk - 1];
    bytes += chunk;
    n -= chunk;
    // Flushing as soon as the buffer is full keeps count below size between calls, so the loop
    // finds room. Ten bytes into an empty buffer of 4 are flushed twice and leave 2 pending.
    if (file->count == file->size && FileFlush(file) < 0) return -1;
  }
  return 1;
}

int FileWriteLineEnd(File* file) {
  if (file->count > 0 && file->buffer[file->count - 1] == '\n') return 1;
  return FileWrite(file, "\r\n", 2);
}

int FileRead(File* file, char* destination, long n) {
  if (PrepareRead(file) < 0) return -1;
  while (n > 0) {
    if (file->count == 0) {
      int got = Refill(file, file->size);
      if (got < 0) return -1;
      // 0 means the file ended before n bytes were read; those read until then are already in
      // destination.
      if (got == 0) return 0;
    }
    long chunk = std::min<long>(-file->count, n);
    memcpy(destination, file->cursor, static_cast<size_t>(chunk));
    file->cursor += chunk;
    file->count += static_cast<int>(chunk);
    destination += chunk;
    n -= chunk;
  }
  return 1;
}

// The result counts the bytes taken from the file, line end included, not the string's length:
// "ab\r\n" gives 4 with "ab" in destination, because the carriage return is stored as a
// terminator. With a positive max, 0 means the end of the file.
int FileReadLine(File* file, char* destination, int max) {
  if (PrepareRead(file) < 0) return -1;
  int consumed = 0;
  if (max > 0) destination[0] = '\0';
  while (consumed < max) {
    if (file->count == 0) {
      int got = Refill(file, std::max(file->size - 1, 1));
      if (got < 0) return -1;
      if (got == 0) {
        if (consumed < max) destination[consumed] = '\0';
        return consumed;
      }
    }
    char c = *file->cursor++;
    ++file->count;
    if (c == '\n') {
      destination[consumed++] = '\0';
      return consumed;
    }
    destination[consumed++] = c == '\r' ? '\0' : c;
  }
  return consumed;
}

int FileFindLineEnd(File* file, long& position, long start) {
  long at = FileSeek(file, start, SEEK_SET);
  if (at < 0) return -1;
  while (true) {
    int got = Refill(file, file->size);
    if (got < 0) return -1;
    if (got == 0) {
      file->count = 0;
      return 0;
    }
    const char* found = static_cast<const char*>(memchr(file->buffer, '\n', static_cast<size_t>(got)));
    if (found) {
      // One past the line feed. Started at 10 with "abc\ndef" in the buffer, offset is 4 and
      // position 14, and the 3 bytes behind it stay as read-ahead for the next read.
      long offset = found - file->buffer + 1;
      position = at + offset;
      file->cursor = file->buffer + offset;
      file->count = -(got - static_cast<int>(offset));
      return 1;
    }
    at += got;
    file->count = 0;
  }
}

int FileMoveRangeUp(File* file, long first, long last, long after) {
  if (last < first) return 1;
  // The buffer serves as scratch space below, so it must hold neither pending nor unread bytes.
  if (FileFlush(file) < 0) return -1;
  DropReadAhead(file);
  // The range goes to after + 1. With first 10, last 19 and after 14 the shift is 5, and a buffer
  // of 4 copies 16-19, then 12-15, then 10-11. Working from the end keeps an upward move from
  // overwriting bytes not yet copied.
  long shift = after + 1 - first;
  long end = last + 1;  // exclusive
  while (end > first) {
    long chunk = std::min<long>(file->size, end - first);
    long from = end - chunk;
    ssize_t got = pread(file->handle, file->buffer, static_cast<size_t>(chunk), from);
    if (got != chunk) {
      Record(file, FileError::kRead);
      return -1;
    }
    size_t done = 0;
    while (done < static_cast<size_t>(chunk)) {
      ssize_t written = pwrite(file->handle, file->buffer + done, static_cast<size_t>(chunk) - done,
                               from + shift + static_cast<long>(done));
      if (written <= 0) {
        Record(file, FileError::kWrite);
        return -1;
      }
      done += static_cast<size_t>(written);
    }
    end = from;
  }
  return 1;
}

int FileCopyTo(File* source, File* destination, long start, long n) {
  // The copy goes straight to the destination's handle, so bytes still in its buffer must be
  // written first to keep their order.
  if (FileFlush(destination) < 0) return -1;
  if (FileSeek(source, start, SEEK_SET) < 0) return -1;
  while (n > 0) {
    // Asks for no more than is left, so a complete copy leaves the source at start + n. A file
    // that ends sooner is a failure.
    int got = Refill(source, static_cast<int>(std::min<long>(source->size, n)));
    if (got < 0) return -1;
    if (got == 0) {
      Record(source, FileError::kRead);
      return -1;
    }
    source->count = 0;
    if (!WriteAll(destination->handle, source->buffer, static_cast<size_t>(got))) {
      Record(destination, FileError::kWrite);
      return -1;
    }
    n -= got;
  }
  return 1;
}

int FileDelete(File* file) {
  if (file->handle >= 0) FileClose(file);
  if (unlink(file->name.c_str()) != 0) {
    // Recorded whatever `report` says: a file left behind is always told.
    file->errors.push_back(FileError{FileError::kDelete, file->name, {}, false, errno});
    return -1;
  }
  return 0;
}

int FileRename(File* file, const std::string& newPath) {
  if (file->handle >= 0) FileClose(file);
  std::string target = CleanPath(newPath);
  if (rename(file->name.c_str(), target.c_str()) == 0) {
    file->name = target;
    return 1;
  }
  if (errno != EXDEV) {
    if (file->report) file->errors.push_back(FileError{FileError::kRename, file->name, target, false, errno});
    return -1;
  }
  // Another file system: copy, make the copy durable, then remove the original.
  std::string oldName = file->name;
  File* copy = FileCreate(file->size, file->report);
  struct stat info;
  // The order matters: the original is left alone until the copy is complete, synced and closed
  // without error.
  bool ok = FileOpen(copy, kWriteCreateTruncate, target) >= 0 && stat(oldName.c_str(), &info) == 0 &&
            FileOpen(file, kReadOnly, oldName) >= 0 && FileCopyTo(file, copy, 0, info.st_size) == 1 &&
            fsync(copy->handle) == 0 && FileClose(copy) == 0;
  if (!ok) {
    if (copy->handle >= 0) FileClose(copy);
    unlink(target.c_str());
    // The copy's failures are the rename's.
    file->errors.insert(file->errors.end(), copy->errors.begin(), copy->errors.end());
    FileDestroy(copy);
    if (file->handle >= 0) FileClose(file);
    file->name = oldName;
    return -1;
  }
  FileDestroy(copy);
  FileClose(file);
  // FileDelete unlinks by name, so the old name stands during the call and the new one after it. A
  // failed delete is recorded, but the rename still counts as done.
  file->name = oldName;
  FileDelete(file);
  file->name = target;
  return 1;
}

long FileSize(File* file) {
  if (file->handle < 0) return -1;
  struct stat info;
  if (fstat(file->handle, &info) != 0) return -1;
  // Pending bytes count as growth, which is exact when they go to the end of the file. Read-ahead
  // is negative and adds nothing.
  return static_cast<long>(info.st_size) + std::max(file->count, 0);
}

int FileSync(File* file) {
  // fsync covers only what the system has received, so the buffer is written first.
  if (FileFlush(file) < 0) return -1;
  if (fsync(file->handle) == 0) return 0;
  Record(file, FileError::kWrite);
  return -1;
}
