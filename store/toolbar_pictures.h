#pragma once
// The pictures of the mailbox window's tool bar buttons, drawn by the program:
// 0 trash can, 1 reply, 2 reply to all, 3 forward, 4 redirect, 5 printer.
#include <QPixmap>

QPixmap ToolbarPicture(int index);
