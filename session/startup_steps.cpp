// Start-up and shutdown in the builds with a monitor thread: the port is
// a COM device or a handle passed with /H, the thread watches the call,
// and the console is the system's, which the door leaves as it is.
#include "session/startup_steps.h"

#include "platform/system.h"
#include "port/handle_check.h"
#include "port/port.h"
#include "record/session.h"
#include "session/monitor.h"
#include "terminal/output.h"

void OpenCallerPort() {
    if (Session.Local) return;
    if (Session.PortHandle != 0) {
        if (PortHandleIsOpen(Session.PortHandle)) return;
        // Not a line: nothing may be written to it or closed at the exit,
        // where the number could by then name some other handle.
        const Text handle = IntToText(Session.PortHandle);
        Session.PortHandle = 0;
        FatalError(Text("Unable to use handle ") + handle + " - It is not an open port or socket that\r\n" +
                   "the BBS handed over (/H, or line 2 of DOOR32.SYS).");
    }
    if (!PortOpen()) {
        FatalError(Text("Unable to initialise COM") + IntToText(Session.PortNumber) +
                   " - It is either being used by another\r\n" +
                   "Application, is not proplerly set-up, or does not exist.");
    }
}

void StartWatch() {
    if (MinutesLeft() < 1) {
        NewLine();
        SayLn("|07You do not have enough time left to enter this door.");
        EndProcess(0);
    }
    // The caller's colours go out before the monitor starts asking the
    // line about its carrier, and before the pause.
    PortFlush();
    StartMonitor();
    SystemSleep(1);
    MarkActivity();
    if (Session.Local) Session.InactivityMinutes = 0;
}

void ReleaseCallerPort() {
    // Handle 0 is no port: a failed open leaves it so (on OS/2 it is the
    // door's own standard input), and nothing may be written to it or
    // closed.
    if (Session.PortHandle == 0) return;
    if (Session.Ansi && PortCarrier()) PortWrite(Text("\x1b[0m"));
    PortFlush();
    PortClose();
}

void RestoreLocalConsole() {}
