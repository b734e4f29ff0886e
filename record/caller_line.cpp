// The door's line to the caller from the session record (port/caller_line.h)
// and the port's open, for the builds whose port operations are written
// over the byte line (port/port_line.cpp).
#include <atomic>
#include <mutex>

#include "platform/system.h"
#include "port/caller_line.h"
#include "port/line.h"
#include "port/port.h"
#include "port/telnet_line.h"
#include "record/session.h"

namespace {

ByteLine Caller;
std::mutex CallerOpening;
// The handle the line was opened for: the session's, once it has one.
std::atomic<int32_t> OpenedFor{0};

// The monitor hears of a line that has gone at once, not at its next look.
void WakeMonitor() { SystemSignal(); }

}  // namespace

// Either thread may get there first (a flush of the transmit buffer, the
// monitor's carrier question); the line is opened once for the handle.
ByteLine& CallerLine() {
    const int32_t handle = Session.PortHandle;
    if (Session.Local || handle == 0 || OpenedFor.load() == handle) return Caller;
    std::lock_guard<std::mutex> hold(CallerOpening);
    if (OpenedFor.load() == handle) return Caller;
    Caller.Lost = WakeMonitor;
    LineOpenHandle(Caller, static_cast<intptr_t>(handle), Session.Baud);
    TelnetLineStart(Caller, Session.RawSocket);
    OpenedFor.store(handle);
    return Caller;
}

bool PortOpen() {
    std::lock_guard<std::mutex> hold(CallerOpening);
    Caller.Lost = WakeMonitor;
    const bool opened = LineOpenPort(Caller, Session.PortNumber, Session.Baud);
    Session.PortHandle = opened ? static_cast<int32_t>(Caller.Handle) : 0;
    if (!opened) return false;
    TelnetLineStart(Caller, Session.RawSocket);
    OpenedFor.store(Session.PortHandle);
    return true;
}

void ResetCallerLine() {
    std::lock_guard<std::mutex> hold(CallerOpening);
    Caller.Handle = 0;
    Caller.Kind = LineNone;
    Caller.Gone.store(false);
    OpenedFor.store(0);
}
