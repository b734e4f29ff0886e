// The process's own terminal, which both stand-ins take over as the PC's
// screen and keyboard: its modes (keys read raw), the signals that end the
// process, and what is given back at the end however the process ends
// (the modes, a visible cursor where the screen's cursor was).
//
// The PC's screen is shown only on a terminal that is the sysop's. A
// process with no terminal on its standard output (started by a service
// manager, inetd or a script with its output elsewhere) has none; nor has
// one whose terminal is the caller's own line (a telnet or SSH daemon's
// pty, handed on as the port): the caller would get the sysop's view on
// top of the door's screens. The screen is then drawn nowhere and no key
// is read, and whether the terminal is the line is known only once the
// program uses its line, so nothing is drawn before that, a key is asked
// for or the process ends.
#pragma once
#include <cstddef>

namespace HostTty {

// Sets up the terminal on first use (raw keyboard, modes restored at exit
// however the process ends). Safe to call more than once, from any thread.
void Start();
// Whether the screen is drawn on the terminal now (false while it is not
// yet known whether the terminal is the caller's line), and whether keys
// are read from it (which settles that the terminal is the sysop's unless
// a line use said otherwise). Both start the terminal.
bool HasTerminal();
bool HasKeyboard();
// Whether the screen is shown anywhere: false without a terminal, or when
// the terminal is the caller's line. Settles it as HasKeyboard does.
bool Shown();
// A descriptor the program uses as the caller's line (a port it opened, a
// handle it was given, its socket). Cheap to call on every use.
void NoteLine(int fd);
// A terminal taken as the caller's line (a COM device opened, a handle the
// program drives as one): made 8-bit clean for the call as a serial
// driver's line is (no output or input translation, no echo, no line
// editing or signal keys, 8 data bits; the rate kept). A telnet or SSH
// daemon leaves its pty cooked, and its output translation alone turns
// every CR LF into CR CR LF. The modes as found go back when the line is
// given back and when the process ends, however it ends. Nothing for a
// descriptor that is not a terminal; cheap once looked at. justOpened: the
// number is a new descriptor's, whatever was known of it before.
void TakeLine(int fd, bool justOpened = false);
// The line is closed: its modes as found go back now.
void GiveLineBack(int fd);
// A program runs on the lines (a receive program): each is left as the
// program finds it; once the program has ended, the modes the lines had
// before it ran are set again, whatever it left (a program killed before
// it could restore what it set, one that leaves the line cooked).
void LinesBeforeProgram();
void LinesAfterProgram();
// Whether standard error leads to the caller: it is a line noted, the
// terminal that is the line, or a network connection (inetd's socket on
// descriptors 0 to 2). What the program writes there is not for the caller.
bool StandardErrorIsLine();
// Writes to the terminal what it takes now, never waiting for room: a
// sysop's terminal that stops reading (Ctrl-S, a frozen SSH client, a
// multiplexer that stopped reading its pane) must not hold the call. How
// many bytes it took (0 when it is full or there is no terminal).
size_t WriteScreen(const char* bytes, size_t count);
// Waits up to milliseconds until the screen's terminal takes output again
// (after a WriteScreen that took less than it was given).
void WaitScreenRoom(int milliseconds);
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
