// The drop-file lines the builds read differently. Each build links one
// version: session/dropfile_rules.cpp, or the DOS build's
// dos/dropfile_rules_dos.cpp.
#pragma once
#include <cstdint>
#include "base/text.h"

// Both formats name the port as COMn or COMn:. Read by the digit after
// "COM" alone, COM10 is port 1 and a line too short to hold a digit is
// port 0, a local session. DORINFO's port line is read so in every build.
inline uint16_t PortFromLine(const Text& line) {
    return static_cast<uint16_t>(TextToInt(SubText(line, 3, 1)));
}

// DOOR.SYS line 1: the port number.
uint16_t DoorSysPort(const Text& line);
// DORINFO line 5, "38400 BAUD,N,8,1" or the like: Baud, and Local for a
// console caller.
void DorinfoBaud(const Text& line);
// DORINFO line 10: whether the caller takes ANSI.
bool DorinfoAnsi(const Text& line);
// The local log-on's node from the command line, where a build takes one.
void LocalLogonNode();
