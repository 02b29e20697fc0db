#pragma once
// Plugs the nickname files into the frame: loading at start-up, writing the
// recipient list in the idle pass, Finish Nickname.
void RegisterNicknameWindows();
