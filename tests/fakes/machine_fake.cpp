// The PC's speaker, cursor and multitasker, recorded.
#include "fakes.h"
#include "platform/machine.h"

// Records each call in globals instead of touching hardware: tones keep their order, the cursor
// keeps its last shape, the rest are counts. The globals outlive a test, so FakeMachineReset must
// run between tests.
std::vector<FakeTone> FakeTones;
int FakeReleases = 0, FakeDetects = 0;
uint8_t FakeCursorStart = 0, FakeCursorEnd = 0;

void FakeMachineReset() {
    FakeTones.clear();
    FakeReleases = FakeDetects = 0;
    FakeCursorStart = FakeCursorEnd = 0;
}

void DetectMultitasker() { ++FakeDetects; }
void ReleaseTimeSlice() { ++FakeReleases; }
void SetCursorShape(uint8_t startLine, uint8_t endLine) {
    FakeCursorStart = startLine;
    FakeCursorEnd = endLine;
}
void SpeakerTone(uint32_t hertz, uint32_t milliseconds) { FakeTones.push_back({hertz, milliseconds}); }
