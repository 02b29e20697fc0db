#include "store/toc.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iterator>
#include <optional>
#include <utility>
#include <unordered_map>

#include "app/alerts.h"
#include "app/file_alerts.h"
#include "app/files.h"
#include "app/log.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "mailtext/date_names.h"
#include "mailtext/separator_line.h"
#include "resources/string_ids.h"
#include "store/dates.h"
#include "store/description.h"
#include "store/message_parser.h"
#include "store/object_blocks.h"
#include "store/store_hooks.h"
#include "store/toc_build.h"
#include "store/toc_file.h"

std::vector<Toc*> OpenTocs;

namespace {

// The version mark of the TOC files this program writes and reads.
constexpr char kTocVersion[] = "1.0a15";

constexpr int kReadBuffer = 2048, kWriteBuffer = 4096;
constexpr int kTocWriteBuffer = 64 * 1024;

bool StatFile(const std::string& path, struct stat& info) { return stat(path.c_str(), &info) == 0; }

bool Newer(const struct stat& a, const struct stat& b) {
  if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
  return a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

void AddSpace(int32_t& space, int64_t change);  // below

void ClearSummaries(Toc* toc) {
  for (Summary* summary : toc->summaries) delete summary;
  toc->summaries.clear();
  toc->count = 0;
  toc->totalSpace = toc->usedSpace = toc->wastedSpace = 0;
}

// Logs a summary that fails the space check; false when it fails.
bool SpaceCheck(const Toc* toc) {
  for (const Summary* s : toc->summaries) {
    int failed = -1;
    if (s->offset < 0)
      failed = 0;
    else if (s->length <= 0)
      failed = 1;
    else if (static_cast<int64_t>(s->offset) + s->length > toc->totalSpace)
      failed = 2;
    if (failed < 0) continue;
    std::string line = FormatText(kTextSpaceCheckLog, LoadText(kTextSpaceCheckOffset + failed), static_cast<long>(s->offset),
                                    static_cast<long>(s->length), s->Sender(), s->Subject(), s->DateText());
    LogWrite(kLogToc, line.c_str());
    return false;
  }
  return true;
}

bool WriteAt(int handle, const char* bytes, size_t n, off_t at) {
  while (n > 0) {
    ssize_t written = pwrite(handle, bytes, n, at);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    n -= static_cast<size_t>(written);
    at += written;
  }
  return true;
}

// Reads n bytes at `at`; the count read (less at the end of the file), -1 on an error.
ssize_t PreadAll(int handle, char* into, size_t n, off_t at) {
  size_t done = 0;
  while (done < n) {
    ssize_t got = pread(handle, into + done, n - done, at + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

// The mailbox file's size now, -1 when it cannot be found.
int64_t MailboxFileSize(const Toc* toc) {
  struct stat info;
  return StatFile(toc->mailboxPath, info) ? static_cast<int64_t>(info.st_size) : -1;
}

// Every TOC write records the mailbox file's size as it is then: the bytes
// of a message are always written (and flushed) before its record.
void RecordMailboxSize(Toc* toc) { toc->recordedMailboxSize = MailboxFileSize(toc); }

// True when a separator line begins at `at`.
bool SeparatorLineAt(int handle, int64_t at) {
  char line[512];
  ssize_t got = PreadAll(handle, line, sizeof line, at);
  if (got <= 0) return false;
  const char* feed = static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(got)));
  return IsSeparatorLine(line, feed ? static_cast<int>(feed - line) : static_cast<int>(got));
}

// True when a line after the first one of [from, end) is a separator line,
// that is when a message beginning at `from` was followed by another one.
bool SeparatorLineAfter(int handle, int64_t from, int64_t end) {
  std::vector<char> chunk(64 * 1024);
  for (int64_t at = from; at < end;) {
    ssize_t got = PreadAll(handle, chunk.data(), static_cast<size_t>(std::min<int64_t>(chunk.size(), end - at)), at);
    if (got <= 0) return false;
    for (ssize_t i = 0; i < got; ++i) {
      if (chunk[i] != '\n' || at + i + 1 >= end) continue;
      if (i + 1 < got && chunk[i + 1] != kSeparatorStart[0]) continue;
      if (SeparatorLineAt(handle, at + i + 1)) return true;
    }
    at += got;
  }
  return false;
}

// True when the byte before `end` is a line feed (or the file is empty there).
bool EndsWithLineFeed(int handle, int64_t end) {
  char last = '\n';
  return end <= 0 || (PreadAll(handle, &last, 1, end - 1) == 1 && last == '\n');
}

// The end of the message that lies last in the mailbox file, 0 without one.
int64_t KnownEnd(const Toc* toc) {
  int64_t end = 0;
  for (const Summary* s : toc->summaries) end = std::max<int64_t>(end, static_cast<int64_t>(s->offset) + s->length);
  return end;
}

Summary* LastInFile(const Toc* toc) {
  Summary* last = nullptr;
  for (Summary* s : toc->summaries)
    if (!last || s->offset > last->offset) last = s;
  return last;
}

// The subject says it as well as the option bit: the user must see that the
// text ends where a write stopped, not where its sender ended it.
void MarkCutShort(Summary* summary) {
  summary->options |= kOptionCutShort;
  std::string subject = FormatText(kTextCutShortSubject, summary->Subject());
  subject.resize(strnlen(subject.c_str(), kSubjectSize - 1));
  summary->AssignTexts(summary->DateText(), summary->Sender(), subject);
}

// Cuts the mailbox file to `length` and logs how many bytes went and the
// first line of them. 1 (also when nothing lay past `length`), or 0 (told).
int CutMailboxFile(const Toc* toc, int64_t length) {
  int handle = open(toc->mailboxPath.c_str(), O_RDWR | O_CLOEXEC);
  struct stat info;
  if (handle < 0 || fstat(handle, &info) != 0) {
    int cause = errno;
    if (handle >= 0) close(handle);
    AlertWriteFailed(toc->mailboxPath, cause);
    return 0;
  }
  if (info.st_size <= length) {
    close(handle);
    return 1;
  }
  char head[100];
  ssize_t got = PreadAll(handle, head, sizeof head, length);
  std::string firstLine(head, static_cast<size_t>(std::max<ssize_t>(got, 0)));
  firstLine = firstLine.substr(0, firstLine.find_first_of(std::string("\r\n\0", 3)));
  if (ftruncate(handle, length) != 0) {
    int cause = errno;
    close(handle);
    AlertWriteFailed(toc->mailboxPath, cause);
    return 0;
  }
  close(handle);
  LogWrite(kLogToc, FormatText(kTextCutBackLog, toc->mailboxPath.c_str(), static_cast<long>(info.st_size - length),
                               firstLine.c_str())
                        .c_str());
  return 1;
}

// Appends a line end when the file ends inside a line, so that a message
// appended later begins a line of its own instead of being glued to a text
// cut short. 1, or 0 (told).
int CloseCutLine(const Toc* toc) {
  int handle = open(toc->mailboxPath.c_str(), O_RDWR | O_CLOEXEC);
  struct stat info;
  bool ok = handle >= 0 && fstat(handle, &info) == 0;
  if (ok && !EndsWithLineFeed(handle, info.st_size)) ok = WriteAt(handle, "\r\n", 2, info.st_size);
  int cause = errno;
  if (handle >= 0) close(handle);
  if (!ok) AlertWriteFailed(toc->mailboxPath, cause);
  return ok ? 1 : 0;
}

// How the mailbox file compares with what its TOC says of it.
enum class MailboxChange {
  kNone,
  // Bytes past the recorded size that end inside a line and hold no whole
  // message: what a write interrupted by a crash left.
  kLeftover,
  kChanged,
};

MailboxChange FindChange(const Toc* toc, const struct stat& mailboxInfo, const struct stat& tocInfo) {
  int64_t recorded = toc->recordedMailboxSize;
  // A TOC of an older version: the file times are all there is to go by.
  if (recorded < 0) return Newer(mailboxInfo, tocInfo) ? MailboxChange::kChanged : MailboxChange::kNone;
  int64_t size = mailboxInfo.st_size;
  int64_t known = KnownEnd(toc);
  if (size < recorded || known > recorded) return MailboxChange::kChanged;
  int handle = open(toc->mailboxPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return MailboxChange::kChanged;
  MailboxChange change = MailboxChange::kNone;
  // After the last known message comes the end, or the separator line of a
  // message moved out: anything else means other bytes are where it was.
  if (known < recorded && !SeparatorLineAt(handle, known))
    change = MailboxChange::kChanged;
  else if (size > recorded)
    // A write that stopped ends inside a line, and no whole message lies
    // before that. Text ending with a line end may be whole: the user says.
    change = EndsWithLineFeed(handle, size) || SeparatorLineAfter(handle, recorded, size) ? MailboxChange::kChanged
                                                                                          : MailboxChange::kLeftover;
  close(handle);
  return change;
}

// Shows what an interrupted write left past the recorded size: a message
// begun there becomes a summary marked cut short (its cut line closed);
// bytes that do not even begin a message are cut off. 1, or 0 (told).
int TakeLeftover(Toc* toc) {
  int64_t recorded = toc->recordedMailboxSize;
  int handle = open(toc->mailboxPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) {
    AlertOK(FormatText(kTextReadFailed, toc->mailboxPath.c_str()));
    return 0;
  }
  bool begun = SeparatorLineAt(handle, recorded);
  close(handle);
  if (!begun) return CutMailboxFile(toc, recorded);
  if (!CloseCutLine(toc)) return 0;
  AlertingFile file(FileCreate(kReadBuffer, true));
  if (FileOpen(file, kReadOnly, toc->mailboxPath) < 0) return 0;
  ParseState state;
  state.bufferSize = 64 * 1024;
  Summary* summary = ReadNextSummary(toc, true, recorded, file, state);
  if (!summary) return 0;
  MarkCutShort(summary);
  return 1;
}

// What a readable old TOC says of the bytes none of its summaries covers:
// below its recorded size (or the end of its last message when it records
// none) they belonged to messages moved out, awaiting compaction.
class KnownDeletedRanges {
 public:
  explicit KnownDeletedRanges(const std::vector<Summary*>& old, int64_t recorded) {
    for (const Summary* s : old) kept_.emplace_back(s->offset, static_cast<int64_t>(s->offset) + s->length);
    std::sort(kept_.begin(), kept_.end());
    limit_ = recorded;
    if (limit_ < 0)
      for (const auto& range : kept_) limit_ = std::max(limit_, range.second);
  }
  bool Contains(int64_t offset) const {
    if (offset >= limit_) return false;
    auto after = std::upper_bound(kept_.begin(), kept_.end(), std::make_pair(offset, INT64_MAX));
    return after == kept_.begin() || std::prev(after)->second <= offset;
  }

 private:
  std::vector<std::pair<int64_t, int64_t>> kept_;  // [start, end) of each old summary
  int64_t limit_ = 0;
};

Toc* NewToc(const std::string& folder, const std::string& name) {
  Toc* toc = new Toc;
  CopyField(toc->version, sizeof toc->version, kTocVersion);
  CopyField(toc->name, kTocNameSize, name.c_str());
  toc->folder = folder;
  toc->kind = folder == DataDir() ? MailboxKindOfName(toc->name) : static_cast<short>(kMailboxUser);
  return toc;
}

// Writes `text` as mailbox lines: CR LF line ends, ">" before a line that
// would pass as a separator, a final line end.
int WriteMessageText(File* file, const std::string& text) {
  size_t position = 0;
  while (position < text.size()) {
    size_t feed = text.find('\n', position);
    size_t end = feed == std::string::npos ? text.size() : feed;
    size_t contentEnd = end > position && text[end - 1] == '\r' ? end - 1 : end;
    std::string line = text.substr(position, contentEnd - position);
    if (IsSeparatorLine(line.c_str(), static_cast<int>(line.size())) && FileWrite(file, ">", 1) != 1) return -1;
    if (FileWrite(file, line.data(), static_cast<long>(line.size())) != 1 || FileWrite(file, "\r\n", 2) != 1)
      return -1;
    position = feed == std::string::npos ? text.size() : feed + 1;
  }
  return 1;
}

// Appends a separator line and the text to the mailbox file. The offset of
// the new message, or -1 (reported; the file is cut back to its old length).
int64_t AppendToMailbox(Toc* toc, const std::string& text, int32_t when) {
  AlertingFile file(FileCreate(kWriteBuffer, true));
  if (FileOpen(file, kReadWriteAppendCreate, toc->mailboxPath) < 0) return -1;
  long offset = FileSize(file);
  if (offset < 0) return -1;
  bool ok = WriteMessageAtEnd(file, text, when) == 1 && FileFlush(file) == 0;
  if (!ok) {
    FileCutBack(file, offset);
    return -1;
  }
  return offset;
}

}  // namespace

int WriteMessageAtEnd(File* file, const std::string& text, int32_t when) {
  std::string separator = MakeSeparatorLine(when);
  bool ok = FileWrite(file, separator.c_str()) == 1 && FileWrite(file, "\r\n", 2) == 1 &&
            WriteMessageText(file, text) == 1;
  return ok ? 1 : -1;
}

short MailboxKindOfName(const char* name) {
  if (strcasecmp(name, LoadText(kTextIn)) == 0) return kMailboxIn;
  if (strcasecmp(name, LoadText(kTextOut)) == 0) return kMailboxOut;
  if (strcasecmp(name, LoadText(kTextTrashName)) == 0) return kMailboxTrash;
  return kMailboxUser;
}

Toc* FindLoadedToc(const std::string& tocPath) {
  for (Toc* toc : OpenTocs)
    if (strcasecmp(toc->tocPath.c_str(), tocPath.c_str()) == 0) return toc;
  return nullptr;
}

Toc* FindMailbox(const std::string& folder, const std::string& name, bool headerOnly) {
  std::string file = LookupFileName(folder, name);
  if (file.empty()) {
    AlertOK(FormatText(kTextCouldNotGetMappingFor, name.c_str()));
    return nullptr;
  }
  std::string mailboxPath = ResolvePath(folder, file);
  std::string tocPath = ResolvePath(folder, TocPathOf(file.back() == '.' ? file.substr(0, file.size() - 1) : file));
  if (Toc* loaded = FindLoadedToc(tocPath)) {
    if (headerOnly || loaded->loaded) return loaded;
    return ReadToc(loaded, false) == 1 ? loaded : nullptr;
  }
  struct stat info;
  if (!StatFile(mailboxPath, info)) {
    AlertOK(FormatText(kTextTheMailboxFileDoesNot, mailboxPath.c_str()));
    return nullptr;
  }
  Toc* toc = NewToc(folder, name);
  toc->mailboxPath = mailboxPath;
  toc->tocPath = tocPath;
  if (ReadToc(toc, headerOnly) != 1) {
    ClearSummaries(toc);
    delete toc;
    return nullptr;
  }
  OpenTocs.push_back(toc);
  return toc;
}

namespace {

std::string SystemMailboxName(MailboxKind kind) {
  static const int ids[] = {kTextIn, kTextOut, kTextTrashName};
  return Text(ids[kind]);
}

}  // namespace

Toc* SystemMailbox(MailboxKind kind) {
  if (kind < kMailboxIn || kind > kMailboxTrash) return nullptr;
  return FindMailbox(DataDir(), SystemMailboxName(kind), false);
}

Toc* MailboxForFetch(const std::string& folder, const std::string& name) {
  Toc* toc = FindMailbox(folder, name, true);
  if (!toc) return nullptr;
  if (!toc->loaded && toc->recordedMailboxSize >= 0 && !CutMailboxFile(toc, toc->recordedMailboxSize)) return nullptr;
  toc = FindMailbox(folder, name, false);
  if (!toc || CutBackToKnownEnd(toc) < 0) return nullptr;
  return toc;
}

Toc* SystemMailboxForFetch(MailboxKind kind) {
  if (kind < kMailboxIn || kind > kMailboxTrash) return nullptr;
  return MailboxForFetch(DataDir(), SystemMailboxName(kind));
}

int ReadToc(Toc* toc, bool headerOnly) {
  if (toc->loaded) return 1;
  struct stat mailboxInfo, tocInfo;
  if (!StatFile(toc->mailboxPath, mailboxInfo)) return 0;
  int handle = open(toc->tocPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0 || fstat(handle, &tocInfo) != 0) {
    if (handle >= 0) close(handle);
    toc->indexedWithoutToc = true;
    return BuildToc(toc);
  }
  // The records are read in pieces into one reused buffer: a mailbox of
  // 100,000 messages has a TOC of 21 MB, and its summaries are all it needs.
  char header[kTocHeaderSize];
  bool damaged = PreadAll(handle, header, kTocHeaderSize, 0) != kTocHeaderSize;
  int headerCount = 0;
  Toc decoded = *toc;  // header fields land here first so a failed read leaves the Toc alone
  decoded.summaries.clear();
  if (!damaged) damaged = !DecodeTocHeader(header, decoded, headerCount);
  if (!damaged) {
    memcpy(toc->version, decoded.version, sizeof toc->version);
    memcpy(toc->name, decoded.name, sizeof toc->name);
    toc->kind = decoded.kind;
    toc->sortOrder = decoded.sortOrder;
    toc->needsCompaction = decoded.needsCompaction;
    toc->windowLeft = decoded.windowLeft;
    toc->windowTop = decoded.windowTop;
    toc->windowRight = decoded.windowRight;
    toc->windowBottom = decoded.windowBottom;
    std::copy(decoded.columnWidths, decoded.columnWidths + kColumnCount, toc->columnWidths);
    toc->count = headerCount;
    toc->recordedMailboxSize = decoded.recordedMailboxSize;
    if (headerOnly) {
      close(handle);
      return 1;
    }

    ClearSummaries(toc);
    off_t body = tocInfo.st_size - kTocHeaderSize;
    size_t records = static_cast<size_t>(body / kSummaryRecordSize);
    if (toc->recordedMailboxSize >= 0) {
      // The header is written after the records it counts: records past its
      // count (the last one perhaps cut short) are those of a fetch killed
      // before it got there, and describe bytes past the recorded size.
      size_t uncounted = (records - static_cast<size_t>(headerCount)) & 0xFFFF;
      if (uncounted <= records) records -= uncounted;
    } else if (body % kSummaryRecordSize != 0) {
      damaged = true;  // a record cut short
    }
    toc->summaries.reserve(records);
    ObjectBlocks blocks(sizeof(Summary), std::max<size_t>(records, 1), kSummaryTextsRoom);
    constexpr size_t kChunkRecords = 256;
    std::vector<char> chunk(kChunkRecords * kSummaryRecordSize);
    for (size_t first = 0; first < records && !damaged; first += kChunkRecords) {
      size_t n = std::min(kChunkRecords, records - first);
      size_t bytes = n * kSummaryRecordSize;
      if (PreadAll(handle, chunk.data(), bytes, kTocHeaderSize + static_cast<off_t>(first) * kSummaryRecordSize) !=
          static_cast<ssize_t>(bytes)) {
        damaged = true;
        break;
      }
      for (size_t i = 0; i < n; ++i) {
        Summary* summary = new Summary;
        if (!DecodeSummaryRecord(chunk.data() + i * kSummaryRecordSize, *summary)) {
          delete summary;
          damaged = true;
          break;
        }
        if (toc->view) {
          AddSummary(toc, summary);
        } else {  // AddSummary without the calls: the spaces are set below
          toc->summaries.push_back(summary);
          summary->toc = toc;
          AddSpace(toc->usedSpace, summary->length);
        }
      }
    }
    toc->count = static_cast<int>(toc->summaries.size());
    toc->totalSpace = static_cast<int32_t>(std::min<off_t>(mailboxInfo.st_size, INT32_MAX));
    // The stored count has 16 bits: a mailbox of more than 65535 messages
    // keeps its count modulo 65536.
    if (!damaged && static_cast<int>(toc->summaries.size() & 0xFFFF) != headerCount) {
      damaged = true;
      toc->count = headerCount;
    }
    if (!damaged && !SpaceCheck(toc)) damaged = true;
  }
  close(handle);
  if (!damaged && strcmp(toc->version, kTocVersion) != 0) damaged = true;
  if (damaged) {
    toc->indexedWithoutToc = true;
    return RebuildToc(toc, true);
  }

  // Whether the mailbox changed goes by its recorded size: a write that was
  // undone leaves the file newer than its TOC, and that alone is no change.
  MailboxChange change = FindChange(toc, mailboxInfo, tocInfo);
  if (change == MailboxChange::kLeftover && !TakeLeftover(toc)) {
    ClearSummaries(toc);
    return 0;
  }
  if (change == MailboxChange::kChanged) {
    int answer = Alert(FormatText(kTextMailboxHasBeenChangedSince, toc->name), LoadText(kTextCancel), LoadText(kTextUseOld),
                       LoadText(kTextCreateNew));
    if (answer == 3) return RebuildToc(toc, false);
    if (answer != 2) {
      ClearSummaries(toc);
      return 0;
    }
  }
  if (change != MailboxChange::kNone)
    toc->totalSpace = static_cast<int32_t>(std::clamp<int64_t>(MailboxFileSize(toc), 0, INT32_MAX));
  toc->wastedSpace = toc->totalSpace - toc->usedSpace;
  toc->needsCompaction = toc->wastedSpace != 0;
  toc->loaded = true;
  // "Use Old", or a leftover taken in: the TOC now describes the file as it is.
  if (change != MailboxChange::kNone) return WriteToc(toc, false);
  return 1;
}

namespace {

// A new TOC file beside the TOC file, to replace it once complete
// (CommitTocFile). Records are added one by one; the header, which counts
// them, comes last. They wait in a block of their own until it is full, so
// the file is opened only then: a small TOC is opened, written and closed
// at once, as before; a large one is written as its summaries are made,
// while they are at hand (going over them all again cost a tenth of
// building the TOC), and no copy of the whole TOC is held.
class NewTocFile {
 public:
  explicit NewTocFile(Toc* toc)
      : toc_(toc), path_(toc->tocPath + LoadText(kTextNewFileSuffix)), file_(FileCreate(kTocWriteBuffer, true)) {}
  ~NewTocFile() {
    if (opened_ && !openFailed_ && !finished_) {
      FileClose(file_);
      unlink(path_.c_str());
    }
  }
  NewTocFile(const NewTocFile&) = delete;
  NewTocFile& operator=(const NewTocFile&) = delete;

  void Add(const Summary& summary) {
    size_t at = waiting_.size();
    waiting_.resize(at + kSummaryRecordSize);
    EncodeSummaryRecord(summary, waiting_.data() + at);
    if (waiting_.size() >= kWaitingMax) WriteWaiting();
  }
  // Writes what waits and the header, and closes the file: its path, or an
  // empty string (told; nothing left behind).
  std::string Finish(int count) {
    finished_ = true;
    RecordMailboxSize(toc_);
    char header[kTocHeaderSize];
    EncodeTocHeader(*toc_, count, header);
    bool headerFirst = !opened_;
    if (headerFirst && !Open(header)) return {};
    WriteWaiting();
    if (openFailed_) return {};
    if (!headerFirst) ok_ = ok_ && FileSeek(file_, 0, SEEK_SET) == 0 && FileWrite(file_, header, kTocHeaderSize) == 1;
    ok_ = FileClose(file_) == 0 && ok_;
    if (!ok_) {
      unlink(path_.c_str());
      return {};
    }
    return path_;
  }

 private:
  static constexpr size_t kWaitingMax = 1 << 20;
  bool Open(const char* header) {
    opened_ = true;
    ok_ = FileOpen(file_, kWriteCreateTruncate, path_) >= 0;
    openFailed_ = !ok_;
    if (!ok_) return false;
    ok_ = FileWrite(file_, header, kTocHeaderSize) == 1;
    return true;
  }
  void WriteWaiting() {
    if (!opened_) {
      char blank[kTocHeaderSize] = {};  // the header's place, written at the end
      Open(blank);
    }
    if (ok_ && !waiting_.empty()) ok_ = FileWrite(file_, waiting_.data(), static_cast<long>(waiting_.size())) == 1;
    waiting_.clear();
  }

  Toc* toc_;
  std::string path_;
  AlertingFile file_;
  std::string waiting_;
  bool opened_ = false, openFailed_ = false, finished_ = false, ok_ = true;
};

int CommitTocFile(Toc* toc, const std::string& temp);

// Parses the whole mailbox file into new summaries, leaving out messages
// that begin in a known-deleted range (when `deleted` is given), and writes
// the TOC. 1/0.
int BuildTocSkipping(Toc* toc, const KnownDeletedRanges* deleted, const TocBuildPlan* plan) {
  AlertingFile file(FileCreate(kWriteBuffer, true));
  if (FileOpen(file, kReadOnly, toc->mailboxPath) < 0) return 0;
  if (toc->folder == DataDir()) toc->kind = MailboxKindOfName(toc->name);
  ClearSummaries(toc);
  DateSettingsHold dateSettings;  // the zone and date order, asked once for the whole walk
  struct stat info;
  int64_t fileSize = fstat(file->handle, &info) == 0 ? info.st_size : 0;
  int64_t end = 0;
  NewTocFile tocFile(toc);
  int result = ParseMailboxMessages(toc, file, fileSize, plan ? *plan : TocBuildPlanFor(fileSize), [&](Summary* summary) {
    end = std::max<int64_t>(end, static_cast<int64_t>(summary->offset) + summary->length);
    if (summary->length == 0 || (deleted && deleted->Contains(summary->offset))) return false;
    AddSummary(toc, summary);
    tocFile.Add(*summary);
    return true;
  });
  AlertFileErrors(file);
  toc->count = static_cast<int>(toc->summaries.size());
  toc->loaded = true;
  if (deleted) {
    // The messages left out are space to compact, as they were before.
    toc->totalSpace = static_cast<int32_t>(std::min<int64_t>(end, INT32_MAX));
    toc->wastedSpace = toc->totalSpace - toc->usedSpace;
    toc->needsCompaction = toc->wastedSpace != 0;
  }
  if (toc->view) toc->view->SummariesReset();
  if (result < 0) return 0;
  std::string temp = tocFile.Finish(static_cast<int>(toc->summaries.size()));
  return temp.empty() ? 0 : CommitTocFile(toc, temp);
}

}  // namespace

int BuildToc(Toc* toc) { return BuildTocSkipping(toc, nullptr, nullptr); }

int BuildToc(Toc* toc, const TocBuildPlan& plan) { return BuildTocSkipping(toc, nullptr, &plan); }

int RebuildToc(Toc* toc, bool ask) {
  if (ask && Alert(FormatText(kTextMailboxHasADamagedTable, toc->name), LoadText(kTextCancel), LoadText(kTextPleaseDo)) != 2) {
    ClearSummaries(toc);
    return 0;
  }
  PushCursor(CursorShape::Busy);
  int oldCount = toc->count;
  std::vector<Summary*> old;
  old.swap(toc->summaries);
  toc->count = 0;
  toc->loaded = false;
  // A TOC that could be read knows which bytes belong to messages moved out:
  // those must not come back. A damaged one knows nothing.
  std::optional<KnownDeletedRanges> deleted;
  if (!ask) deleted.emplace(old, toc->recordedMailboxSize);
  // Past the recorded size, a last message ending inside a line is the text
  // of a write that was interrupted: it is indexed, but as cut short.
  int64_t recorded = ask ? -1 : toc->recordedMailboxSize;
  bool cutShort = false;
  if (recorded >= 0 && MailboxFileSize(toc) > recorded) {
    int handle = open(toc->mailboxPath.c_str(), O_RDONLY | O_CLOEXEC);
    cutShort = handle >= 0 && !EndsWithLineFeed(handle, MailboxFileSize(toc));
    if (handle >= 0) close(handle);
  }
  int built = cutShort && !CloseCutLine(toc) ? 0 : BuildTocSkipping(toc, deleted ? &*deleted : nullptr, nullptr);
  int used = 0;
  if (built) {
    Summary* last = LastInFile(toc);
    if (cutShort && last && last->offset >= recorded) MarkCutShort(last);
    std::unordered_map<int32_t, Summary*> byOffset;
    byOffset.reserve(toc->summaries.size());
    for (Summary* summary : toc->summaries) byOffset.emplace(summary->offset, summary);
    for (Summary* summary : old) {
      auto found = byOffset.find(summary->offset);
      if (found == byOffset.end() || found->second->length != summary->length) continue;
      CopySummaryValues(*summary, *found->second);
      // The same message in the same place: still the server's message (a
      // transfer makes another one, which is why the copy leaves it).
      found->second->serverUid = summary->serverUid;
      byOffset.erase(found);
      ++used;
    }
  }
  for (Summary* summary : old) delete summary;
  int result = 0;
  if (built) {
    AlertOK(FormatText(kTextOfTheSummariesInThe, used, oldCount, static_cast<int>(toc->summaries.size()) - used));
    result = WriteToc(toc, false);
    if (toc->view) toc->view->SummariesReset();
  }
  PopCursor();
  return result;
}

namespace {

// The header and every record into a new file beside the TOC file, which
// replaces it only when CommitTocFile is called. The new file's path, or an
// empty string (told; nothing left behind).
std::string WriteNewTocFile(Toc* toc) {
  NewTocFile file(toc);
  for (const Summary* summary : toc->summaries) file.Add(*summary);
  return file.Finish(toc->loaded ? static_cast<int>(toc->summaries.size()) : toc->count);
}

// Ends a write into the TOC file itself: closes `handle` (-1 when the open
// failed) and tells the first failure with its cause. 1, or 0 (told).
int CloseTocWrittenInPlace(Toc* toc, int handle, bool written) {
  int cause = errno;
  bool ok = written;
  if (handle >= 0 && close(handle) != 0) {
    if (ok) cause = errno;
    ok = false;
  }
  if (!ok) AlertWriteFailed(toc->tocPath, cause);
  return ok ? 1 : 0;
}

// Puts the new file in place of the TOC file. 1, or 0 (told).
int CommitTocFile(Toc* toc, const std::string& temp) {
  if (rename(temp.c_str(), toc->tocPath.c_str()) != 0) {
    AlertWriteFailed(toc->tocPath, errno);
    unlink(temp.c_str());
    return 0;
  }
  toc->dirty = false;
  return 1;
}

}  // namespace

int WriteToc(Toc* toc, bool headerOnly) {
  if (headerOnly) {
    RecordMailboxSize(toc);
    char header[kTocHeaderSize];
    EncodeTocHeader(*toc, toc->loaded ? static_cast<int>(toc->summaries.size()) : toc->count, header);
    int handle = open(toc->tocPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    bool ok = handle >= 0 && WriteAt(handle, header, kTocHeaderSize, 0);
    return CloseTocWrittenInPlace(toc, handle, ok);
  }
  // The whole new file first; it replaces the old one only when complete.
  std::string temp = WriteNewTocFile(toc);
  return temp.empty() ? 0 : CommitTocFile(toc, temp);
}

int WriteTocsTogether(Toc* first, Toc* second) {
  std::string firstTemp = WriteNewTocFile(first);
  if (firstTemp.empty()) return 0;
  std::string secondTemp = WriteNewTocFile(second);
  if (secondTemp.empty()) {
    unlink(firstTemp.c_str());
    return 0;
  }
  // Renaming needs no room on the disk: once both files are whole, both go in.
  if (!CommitTocFile(first, firstTemp)) {
    unlink(secondTemp.c_str());
    return 0;
  }
  return CommitTocFile(second, secondTemp);
}

int WriteSummaryRecords(Toc* toc, int first) {
  int count = static_cast<int>(toc->summaries.size());
  if (first < 0 || first >= count) return 0;
  struct stat info;
  if (!StatFile(toc->tocPath, info) || info.st_size < kTocHeaderSize) return WriteToc(toc, false);
  std::vector<char> records(static_cast<size_t>(count - first) * kSummaryRecordSize);
  for (int i = first; i < count; ++i)
    EncodeSummaryRecord(*toc->summaries[static_cast<size_t>(i)],
                        records.data() + static_cast<size_t>(i - first) * kSummaryRecordSize);
  // The header last: its count and recorded size are what make the records
  // count, so a kill before it leaves the messages uncounted, never half so.
  RecordMailboxSize(toc);
  char header[kTocHeaderSize];
  EncodeTocHeader(*toc, count, header);
  int handle = open(toc->tocPath.c_str(), O_WRONLY | O_CLOEXEC);
  bool ok = handle >= 0 &&
            WriteAt(handle, records.data(), records.size(),
                    kTocHeaderSize + static_cast<off_t>(first) * kSummaryRecordSize) &&
            WriteAt(handle, header, kTocHeaderSize, 0);
  return CloseTocWrittenInPlace(toc, handle, ok);
}

namespace {

// Where the last line of the message begins when the message ends inside a
// line: after its last line feed, but never inside its separator line (then
// the whole message is a fragment: its offset). -1 when it ends with a line
// feed, or on a read error.
int64_t StartOfCutLine(int handle, const Summary* last) {
  int64_t end = static_cast<int64_t>(last->offset) + last->length;
  if (EndsWithLineFeed(handle, end)) return -1;
  char chunk[4096];
  for (int64_t stop = end; stop > last->offset;) {
    int64_t from = std::max<int64_t>(last->offset, stop - static_cast<int64_t>(sizeof chunk));
    ssize_t got = PreadAll(handle, chunk, static_cast<size_t>(stop - from), from);
    if (got != stop - from) return -1;
    for (ssize_t i = got; i > 0; --i) {
      if (chunk[i - 1] != '\n') continue;
      int64_t lineStart = from + i;
      // Only the separator line is whole: nothing of the text is.
      bool afterSeparatorOnly = memchr(chunk, '\n', static_cast<size_t>(i - 1)) == nullptr && from == last->offset;
      return afterSeparatorOnly ? last->offset : lineStart;
    }
    stop = from;
  }
  return last->offset;
}

// Takes a message off the end of the mailbox with its window; false when
// the window would not close.
bool TakeOff(Toc* toc, Summary* summary) {
  if (summary->window && !summary->window->CloseWindow()) return false;
  StoreHooks().MessageGone(toc, summary, SummaryIndex(toc, summary));
  DestroySummary(toc, summary);
  return true;
}

// The mailbox file's size, or -1 (told).
int64_t MailboxFileSizeTold(const Toc* toc) {
  int64_t size = MailboxFileSize(toc);
  if (size < 0) AlertOK(FormatText(kTextReadFailed, toc->mailboxPath.c_str()));
  return size;
}

// The end of a cut back: the file cut to `end` when it is longer (`size`),
// the space counters and the TOC brought in step when anything changed.
// The number of bytes cut, or -1 (told).
int64_t CutFileAndSave(Toc* toc, int64_t size, int64_t end, bool changed) {
  if (size > end) {
    if (!CutMailboxFile(toc, end)) return -1;
    changed = true;
  }
  if (!changed) return 0;
  toc->totalSpace = static_cast<int32_t>(std::min<int64_t>(end, INT32_MAX));
  toc->wastedSpace = toc->totalSpace - toc->usedSpace;
  if (toc->wastedSpace != 0) toc->needsCompaction = 1;
  if (toc->view) toc->view->SpaceChanged();
  if (WriteToc(toc, false) != 1) return -1;
  return std::max<int64_t>(size - end, 0);
}

}  // namespace

int64_t CutBackToKnownEnd(Toc* toc) {
  bool changed = false;
  for (Summary* last = LastInFile(toc); last && (last->options & kOptionCutShort); last = LastInFile(toc)) {
    if (!TakeOff(toc, last)) break;
    changed = true;
  }
  int64_t size = MailboxFileSizeTold(toc);
  if (size < 0) return -1;
  Summary* last = LastInFile(toc);
  if (toc->indexedWithoutToc && last) {
    int handle = open(toc->mailboxPath.c_str(), O_RDONLY | O_CLOEXEC);
    int64_t lineStart = handle >= 0 ? StartOfCutLine(handle, last) : -1;
    if (handle >= 0) close(handle);
    if (lineStart == last->offset && TakeOff(toc, last)) {
      changed = true;
    } else if (lineStart > last->offset) {
      toc->usedSpace -= static_cast<int32_t>(static_cast<int64_t>(last->offset) + last->length - lineStart);
      last->length = static_cast<int32_t>(lineStart - last->offset);
      changed = true;
    }
  }
  toc->indexedWithoutToc = false;
  return CutFileAndSave(toc, size, KnownEnd(toc), changed);
}

int64_t CutBackTo(Toc* toc, int64_t length) {
  bool changed = false;
  for (Summary* last = LastInFile(toc); last && last->offset >= length; last = LastInFile(toc)) {
    if (!TakeOff(toc, last)) return -1;
    changed = true;
  }
  int64_t size = MailboxFileSizeTold(toc);
  if (size < 0) return -1;
  // A message reaching past `length` was counted before it: it stays whole.
  return CutFileAndSave(toc, size, std::max(length, KnownEnd(toc)), changed);
}

namespace {

// The space counts of a TOC being read may take lengths from a damaged file
// before it is checked: they stop at the ends of their range instead of
// overflowing.
void AddSpace(int32_t& space, int64_t change) {
  space = static_cast<int32_t>(std::clamp<int64_t>(space + change, INT32_MIN, INT32_MAX));
}

}  // namespace

void AddSummary(Toc* toc, Summary* summary) {
  toc->summaries.push_back(summary);
  summary->toc = toc;
  AddSpace(toc->totalSpace, summary->length);
  AddSpace(toc->usedSpace, summary->length);
  toc->count = static_cast<int>(toc->summaries.size());
  if (toc->view) toc->view->SummaryAdded(summary);
}

int SummaryIndex(const Toc* toc, const Summary* summary) {
  if (!toc) return -1;
  auto found = std::find(toc->summaries.begin(), toc->summaries.end(), summary);
  return found == toc->summaries.end() ? -1 : static_cast<int>(found - toc->summaries.begin());
}

void RemoveSummary(Toc* toc, Summary* summary) {
  int index = SummaryIndex(toc, summary);
  if (index < 0) return;
  AddSpace(toc->usedSpace, -static_cast<int64_t>(summary->length));
  AddSpace(toc->wastedSpace, summary->length);
  toc->summaries.erase(toc->summaries.begin() + index);
  toc->count = static_cast<int>(toc->summaries.size());
  if (toc->view) toc->view->SummaryRemoved(index, summary);
  if (toc->kind == kMailboxOut && summary->status == kStatusQueued) StoreHooks().QueuedMessagesChanged();
}

void DestroySummary(Toc* toc, Summary* summary) {
  RemoveSummary(toc, summary);
  delete summary;
}

void DestroyToc(Toc* toc) {
  if (!toc) return;
  if (toc->dirty) WriteToc(toc, false);
  OpenTocs.erase(std::remove(OpenTocs.begin(), OpenTocs.end(), toc), OpenTocs.end());
  ClearSummaries(toc);
  delete toc;
}

void DestroyAllTocs() {
  while (!OpenTocs.empty()) DestroyToc(OpenTocs.back());
}

void RenameToc(Toc* toc, const std::string& newName, const std::string& newTocPath) {
  toc->tocPath = newTocPath;
  size_t dot = newTocPath.rfind('.');
  toc->mailboxPath =
      (dot == std::string::npos ? newTocPath + "." : newTocPath.substr(0, dot + 1)) + LoadText(kTextMailboxFileExtension);
  toc->mailboxPath = ResolvePath(toc->mailboxPath.substr(0, toc->mailboxPath.rfind('/') + 1),
                                 toc->mailboxPath.substr(toc->mailboxPath.rfind('/') + 1));
  toc->folder = newTocPath.substr(0, newTocPath.rfind('/') + 1);
  if (newName != toc->name) {
    CopyField(toc->name, kTocNameSize, newName.c_str());
    WriteToc(toc, true);
    if (toc->view) toc->view->NameChanged();
  }
}

std::string MakeSeparatorLine(int32_t when) {
  time_t value = when;
  struct tm broken;
  if (!localtime_r(&value, &broken)) {
    value = 0;
    gmtime_r(&value, &broken);
  }
  return FormatText(kTextSeparator, kWeekdayNames[broken.tm_wday], kMonthNames[broken.tm_mon],
                    broken.tm_mday, broken.tm_hour, broken.tm_min, broken.tm_sec, broken.tm_year + 1900);
}

Summary* ReadNextSummary(Toc* toc, bool first, int64_t position, File* file, ParseState& state) {
  if (first) ResetParseState(state, position);
  Summary* summary = new Summary;
  summary->toc = toc;
  if (ParseNextMessage(summary, file, state) != 1 || summary->length == 0) {
    delete summary;
    return nullptr;
  }
  AddNewSummary(toc, summary);
  return summary;
}

void AddNewSummary(Toc* toc, Summary* summary) {
  AddSummary(toc, summary);
  toc->dirty = true;
  toc->sortOrder = 0;
}

Summary* IndexMessageAt(Toc* toc, int32_t offset) {
  AlertingFile file(FileCreate(kReadBuffer, true));
  if (FileOpen(file, kReadOnly, toc->mailboxPath) < 0) return nullptr;
  ParseState state;
  state.bufferSize = 64 * 1024;
  return ReadNextSummary(toc, true, offset, file, state);
}

Summary* AppendMessage(Toc* toc, const std::string& text, int32_t when) {
  int64_t offset = AppendToMailbox(toc, text, when);
  if (offset < 0) return nullptr;
  return IndexMessageAt(toc, static_cast<int32_t>(offset));
}

int ReplaceMessageText(Toc* toc, Summary* summary, const std::string& text, int32_t when) {
  int64_t offset = AppendToMailbox(toc, text, when);
  if (offset < 0) return 0;
  AlertingFile file(FileCreate(kReadBuffer, true));
  if (FileOpen(file, kReadOnly, toc->mailboxPath) < 0) return 0;
  ParseState state;
  state.bufferSize = 64 * 1024;
  ResetParseState(state, offset);
  Summary parsed;
  parsed.toc = toc;
  if (ParseNextMessage(&parsed, file, state) != 1) return 0;
  if (SummaryIndex(toc, summary) >= 0) {
    toc->usedSpace += parsed.length - summary->length;
    toc->wastedSpace += summary->length;
    toc->totalSpace += parsed.length;
    toc->needsCompaction = 1;
  }
  summary->offset = static_cast<int32_t>(offset);
  summary->length = parsed.length;
  toc->dirty = true;
  toc->sortOrder = 0;
  if (toc->view) toc->view->SummaryChanged(summary);
  return 1;
}

std::string ReadMessageBytes(const Summary* summary, bool* ok) {
  if (ok) *ok = false;
  if (!summary->toc || summary->offset < 0 || summary->length <= 0) return "";
  int handle = open(summary->toc->mailboxPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) {
    AlertOK(FormatText(kTextReadFailed, summary->toc->mailboxPath.c_str()));
    return "";
  }
  std::string bytes(static_cast<size_t>(summary->length), '\0');
  ssize_t done = PreadAll(handle, bytes.data(), bytes.size(), summary->offset);
  close(handle);
  if (done != static_cast<ssize_t>(bytes.size())) {
    AlertOK(FormatText(kTextReadFailed, summary->toc->mailboxPath.c_str()));
    return "";
  }
  if (ok) *ok = true;
  return bytes;
}
