#pragma once
// The About box: the start-up splash (a plain box above every window) and
// the dialog of Help > About, 52 x 16 cells.
class QDialog;

// Shows the box; `fromMenu` gives it a title bar and an OK button and makes
// it modal. A box already on the screen is closed first.
void ShowAboutBox(bool fromMenu);
// Closes the box on the screen, if any, and gives the main window the focus.
// Returns 1.
int CloseAboutBox();
// The box on the screen, or null.
QDialog* CurrentAboutBox();
