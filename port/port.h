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

// A back-end with a transmit queue of its own (the FOSSIL driver's) also
// offers these: wait until everything queued has been sent, or throw the
// queued output away. The DOS build's shutdown is their one caller.
void PortFlushOutput();
void PortPurgeOutput();
