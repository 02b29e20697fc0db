#include "fuzz/codec_fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/files.h"
#include "app/settings.h"
#include "fuzz/fuzz_scratch.h"
#include "resources/string_ids.h"

namespace {

struct Scratch {
  std::string dir, attachments;
  File* mailbox = nullptr;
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
  }
  ~Scratch() { FileDestroy(mailbox); }
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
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
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(TheScratch().attachments, ignored)) {
    // Every saved file must be a plain file directly inside the directory.
    if (!entry.is_regular_file() || entry.path().parent_path().string() + "/" != TheScratch().attachments) abort();
    std::filesystem::remove(entry.path(), ignored);
  }
  // Nothing may appear beside the attachment directory but the mailbox.
  for (const auto& entry : std::filesystem::directory_iterator(TheScratch().dir, ignored)) {
    std::string name = entry.path().filename();
    if (name != "attach" && name != "IN.MBX") abort();
  }
}
