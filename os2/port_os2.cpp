// The OS/2 build's key wait's pause, over the byte line of
// os2/line_os2.cpp (a COM device through the serial device driver, or a
// telnet front end's socket) and the keyboard's reader. The port
// operations are port/port_line.cpp's.
#include "os2.h"
#include "os2/line_watch.h"
#include "port/caller_line.h"
#include "port/line.h"
#include "port/port.h"
#include "port/telnet_line.h"

void PortWaitEnd() { LineWatch(CallerLine(), false); }

void PortWaitCut() { LinePauseCut(); }

void PortWaitInput(uint32_t milliseconds) {
    ByteLine& line = CallerLine();
    const bool watched = line.Kind != LineNone;
    if (watched && TelnetLineOn() && TelnetKeysHeld()) return;
    LinePause(milliseconds, watched ? static_cast<HFILE>(line.Handle) : 0, line.Kind == LineSocket);
}
