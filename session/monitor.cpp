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

// The monitor wakes for work only: at the minute boundary, where the
// minutes left change and the time may run out; when the main thread
// signals (the sysop's time keys, a program's start); when the line tells
// of the caller's going (a socket's close); and on a serial line, which
// tells nothing, to ask it for its carrier: twice a second, so a hang-up
// ends the call within half a second, long before a BBS has its modem
// ready for the next caller, and a thousand idle nodes cost a fraction of
// one processor. While a program runs, the monitor passes at that rate on
// every line: the minutes field comes back after the program scrolled the
// console, and a program on the caller's socket itself (/R) is its only
// reader, so the carrier is asked.
constexpr uint32_t CarrierPassMs = 500;
// The longest wait of a local session, which has no carrier to ask.
constexpr uint32_t LongestWaitMs = 60000;

// Until the next pass: the carrier's, or the minute boundary if it comes
// first. On the clock the time is counted in (whole seconds of
// SystemMilliseconds), so the call ends in the second its time runs out.
uint32_t NextPassMs() {
    const bool asked = !Session.Local && (Session.ProgramRunning || !PortTellsHangUp());
    uint64_t wait = asked ? CarrierPassMs : LongestWaitMs;
    if (!Session.Local) {
        const int64_t boundary =
            (static_cast<int64_t>(Session.StartSeconds) + 60 * (static_cast<int64_t>(MinutesUsed()) + 1)) * 1000;
        const int64_t left = boundary - static_cast<int64_t>(SystemMilliseconds());
        if (left < static_cast<int64_t>(wait)) wait = left < 1 ? 1 : static_cast<uint64_t>(left);
    }
    return static_cast<uint32_t>(wait);
}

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

// The carrier is asked beside whatever the main thread is doing, a key
// wait's pause or a write to a line that does not drain included: only
// the question's own lock keeps the port from being closed under it.
void CarrierTest() {
    if (Session.Local) return;
    {
        PortAskGuard asking;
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

// Written whenever its text changes, after a redraw of the bar, and on
// every pass while a program runs: the command interpreter and the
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
    int32_t shown = -1;  // the minutes the field shows
    do {
        if (Session.StatusBarOn) {
            // The bar's cells go straight into the screen, yet the screen
            // is the main thread's too: one writer at a time.
            OutputGuard guard;
            bool redrawn = false;
            if (Session.StatusRedraw) {
                DrawStatusBar();
                Session.StatusRedraw = false;
                redrawn = true;
            }
            const int32_t minutes = MinutesLeft();
            if (!Session.Local && (redrawn || minutes != shown || Session.ProgramRunning)) {
                WriteMinutes();
                shown = minutes;
            }
        }
        TimeTest();
        CarrierTest();
        SystemWaitSignal(NextPassMs());
    } while (!Session.Exiting);
}

// A door without its monitor would never end a call whose time is up or
// whose caller has gone: that is a node held, so it is a set-up failure.
void StartMonitor() {
    if (!SystemStartThread(MonitorThread, 40960)) FatalError("Unable to start the session monitor.");
}
