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
    case ScanAltMinus:
        if (Session.TimeLimit > 0) Session.TimeLimit = static_cast<MinuteValue>(Session.TimeLimit - 1);
        return KeyAction::Return;
    case ScanAltEquals:
        if (Session.TimeLimit < 9999) Session.TimeLimit = static_cast<MinuteValue>(Session.TimeLimit + 1);
        return KeyAction::Return;
    default:
        return KeyAction::Return;
    }
}

void KeyWaitPassStart() {}

void KeyWaitPassEnd() {}

// At most 25 ms between passes, and less when a key comes: the pause ends
// as soon as the caller or the sysop types, where the platform can wait
// on the line and the keyboard. An idle node costs next to nothing.
void KeyWaitIdle() {
    PortWaitGuard guard;
    PortWaitInput(25);
}

// The pauses' read settings stay on the line only while the wait goes on.
void KeyWaitEnd() {
    if (Session.Local) return;
    PortWaitGuard guard;
    PortWaitEnd();
}
