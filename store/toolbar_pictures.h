#pragma once
// The pictures of the mailbox window's tool bar buttons, drawn by the program:
// 0 trash can, 1 reply, 2 reply to all, 3 forward, 4 redirect, 5 printer.
#include <QPixmap>
#include <QString>

QPixmap ToolbarPicture(int index);
// What the button of the same index does, as its tool tip.
QString ToolbarTip(int index);
// The tool tip of the size button: what its three numbers are.
QString SizeButtonTip();
