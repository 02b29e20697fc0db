#pragma once
// The Edit menu's text commands on the focused field of the active window
// (Undo, Cut, Copy, Paste, Paste As Quotation, Clear, Select All, Show
// Insertion Point, Enter Selection) and their command states.
class QWidget;

// The text field the Edit commands act on: the widget with the keyboard
// focus when it is a text field of the active window of kind 3, 4, 5, 7, 8
// or 9; null otherwise.
QWidget* FocusedTextField();
// Enables the Edit commands the focused field allows (the frame greyed them
// all first): Undo when it can undo; Copy and Enter Selection with a
// selection, Cut and Clear too when it can be changed; Paste and Paste As
// Quotation when it can be changed and the clipboard holds text; Select All
// and Show Insertion Point for any text field.
void UpdateEditCommandStates();
// Registers the handlers of the commands above and the state hook.
void RegisterEditCommands();
