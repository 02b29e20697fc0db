#pragma once
// How the Special menu's dialogs are shown: fixed in size, application-modal
// over the main window, the menu handler returning at once.
#include <QApplication>
#include <QDialog>

#include "app/main_window.h"

// A titled dialog with a close box and no resizing.
inline constexpr Qt::WindowFlags kFixedDialogFlags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint |
                                                     Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                                                     Qt::WindowCloseButtonHint;

// Shows a new `Dialog` (which deletes itself when closed), or brings the one
// already open to the front. Returns the dialog shown.
template <class Dialog>
Dialog* ShowModalDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* open = qobject_cast<Dialog*>(widget); open && open->isVisible()) {
      open->raise();
      open->activateWindow();
      return open;
    }
  auto* dialog = new Dialog(TheMainWindow());
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->show();
  return dialog;
}
