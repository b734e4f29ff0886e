// The node's packet across the receive program's run. A job written by
// an earlier upload (this caller's, in the same call, or another's whose
// BBS side has not run it yet) names the packet's path: whatever the step
// ends in, a hang-up, the time running out or the process being stopped
// included, a whole packet lies at that path, and what a receiver left
// that did not count is kept under a side name for the sysop.
#pragma once
#include "base/text.h"

// Opens the step before the receive program starts: a packet at path is
// set aside (side_names.h). False, with the reason in why, when it cannot
// be; the step is not open then. The step is held from here: an end of the
// process waits until the step is let go or closed, and an end that finds
// it open closes it as failed.
bool OpenReceiveStep(const Text& packet, Text& why);
// Lets go of the open step while the door waits on the caller's line; an
// end that comes meanwhile closes it as failed.
void LetGoOfReceiveStep();
// Holds the step again; false when an end has closed it meanwhile.
bool HoldReceiveStep();
// Closes the held step. Kept: this call's packet stays at its path (its
// job is written) and the old one stays under its side name. Not kept:
// what is at the path goes to a side name of its own and the old packet
// back to its path; keptAs then names the side file what was at the path
// went to (empty when nothing was there). False, with the reason in why,
// when a file could not be moved.
bool CloseReceiveStep(bool kept, Text& keptAs, Text& why);

// Whether the command interpreter passes the program's exit status on
// from /C.
bool InterpreterPassesStatus(const Text& comspec);
