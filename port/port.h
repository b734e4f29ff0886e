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
