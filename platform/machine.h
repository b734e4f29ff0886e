// The PC's own bits that only the DOS build uses: the multitasker it runs
// under, the cursor shape, the speaker. The Win32 and OS/2 builds link
// the do-nothing version, so shared code can call these unconditionally.
#pragma once
#include <cstdint>

void DetectMultitasker();
void ReleaseTimeSlice();
void SetCursorShape(uint8_t startLine, uint8_t endLine);
// A tone on the speaker for the given time, then silence.
void SpeakerTone(uint32_t hertz, uint32_t milliseconds);
