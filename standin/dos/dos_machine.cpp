// The stand-in PC's memory and ports: the first megabyte with the screen
// memory at B800h lent by the terminal, the program segment prefix and
// environment block built from the process, and the speaker's timer
// channel and gate, which record the tones they would sound.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "pc_parts.h"
#include "screen_count.h"
#include "standin/dos/standin_pc.h"
#include "standin/posix/dosfs.h"
#include "standin/posix/host_screen.h"

extern char** environ;

namespace {

constexpr uint32_t MemoryBytes = 0x100000;
constexpr uint32_t ScreenLinear = 0xB8000;
constexpr uint32_t ScreenBytes = 80 * 25 * 2;
constexpr unsigned PspSegment = 0x0800;
constexpr unsigned EnvironmentSegment = 0x1000;
constexpr uint32_t EnvironmentBytes = 0x8000;  // DOS's limit for one block

uint8_t Memory[MemoryBytes];

void PutWord(uint32_t linear, uint16_t value) {
    Memory[linear] = static_cast<uint8_t>(value & 0xFF);
    Memory[linear + 1] = static_cast<uint8_t>(value >> 8);
}

// The environment block as DOS 3 and later leave it for a program: the
// variables, an empty string, a count word of 1 and the program's path.
void BuildEnvironment() {
    const std::string path = DosFs::ProgramPathDosForm();
    const uint32_t base = EnvironmentSegment * 16;
    // Room kept for the closing NUL, the count word and the path.
    const uint32_t limit = EnvironmentBytes - 1 - 2 - static_cast<uint32_t>(path.size()) - 1;
    uint32_t at = 0;
    for (char** v = environ; v && *v; ++v) {
        const uint32_t n = static_cast<uint32_t>(std::strlen(*v)) + 1;
        if (at + n > limit) continue;  // a block that is full takes no more
        std::memcpy(Memory + base + at, *v, n);
        at += n;
    }
    if (at == 0) Memory[base + at++] = 0;  // an empty block still has its string
    Memory[base + at++] = 0;
    PutWord(base + at, 1);
    at += 2;
    std::memcpy(Memory + base + at, path.c_str(), path.size() + 1);
}

void BuildPsp() {
    const uint32_t psp = PspSegment * 16;
    Memory[psp] = 0xCD;  // INT 20h, the old way back to DOS
    Memory[psp + 1] = 0x20;
    PutWord(psp + 2, 0xA000);  // first segment beyond the program's memory
    PutWord(psp + 0x2C, EnvironmentSegment);
    Memory[psp + 0x80] = 0;  // empty command tail
    Memory[psp + 0x81] = 0x0D;
}

void PowerOn() {
    static std::once_flag once;
    std::call_once(once, [] {
        BuildEnvironment();
        BuildPsp();
    });
}

// ---- speaker: timer channel 2 feeds the speaker while port 61h bits 0
// (timer gate) and 1 (speaker data) are both set.
constexpr uint32_t TimerHertz = 1193182;
std::mutex SpeakerLock;
uint8_t Port61 = 0;
uint16_t Divisor = 0;
bool DivisorHighNext = false;
bool Sounding = false;
uint64_t SoundedMicroseconds = 0;
std::vector<StandinPc::Tone> ToneLog;

uint32_t DivisorHertz() {
    const uint32_t divisor = Divisor ? Divisor : 0x10000;
    return (TimerHertz + divisor / 2) / divisor;
}

void EndTone() {
    if (!Sounding) return;
    ToneLog.push_back({DivisorHertz(), static_cast<uint32_t>(SoundedMicroseconds / 1000)});
    Sounding = false;
}

void StartTone() {
    Sounding = true;
    SoundedMicroseconds = 0;
}

}  // namespace

unsigned _psp = PspSegment;

void far* MK_FP(unsigned segment, unsigned offset) {
    PowerOn();
    const uint32_t linear = ((segment & 0xFFFFu) * 16u + (offset & 0xFFFFu)) & (MemoryBytes - 1);
    if (linear >= ScreenLinear && linear < ScreenLinear + ScreenBytes) {
        PcParts::StartTerminal();
        PcParts::CountScreenAccess();
        return HostScreen::Cells() + (linear - ScreenLinear);
    }
    return Memory + linear;
}

unsigned char peekb(unsigned segment, unsigned offset) {
    return *static_cast<const unsigned char*>(MK_FP(segment, offset));
}

void CopyToFar(unsigned segment, unsigned offset, const void* from, unsigned count) {
    std::memcpy(MK_FP(segment, offset), from, count);
}

void CopyFromFar(void* to, unsigned segment, unsigned offset, unsigned count) {
    std::memcpy(to, MK_FP(segment, offset), count);
}

int inp(unsigned port) {
    std::lock_guard<std::mutex> hold(SpeakerLock);
    if (port == 0x61) return Port61;
    return 0xFF;  // nothing else answers on this bus
}

int outp(unsigned port, int value) {
    std::lock_guard<std::mutex> hold(SpeakerLock);
    const uint8_t byte = static_cast<uint8_t>(value);
    if (port == 0x43) {
        // Channel 2, low byte then high byte: the divisor follows on 42h.
        if ((byte & 0xF0) == 0xB0) DivisorHighNext = false;
    } else if (port == 0x42) {
        if (!DivisorHighNext) {
            Divisor = static_cast<uint16_t>((Divisor & 0xFF00) | byte);
        } else {
            const bool was = Sounding;
            EndTone();
            Divisor = static_cast<uint16_t>((Divisor & 0x00FF) | (byte << 8));
            if (was) StartTone();
        }
        DivisorHighNext = !DivisorHighNext;
    } else if (port == 0x61) {
        const bool open = (byte & 0x03) == 0x03;
        if (open && !Sounding) StartTone();
        if (!open) EndTone();
        Port61 = byte;
    }
    return value;
}

void PcParts::SpeakerWaited(uint32_t microseconds) {
    std::lock_guard<std::mutex> hold(SpeakerLock);
    if (Sounding) SoundedMicroseconds += microseconds;
}

const std::vector<StandinPc::Tone>& StandinPc::Tones() { return ToneLog; }

void StandinPc::ClearTones() {
    std::lock_guard<std::mutex> hold(SpeakerLock);
    ToneLog.clear();
}
