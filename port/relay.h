// The upload relay of a telnet call, for every build with sockets: a
// connected pair (port/line.h), one end the receive program's line, the
// other the relay thread's, which carries the bytes between it and the
// caller, undoing and redoing telnet's escaping (port/telnet_line.h). It
// hears both sides all the time: what the caller sends waits in a bounded
// buffer while the program is not reading, and meanwhile the caller's line
// is still watched, so a hang-up (an orderly close or a reset) ends the
// relay at once, whatever the program does. The line is then gone, the
// door's monitor ends the call, and the program with it.
#pragma once
#include <cstdint>

#include "port/line.h"

// The program's end, made at the first call; -1 when no pair could be made.
intptr_t RelayProgramEnd();
// Starts the relay thread between the caller and the pair, when there is a
// pair and it is not running.
void RelayStart(ByteLine& caller);
// The program has ended: what it wrote is passed on, then all is closed.
void RelayStop();
// Ends the relay however far it got (the door is closing the line).
void RelayClose();
