#include "nickname/recipient_menus.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <map>

#include "app/frame.h"
#include "mailtext/trim.h"
#include "nickname/nickname_database.h"
#include "nickname/nicknames_window.h"
#include "nickname/recipient_list.h"

namespace {

constexpr Command kRecipientMenus[] = {Command::InsertRecipient, Command::NewMessageTo, Command::ReplyTo,
                                       Command::ForwardTo,       Command::RedirectTo,   Command::RemoveRecipient};

std::map<Command, RecipientMenuHandler>& Handlers() {
  static std::map<Command, RecipientMenuHandler> handlers;
  return handlers;
}

// "&" in a name is a letter, not the mark of a shortcut.
QString MenuText(const std::string& name) {
  return QString::fromUtf8(name.data(), static_cast<int>(name.size())).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

void SetRecipientMenuHandler(Command command, RecipientMenuHandler handler) { Handlers()[command] = std::move(handler); }

void RebuildRecipientMenus() {
  for (Command command : kRecipientMenus) {
    QMenu* menu = CommandMenu(command);
    if (!menu) continue;
    // An item may be the one being chosen right now: it goes once its
    // signal is through.
    for (QAction* old : menu->actions()) {
      menu->removeAction(old);
      old->deleteLater();
    }
    for (const std::string& name : RecipientNames()) {
      QAction* item = menu->addAction(MenuText(name));
      QObject::connect(item, &QAction::triggered, [command, name] {
        auto found = Handlers().find(command);
        if (found != Handlers().end() && found->second && IsCommandEnabled(command)) found->second(name);
      });
    }
  }
}

void AddAsRecipient(std::string text) {
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  TrimSpaces(text);
  if (text.empty() || AddRecipient(text) != 1) return;
  if (NicknamesWindow* window = FindNicknamesWindow()) window->RedrawList();
  RebuildRecipientMenus();
}

void RemoveRecipientCommand(const std::string& name) {
  if (RemoveRecipient(name) != 1) return;
  if (NicknamesLoaded())
    if (Nickname* nickname = FindNickname(name)) nickname->onRecipientList = false;
  if (NicknamesWindow* window = FindNicknamesWindow()) window->RedrawList();
  RebuildRecipientMenus();
}
