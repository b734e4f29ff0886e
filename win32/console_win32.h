// What the Win32 system layer asks of the console layer: the console
// shows the door's picture only after a flush (win32/screen_win32.cpp).
#pragma once

// Draws what changed since the last flush: before a wait, a sleep or a
// program run, so that whatever the door waits on is on the console.
void ScreenFlush();
// Another program has drawn on the shared console: takes its cells as
// the door's picture, so that reading a row gives what the sysop sees.
void ScreenRereadConsole();
