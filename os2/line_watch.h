// The OS/2 key wait's pause and the thread that watches the caller's line
// for it. OS/2 has no read that completes on its own while the thread
// does something else, and no wait that joins a device to the keyboard,
// so each has a thread that blocks on it: the line's watcher (here) and
// the keyboard's reader (os2/local_keys.h). Either posts one event
// semaphore when input has come, and the pause is a wait on it bounded by
// the pause's time: it ends on the caller's byte or the sysop's key,
// whichever comes first.
//
// A COM device is watched by one-byte reads in its driver's "wait for
// something" mode, the byte kept for the door's next read; a socket by
// select, which leaves its bytes where they are for the telnet decoder.
// The byte line (os2/line_os2.cpp) reads the line only through what
// is declared here while the watcher may be reading it.
#pragma once
#include <cstdint>

#include "os2.h"

// One pause of the key wait: returns when input has come from the line
// (a handle of 0: no line to watch; socket: watched by select) or the
// local keyboard, or when milliseconds have passed.
void LinePause(uint32_t milliseconds, HFILE line, bool socket);
// Ends the pause under way, or the next one at once (from any thread).
void LinePauseCut();
// The key wait has returned: the watcher ends its watch; a read under
// way runs to its end, and a byte it brings is the door's next.
void LineWatchEnd();
// Before a receive program and at the close: the watcher out of the line
// (a read under way ended) and the driver's block as the door found it.
void LineGiveBack();

// The byte the watcher took for the door, taken: -1 when it holds none.
int LineTakeByte();
bool LineHoldsByte();
// The watcher may be in a read of the line: a byte that comes is its, and
// the door reads the line only through it.
bool LineWatcherReading();
// At the close: a byte still held is the ended call's.
void LineForgetByte();

// Whether the watcher's state is line's: the line it watched, or none
// watched yet (the relay's pair is never watched).
bool LineWatcherOf(HFILE line);

// Whether the COM device tells its end by failing the calls on it (it
// has no modem lines, as a pty behind the driver): its watcher's read
// then waits as long as the driver lets it, and its failure wakes the
// monitor, which asks no carrier of it on a timer (os2/line_os2.cpp).
// The byte line says which device that is when it opens one (0: none).
bool LineTellsItsEnd(HFILE line);
void LineSetTellsItsEnd(HFILE line);

// What the line's receive queue holds, as its driver counts it (a
// socket's too); 0 when the driver cannot say.
int LineBytesWaiting(HFILE line);
