// The signals a Linux host stops a program with (SIGTERM from a service
// manager or a BBS, SIGHUP when the session it ran in ends), taken over
// for a stand-in that turns them into its platform's own event: an OS/2
// signal exception, a PC whose line hung up.
#pragma once

namespace StopSignals {

// From now on SIGTERM and SIGHUP no longer end the process by themselves:
// each one is passed to onStop with its number, on a thread of the
// stand-in's own (a signal handler may call next to nothing), and the
// process goes on. The first call decides; later ones change nothing.
void Take(void (*onStop)(int signal));

// In a program's child process before its exec: the stop signals as a
// newly started program has them, whatever thread started it.
void UnblockInProgram();

}  // namespace StopSignals
