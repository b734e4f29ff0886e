// The one session record, its time accounting, and the door's two ways of
// ending: on a set-up error, and with an exit code. Start-up and shutdown,
// which fill and release it, are session/startup.h.
#pragma once
#include <atomic>
#include <cstdint>
#include "buildinfo.h"
#include "base/text.h"

enum DropKind : uint8_t { DropNone = 0, DropLocal = 1, DropDoorSys = 2, DropDorinfo = 3, DropDoor32Sys = 4 };

// A field that one thread writes while the other reads it: each read and
// write takes the whole value at once (a relaxed atomic); it copies and
// reads like the plain value it holds.
template <typename T>
struct Shared {
    std::atomic<T> Value;
    constexpr Shared(T value = T()) : Value(value) {}
    Shared(const Shared& other) : Value(other.Load()) {}
    Shared& operator=(const Shared& other) { return *this = other.Load(); }
    Shared& operator=(T value) {
        Value.store(value, std::memory_order_relaxed);
        return *this;
    }
    operator T() const { return Load(); }
    T Load() const { return Value.load(std::memory_order_relaxed); }
};

// The monitor thread starts once every field but the shared ones below has
// its final value.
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
    Shared<MinuteValue> TimeLimit = 10;  // the sysop's time keys change it
    uint16_t MaxMinutes = 9999;
    MinuteValue OverrideMinutes = 0;
    int32_t StartSeconds = 0;
    Shared<int32_t> LastActivity = 0;
    MinuteValue InactivityMinutes = 5;
    bool StatusBarOn = true;
    uint8_t StatusFg = 14;
    uint8_t StatusBg = 5;
    Shared<bool> StatusRedraw = true;
    Shared<bool> Exiting = false;
    // The receive program runs: it and its command interpreter share the
    // console and may scroll over the status bar.
    Shared<bool> ProgramRunning = false;
    // The door opened the caller's port, or took the handle it was given:
    // a set-up failure from then on tells the caller too.
    Shared<bool> CallerLineOpen = false;
};

extern SessionRecord Session;

// The process's command-line arguments (without the program name).
struct ArgumentList {
    int Count = 0;
    char** Values = nullptr;
};
extern ArgumentList ProgramArguments;

// A failure the sysop must see before the BBS takes the line back: the
// message on the local console (and standard error when headless), time
// to read it, then the exit code (a set-up failure's unless given). Once
// the caller's line is open the caller gets one line too, before the line
// closes. Made with the sysop's notes (record/sysop_note.cpp).
[[noreturn]] void FatalError(const Text& message, int code = Build::SetupFailureExit);

// Ends the process with the exit code so that CloseSession runs. Safe to
// call from either thread: it claims the end (record/outputlock.h), and a
// thread that comes second stops for good.
[[noreturn]] void EndProcess(int code);
// From now on every end of the call that would give the BBS exit code 0
// gives it code instead: the call has left something the BBS must hear
// of, however it ends (the caller's Enter, a hang-up, the time limit).
void SetCallEndExitCode(int code);

int32_t NowSeconds();
int32_t MinutesUsed();
MinuteValue MinutesLeft();
void MarkActivity();
// A minute count as a drop file or the command line gives it, within what
// the door counts: a BBS writes 32767, 65535 or more for "unlimited", and
// a count past the build's cap is the cap (one past -cap is -cap), never
// cut to the bits of MinuteValue, which would make it a few minutes or a
// negative count.
MinuteValue MinutesWithinCap(int32_t minutes);
