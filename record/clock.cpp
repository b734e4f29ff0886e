// The session's clock in the builds with a millisecond counter: seconds
// from it, and the minutes used since StartSeconds, which start-up sets
// once the time limits are known.
#include "platform/system.h"
#include "record/session.h"

int32_t NowSeconds() { return static_cast<int32_t>(SystemMilliseconds()) / 1000; }

int32_t MinutesUsed() { return (NowSeconds() - Session.StartSeconds) / 60; }

void StartSessionClock() {}
