// What the Win32 layers ask of one another: the console shows the door's
// picture only after a flush (win32/screen_win32.cpp), the keyboard
// (win32/keyboard_win32.cpp) reads the same console, and the system layer
// runs programs on it.
#pragma once
#include <windows.h>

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

// The console's input handle.
HANDLE ConsoleInputHandle();
// The console is taken over beside the door's start (the console host
// answers late); this returns once that is done.
void WaitForConsoleTakeOver();
// The keyboard's part of the take-over (the raw input mode asked for at
// start) and of giving the console back at exit (the mode as it was).
// Only the console's own thread calls the console (win32/screen_win32.cpp
// says why): these, and the two below, run on it.
void KeyboardTakeOver();
void KeyboardGiveBack();
// The key events waiting, into the door's key queue; the raw input mode.
void KeyboardRead();
void KeyboardSetRaw();
// From any thread: the console thread sets the raw input mode.
void ScreenAskRawInput();
