#pragma once
// After the screen font settings changed: every open message and composition
// window shows its texts in the new font, laid out again.
void ApplyScreenFontToOpenWindows();
