/*
 * Keeps the nickname list in memory in step with two files: a text file of marked sections and a
 * binary index of positions into it. Loading parses the index alone, and a nickname's texts are
 * fetched later through the recorded offsets and lengths. When these prove wrong, the index is
 * derived again from the text file and the loaded flag drops, so that the next load replaces the
 * objects. Saving runs the other way: it pulls every text into memory, writes a new text file,
 * moves it into place, and only then records the new positions in the objects and the index.
 */
#include "nickname/nickname_database.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "app/alerts.h"
#include "app/file_alerts.h"
#include "app/files.h"
#include "app/settings.h"
#include "mailtext/letter_case.h"
#include "nickname/recipient_names.h"
#include "resources/string_ids.h"

namespace {

constexpr int kNicknameBufferSize = 2048;
constexpr int kIndexBufferSize = 4096;
// Address offset and length, then notes offset and length: 4 values of 4 bytes, so 16 bytes follow
// each name's line in the index.
constexpr size_t kRecordValues = 4;

NicknameList nicknameList;
// Clearing this leaves the objects in nicknameList alive; pointers to them hold until the next
// load clears the list.
bool loaded = false;
NicknameEditor* editor = nullptr;

std::string TextPath() { return DataDir() + Text(kTextNndbaseTxt); }
std::string IndexPath() { return DataDir() + Text(kTextNndbaseToc); }
// The new text file is written beside the old one, so that replacing it is a
// single rename that either happens whole or not at all.
std::string TempPath() { return DataDir() + Text(kTextNndbaseTmp); }

// Reads the whole file; false when it cannot be opened or read (reported
// when `report`).
bool ReadWhole(const std::string& path, bool report, std::string& bytes) {
  AlertingFile file(FileCreate(kIndexBufferSize, report));
  if (!file || FileOpen(file, kReadOnly, path) < 0) return false;
  long size = FileSize(file);
  if (size < 0) return false;
  bytes.assign(static_cast<size_t>(size), '\0');
  bool ok = size == 0 || FileRead(file, bytes.data(), size) == 1;
  FileClose(file);
  return ok;
}

long FileLength(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return -1;
  return static_cast<long>(info.st_size);
}

// Low byte first whatever the machine's own order: 300 (0x012C) is written as 2C 01 00 00, and -1
// as four FF bytes.
void PutInt32(std::string& out, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Reverses PutInt32. Each byte goes through unsigned char, since a negative char would spread its
// sign over the higher bytes.
int32_t GetInt32(const char* bytes) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[i]);
  return static_cast<int32_t>(v);
}

// CR LF for every lone CR or LF.
std::string NormaliseLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      // The LF of a CR LF pair is skipped, or the pair would become two line ends.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// A text as a section of the text file: ">" before every line, CR LF after
// the last one when the text has none; nothing for an empty text.
std::string Section(const std::string& text) {
  std::string out;
  if (text.empty()) return out;
  bool lineStart = true;
  for (char c : text) {
    // With ">" in front, a text line that itself begins with "<" cannot be taken for a header by
    // RebuildNicknameIndex.
    if (lineStart) out.push_back('>');
    out.push_back(c);
    lineStart = c == '\n';
  }
  // The next header must start on a line of its own. This added line end is not part of the length
  // SaveNicknames records: "a@b" is stored as ">a@b" and CR LF, with length 3.
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) out += "\r\n";
  return out;
}

// Mismatch means that the index no longer fits the text file and needs a rebuild; Error is a
// failed seek or read, which says nothing about the index.
enum class SectionRead { Ok, Mismatch, Error };

// Reads `length` characters of a section at `offset`, dropping the ">"
// markers; a LF without its CR gets one (not counted).
SectionRead ReadSection(File* file, int32_t offset, int32_t length, std::string& text) {
  text.clear();
  // The length comes from the index, which may be damaged: no more room
  // than the file could fill.
  const long fileSize = FileSize(file);
  if (length > 0 && fileSize > 0) text.reserve(static_cast<size_t>(std::min<long>(length, fileSize)) + 100);
  if (offset >= 0 && FileSeek(file, offset, SEEK_SET) < 0) return SectionRead::Error;
  // Counts characters of the text, not the markers: two lines "ab" and "c" with their CR LFs have
  // length 7 but take 9 bytes in the file.
  int32_t remaining = length;
  bool lineStart = true;
  while (remaining > 0) {
    char c;
    int got = FileRead(file, &c, 1);
    if (got < 0) return SectionRead::Error;
    // The file ends before the recorded length: it was cut or rewritten.
    if (got == 0) return SectionRead::Mismatch;
    if (lineStart) {
      // A position that no longer points at the start of a marked line shows up here.
      if (c != '>') return SectionRead::Mismatch;
      lineStart = false;
      continue;
    }
    if (c == '\n' && (text.empty() || text.back() != '\r')) text.push_back('\r');
    text.push_back(c);
    --remaining;
    if (c == '\n') lineStart = true;
  }
  return SectionRead::Ok;
}

// Parses index bytes into `list`; false at the first damaged record (the
// records before it are kept).
bool ParseIndex(const std::string& bytes, long textSize, NicknameList& list) {
  size_t at = 0;
  while (at < bytes.size()) {
    size_t lf = bytes.find('\n', at);
    if (lf == std::string::npos) return false;
    size_t nameEnd = lf;
    if (nameEnd > at && bytes[nameEnd - 1] == '\r') --nameEnd;
    // The whole record must be present before GetInt32 reads from it.
    if (lf + 1 + kRecordValues * 4 > bytes.size()) return false;
    auto nickname = NewNickname(std::string_view(bytes).substr(at, nameEnd - at));
    const char* values = bytes.data() + lf + 1;
    nickname->addressOffset = GetInt32(values);
    nickname->addressLength = GetInt32(values + 4);
    nickname->notesOffset = GetInt32(values + 8);
    nickname->notesLength = GetInt32(values + 12);
    // Offset -1 stands for no section. The length leaves out the ">" markers, so a section reaches
    // further than this sum; the check finds only gross damage, and ReadSection notices the rest.
    auto fits = [textSize](int32_t offset, int32_t length) {
      if (length < 0 || offset < -1) return false;
      return offset < 0 || static_cast<long>(offset) + length <= textSize;
    };
    if (!fits(nickname->addressOffset, nickname->addressLength) ||
        !fits(nickname->notesOffset, nickname->notesLength))
      return false;
    list.push_back(std::move(nickname));
    // The values are binary and may contain a byte equal to LF, so the search for the next name's
    // line end starts after all 16 bytes.
    at = lf + 1 + kRecordValues * 4;
  }
  return true;
}

// Writes the positions as the objects hold them, so they must already describe the text file in
// place.
bool WriteIndexFile(const std::vector<Nickname*>& list) {
  AlertingFile file(FileCreate(kIndexBufferSize, true));
  if (!file || FileOpen(file, kWriteCreateTruncate, IndexPath()) < 0) return false;
  bool ok = true;
  for (const Nickname* nickname : list) {
    std::string record;
    if (FileWrite(file, nickname->name.data(), static_cast<long>(nickname->name.size())) != 1) {
      ok = false;
      break;
    }
    record += "\r\n";
    PutInt32(record, nickname->addressOffset);
    PutInt32(record, nickname->addressLength);
    PutInt32(record, nickname->notesOffset);
    PutInt32(record, nickname->notesLength);
    if (FileWrite(file, record.data(), static_cast<long>(record.size())) != 1) {
      ok = false;
      break;
    }
  }
  if (FileClose(file) != 0) ok = false;
  return ok;
}

// The pointers are borrowed and keep the list's order; they are good only as long as the list
// holds its objects.
std::vector<Nickname*> Pointers(const NicknameList& list) {
  std::vector<Nickname*> out;
  out.reserve(list.size());
  for (const auto& nickname : list) out.push_back(nickname.get());
  return out;
}

}  // namespace

NicknameList& Nicknames() { return nicknameList; }
bool NicknamesLoaded() { return loaded; }
void ForgetNicknames() { loaded = false; }
void FreeNicknames() {
  nicknameList.clear();
  loaded = false;
}

void SetNicknameEditor(NicknameEditor* e) { editor = e; }
NicknameEditor* CurrentNicknameEditor() { return editor; }

int EnsureNicknameFiles() {
  int result = 0;
  bool textMissing = false;
  {
    FileHolder file(FileCreate(kIndexBufferSize, false));
    if (FileOpen(file, kReadOnly, TextPath()) < 0) {
      textMissing = true;
      result = -1;
      // The first open is quiet because a missing file is expected at first start; failing to
      // create one is worth telling.
      file->report = true;
      if (FileOpen(file, kWriteCreateTruncate, TextPath()) >= 0) FileClose(file);
    } else {
      FileClose(file);
    }
  }
  FileHolder index(FileCreate(kIndexBufferSize, false));
  if (FileOpen(index, kReadOnly, IndexPath()) < 0) {
    // Without a text file there is nothing to rebuild from, so an empty index is created to go
    // with the empty text file.
    if (textMissing) {
      index->report = true;
      if (FileOpen(index, kWriteCreateTruncate, IndexPath()) >= 0) FileClose(index);
      result = -1;
    } else {
      RebuildNicknameIndex();
    }
  } else {
    FileClose(index);
  }
  return result;
}

int LoadNicknameIndex() {
  if (loaded) return 1;
  // Destroys every nickname from an earlier load, so pointers to them must be gone by now.
  nicknameList.clear();
  std::string bytes;
  if (!ReadWhole(IndexPath(), true, bytes)) return -1;
  // A missing text file counts as empty, so a record that points beyond position 0 is taken as
  // damaged.
  long textSize = FileLength(TextPath());
  if (textSize < 0) textSize = 0;
  if (!ParseIndex(bytes, textSize, nicknameList)) {
    // A cut or scribbled index: the text file knows better.
    nicknameList.clear();
    if (RebuildNicknameIndex() == 1 && ReadWhole(IndexPath(), true, bytes)) {
      ParseIndex(bytes, FileLength(TextPath()), nicknameList);
    } else {
      // The text file's structure is wrong too (reported): keep every record
      // that can still be read.
      ParseIndex(bytes, textSize, nicknameList);
    }
  }
  loaded = true;
  // The index does not hold the recipient flag, so each load sets it again from the recipient
  // names.
  for (const std::string& name : RecipientNames()) {
    if (Nickname* nickname = FindNickname(name)) nickname->onRecipientList = true;
  }
  return 1;
}

// Searches only what is in memory and does not load the index itself; call LoadNicknameIndex
// first.
Nickname* FindNickname(std::string_view name) {
  for (const auto& nickname : nicknameList) {
    if (CompareNoCase(nickname->name, name) == 0) return nickname.get();
  }
  return nullptr;
}

std::unique_ptr<Nickname> NewNickname(std::string_view name) {
  auto nickname = std::make_unique<Nickname>();
  nickname->name = std::string(name);
  return nickname;
}

void RenameNickname(Nickname& nickname, std::string_view name) { nickname.name = std::string(name); }

// Even an empty text makes the optional hold a value, which marks the addresses as read. The
// offset stays as it was until SaveNicknames places the text anew.
void SetNicknameAddresses(Nickname& nickname, std::string_view text) {
  nickname.addresses = NormaliseLineEnds(text);
  nickname.addressLength = static_cast<int32_t>(nickname.addresses->size());
}

void SetNicknameNotes(Nickname& nickname, std::string_view text) {
  nickname.notes = NormaliseLineEnds(text);
  nickname.notesLength = static_cast<int32_t>(nickname.notes->size());
}

int ReadNicknameText(Nickname& nickname) {
  AlertingFile file(FileCreate(kNicknameBufferSize, true));
  if (!file || FileOpen(file, kReadOnly, TextPath()) < 0) return -1;
  // Both texts are read into locals first, so a failure in either leaves the nickname unchanged.
  std::string addresses, notes;
  SectionRead result = ReadSection(file, nickname.addressOffset, nickname.addressLength, addresses);
  bool hasNotes = nickname.notesOffset != -1 && nickname.notesLength > 0;
  if (result == SectionRead::Ok && hasNotes)
    result = ReadSection(file, nickname.notesOffset, nickname.notesLength, notes);
  FileClose(file);
  if (result == SectionRead::Error) return -1;
  if (result == SectionRead::Mismatch) {
    // The stale index goes first: a rebuild that stops at a badly formed text file writes none,
    // and the old one would otherwise stay.
    unlink(IndexPath().c_str());
    RebuildNicknameIndex();
    loaded = false;
    return -1;
  }
  SetNicknameAddresses(nickname, addresses);
  if (hasNotes) SetNicknameNotes(nickname, notes);
  return 1;
}

// Walks the text file header by header. The first section under a name is its address text, and a
// second header with the same name straight after it introduces the notes. The result is built in
// a local list and goes only to the index file; the list in memory changes at the next load.
int RebuildNicknameIndex() {
  std::string bytes;
  if (!ReadWhole(TextPath(), false, bytes)) bytes.clear();
  NicknameList list;
  std::string previous;
  Nickname* current = nullptr;
  bool stateAddress = true;
  size_t at = 0;
  auto lineEnd = [&bytes](size_t from) {
    size_t lf = bytes.find('\n', from);
    return lf == std::string::npos ? bytes.size() : lf + 1;
  };
  while (at < bytes.size()) {
    size_t end = lineEnd(at);
    std::string_view line(bytes.data() + at, end - at);
    size_t close = line.find('>');
    size_t lf = line.find_first_of("\r\n");
    if (line[0] != '<' || close == std::string_view::npos || (lf != std::string_view::npos && close > lf)) {
      AlertOK(Text(kTextRebuildFailed));
      return 0;
    }
    std::string name(line.substr(1, close - 1));
    // A new name begins with its address section, even when the nickname before it had no notes.
    if (!current || CompareNoCase(name, previous) != 0) {
      previous = name;
      list.push_back(NewNickname(name));
      current = list.back().get();
      // The previous nickname may have ended while its notes were still expected, so the state is
      // set back.
      stateAddress = true;
    } else if (stateAddress) {
      AlertOK(Text(kTextRebuildFailed));
      return 0;
    }
    size_t start = end;
    size_t sectionEnd = start;
    int lines = 0;
    bool marked = false;
    // Text lines start with ">", so the first line starting with "<" is the next header.
    while (sectionEnd < bytes.size() && bytes[sectionEnd] != '<') {
      if (bytes[sectionEnd] == '>') marked = true;
      sectionEnd = lineEnd(sectionEnd);
      ++lines;
    }
    // One marker per line is taken off. For "<Bob>" with CR LF (7 bytes) and then ">b@x" with CR
    // LF (6 bytes), the offset is 7 and the length 6 - 1 = 5, the closing CR LF included.
    long length = static_cast<long>(sectionEnd - start) - lines;
    // A lone blank line without a marker is an empty section: CR LF gives 2 - 1 = 1, which becomes
    // 0. A marked blank line keeps its length of 2.
    if (length <= 2 && !marked) length = 0;
    if (stateAddress) {
      current->addressOffset = static_cast<int32_t>(start);
      current->addressLength = static_cast<int32_t>(length);
    } else {
      current->notesOffset = static_cast<int32_t>(start);
      current->notesLength = static_cast<int32_t>(length);
    }
    stateAddress = !stateAddress;
    at = sectionEnd;
  }
  std::vector<Nickname*> pointers = Pointers(list);
  return WriteNicknameIndex(&pointers) == 1 ? 1 : -1;
}

int WriteNicknameIndex(const std::vector<Nickname*>* list) {
  std::vector<Nickname*> own;
  if (!list) {
    own = editor ? editor->SortedNicknames() : Pointers(nicknameList);
    list = &own;
  }
  if (!WriteIndexFile(*list)) return -1;
  if (editor) editor->ClearChanged();
  return 1;
}

int SaveNicknames() {
  // Must come before the list is taken and written, or the text still being edited would be left
  // out.
  if (editor) editor->StoreEdits();
  std::vector<Nickname*> list = editor ? editor->SortedNicknames() : Pointers(nicknameList);
  // Every text must be in memory before the old file goes away.
  for (Nickname* nickname : list) {
    if (!nickname->addresses && ReadNicknameText(*nickname) != 1) return -1;
  }
  AlertingFile file(FileCreate(kIndexBufferSize, true));
  if (!file || FileOpen(file, kWriteCreateTruncate, TempPath()) < 0) return -1;
  struct Place {
    int32_t addressOffset, addressLength, notesOffset, notesLength;
  };
  // New positions wait here until the rename succeeds; until then the objects keep the offsets of
  // the old file.
  std::vector<Place> places;
  long position = 0;
  bool ok = true;
  for (Nickname* nickname : list) {
    std::string header = "<" + nickname->name + ">\r\n";
    const std::string& addresses = *nickname->addresses;
    Place place{-1, 0, -1, 0};
    // The address header is written even for an empty address text, since the rebuild takes the
    // first section under a name as the address.
    std::string out = header;
    place.addressOffset = static_cast<int32_t>(position + static_cast<long>(out.size()));
    place.addressLength = static_cast<int32_t>(addresses.size());
    out += Section(addresses);
    if (nickname->notes && !nickname->notes->empty()) {
      out += header;
      place.notesOffset = static_cast<int32_t>(position + static_cast<long>(out.size()));
      place.notesLength = static_cast<int32_t>(nickname->notes->size());
      out += Section(*nickname->notes);
    }
    if (FileWrite(file, out.data(), static_cast<long>(out.size())) != 1) {
      ok = false;
      break;
    }
    position += static_cast<long>(out.size());
    places.push_back(place);
  }
  // The bytes must reach the disk before the rename, or a crash could leave the new name on an
  // incomplete file.
  if (ok && FileSync(file) != 0) ok = false;
  if (FileClose(file) != 0) ok = false;
  if (!ok) {
    unlink(TempPath().c_str());
    return -1;
  }
  if (FileRename(file, TextPath()) != 1) {
    unlink(TempPath().c_str());
    return -1;
  }
  // Renamed across file systems, the old name may have stayed behind.
  AlertFileErrors(file);
  // places was filled in the order of list, one entry for each nickname, so the indexes agree.
  for (size_t i = 0; i < list.size(); ++i) {
    list[i]->addressOffset = places[i].addressOffset;
    list[i]->addressLength = places[i].addressLength;
    list[i]->notesOffset = places[i].notesOffset;
    list[i]->notesLength = places[i].notesLength;
  }
  // Comes last because the index must describe the text file now in place.
  return WriteNicknameIndex(nullptr);
}
