#pragma once
// The changes the Nicknames window and Make Nickname make to the nickname
// list and the recipient list, and the texts they build. No widgets.
#include <string>
#include <string_view>
#include <vector>

struct Nickname;

constexpr size_t kNicknameNameMax = 30;

// The length of a name (UTF-8) in characters, the unit of kNicknameNameMax.
size_t NicknameNameLength(std::string_view name);
// Why a typed name (UTF-8) cannot be taken: kTextNoNicknameSelectedToModify
// (empty), kTextNicknamesCannotContainLeadingOr (a space at either end or a
// comma), kTextNicknamesCanBeAtMost (more than kNicknameNameMax characters),
// kTextANicknameByThisName (a nickname of that name exists, in any letter
// case); 0 when it can.
int NicknameNameProblem(std::string_view name);
// A new nickname appended to the nickname list, put on the recipient list
// when asked. Returns it (owned by the list).
Nickname* AddNickname(std::string_view name, bool onRecipientList);
// Gives the nickname another name; the recipient list follows (the old name
// leaves it, the new one joins it when asked).
void RenameNicknameTo(Nickname& nickname, std::string_view name, bool onRecipientList);
// Takes the nickname off the recipient list and out of the nickname list,
// and destroys it.
void RemoveNickname(Nickname* nickname);
// The recipient field's text with the names added: trimmed, one trailing
// comma dropped, then each non-empty name after ", " (nothing before the
// first when the field is empty).
std::string AppendNames(std::string field, const std::vector<std::string>& names);
// An address list as a nickname's address text: every comma outside
// parentheses and double quotes becomes CR LF, and the blanks and line ends
// after it go.
std::string AddressLines(std::string_view list);
