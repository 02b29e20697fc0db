#include "nickname/recipient_menus.h"

#include <QAction>
#include <QMenu>

#include <map>

#include "app/frame.h"
#include "nickname/recipient_names.h"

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
  // An emptied or first filled sub-menu changes its greyed state.
  UpdateCommandStates(false);
}
