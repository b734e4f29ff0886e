// A request to end the door from outside (the system's kill of the
// process, the end of its session) while a caller is on line: taken as
// the caller's line going, so the call ends as a hang-up ends it, with
// the receive program ended and the line released.
#pragma once

// Registers the handler; once, when the door has a caller's line.
void WatchForStop();
// A request to end has come: the carrier counts as lost.
bool StopAsked();
