// The door's line to the caller, for the port operations written once over
// the byte line (port/port_line.cpp). In the builds with sockets it is
// opened by record/caller_line.cpp from the session at its first use, from
// either thread: the handle and rate the door was given or opened, telnet
// started on it unless /R says the connection is raw TCP. In local mode,
// and before the session has a handle, it is a line with none (LineNone),
// which every call passes over. In the DOS build (dos/caller_line_dos.cpp)
// it is the session's FOSSIL port, local mode's -1 included.
#pragma once
#include "port/line.h"

ByteLine& CallerLine();

// The line forgotten, as at program start (nothing is closed); for tests
// that give the door more than one line in one program.
void ResetCallerLine();
