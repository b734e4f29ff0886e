// The process's own terminal, which both stand-ins take over as the PC's
// screen and keyboard: its modes (keys read raw), the signals that end the
// process, and what is given back at the end however the process ends
// (the modes, a visible cursor where the screen's cursor was).
#pragma once

namespace HostTty {

// Sets up the terminal on first use (raw keyboard, modes restored at exit
// however the process ends). Safe to call more than once, from any thread.
void Start();
// Whether stdout is a terminal (the screen is drawn there) and stdin one
// (keys are read from it). Both start the terminal.
bool HasTerminal();
bool HasKeyboard();
// Ctrl-C and friends reach the program as keys (raw) or act (cooked).
void SetSignalKeys(bool raw);

// Called first when a signal ends the process (only async-signal-safe
// work): the stand-in writes out what it still holds for its ports.
void SetSignalHook(void (*hook)());
// Called at exit before the modes are given back: the screen draws its
// last picture.
void SetExitDraw(void (*draw)());
// Where the terminal's cursor is left when the process ends (0-based).
void SetExitCursor(int column, int row);

}  // namespace HostTty
