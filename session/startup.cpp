// The session's start-up and shutdown: start values, the configuration
// and drop file, the port, the time limits and the monitor; at the end the
// caller's colours and the port's release.
#include "session/startup.h"

#include <cstdlib>

#include "platform/machine.h"
#include "platform/system.h"
#include "port/console.h"
#include "port/mirror.h"
#include "record/outputlock.h"
#include "record/session.h"
#include "session/config.h"
#include "session/dropfile.h"
#include "session/node.h"
#include "session/startup_steps.h"
#include "terminal/keys.h"
#include "terminal/output.h"

void InitSession() {
    SetRawConsoleInput();
    Session.TimeLimit = 10;
    Session.InactivityMinutes = 5;
    Session.PortNumber = 0;
    Session.PortHandle = 0;
    MirrorReset();
    Session.StatusBarOn = true;
    Session.StatusFg = 14;
    Session.StatusBg = 5;
    Session.LastActivity = NowSeconds();
    Session.Exiting = false;
    Session.UseAlias = false;
    Session.RawSocket = false;
    ResetKeyInput();
    DetectMultitasker();
    ConsoleSetForeground(Build::StartForeground);
    ConsoleSetBackground(0);
}

namespace {

// The DOS build starts the caller's clock before the drop file is read,
// so that the time of a local log-on counts; the others once the time
// limits are known.
void StartCallersClock() { Session.StartSeconds = NowSeconds(); }

// MaxMinutes and OverrideMinutes come from /M and /T; where a build has
// neither, MaxMinutes stays at the build's cap and the override at 0.
void ApplyTimeLimits() {
    if (Session.MaxMinutes < Session.TimeLimit) Session.TimeLimit = static_cast<MinuteValue>(Session.MaxMinutes);
    if (Session.OverrideMinutes > 0) Session.TimeLimit = Session.OverrideMinutes;
}

void CloseSessionAtExit() { CloseSession(); }

}  // namespace

void OpenSession() {
    Session.OverrideMinutes = 0;
    Session.Ansi = false;
    Session.Node = 1;
    Session.MaxMinutes = Build::MinutesCap;
    Session.PortNumber = 0;
    Session.Local = true;
    std::atexit(CloseSessionAtExit);
    Session.StatusRedraw = true;

    TakeNode();
    LoadConfig();
    KeepTakenNode();

    ConsoleClearWindow();
    ConsoleSetWindow(1, 1, 80, 24);
    ConsoleSetForeground(7);
    ConsoleSetBackground(0);
    if constexpr (Build::ClockStartsBeforeDropFile) StartCallersClock();

    ReadDropFile();
    OpenCallerPort();
    // From here a set-up failure tells the caller too.
    Session.CallerLineOpen = !Session.Local;
    EndUnlessNodeHeld();
    SetForeground(7);
    SetBackground(0);
    if (Session.Node == 0) Session.Node = 1;
    ApplyTimeLimits();
    if constexpr (!Build::ClockStartsBeforeDropFile) StartCallersClock();
    StartWatch();
}

void CloseSession() {
    // Reached from the exit routines however the process ends, the normal
    // end of the main program included: this thread ends the process, and
    // the other is held outside the port before anything here touches it.
    ClaimEnd();
    Session.Exiting = true;
    // A call that ends while the receive program runs (carrier lost, time
    // up, the sysop's hang-up) ends the program too: the next caller of
    // this node must not find it holding the line.
    SystemEndProgram();
    if (!Session.Local) ReleaseCallerPort();
    RestoreLocalConsole();
}
