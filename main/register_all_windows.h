#pragma once
// Registers every subsystem's windows with the frame, in the order their
// handlers may replace one another's: store, codec, net, message, nickname,
// ui. The program calls it once before RunProgram; so do the screenshot
// programs, which must start the program as a user meets it.
void RegisterAllWindows();
