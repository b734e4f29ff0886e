// The session's start-up and shutdown: start values, the configuration
// and drop file, the port, the time limits and the monitor; at the end the
// caller's colours and the port's release.
#include "session/startup.h"

#include <cstdlib>

#include "platform/machine.h"
#include "platform/system.h"
#include "port/console.h"
#include "port/mirror.h"
#include "port/port.h"
#include "record/session.h"
#include "session/config.h"
#include "session/dropfile.h"
#include "session/monitor.h"
#include "terminal/keys.h"
#include "terminal/output.h"

void InitSession() {
    if (!Build::Dos) SetRawConsoleInput();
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
    ResetKeyInput();
    if (Build::Dos) {
        DetectMultitasker();
        ConsoleSetForeground(15);
        ConsoleSetBackground(0);
    }
}

namespace {

void TakeStartTimeOfDay() {
    SystemTimeOfDay(Session.StartHour, Session.StartMinute, Session.StartSecond);
}

void OpenPort() {
    if (Build::Dos) {
        if (!Session.Local && !PortOpen()) FatalError("You need a FOSSIL DRIVER to run this DOOR!");
        return;
    }
    if (Session.Local || Session.PortHandle != 0) return;
    if (!PortOpen()) {
        FatalError(Text("Unable to initialise COM") + IntToText(Session.PortNumber) +
                   " - It is either being used by another\r\n" +
                   "Application, is not proplerly set-up, or does not exist.");
    }
}

void ApplyTimeLimits() {
    if (Build::Dos) {
        if (Session.TimeLimit > 999) Session.TimeLimit = 999;
        return;
    }
    if (Session.MaxMinutes < Session.TimeLimit) Session.TimeLimit = static_cast<MinuteValue>(Session.MaxMinutes);
    if (Session.OverrideMinutes > 0) Session.TimeLimit = Session.OverrideMinutes;
}

void CloseSessionAtExit() { CloseSession(); }

}  // namespace

void OpenSession() {
    Session.OverrideMinutes = 0;
    Session.Ansi = false;
    Session.Node = 1;
    Session.MaxMinutes = Build::Dos ? 999 : 9999;
    Session.PortNumber = 0;
    Session.Local = true;
    std::atexit(CloseSessionAtExit);
    Session.StatusRedraw = true;

    LoadConfig();

    ConsoleClearWindow();
    ConsoleSetWindow(1, 1, 80, 24);
    ConsoleSetForeground(7);
    ConsoleSetBackground(0);
    if (Build::Dos) TakeStartTimeOfDay();

    ReadDropFile();
    OpenPort();
    SetForeground(7);
    SetBackground(0);
    if (Session.Node == 0) Session.Node = 1;
    ApplyTimeLimits();
    Session.StartSeconds = NowSeconds();

    // The status update gives the time slice away, and the monitor's
    // start is followed by a pause: the caller's colours go out first.
    PortFlush();
    if (Build::Dos) {
        if (Session.StatusBarOn) UpdateStatus();
        MarkActivity();
        return;
    }
    if (MinutesLeft() < 1) {
        NewLine();
        SayLn("|07You do not have enough time left to enter this door.");
        EndProcess(0);
    }
    StartMonitor();
    SystemSleep(1);
    MarkActivity();
    if (Session.Local) Session.InactivityMinutes = 0;
}

void CloseSession() {
    Session.Exiting = true;
    if (!Session.Local) {
        if (Build::Dos) {
            // Whatever the door wrote last reaches the driver before the
            // driver sends or discards its queue.
            if (PortCarrier()) {
                PortWrite(Text("\x1b[0m"));
                PortFlush();
                PortFlushOutput();
            } else {
                PortFlush();
                PortPurgeOutput();
            }
            PortClose();
        } else if (Session.PortHandle != 0) {
            // Handle 0 is no port: a failed open leaves it so (on OS/2 it
            // is the door's own standard input), and nothing may be written
            // to it or closed.
            if (Session.Ansi && PortCarrier()) PortWrite(Text("\x1b[0m"));
            PortFlush();
            PortClose();
        }
    }
    if (Build::Dos) {
        SetCursorShape(6, 7);
        ConsoleSetForeground(7);
        ConsoleSetBackground(0);
    }
}
