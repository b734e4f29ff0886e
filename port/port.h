// The seven port operations: the door's only channel to the caller.
// One back-end per build (Win32 comm functions, OS/2 DosDevIOCtl, FOSSIL),
// chosen at link time. They act on the SessionRecord's port fields;
// callers test Local first.
#pragma once
#include "base/text.h"

bool PortOpen();
void PortClose();
void PortWrite(const Text& text);
void PortRead(uint8_t& key);
bool PortCharReady();
bool PortCarrier();
void PortSetDtr(bool on);

// A program run for the caller (the receive program) talks on the handle
// PortProgramHandle gives, in place of "%h": the port's own handle, the
// FOSSIL port number in the DOS build, or, on a telnet connection, the
// near end of a connected pair that the door relays between the program
// and the caller, undoing and redoing telnet's escaping as it goes.
// PortRelayStart runs just before the program and PortRelayStop just
// after; the relay also ends when the caller hangs up, and PortClose ends
// it. Where nothing is relayed they do nothing; unlike the seven, these
// three may be called in local mode.
int32_t PortProgramHandle();
void PortRelayStart();
void PortRelayStop();

// A back-end with a transmit queue of its own (the FOSSIL driver's) also
// offers these: wait until everything queued has been sent, or throw the
// queued output away. The DOS build's shutdown is their one caller.
void PortFlushOutput();
void PortPurgeOutput();
