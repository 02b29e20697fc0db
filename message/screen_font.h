#pragma once
// The font message texts are shown in: settings ScreenFont and ScreenFontSize.
#include <QFont>

QFont MessageScreenFont();
