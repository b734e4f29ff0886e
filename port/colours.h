// The colour pair the caller's terminal is in: the colours last set for the
// caller, by the door's colour calls (terminal/output.h) or by an SGR
// sequence in what the caller is sent, which the local mirror reads as the
// caller's terminal does. Foreground 0-15, background 0-15 as last set.
#pragma once
#include <cstdint>

extern uint8_t CurrentForeground;
extern uint8_t CurrentBackground;
