#include "ui/special_menu.h"

#include "app/frame.h"
#include "ui/configuration_dialog.h"
#include "ui/switches_dialog.h"

void RegisterSpecialMenu() {
  SetCommandHandler(Command::Configuration, [] { OpenConfigurationDialog(); });
  SetCommandHandler(Command::Switches, [] { OpenSwitchesDialog(); });
}
