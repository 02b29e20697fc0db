#pragma once
// The program's pictures (icons and the About banner), drawn on first use
// and looked up by the number of the text that names them (kTextLetterIcon
// "LetterIcon", kTextNoMailIcon "NoMailIcon", kTextHaveMailIcon "HaveMailIcon", kTextAboutBanner the banner,
// kTextFolderBMP "FolderBMP", kTextMailboxMgrIcon "MailboxMgrIcon").
#include <QPixmap>

// A null pixmap for a name the program does not draw.
QPixmap ProgramPixmap(int nameId);
