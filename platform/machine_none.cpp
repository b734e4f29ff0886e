// Builds that run under a real multitasking system: the system schedules,
// the console keeps its own cursor, and errors make no sound.
#include "platform/machine.h"

void DetectMultitasker() {}
void ReleaseTimeSlice() {}
void SetCursorShape(uint8_t, uint8_t) {}
void SpeakerTone(uint32_t, uint32_t) {}
