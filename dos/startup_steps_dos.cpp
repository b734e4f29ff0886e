// Start-up and shutdown in the DOS build: the port is the FOSSIL driver's,
// the first status routine makes the first time test, and the door hands
// the PC's screen back with its normal cursor and colours.
#include "session/startup_steps.h"

#include "dos/monitor_dos.h"
#include "platform/machine.h"
#include "port/console.h"
#include "port/port.h"
#include "record/session.h"

void OpenCallerPort() {
    if (!Session.Local && !PortOpen()) FatalError("You need a FOSSIL DRIVER to run this DOOR!");
}

void StartWatch() {
    PortFlush();  // the status update gives the time slice away
    if (Session.StatusBarOn) UpdateStatus();
    MarkActivity();
}

void ReleaseCallerPort() {
    // With a carrier the reset is sent and the driver's queue drained
    // before it is let go; without one there is nobody to send to, and
    // what is queued is thrown away. What the door wrote last reaches the
    // driver's queue first, either way.
    if (PortCarrier()) {
        PortWrite(Text("\x1b[0m"));
        PortFlush();
        PortFlushOutput();
    } else {
        PortFlush();
        PortPurgeOutput();
    }
    PortClose();
}

void RestoreLocalConsole() {
    SetCursorShape(6, 7);
    ConsoleSetForeground(7);
    ConsoleSetBackground(0);
}
