// The node this door serves: its directory, held for the whole call so
// that no second door runs in it.
#pragma once

// The exit code of a door that found its node (or every node of its
// pool) held by another door.
constexpr int NodeBusyExit = 3;

// Takes the node before anything of it is read: the lock file in the
// current directory, or with /Pn the first free one of the directories
// node1 to noden in it, which becomes the current directory. A node held
// by another door ends nothing yet: the caller's line is opened first,
// so that the caller can be told (EndUnlessNodeHeld).
void TakeNode();
// After the configuration and the command line: the pool's node over the
// one /N gives. A local door has no line to open: one that does not hold
// its node ends here, before the local log-on asks anything.
void KeepTakenNode();
// After the caller's line is open: the pool's node over the drop file's;
// a door that holds its node goes on;
// one whose node is busy tells the caller in one line and the sysop why,
// and ends with NodeBusyExit; one that could not make the lock is a
// set-up failure.
void EndUnlessNodeHeld();
