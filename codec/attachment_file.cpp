#include "codec/attachment_file.h"

#include <QList>
#include <QString>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/alerts.h"
#include "app/files.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "codec/mappings.h"
#include "mailtext/display_text.h"
#include "resources/string_ids.h"

namespace {

constexpr size_t kBaseMax = 64;
// Attachments run to megabytes, and each buffer-full is a write of its own.
constexpr int kFileBufferSize = 64 * 1024;
// Beyond this many taken names the directory is not a sensible place.
constexpr int kCounterMax = 100000;

const char kRefused[] = " \t\r\n\".*+,/:;<=>?[\\]|";

bool Allowed(unsigned char c) { return c >= 32 && c < 127 && !strchr(kRefused, c); }

// Bytes of the character at `at`: a whole UTF-8 sequence, or one byte.
size_t CharacterLength(const std::string& text, size_t at) {
  unsigned char lead = static_cast<unsigned char>(text[at]);
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length > 1 && (at + length > text.size() || !IsValidUtf8(std::string_view(text).substr(at, length))))
    return 1;
  return length;
}

// A character outside ASCII that a file name may hold: one that shows
// (letters, digits, marks, symbols, punctuation), not a blank, a control or
// one that turns the text's direction around.
bool AllowedOutsideAscii(std::string_view character) {
  if (character.size() < 2) return false;
  QList<uint> code = QString::fromUtf8(character.data(), static_cast<qsizetype>(character.size())).toUcs4();
  if (code.size() != 1) return false;
  switch (QChar::category(static_cast<char32_t>(code[0]))) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
      return false;
    default:
      return true;
  }
}

// At most `max` characters of `text` that a file name may hold. With
// `spaces`, a space between two kept characters stays as one space (a run
// of them, or what stood around a removed character, becomes one); the
// result never begins with a space or a "-", which would pass for an
// option where the name is typed into a command, nor ends with a space.
std::string Filtered(const std::string& text, size_t max, bool spaces) {
  std::string out;
  size_t kept = 0;
  bool spaceWaiting = false;
  for (size_t at = 0; at < text.size() && kept < max;) {
    size_t length = CharacterLength(text, at);
    std::string_view character = std::string_view(text).substr(at, length);
    at += length;
    if (spaces && character == " ") {
      spaceWaiting = !out.empty();
      continue;
    }
    if (spaces && out.empty() && character == "-") continue;
    if (length == 1 ? Allowed(static_cast<unsigned char>(character[0])) : AllowedOutsideAscii(character)) {
      if (spaceWaiting) {
        // A word that does not fit after its space is not glued on.
        if (kept + 1 >= max) break;
        out += ' ';
        ++kept;
      }
      spaceWaiting = false;
      out.append(character);
      ++kept;
    }
  }
  return out;
}

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

bool EndsWithNoCase(const std::string& name, const std::string& ending) {
  return name.size() > ending.size() &&
         strcasecmp(name.c_str() + name.size() - ending.size(), ending.c_str()) == 0;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".<name>.<pid>[-<n>].part": the leading "." keeps it out of the names
// MakeDosFileName gives, and so out of every attachment's and data file's.
std::string TemporaryName(const std::string& name, int attempt) {
  std::string tag = std::to_string(getpid());
  if (attempt > 0) tag += "-" + std::to_string(attempt);
  return "." + name + "." + tag + Text(kTextAttachmentTempSuffix);
}

bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The process that wrote a temporary attachment file, or 0 when `name` is
// not one.
pid_t WriterOfTemporary(const std::string& name) {
  std::string suffix = Text(kTextAttachmentTempSuffix);
  if (name.size() <= suffix.size() || name[0] != '.' || !name.ends_with(suffix)) return 0;
  std::string stem = name.substr(0, name.size() - suffix.size());
  size_t dot = stem.rfind('.');
  if (dot == 0 || dot == std::string::npos) return 0;
  std::string tag = stem.substr(dot + 1);
  size_t dash = tag.find('-');
  std::string pid = tag.substr(0, dash);
  if (!AllDigits(pid) || pid.size() > 9 || (dash != std::string::npos && !AllDigits(tag.substr(dash + 1)))) return 0;
  return static_cast<pid_t>(std::atol(pid.c_str()));
}

// Moves `from` to `to` unless `to` exists. False with errno set otherwise.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // File systems without the flag: a hard link fails on an existing name too.
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (link(from.c_str(), to.c_str()) != 0) return false;
  unlink(from.c_str());
  return true;
}

std::string WithoutTrailingSlash(const std::string& directory) {
  std::string dir = directory;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// A directory a file can be made in.
bool Writable(const std::string& dir) {
  struct stat info;
  return !dir.empty() && stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && access(dir.c_str(), W_OK | X_OK) == 0;
}

// `directory` without a trailing "/", made first when it is the data
// directory's own Attachments folder and missing; a directory named by the
// user that is missing may be a disk not mounted, and is not made.
std::string PreparedDirectory(const std::string& directory) {
  std::string dir = WithoutTrailingSlash(directory);
  if (dir == WithoutTrailingSlash(DefaultAttachmentDirectory()) && !Exists(dir)) mkdir(dir.c_str(), 0700);
  return dir;
}

SaveFileChooser& Chooser() {
  static SaveFileChooser chooser;
  return chooser;
}

}  // namespace

std::string MakeDosFileName(const std::string& name) {
  std::string line = name.substr(0, name.find_first_of("\r\n"));
  size_t dot = line.rfind('.');
  std::string base = Filtered(line.substr(0, dot), kBaseMax, true);
  std::string extension = dot == std::string::npos ? "" : Filtered(line.substr(dot + 1), kExtensionMax, false);
  if (base.empty()) base = Text(kTextUntitled);
  return extension.empty() ? base : base + "." + extension;
}

std::string MakeUniqueName(const std::string& directory, const std::string& name, const PromisedName& promised) {
  std::string dir = WithoutTrailingSlash(directory);
  if (!Writable(dir)) {
    AlertOK(FormatText(kTextDirectoryUnusable, dir.c_str()));
    return "";
  }
  std::string prefix = dir == "/" ? dir : dir + "/";
  std::string candidate = prefix + name;
  size_t firstDot = name.find('.');
  size_t lastDot = name.rfind('.');
  std::string base = name.substr(0, firstDot);
  std::string extension = lastDot == std::string::npos ? "" : name.substr(lastDot);
  for (int counter = 1; Exists(candidate) || (promised && promised(candidate)); ++counter) {
    if (counter > kCounterMax) {
      AlertOK(FormatText(kTextDirectoryUnusable, dir.c_str()));
      return "";
    }
    candidate = prefix + base + std::to_string(counter) + extension;
  }
  return candidate;
}

SaveFileChooser SetSaveFileChooser(SaveFileChooser chooser) {
  SaveFileChooser previous = std::move(Chooser());
  Chooser() = std::move(chooser);
  return previous;
}

bool IsProgramFileName(const std::string& name) {
  for (int extension : {kTextMailboxExtension, kTextFolderExtension})
    if (EndsWithNoCase(name, Text(extension))) return true;
  if (EndsWithNoCase(name, "." + Text(kTextTocExtension))) return true;
  // The POP id files: the prefix and 32 hexadecimal digits.
  const std::string uidFilePrefix = Text(kTextUidFilePrefix);
  if (name.size() == uidFilePrefix.size() + 32 &&
      strncasecmp(name.c_str(), uidFilePrefix.c_str(), uidFilePrefix.size()) == 0 &&
      std::all_of(name.begin() + static_cast<long>(uidFilePrefix.size()), name.end(),
                  [](unsigned char c) { return std::isxdigit(c) != 0; }))
    return true;
  for (int file : {kTextSettingsFileName, kTextDescmapPcv, kTextDescmapTmp, kTextNndbaseTxt, kTextNndbaseToc,
                   kTextNndbaseTmp, kTextRecipientFile, kTextSignaturPcv, kTextSignaturAlt, kTextVantorOld,
                   kSettingLogFileName}) {
    std::string own = Text(file);
    if (!own.empty() && strcasecmp(name.c_str(), own.c_str()) == 0) return true;
  }
  return false;
}

std::string NeutralFileName(const std::string& name) {
  return IsProgramFileName(name) ? name + Text(kTextNeutralNameSuffix) : name;
}

void RemoveStaleAttachmentFiles(const std::string& directory) {
  DIR* dir = opendir(directory.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    pid_t writer = WriterOfTemporary(entry->d_name);
    if (writer <= 0 || writer == getpid()) continue;
    // A writer that still runs (another copy of the program) keeps its file.
    if (kill(writer, 0) == 0 || errno != ESRCH) continue;
    unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
}

namespace {

// RemoveStaleAttachmentFiles for a new attachment, unless this directory was
// swept less than a minute ago: a check that saves thousands of attachments
// into one directory scanned all of it for each, which cost more than saving
// them. The temporaries of a process that died are still gone by the next
// check.
void SweepBeforeNewAttachment(const std::string& directory) {
  using Clock = std::chrono::steady_clock;
  static std::map<std::string, Clock::time_point> lastSweep;
  Clock::time_point now = Clock::now();
  auto found = lastSweep.find(directory);
  if (found != lastSweep.end() && now - found->second < std::chrono::minutes(1)) return;
  RemoveStaleAttachmentFiles(directory);
  if (lastSweep.size() >= 16) lastSweep.clear();  // a few attachment directories at most
  lastSweep[directory] = now;
}

}  // namespace

bool AttachmentFile::CreateTemporary(const std::string& directory, const std::string& name) {
  directory_ = directory;
  name_ = name;
  SweepBeforeNewAttachment(directory);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_ = directory + TemporaryName(name, attempt);
    if (FileOpen(file_, kWriteCreateExclusive, temporary_) >= 0) {
      file_->report = true;
      return true;
    }
    if (errno != EEXIST) break;
  }
  temporary_.clear();
  return false;
}

std::string AttachmentDirectory() {
  std::string directory = Text(kSettingAutoReceiveDirectory);
  return directory.empty() ? DataDir() : directory;
}

AttachmentPlace::Choice AttachmentPlace::Next(const std::string& name, const std::string& subject,
                                              const std::string& from) {
  if (state_ == State::kDirectory) return {directory_, ""};
  if (state_ == State::kNowhere) return {};
  std::string configured = AttachmentDirectory();
  std::string directory = PreparedDirectory(configured);
  if (GetSettingNumber(kSettingAutoReceive)) {
    if (Writable(directory)) {
      state_ = State::kDirectory;
      directory_ = directory == "/" ? directory : directory + "/";
      return {directory_, ""};
    }
    AlertOK(FormatText(kTextDirectoryUnusable, directory.c_str()));
  }
  std::string chosen;
  if (Chooser()) {
    PushCursor(CursorShape::Normal);
    std::string shownSubject = subject.empty() ? Text(kTextNoSubject) : subject;
    chosen = Chooser()(FormatText(kTextSaveAttachmentOf, shownSubject.c_str(), from.c_str()), name, configured);
    PopCursor();
  }
  if (chosen.empty()) return Fallback();
  state_ = State::kDirectory;
  directory_ = DirectoryOf(chosen);
  return {directory_, directory_ + NeutralFileName(NameOf(chosen))};
}

AttachmentPlace::Choice AttachmentPlace::Fallback() {
  std::string fallback = PreparedDirectory(DefaultAttachmentDirectory());
  fellBack_ = true;
  if (!Writable(fallback)) {
    AlertOK(FormatText(kTextDirectoryUnusable, fallback.c_str()));
    state_ = State::kNowhere;
    return {};
  }
  state_ = State::kDirectory;
  directory_ = fallback + "/";
  return {directory_, ""};
}

void AttachmentPlace::DirectoryFailed() {
  if (fellBack_) {
    state_ = State::kNowhere;
    return;
  }
  state_ = State::kUndecided;
  Fallback();
}

std::unique_ptr<AttachmentFile> AttachmentFile::Open(const std::string& suggestedName, AttachmentPlace& place,
                                                     const std::string& subject, const std::string& from) {
  std::string name = NeutralFileName(MakeDosFileName(suggestedName));
  std::unique_ptr<AttachmentFile> attachment(new AttachmentFile);
  attachment->file_ = FileCreate(kFileBufferSize, false);
  if (!attachment->file_) return nullptr;
  // A directory that fails (full, gone) sends the next try where a cancel
  // would; the second failure ends the saving for the check.
  for (int attempt = 0; attempt < 2; ++attempt) {
    AttachmentPlace::Choice choice = place.Next(name, subject, from);
    if (choice.directory.empty()) return nullptr;
    if (!choice.chosenPath.empty()) {
      attachment->chosenByUser_ = true;
      attachment->path_ = choice.chosenPath;
      if (attachment->CreateTemporary(choice.directory, NameOf(choice.chosenPath))) return attachment;
    } else {
      // Names where the file is meant to go; the final name is chosen in
      // Finish and taken in Commit.
      attachment->path_ = MakeUniqueName(choice.directory, name);
      if (!attachment->path_.empty() && attachment->CreateTemporary(choice.directory, name)) return attachment;
    }
    attachment->chosenByUser_ = false;
    place.DirectoryFailed();
  }
  return nullptr;
}

AttachmentFile::~AttachmentFile() {
  if (file_) {
    if (file_->handle >= 0) FileClose(file_);
    FileDestroy(file_);
  }
  if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
}

int AttachmentFile::MoveToUnusedName() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string target = MakeUniqueName(directory_, name_);
    if (target.empty()) return -1;
    if (RenameNoReplace(temporary_, target)) {
      path_ = target;
      return 1;
    }
    if (errno != EEXIST) return -1;  // a name taken since it was chosen: the next one
  }
  return -1;
}

int AttachmentFile::Finish(const PromisedName& promised) {
  if (finished_ || temporary_.empty()) return -1;
  if (FileClose(file_) < 0) return -1;
  if (!chosenByUser_) {
    std::string settled = MakeUniqueName(directory_, name_, promised);
    if (settled.empty()) return -1;
    path_ = settled;
  }
  finished_ = true;
  return 1;
}

int AttachmentFile::Commit() {
  if (!finished_ || committed_) return -1;
  int result;
  if (chosenByUser_) {
    // The user chose this path in the Save dialog, replacing what was there.
    result = rename(temporary_.c_str(), path_.c_str()) == 0 ? 1 : -1;
  } else if (RenameNoReplace(temporary_, path_)) {
    result = 1;
  } else {
    result = errno == EEXIST ? MoveToUnusedName() : -1;
  }
  if (result > 0) committed_ = true;
  return result;
}
