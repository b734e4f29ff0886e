// The Win32 build's key wait's pause, over the console and the byte line
// of win32/line_win32.cpp: a COM device the door opens itself or a handle
// its parent passed with /H (a comm device, a telnet front end's socket, a
// parent's pipe). The port operations are port/port_line.cpp's.
#include <winsock2.h>
#include <windows.h>
#include "port/caller_line.h"
#include "port/line.h"
#include "port/port.h"
#include "port/telnet_line.h"
#include "win32/console_win32.h"

// The port reader keeps its read time-outs on the line between key waits:
// nothing but the reader reads it then, and the relay start and the close
// put the line's own back.
void PortWaitEnd() {}

namespace {

// Set by the cut of a pause (auto-reset: the pause it ends takes it).
// Made at first use by either thread.
HANDLE CutEvent() {
    static HANDLE cut = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    return cut;
}

// The rest of a pause that has nothing to wait on but its cut: a sleep
// of at most a key wait's old pass, where there is no event either.
void SleepUnlessCut(uint32_t milliseconds) {
    const HANDLE cut = CutEvent();
    if (!cut || WaitForSingleObject(cut, milliseconds) == WAIT_FAILED) Sleep(milliseconds < 25 ? milliseconds : 25);
}

}  // namespace

void PortWaitCut() {
    if (const HANDLE cut = CutEvent()) SetEvent(cut);
}

// The console's input handle is signalled while input events wait; the
// line through its wait handle (a socket's event, or the port reader's
// taking a byte off a comm device or a pipe). Whichever comes first ends
// the pause, or its cut, or the time-out.
void PortWaitInput(uint32_t milliseconds) {
    HANDLE waits[3];
    DWORD count = 0;
    if (const HANDLE cut = CutEvent()) waits[count++] = cut;
    HANDLE console = ConsoleInputHandle();
    if (console != nullptr && console != INVALID_HANDLE_VALUE) waits[count++] = console;
    ByteLine& line = CallerLine();
    const bool socket = line.Kind == LineSocket;
    bool watched = false;
    if (line.Kind != LineNone) {
        if (TelnetLineOn() && TelnetKeysHeld()) return;
        // A socket that has gone: the monitor ends the call at its next
        // pass, and cuts this pause.
        if (socket && line.Gone.load()) {
            SleepUnlessCut(milliseconds);
            return;
        }
        switch (LineWatch(line, true)) {
        case LineInputThere: return;
        case LineWatched:
            waits[count++] = reinterpret_cast<HANDLE>(LineWaitHandle(line));
            watched = true;
            break;
        case LineUnwatched: break;
        }
    }
    if (count == 0 || WaitForMultipleObjects(count, waits, FALSE, milliseconds) == WAIT_FAILED)
        Sleep(milliseconds < 25 ? milliseconds : 25);
    // A socket is selected for the pause alone: the door's sends and a
    // receive program expect it blocking.
    if (watched && socket) LineWatch(line, false);
}
