/*
 * Puts the dialog openers behind their commands and the first-start hook, whose hint text is
 * looked up only when the hook runs.
 */
#include "ui/special_menu.h"

#include "app/frame.h"
#include "app/settings.h"
#include "resources/string_ids.h"
#include "ui/configuration_dialog.h"
#include "ui/switches_dialog.h"

void RegisterSpecialMenu() {
  SetCommandHandler(Command::Configuration, [] { OpenConfigurationDialog(); });
  SetCommandHandler(Command::Switches, [] { OpenSwitchesDialog(); });
  Frame().hooks.firstStart = [] { OpenConfigurationDialogWithHint(Text(kTextFirstStartHint)); };
}
