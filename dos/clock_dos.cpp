// The DOS build's session clock: the time of day in seconds since
// midnight, and the minutes used since the time of day that start-up took
// before reading the drop file, counted on past midnight.
#include "platform/system.h"
#include "record/session.h"

namespace {

int32_t SecondsOfDay(int h, int m, int s) { return h * 3600 + m * 60 + s; }

}  // namespace

int32_t NowSeconds() {
    int h, m, s;
    SystemTimeOfDay(h, m, s);
    return SecondsOfDay(h, m, s);
}

int32_t MinutesUsed() {
    int h, m, s;
    SystemTimeOfDay(h, m, s);
    int32_t now = SecondsOfDay(h, m, s);
    int32_t start = SecondsOfDay(Session.StartHour, Session.StartMinute, Session.StartSecond);
    if (h < Session.StartHour) now += 24 * 3600;  // past midnight
    return (now - start) / 60;
}

void StartSessionClock() {
    SystemTimeOfDay(Session.StartHour, Session.StartMinute, Session.StartSecond);
}
