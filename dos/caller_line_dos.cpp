// The door's line in the DOS build (port/caller_line.h) and the port
// operations only it has: the FOSSIL port the session names (COM1 = 0,
// from the drop file; -1 in local mode, which the driver serves no line
// on), under the port operations written once over the line
// (port/port_line.cpp), and the driver's own transmit buffer drained or
// thrown away at the door's end.
#include "dos/line_fossil.h"
#include "port/caller_line.h"
#include "port/port.h"
#include "record/session.h"

namespace {

ByteLine Caller;

}  // namespace

// The port is the session's number at every call: there is no handle to
// open first, and local mode's hang-up key gives the driver port -1.
ByteLine& CallerLine() {
    Caller.Handle = Session.PortNumber;
    return Caller;
}

void ResetCallerLine() {
    Caller.Kind = LineNone;
    Caller.Gone.store(false);
}

bool PortOpen() { return LineOpenPort(Caller, Session.PortNumber, Session.Baud); }

void PortFlushOutput() { LineDrainOutput(CallerLine()); }

void PortPurgeOutput() { LinePurgeOutput(CallerLine()); }
