// What the Win32 system layer asks of the console layer: the console
// shows the door's picture only after a flush (win32/screen_win32.cpp).
#pragma once

// Draws what changed since the last flush: before a wait, a sleep or a
// program run, so that whatever the door waits on is on the console.
void ScreenFlush();
// A program that shares the console is about to run: the door's picture
// is drawn, and until the program has ended every cell the door writes
// (the monitor's minutes field) goes to the console whatever the picture
// says is there, since the program may draw over it or scroll it away.
void ScreenProgramStarting();
// The program has ended: the cells it left become the door's picture, so
// that reading a row gives what the sysop sees.
void ScreenProgramEnded();
