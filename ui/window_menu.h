#pragma once
// The end of the Window menu: the numbered list of open windows and the
// Select Window dialog behind "&0 More Windows...".
#include <vector>

#include "app/toolkit.h"

class QMenu;

// The children that may appear in the list (mailbox, message, composition
// and Find windows), front first.
std::vector<toolkit::MdiChild*> ListedWindows();
// Replaces the items after the menu's last separator by up to nine numbered
// windows and, when children are left over, "&0 More Windows...".
void RebuildWindowList(QMenu* windowMenu);
// The Select Window dialog: every listed window, front first; OK or a
// double-click brings the current one to the front.
void SelectWindowDialog();
