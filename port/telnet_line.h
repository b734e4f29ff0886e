// Telnet on the caller's line (port/telnet.h's state machine over the byte
// line, port/line.h), for every build with sockets: the main thread's key
// input and output and, while a program runs, the upload relay's reading
// of the caller (port/relay.h). One line, one telnet state, a process.
#pragma once
#include <cstdint>

#include "port/line.h"

// Decided when the line is opened: on a socket, unless raw says the
// connection is plain TCP. The door's requests go out at the first
// TelnetLineOn, once: the first operation that talks to the caller or
// asks for the carrier, which the door's open of the session makes at
// once (a hang-up alone says nothing to the caller first).
void TelnetLineStart(ByteLine& line, bool raw);
bool TelnetLineOn();
// Reads what the caller has sent, at most size bytes (and TelnetReceiveMax),
// without waiting, and decodes it: the caller's data into data, the
// answers the door owes sent at once. The count of data bytes (0: nothing
// came, or only telnet's own); -1 when the connection has ended. One
// reader at a time: the main thread, or the relay while the main thread
// waits for the program.
//
// Under Wine every read is a trip through its server, and a ZMODEM upload
// of 30 MB took about twice as long through the relay as on the raw socket
// with 64 KB reads, as long with 512 KB.
constexpr int TelnetReceiveMax = 524288;
int TelnetLineReceive(ByteLine& line, uint8_t* data, int size);
// Decoded keys held, or read now from what waits on the line.
bool TelnetKeysReady(ByteLine& line);
bool TelnetKeysHeld();
// The next decoded key; false when none is held.
bool TelnetTakeKey(uint8_t& key);
// The door's output to the caller, escaped; false when the line took it
// not (the line is gone then). One writer at a time: the transmit buffer's.
bool TelnetLineSend(ByteLine& line, const uint8_t* bytes, int count);
// While a program runs the caller's bytes are its data, passed as they are.
void TelnetProgramRuns(bool running);
