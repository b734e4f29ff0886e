// The status bar on row 25 and the watch over the caller's time and
// carrier: a thread of its own in the Win32 and OS/2 builds; the DOS
// build's status routine (dos/monitor_dos.cpp) runs from GetKey's wait.
#include "session/monitor.h"

#include "platform/screen.h"
#include "platform/system.h"
#include "port/console.h"
#include "port/port.h"
#include "record/outputlock.h"
#include "record/session.h"
#include "terminal/output.h"

namespace {

constexpr int StatusRow = 25;
constexpr uint8_t SeparatorColour = 3;
const char Separator = static_cast<char>(0xFA);

// The monitor's pass is paced so the minutes field, the time test and the
// carrier test run about ten times a second: often enough for the sysop
// and the caller, and next to nothing for an idle node (a BBS runs one
// door per node). One wait per pass, after the three steps in their order.
constexpr uint32_t MonitorPassMs = 100;

// The call ends from this thread: the main thread is first held outside
// the port and the console (it may be inside a write to a slow line).
void TimeTest() {
    if (Session.Local || MinutesLeft() > 0) return;
    ClaimEnd();
    SetBackground(0);
    NewLine();
    SayLn("|07You ran out of time!");
    NewLine();
    EndProcess(0);
}

// The carrier is asked beside whatever the main thread is doing, a write
// to a line that does not drain included: only a port wait keeps the
// port from being closed under the question, and no port wait lasts.
void CarrierTest() {
    if (Session.Local) return;
    {
        PortWaitGuard asking;
        if (Session.Exiting || PortCarrier()) return;
    }
    ClaimEnd();
    PortFlush();  // what was written before the line dropped goes as it would have
    ConsoleWrite("\r\n", 2);
    ConsoleWriteLn("User Hung up!  Returning to BBS!");
    SystemSleep(500);
    EndProcess(0);
}

void MonitorThread() { SessionMonitor(); }

}  // namespace

// The number in three columns at least, then "mins", blank-filled to the
// field's width.
Text MinutesField(int32_t minutesLeft) {
    if (minutesLeft < 0 || minutesLeft > Build::MinutesCap) return Text();
    Text field = IntToText(minutesLeft);
    while (field.Length() < 3) field += ' ';
    field += "mins";
    while (field.Length() < Build::MinutesFieldWidth) field += ' ';
    return field;
}

// Written on every pass, changed or not: the command interpreter and the
// receive program share the console and may scroll over row 25, and the
// field must come back within a pass.
void WriteMinutes() {
    Text field = MinutesField(MinutesLeft());
    if (field.Empty()) return;
    StatusWrite(73, StatusRow, field, Session.StatusFg, Session.StatusBg);
}

void StatusWrite(int column, int row, const Text& text, uint8_t fg, uint8_t bg) {
    ScreenWriteText(column, row, text.Data, text.Length(), static_cast<uint8_t>(fg + 16 * bg));
}

void DrawStatusBar() {
    const uint8_t fg = Session.StatusFg, bg = Session.StatusBg;
    const Text dot = Text(" ") + Separator + " ";
    StatusWrite(1, StatusRow, Repeat(' ', 80), fg, bg);
    StatusWrite(1, StatusRow, Text(" Node #") + IntToText(Session.Node), fg, bg);
    StatusWrite(10, StatusRow, Text(&Separator, 1), SeparatorColour, bg);
    StatusWrite(12, StatusRow, Session.CallerName, fg, bg);
    StatusWrite(43, StatusRow, dot, SeparatorColour, bg);
    StatusWrite(46, StatusRow, "ALT-C to Chat", fg, bg);
    StatusWrite(59, StatusRow, dot, SeparatorColour, bg);
    if (Build::ShowsLocalMode && Session.Local)
        StatusWrite(64, StatusRow, "[ local mode ]", 7, bg);
    else
        StatusWrite(62, StatusRow, "Time Left:", fg, bg);
}

void SessionMonitor() {
    do {
        if (Session.StatusBarOn) {
            // The bar's cells go straight into the screen, yet the screen
            // is the main thread's too: one writer at a time.
            OutputGuard guard;
            if (Session.StatusRedraw) {
                DrawStatusBar();
                Session.StatusRedraw = false;
            }
            if (!Session.Local) WriteMinutes();
        }
        TimeTest();
        CarrierTest();
        SystemSleep(MonitorPassMs);
    } while (!Session.Exiting);
}

// A door without its monitor would never end a call whose time is up or
// whose caller has gone: that is a node held, so it is a set-up failure.
void StartMonitor() {
    if (!SystemStartThread(MonitorThread, 40960)) FatalError("Unable to start the session monitor.");
}
