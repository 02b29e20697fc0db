#pragma once
// The address book on disk: NNDBASE.TXT holds every nickname's address and
// notes texts, NNDBASE.TOC says where each name's texts lie in it. At start
// only the names and positions are read; a nickname's texts are read the
// first time they are needed. The index can always be rebuilt from the text
// file, and is whenever a read shows it no longer matches.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Nickname {
  std::string name;
  std::optional<std::string> addresses;  // empty optional: not read yet
  std::optional<std::string> notes;      // empty optional: none, or not read yet
  bool onRecipientList = false;
  bool expanding = false;  // set only while this nickname is being expanded
  int32_t notesOffset = -1;
  int32_t addressOffset = -1;
  int32_t notesLength = 0;
  int32_t addressLength = 0;
};

using NicknameList = std::vector<std::unique_ptr<Nickname>>;

// The nickname list in file order (new ones appended by the caller). Objects
// are replaced by the next LoadNicknameIndex after the loaded flag was
// cleared, so no caller keeps a Nickname across one.
NicknameList& Nicknames();
bool NicknamesLoaded();
// Clears the loaded flag: the next LoadNicknameIndex reads the index afresh.
void ForgetNicknames();
// Destroys the list (shutdown, tests).
void FreeNicknames();

// At start-up: creates missing files, rebuilds a missing index. -1 when a
// file had to be created, 0 otherwise.
int EnsureNicknameFiles();
// 1 (loaded now or before) or -1 (the index could not be opened; reported).
// An index with a damaged record is rebuilt from the text file and read again.
int LoadNicknameIndex();
// The first nickname whose name equals `name` under CompareNoCase, or null.
Nickname* FindNickname(std::string_view name);
std::unique_ptr<Nickname> NewNickname(std::string_view name);
void RenameNickname(Nickname& nickname, std::string_view name);
// Store a copy of the text and its length. Lone CRs and LFs become CR LF, the
// line end of the file's sections, so that the recorded length always
// matches what a later read counts.
void SetNicknameAddresses(Nickname& nickname, std::string_view text);
void SetNicknameNotes(Nickname& nickname, std::string_view text);
// Reads both texts from NNDBASE.TXT: 1, or -1 when the file cannot be opened
// (reported, nothing changed) or the text no longer matches the index (the
// index is then rebuilt and the loaded flag cleared; the caller tells the user).
int ReadNicknameText(Nickname& nickname);
// Rewrites NNDBASE.TXT (through NNDBASE.TMP) and NNDBASE.TOC: 1 or -1. The old
// files stay as they were when anything fails.
int SaveNicknames();
// Writes NNDBASE.TOC for `list`, or with null for the Nicknames window's
// list while it is open, else the nickname list. 1 or -1.
int WriteNicknameIndex(const std::vector<Nickname*>* list);
// Rebuilds NNDBASE.TOC from NNDBASE.TXT. A text file of the wrong structure
// is reported (kTextRebuildFailed) and no index is written. 1 when an index was written.
int RebuildNicknameIndex();

// The Nicknames window, while it is open, lends its list and edits to the
// saving code.
class NicknameEditor {
 public:
  virtual ~NicknameEditor() = default;
  // Store the texts being edited into the nickname shown.
  virtual void StoreEdits() = 0;
  // The window's nicknames, sorted by name.
  virtual std::vector<Nickname*> SortedNicknames() = 0;
  virtual void ClearChanged() = 0;
};
// Not owned; null when the window closes.
void SetNicknameEditor(NicknameEditor* editor);
NicknameEditor* CurrentNicknameEditor();
