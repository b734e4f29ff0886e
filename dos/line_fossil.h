// What the DOS build's line has beyond port/line.h: the FOSSIL driver
// keeps a transmit buffer of its own, whose bytes are still the door's
// until they leave; the door's shutdown lets them go or throws them away.
#pragma once
#include "port/line.h"

// Waits until everything the driver holds for the line has been sent.
void LineDrainOutput(ByteLine& line);
// Throws away what the driver holds and has not sent yet.
void LinePurgeOutput(ByteLine& line);
