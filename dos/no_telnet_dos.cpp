// Telnet on the line and the upload relay (port/telnet_line.h,
// port/relay.h) in the DOS build: it has no sockets, so its line is never
// a telnet connection and a receive program always talks on the FOSSIL
// port itself. The port operations over the line (port/port_line.cpp)
// thus take the serial line's way at every turn.
#include "port/relay.h"
#include "port/telnet_line.h"

void TelnetLineStart(ByteLine&, bool) {}
bool TelnetLineOn() { return false; }
int TelnetLineReceive(ByteLine& line, uint8_t* data, int size) { return LineRead(line, data, size, 0); }
bool TelnetKeysReady(ByteLine&) { return false; }
bool TelnetKeysHeld() { return false; }
bool TelnetTakeKey(uint8_t&) { return false; }
bool TelnetLineSend(ByteLine& line, const uint8_t* bytes, int count) { return LineWrite(line, bytes, count); }
void TelnetProgramRuns(bool) {}

intptr_t RelayProgramEnd() { return -1; }
void RelayStart(ByteLine&) {}
void RelayStop() {}
void RelayClose() {}
