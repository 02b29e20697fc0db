#pragma once
// The program's pictures (icons and the About banner), drawn on first use
// and looked up by the number of the text that names them (2102
// "LetterIcon", 2103 "NoMailIcon", 2104 "HaveMailIcon", 2119 the banner).
#include <QPixmap>

// A null pixmap for a name the program does not draw.
QPixmap ProgramPixmap(int nameId);
