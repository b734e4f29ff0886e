// How the stand-in PC's parts reach one another; not for the door.
#pragma once
#include <cstdint>
#include "dos.h"

namespace PcParts {

// The terminal behind the screen and keyboard, started on first use.
void StartTerminal();
// Draws the screen memory on the terminal: always when forced, otherwise
// at most every few tens of milliseconds (the door polls very often).
void ShowScreen(bool force);

// Waits the given time (int 15h AH=86h); the speaker counts it as the
// length of the tone that is sounding.
void WaitMicroseconds(uint32_t microseconds);
void SpeakerWaited(uint32_t microseconds);

// Interrupt handlers, each given the registers to change in place.
void Fossil(REGS& r);
void Video(REGS& r);
void Keyboard(REGS& r);
bool KeyReady();  // a key waits (peeked keys included)
// The descriptors of the open FOSSIL ports, for the release's wait.
int OpenPortDescriptors(int* fds, int max);

}  // namespace PcParts
