// Line 4 in the Win32 and OS/2 builds: the inactivity limit in minutes,
// 5 when the number is negative.
#include "session/config_rules.h"

#include "record/session.h"

void ConfigLine4(const Text& line) {
    Session.InactivityMinutes = MinutesWithinCap(TextToInt(line));
    if (Session.InactivityMinutes < 0) Session.InactivityMinutes = 5;
}
