// The one session record, its time accounting, and the door's two ways of
// ending: on a set-up error, and with an exit code. Start-up and shutdown,
// which fill and release it, are session/startup.h.
#pragma once
#include <cstdint>
#include "buildinfo.h"
#include "base/text.h"

enum DropKind : uint8_t { DropNone = 0, DropLocal = 1, DropDoorSys = 2, DropDorinfo = 3, DropDoor32Sys = 4 };

// Fields the monitor thread reads are single bytes or aligned 16/32-bit
// values, each written whole.
struct SessionRecord {
    Text ConfigFileName;
    DropKind DropType = DropNone;
    Text DropPath;
    bool UseAlias = false;
    Text SysopName;
    Text CallerName;
    uint8_t Node = 1;
    uint16_t PortNumber = 0;  // DOS build: FOSSIL port (COM1 = 0) once read
    int32_t PortHandle = 0;
    // /R: a socket port is a raw TCP connection, not telnet.
    bool RawSocket = false;
    int32_t Baud = 0;
    bool Local = true;
    bool Ansi = false;
    MinuteValue TimeLimit = 10;
    uint16_t MaxMinutes = 9999;
    MinuteValue OverrideMinutes = 0;
    int32_t StartSeconds = 0;
    volatile int32_t LastActivity = 0;
    MinuteValue InactivityMinutes = 5;
    bool StatusBarOn = true;
    uint8_t StatusFg = 14;
    uint8_t StatusBg = 5;
    volatile bool StatusRedraw = true;
    volatile bool Exiting = false;
};

extern SessionRecord Session;

// The process's command-line arguments (without the program name).
struct ArgumentList {
    int Count = 0;
    char** Values = nullptr;
};
extern ArgumentList ProgramArguments;

[[noreturn]] void FatalError(const Text& message);

// Ends the process with the exit code so that CloseSession runs. Safe to
// call from either thread; a second caller waits for the first to finish.
[[noreturn]] void EndProcess(int code);

int32_t NowSeconds();
int32_t MinutesUsed();
MinuteValue MinutesLeft();
void MarkActivity();
