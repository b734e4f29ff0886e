// GetKey's wait in the DOS build. There is no monitor thread: the wait
// tests the carrier itself, polls without sleeping, and every 1000 passes
// gives the processor back to a multitasker and redraws the status bar.
// The sysop's keys follow the DOS door's own rules.
#include "terminal/keywait.h"

#include "dos/monitor_dos.h"
#include "platform/machine.h"
#include "platform/system.h"
#include "port/console.h"
#include "port/port.h"
#include "record/session.h"
#include "terminal/keys.h"

namespace {

constexpr int16_t PassesPerRelease = 1000;

}  // namespace

KeyAction SysopKey(uint8_t scan, uint8_t& key) {
    key = 0;
    switch (scan) {
    case ScanAltH:
        // The driver lowers DTR for good; the modem hangs up and the
        // carrier test ends the call. In local mode the driver gets port -1.
        PortSetDtr(false);
        SystemSleep(1000);
        return KeyAction::KeepWaiting;
    case ScanAltC:
        // After a chat the DOS build goes on waiting for the caller's key.
        return ChatHotKey() ? KeyAction::KeepWaiting : KeyAction::Return;
    default:
        // Any other extended key: NUL now, its scan code on the next call.
        KeyInput.PendingScan = true;
        KeyInput.PendingScanCode = scan;
        return KeyAction::Return;
    }
}

void KeyWaitPassStart() {
    if (Session.Local || PortCarrier()) return;
    ConsoleWrite("\r\n", 2);
    ConsoleWriteLn("User Hung up!  Returning to BBS!");
    EndProcess(0);
}

void KeyWaitPassEnd() {
    if (++KeyInput.IdleCount < PassesPerRelease) return;
    ReleaseTimeSlice();
    if (Session.StatusBarOn) UpdateStatus();
    KeyInput.IdleCount = 0;
}

// The DOS door polls without pausing; the multitasker release above is
// what gives the processor away.
void KeyWaitIdle() {}

void KeyWaitEnd() {}
