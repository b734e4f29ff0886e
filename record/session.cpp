// The session record and the time accounting every other module reads,
// and the door's two ways of ending the process.
#include "record/session.h"

#include <atomic>

#include "platform/machine.h"
#include "platform/system.h"
#include "port/console.h"

SessionRecord Session;
ArgumentList ProgramArguments;

void FatalError(const Text& message) {
    ConsoleSetForeground(12);
    ConsoleWrite("\r\n", 2);
    ConsoleWriteLn(message);
    for (int round = 0; round < Build::FatalErrorToneRounds; ++round) {
        SpeakerTone(800, 100);
        SpeakerTone(1000, 100);
    }
    SystemSleep(1000);
    EndProcess(Build::SetupFailureExit);
}

void EndProcess(int code) {
    // Either thread may end the process; exit routines must run once.
    static std::atomic<bool> ending{false};
    if (ending.exchange(true)) {
        for (;;) SystemSleep(1000);
    }
    SystemExit(code);
}

MinuteValue MinutesLeft() {
    if (Session.Local && Build::LocalSessionUntimed) return 500;
    return static_cast<MinuteValue>(Session.TimeLimit - MinutesUsed());
}

void MarkActivity() { Session.LastActivity = NowSeconds(); }
