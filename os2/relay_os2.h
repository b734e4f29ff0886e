// The upload relay of a telnet call: a socket pair, one end the receive
// program's line, the other the relay thread's, which carries the bytes
// between it and the caller, undoing and redoing telnet's escaping. It
// offers the port contract's relay operations; the port's close ends it.
#pragma once

// Ends a relay still running and closes both ends of its pair.
void CloseRelay();
