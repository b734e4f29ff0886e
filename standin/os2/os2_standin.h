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

}  // namespace Os2StandIn
