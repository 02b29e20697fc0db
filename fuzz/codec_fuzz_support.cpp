#include "fuzz/codec_fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/files.h"
#include "app/settings.h"
#include "fuzz/fuzz_scratch.h"
#include "resources/string_ids.h"

namespace {

struct Scratch {
  std::string dir, attachments;
  File* mailbox = nullptr;
  // Both directories stay open and are read again for every input: opening
  // one costs an allocation of its read buffer each time.
  DIR* dirStream = nullptr;
  DIR* attachmentStream = nullptr;
  Scratch() {
    dir = FuzzScratchDirectory();
    attachments = dir + "attach/";
    mkdir(attachments.c_str(), 0700);
    DataDir() = dir;
    TempDir() = dir;
    SetSettingsPath();
    SetSettingNumber(kSettingAutoReceive, 1);
    SetSettingText(kSettingAutoReceiveDirectory, attachments.c_str());
    mailbox = FileCreate(4096, false);
    if (FileOpen(mailbox, kReadWriteCreate, dir + "IN.MBX") < 0) abort();
    dirStream = opendir(dir.c_str());
    attachmentStream = opendir(attachments.c_str());
    if (!dirStream || !attachmentStream) abort();
  }
  ~Scratch() {
    FileDestroy(mailbox);
    closedir(dirStream);
    closedir(attachmentStream);
  }
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

bool IsDotEntry(const char* name) { return strcmp(name, ".") == 0 || strcmp(name, "..") == 0; }

bool IsPlainFile(DIR* stream, const dirent* entry) {
  if (entry->d_type == DT_REG) return true;
  if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) return false;
  // As a file by the name is opened: a link counts as what it points to.
  struct stat info;
  return fstatat(dirfd(stream), entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

File* FuzzMailbox() {
  Scratch& s = TheScratch();
  FileTruncate(s.mailbox, 0);
  FileSeek(s.mailbox, 0, SEEK_SET);
  return s.mailbox;
}

const std::string& FuzzAttachmentDirectory() { return TheScratch().attachments; }

void FuzzCleanAttachments() {
  Scratch& s = TheScratch();
  // Every saved file must be a plain file directly inside the directory
  // (entries read from it are inside it by their nature).
  rewinddir(s.attachmentStream);
  while (const dirent* entry = readdir(s.attachmentStream)) {
    if (IsDotEntry(entry->d_name)) continue;
    if (!IsPlainFile(s.attachmentStream, entry)) abort();
    unlinkat(dirfd(s.attachmentStream), entry->d_name, 0);
  }
  // Nothing may appear beside the attachment directory but the mailbox.
  rewinddir(s.dirStream);
  while (const dirent* entry = readdir(s.dirStream)) {
    if (IsDotEntry(entry->d_name)) continue;
    if (strcmp(entry->d_name, "attach") != 0 && strcmp(entry->d_name, "IN.MBX") != 0) abort();
  }
}
