#include "nickname/nickname_edits.h"

#include <algorithm>

#include "mailtext/trim.h"
#include "nickname/nickname_database.h"
#include "nickname/recipient_list.h"
#include "resources/string_ids.h"

size_t NicknameNameLength(std::string_view name) {
  // Every byte but a UTF-8 continuation byte starts a character.
  return static_cast<size_t>(
      std::count_if(name.begin(), name.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

int NicknameNameProblem(std::string_view name) {
  if (name.empty()) return kTextNoNicknameSelectedToModify;
  if (name.front() == ' ' || name.back() == ' ' || name.find(',') != std::string_view::npos)
    return kTextNicknamesCannotContainLeadingOr;
  if (NicknameNameLength(name) > kNicknameNameMax) return kTextNicknamesCanBeAtMost;
  if (LoadNicknameIndex() == 1 && FindNickname(name)) return kTextANicknameByThisName;
  return 0;
}

Nickname* AddNickname(std::string_view name, bool onRecipientList) {
  if (onRecipientList) AddRecipient(name);
  std::unique_ptr<Nickname> made = NewNickname(name);
  made->onRecipientList = onRecipientList;
  // Stays valid as the list grows, because the vector moves the owning pointers and not the
  // objects.
  Nickname* nickname = made.get();
  Nicknames().push_back(std::move(made));
  return nickname;
}

void RenameNicknameTo(Nickname& nickname, std::string_view name, bool onRecipientList) {
  std::string oldName = nickname.name;
  if (onRecipientList) AddRecipient(name);
  RemoveRecipient(oldName);
  RenameNickname(nickname, name);
  nickname.onRecipientList = onRecipientList;
}

// Destroys the object, so the caller's pointer is dead afterwards.
void RemoveNickname(Nickname* nickname) {
  if (nickname->onRecipientList) RemoveRecipient(nickname->name);
  NicknameList& list = Nicknames();
  list.erase(std::remove_if(list.begin(), list.end(), [nickname](const auto& n) { return n.get() == nickname; }),
             list.end());
}

std::string AppendNames(std::string field, const std::vector<std::string>& names) {
  TrimSpaces(field);
  // Avoids a doubled comma: "a@x," and "Bob" give "a@x, Bob".
  if (!field.empty() && field.back() == ',') field.pop_back();
  for (const std::string& name : names) {
    if (name.empty()) continue;
    if (field.find_first_not_of(" \t\r\n\v\f") != std::string::npos) field += ", ";
    field += name;
  }
  return field;
}

// For example, "Doe, J" in quotes followed by <j@x>, b@y gives two lines: the quoted comma stays,
// the other becomes CR LF and the space after it is dropped.
std::string AddressLines(std::string_view list) {
  std::string lines;
  int depth = 0;
  bool quoted = false;
  for (size_t i = 0; i < list.size(); ++i) {
    char c = list[i];
    if (c == '"' && depth == 0) quoted = !quoted;
    else if (c == '(' && !quoted) ++depth;
    else if (c == ')' && depth > 0) --depth;
    // A comma inside a quoted name belongs to the name.
    if (c == ',' && depth == 0 && !quoted) {
      lines += "\r\n";
      while (i + 1 < list.size() && (list[i + 1] == ' ' || list[i + 1] == '\r' || list[i + 1] == '\n')) ++i;
      continue;
    }
    lines += c;
  }
  return lines;
}
