// GetKey's wait in the builds with a monitor thread: the thread watches the
// time and the carrier, so the wait only sleeps between its passes, and the
// sysop's keys hang up by a dropped DTR and change the caller's minutes.
#include "terminal/keywait.h"

#include "platform/system.h"
#include "port/port.h"
#include "record/outputlock.h"
#include "record/session.h"
#include "terminal/keys.h"

KeyAction SysopKey(uint8_t scan, uint8_t& key) {
    key = 0;
    switch (scan) {
    case ScanAltH:
        // A modem hangs up on the dropped DTR; raised again, the port is
        // ready for the BBS's next caller.
        if (!Session.Local) {
            // Under the output lock like every port call, but not across
            // the wait: the monitor's passes go on meanwhile.
            {
                OutputGuard guard;
                PortSetDtr(false);
            }
            SystemSleep(500);
            OutputGuard guard;
            PortSetDtr(true);
        }
        return KeyAction::KeepWaiting;
    case ScanAltC:
        ChatHotKey();
        return KeyAction::Return;
    // The monitor shows the new time, and ends the call when none is left,
    // at once rather than at its next pass.
    case ScanAltMinus:
        if (Session.TimeLimit > 0) Session.TimeLimit = static_cast<MinuteValue>(Session.TimeLimit - 1);
        SystemSignal();
        return KeyAction::Return;
    case ScanAltEquals:
        if (Session.TimeLimit < 9999) Session.TimeLimit = static_cast<MinuteValue>(Session.TimeLimit + 1);
        SystemSignal();
        return KeyAction::Return;
    default:
        return KeyAction::Return;
    }
}

void KeyWaitPassStart() {}

void KeyWaitPassEnd() {}

namespace {

// A pause with no limit near still ends after this long; it bounds only
// what a wake the platform lost would cost.
constexpr uint32_t LongestPauseMs = 60000;

// Until the second at which the inactivity limit ends the wait, on the
// clock the limit is counted in, so the call ends in the same second as a
// wait that looked every 25 ms would. The time limit and the status bar
// are the monitor's, which ends a pause when it ends the call.
uint32_t PauseLength() {
    if (!InactivityLimitOn()) return LongestPauseMs;
    const int64_t endsAt = static_cast<int64_t>(InactivityEndsAt(Session.LastActivity)) * 1000;
    const int64_t left = endsAt - static_cast<int64_t>(SystemMilliseconds());
    if (left < 1) return 1;
    return left < LongestPauseMs ? static_cast<uint32_t>(left) : LongestPauseMs;
}

}  // namespace

// The pause ends as soon as the caller or the sysop types, where the
// platform can wait on the line and the keyboard, or when the inactivity
// limit is reached: an idle node wakes for nothing.
void KeyWaitIdle() {
    PortWaitGuard guard;
    PortWaitInput(PauseLength());
}

// The pauses' read settings stay on the line only while the wait goes on.
void KeyWaitEnd() {
    if (Session.Local) return;
    PortWaitGuard guard;
    PortWaitEnd();
}
