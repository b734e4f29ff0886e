// The session record and the time accounting every other module reads,
// and the door's two ways of ending the process.
#include "record/session.h"

#include <atomic>

#include "platform/machine.h"
#include "platform/system.h"
#include "port/console.h"
#include "port/port.h"

SessionRecord Session;
ArgumentList ProgramArguments;

void FatalError(const Text& message) {
    ConsoleSetForeground(12);
    ConsoleWrite("\r\n", 2);
    ConsoleWriteLn(message);
    if (Build::Dos) {
        for (int round = 0; round < 2; ++round) {
            SpeakerTone(800, 100);
            SpeakerTone(1000, 100);
        }
    }
    PortFlush();
    SystemSleep(1000);
    EndProcess(Build::Dos ? 1 : -1);
}

void EndProcess(int code) {
    // Either thread may end the process; exit routines must run once.
    static std::atomic<bool> ending{false};
    if (ending.exchange(true)) {
        for (;;) SystemSleep(1000);
    }
    SystemExit(code);
}

int32_t NowSeconds() {
    if (Build::Dos) {
        int h, m, s;
        SystemTimeOfDay(h, m, s);
        return h * 3600 + m * 60 + s;
    }
    return static_cast<int32_t>(SystemMilliseconds()) / 1000;
}

int32_t MinutesUsed() {
    if (Build::Dos) {
        int h, m, s;
        SystemTimeOfDay(h, m, s);
        int32_t now = h * 3600 + m * 60 + s;
        int32_t start = Session.StartHour * 3600 + Session.StartMinute * 60 + Session.StartSecond;
        if (h < Session.StartHour) now += 24 * 3600;  // past midnight
        return (now - start) / 60;
    }
    return (NowSeconds() - Session.StartSeconds) / 60;
}

MinuteValue MinutesLeft() {
    if (Session.Local && !Build::Dos) return 500;
    return static_cast<MinuteValue>(Session.TimeLimit - MinutesUsed());
}

void MarkActivity() { Session.LastActivity = NowSeconds(); }
