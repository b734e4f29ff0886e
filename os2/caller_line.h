// The caller's line as the OS/2 port operations and the upload relay share
// it: its handle, its telnet state, the bounded send and the telnet-decoded
// receive. A line whose send could not go out in its time is gone for the
// rest of the call: the carrier reads as lost and nothing more is sent.
#pragma once
#include <cstdint>

#include "os2.h"
#include "port/telnet.h"

HFILE CallerHandle();
// Whether the line is a socket spoken to in telnet (asked once, at the
// line's first use, which also sets the line's bounds up).
bool CallerUsesTelnet();
TelnetState& CallerTelnet();
// All count bytes to the line; false, and the line gone, when they did not
// go out in their time or the line failed.
bool CallerSend(const uint8_t* bytes, ULONG count);
// What the caller has sent, at most size bytes, decoded: the caller's data
// into data, the answers the door owes sent at once. The count of data
// bytes; -1 when the connection has ended.
int CallerReceive(uint8_t* data, int size);
bool CallerLineGone();
void MarkCallerLineGone();
// Around a receive program's run (after the line watcher has given the
// line back, and when the program has ended).
void CallerLineHandOver(bool toProgram);
