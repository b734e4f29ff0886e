// The PC around the DOS build: the multitasker it may run under and its
// time-slice release, the video BIOS cursor shape, and the speaker.
#include "dos.h"

#include "multitasker.h"
#include "platform/machine.h"
#include "platform/system.h"

bool DesqviewPresent = false;
bool WindowsOrOs2Present = false;

namespace {

constexpr unsigned long TimerHertz = 1193180;

}  // namespace

void DetectMultitasker() {
    DesqviewPresent = false;
    WindowsOrOs2Present = false;
    union REGS r = {};

    // A set-date call with "DESQ" for a date: DESQview answers it, DOS
    // rejects the date with AL = FFh.
    r.x.ax = 0x2B01;
    r.x.cx = 0x4445;
    r.x.dx = 0x5351;
    int86(0x21, &r, &r);
    DesqviewPresent = r.h.al != 0xFF;
    if (DesqviewPresent) return;

    // Windows' install check: 00h and 80h mean no Windows, 01h and FFh
    // Windows/386 2.x, which has no release call; anything else is the
    // enhanced mode's version.
    r = {};
    r.x.ax = 0x1600;
    int86(0x2F, &r, &r);
    const unsigned char al = r.h.al;
    WindowsOrOs2Present = al != 0x00 && al != 0x80 && al != 0x01 && al != 0xFF;
    if (WindowsOrOs2Present) return;

    // An OS/2 DOS session reports its own version, 10 (OS/2 1.x) or 20.
    r = {};
    r.h.ah = 0x30;
    int86(0x21, &r, &r);
    WindowsOrOs2Present = r.h.al >= 10;
}

void ReleaseTimeSlice() {
    union REGS r = {};
    if (DesqviewPresent) {
        r.x.ax = 0x1000;
        int86(0x15, &r, &r);
    } else if (WindowsOrOs2Present) {
        r.x.ax = 0x1680;
        int86(0x2F, &r, &r);
    }
}

void SetCursorShape(uint8_t startLine, uint8_t endLine) {
    union REGS r = {};
    r.h.ah = 0x01;
    r.h.ch = startLine;
    r.h.cl = endLine;
    int86(0x10, &r, &r);
}

void SpeakerTone(uint32_t hertz, uint32_t milliseconds) {
    if (hertz > 18) {  // the timer's divisor stops at 65535
        const unsigned long divisor = TimerHertz / hertz;
        outp(0x43, 0xB6);  // channel 2, low byte then high byte, square wave
        outp(0x42, static_cast<int>(divisor & 0xFF));
        outp(0x42, static_cast<int>((divisor >> 8) & 0xFF));
        outp(0x61, inp(0x61) | 0x03);  // gate the timer to the speaker
    }
    SystemSleep(milliseconds);  // the BIOS wait, as every sleep of the build
    outp(0x61, inp(0x61) & ~0x03);
}
