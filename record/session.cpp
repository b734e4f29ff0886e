// The session record and the time accounting every other module reads,
// and the door's end with an exit code (its end on a set-up failure is a
// note for the sysop first: record/sysop_note.cpp).
#include "record/session.h"

#include <atomic>

#include "platform/system.h"
#include "record/outputlock.h"

SessionRecord Session;
ArgumentList ProgramArguments;

namespace {
// Written by the main thread, read by whichever thread ends the process.
std::atomic<int> CallEndExitCode{0};
}  // namespace

void SetCallEndExitCode(int code) { CallEndExitCode = code; }

void EndProcess(int code) {
    ClaimEnd();
    SystemExit(code == 0 ? CallEndExitCode.load() : code);
}

// Seconds on a clock that only moves forward: a node runs for months, and
// a session must neither gain nor lose time when the system's millisecond
// count passes 2^31 or wraps at 2^32, nor when a DOS day ends at midnight.
// 32 bits of seconds last 68 years.
int32_t NowSeconds() { return static_cast<int32_t>(SystemMilliseconds() / 1000); }

int32_t MinutesUsed() { return (NowSeconds() - Session.StartSeconds) / 60; }

MinuteValue MinutesLeft() {
    if (Session.Local && Build::LocalSessionUntimed) return 500;
    return static_cast<MinuteValue>(Session.TimeLimit - MinutesUsed());
}

void MarkActivity() { Session.LastActivity = NowSeconds(); }

MinuteValue MinutesWithinCap(int32_t minutes) {
    if (minutes > Build::MinutesCap) return static_cast<MinuteValue>(Build::MinutesCap);
    if (minutes < -Build::MinutesCap) return static_cast<MinuteValue>(-Build::MinutesCap);
    return static_cast<MinuteValue>(minutes);
}
