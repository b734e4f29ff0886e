// What the OS/2 stand-in knows beyond the OS/2 calls themselves, for the
// tests that check the device-control packets the door sends.
#pragma once
#include <cstdint>

namespace Os2StandIn {

// The modem-control outputs as ASYNC_SETMODEMCTRL last left them on one
// handle, and the masks of its last call. A line starts with DTR and RTS
// raised (the BBS hands over a live line).
struct ModemControl {
    int Calls = 0;
    uint8_t LastOn = 0;
    uint8_t LastOff = 0xFF;
    bool Dtr = true;
    bool Rts = true;
};
ModemControl ModemControlOf(unsigned long handle);

// How many DosRead calls are under way on the handle at this moment: the
// tests' view of whether a thread of the door is in a read of the line.
int ReadsUnderWay(unsigned long handle);

// How many DosWaitEventSem calls with a time limit have run it out: the
// tests' view of whether a pause ended by its time or by a post.
int TimedWaitsRunOut();

// Holds the system's millisecond count (QSV_MS_COUNT) at value, for tests
// of a count that passes 2^31 or wraps at 2^32 after weeks of uptime; or
// lets it run with the host's clock again.
void HoldMsCount(uint32_t value);
void ReleaseMsCount();

// How long DosKillProcess lets a process tree end on its own (SIGTERM)
// before it ends it outright (SIGKILL).
constexpr int KillGraceMs = 500;

}  // namespace Os2StandIn
