// The relay for a receive program on a telnet connection: a connected
// loopback pair, its near end the program's handle (a Windows receive
// program expects a socket there), its far end the relay thread's, which
// carries bytes between it and the caller, undoing and redoing telnet's
// escaping as it goes.
#pragma once
#include <winsock2.h>

// The program's end, made at the first call; INVALID_SOCKET when no pair
// could be made.
SOCKET RelayProgramEnd();
// Starts the relay thread, when there is a pair and it is not running.
void RelayStart();
// The program has ended: what it wrote is passed on, then all is closed.
void RelayStop();
// Ends the relay however far it got (the door is closing the line).
void RelayClose();
