// The stand-in PC's own controls, for tests: which multitasking host the
// machine answers as, and what the door asked of it (interrupt calls,
// speaker tones, cursor shape). The door itself never includes this.
#pragma once
#include <cstdint>
#include <vector>

namespace StandinPc {

// How the multitasker services answer.
struct HostAnswers {
    bool Desqview;      // int 21h AX=2B01h answered, int 15h AX=1000h yields
    uint8_t WindowsAl;  // AL from int 2Fh AX=1600h (0 = no Windows)
    uint8_t DosMajor;   // AL from int 21h AH=30h (20 in an OS/2 DOS session)
    uint8_t DosMinor;
};
constexpr HostAnswers PlainDos{false, 0x00, 6, 22};
constexpr HostAnswers Desqview{true, 0x00, 6, 22};
constexpr HostAnswers WindowsEnhanced{false, 0x03, 6, 22};
constexpr HostAnswers Os2DosSession{false, 0x00, 20, 30};  // the default
void SetHost(const HostAnswers& answers);

// A recorded software interrupt: registers going in and AX coming out.
struct Call {
    int Interrupt;
    uint16_t Ax, Bx, Cx, Dx;
    uint16_t OutAx;
};
// Starts (and clears) or stops the record of interrupt calls. Off by
// default: the door polls the keyboard thousands of times a second.
void Record(bool on);

const std::vector<Call>& Calls();

// How the last time-slice release given to a host ended.
enum class ReleaseEnd { None, Input, TimeUp };
ReleaseEnd LastRelease();
// The longest a plain release waits for input, in milliseconds. An idle
// program's release (one right after a release nothing ended) may sleep
// until the time of day's next second instead.
constexpr int ReleaseMilliseconds = 100;

// Speaker tones: frequency from the timer divisor while the gate was open,
// duration the waits (int 15h AH=86h) made meanwhile.
struct Tone {
    uint32_t Hertz, Milliseconds;
};
const std::vector<Tone>& Tones();
void ClearTones();

// Holds the time of day DOS reports (int 21h AH=2Ch) at the given value,
// for tests of a session that runs past midnight; or lets it follow the
// host's clock again.
void HoldTimeOfDay(int hours, int minutes, int seconds, int hundredths);
void ReleaseTimeOfDay();

// Cursor shape last set with int 10h AH=01h (CH, CL).
uint8_t CursorStart();
uint8_t CursorEnd();
// Bells rung through the BIOS teletype.
int Bells();

}  // namespace StandinPc
