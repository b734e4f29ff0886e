// The DOS build's status routine. Its mirror can reach row 25, so the
// minutes field is written on every run, in local mode too; the time test
// counts local sessions as well, and the routine ends by giving the rest
// of the time slice to a multitasker.
#include "dos/monitor_dos.h"

#include "platform/machine.h"
#include "port/console.h"
#include "record/session.h"
#include "session/monitor.h"
#include "terminal/output.h"

void UpdateStatus() {
    if (Session.StatusRedraw) {
        DrawStatusBar();
        Session.StatusRedraw = false;
    }
    WriteMinutes();
    if (MinutesLeft() < 1) {
        // The normal underline cursor back before the door ends.
        SetCursorShape(6, 7);
        ConsoleWriteLn("You ran out of time!");
        NewLine();
        EndProcess(0);
    }
    ReleaseTimeSlice();
}
