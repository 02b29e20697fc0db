#pragma once
// Window rectangles kept in position settings whose built-in values were laid
// out for a 640 x 480 screen.

#include <QRect>

// The rectangle of the position setting `id` (left,top,right,bottom). While
// the setting still holds its built-in value, the rectangle is scaled from the
// 640 x 480 screen it was designed for to the main window's MDI area; a
// rectangle the user has set is returned as stored. Without a main window the
// stored rectangle is returned unscaled.
QRect PositionSettingRect(int id);
