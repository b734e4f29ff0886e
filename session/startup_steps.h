// The steps of start-up and shutdown where the builds differ by more than
// a value. Each build links one version: the DOS build, which talks to a
// FOSSIL driver and has no monitor thread, links dos/startup_steps_dos.cpp;
// the other builds session/startup_steps.cpp.
#pragma once

// Opens the caller's port unless there is none to open; a port that does
// not open is a set-up failure.
void OpenCallerPort();
// The end of start-up: the first time test and the start of the watch
// over the caller's time, carrier and activity.
void StartWatch();
// Shutdown of a remote session: the caller's colours reset while there is
// a caller to get it, then the port released.
void ReleaseCallerPort();
// The local console as the door found it, for whatever runs next.
void RestoreLocalConsole();
