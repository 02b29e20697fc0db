#pragma once
// What the Switches dialog edits, without the dialog: its seven groups with
// their 29 switches and where they stand, and what OK stores.
#include <map>
#include <string>
#include <vector>

// One switch: its row inside the group (1 is the first), its setting and its
// label. A radio switch clears the other radio switches of its group.
struct SwitchRow {
  int row;
  int settingId;
  int labelId;
  bool radio;
};

// A group box: title, position and size in tenths of a cell within the
// dialog, its switches, and a prompt row without a switch (0 for none).
struct SwitchGroup {
  int titleId;
  int left, top, width, height;
  std::vector<SwitchRow> switches;
  int promptRow = 0;
  int promptId = 0;
};

// The seven groups in dialog order.
const std::vector<SwitchGroup>& SwitchGroups();

// Setting id -> ticked, for every switch the dialog offers.
using SwitchStates = std::map<int, bool>;

// Each offered switch ticked when its setting is not 0.
SwitchStates StoredSwitches();

// What OK changes beyond the settings.
struct SwitchesOutcome {
  bool immediateSendChanged = false;  // the queue command and the send buttons follow
};

// OK: stores every offered switch as 1 or 0 and writes the changed settings.
// Switches missing from `ticked` are stored as 0.
SwitchesOutcome StoreSwitches(const SwitchStates& ticked);

// The text id of the queueing command for ImmediateSend on or off.
int QueueCommandTextId(bool immediateSend);
