#pragma once
// Where received attachments are saved: safe file names inside the
// attachment directory, never overwriting a file that is there.
#include <functional>
#include <memory>
#include <string>

struct File;

// The file name for a suggested attachment name: cut at the first CR or LF;
// the base (before the last ".") keeps up to 64 of its characters that are
// printable ASCII and not one of  \t\r\n".*+,/:;<=>?[\]|  or that are
// UTF-8 characters outside ASCII that show (no blanks, controls or
// direction marks), and the extension (after the last ".") up to 16 such
// characters. Spaces stay in the base, one for each run of them (also
// where they stood around a character removed), except at its start and
// end; a "-" at its start goes too ("Invitation: Design review" becomes
// "Invitation Design review"). An empty base becomes "Untitled"; an empty
// extension drops the ".". The result never contains a "/", never begins
// with ".", "-" or a space, and never is "." or "..".
std::string MakeDosFileName(const std::string& name);

// Where received attachments go: AutoReceiveAttachmentsDirectory, or the
// data directory when that is empty.
std::string AttachmentDirectory();

// A path in `directory` for `name` at which no file exists and that
// `promised` (when given) does not claim: the name itself, or the base
// followed by 1, 2, ... and the extension (REPORT.DOC, then REPORT1.DOC,
// REPORT2.DOC). Returns "" after telling the user (kTextDirectoryUnusable)
// when the directory does not exist or cannot be written to.
using PromisedName = std::function<bool(const std::string& path)>;
std::string MakeUniqueName(const std::string& directory, const std::string& name,
                           const PromisedName& promised = nullptr);

// Asks the user where to save a file: the chosen path, or "" when cancelled.
using SaveFileChooser =
    std::function<std::string(const std::string& title, const std::string& name, const std::string& directory)>;
// The program installs the Save dialog here; without one, asking the user
// counts as cancelled. Returns the previous chooser.
SaveFileChooser SetSaveFileChooser(SaveFileChooser chooser);

// True when `name` (no directory) is, ignoring case, one the program keeps
// its own data under: a mailbox (.MBX), table of contents (.TOC) or folder
// (.FOL), the settings file, descmap.pcv/.tmp, the nickname and recipient
// files, the signatures, the log (LogFileName) or vantor.old.
bool IsProgramFileName(const std::string& name);
// `name`, with "_" appended when it is a program file's name (IN.MBX
// becomes IN.MBX_): an attachment never passes for the program's data.
std::string NeutralFileName(const std::string& name);

// Where the attachments of one check of mail go, decided at the first one
// and kept for the rest of the check (each check has its own).
// With AutoReceiveAttachments on, the attachment directory (the data
// directory's Attachments folder is created when it is that and missing).
// Otherwise, or when the directory cannot be written to (told once), the
// user is asked once, in the Save Attachment dialog naming the message:
// the file chosen is the first attachment's, and its folder takes the
// others. Cancelled, the check's attachments go into
// DefaultAttachmentDirectory() all the same, so none is left encoded in its
// message. Only when that cannot be written to either (told once) are the
// parts stored as received.
class AttachmentPlace {
 public:
  struct Choice {
    std::string directory;  // ends in "/"; empty: nowhere to save
    std::string chosenPath;  // the path the user chose for this attachment
  };
  // The place for an attachment `name` (a file name, no directory) of the
  // message `subject` from `from`.
  Choice Next(const std::string& name, const std::string& subject, const std::string& from);
  // A file could not be made in the directory given: the check stops saving
  // there, and the next attachment goes where a cancel sends it.
  void DirectoryFailed();

 private:
  enum class State { kUndecided, kDirectory, kNowhere };
  Choice Fallback();
  State state_ = State::kUndecided;
  std::string directory_;
  bool fellBack_ = false;
};

// A received attachment while it is written. The bytes go into a hidden
// temporary file in the target directory (".<name>.<pid>[-<n>].part",
// created exclusively). Finish settles the name the message is to give it;
// the file takes that name only in Commit, once the message naming it is
// stored, so a fetch killed at any point before leaves nothing that passes
// for an attachment.
class AttachmentFile {
 public:
  // Opens the file for an attachment named `suggestedName` of the message
  // `subject` from `from`, where `place` says. Writing into a directory
  // first removes the temporary files there of runs that are gone. Null
  // when there is no place to save it or the file could not be created.
  static std::unique_ptr<AttachmentFile> Open(const std::string& suggestedName, AttachmentPlace& place,
                                              const std::string& subject, const std::string& from);
  // Not committed: the temporary file is closed and removed.
  ~AttachmentFile();
  AttachmentFile(const AttachmentFile&) = delete;
  AttachmentFile& operator=(const AttachmentFile&) = delete;

  // The open file (buffered, for writing; failures kept for the owner).
  File* file() const { return file_; }
  // Before Finish: where the attachment is meant to go (for progress
  // texts); after it: the name settled; after Commit: where it went.
  const std::string& path() const { return path_; }
  // Closes the file and settles its name: in the attachment directory the
  // first one unused by the MakeUniqueName rule and not `promised` to
  // another attachment still waiting for its Commit; the path the user
  // chose otherwise. The bytes stay under the temporary name. 1, or -1.
  int Finish(const PromisedName& promised);
  // Gives the finished file its settled name; when a file took that name
  // meanwhile it is never replaced, and the next unused name serves (path()
  // tells). The path the user chose is replaced, as she asked. 1, or -1
  // (the temporary file is removed with the object).
  int Commit();

 private:
  AttachmentFile() = default;
  bool CreateTemporary(const std::string& directory, const std::string& name);
  int MoveToUnusedName();

  File* file_ = nullptr;
  std::string temporary_;
  std::string directory_;
  std::string name_;
  std::string path_;
  bool chosenByUser_ = false;
  bool finished_ = false;
  bool committed_ = false;
};

// Removes the temporary attachment files in `directory` (ending in "/")
// whose process no longer runs; nothing else is touched.
void RemoveStaleAttachmentFiles(const std::string& directory);
