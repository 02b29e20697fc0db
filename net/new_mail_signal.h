#pragma once
// Telling the user that new mail came: the sound and the main window's icon.

// Plays the NewMailSound file (a path with "/", or a name in the data
// directory) when it exists, else the program's own chime; waits until it
// ends. Silent where there is no audio device.
void PlayNewMailSound();
// Puts the "have mail" icon on the main window.
void ShowNewMailIcon();
