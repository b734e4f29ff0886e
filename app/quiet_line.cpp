// The line after the receive program. A ZMODEM sender whose receiver has
// died goes on sending for a while (data, then its retries), and even one
// whose receiver finished sends a short tail after the end of the
// session; read as keys, those bytes answer the door's pauses for the
// caller and make it repeat its prompts. They are read here through the
// port operations and dropped, on every kind of line (the telnet relay has
// stopped by now, so a telnet caller's bytes come through the door's own
// reads).
#include "app/quiet_line.h"

#include "platform/system.h"
#include "port/port.h"
#include "record/outputlock.h"
#include "record/session.h"

namespace {

// Quiet for this long: the sender has stopped. After a receiver that
// failed, the sender may still be sending data or its retries, which
// come at intervals of seconds once it has nothing left to send; the
// wait is long, to be sure the cancel has stopped it.
constexpr uint64_t QuietAfterFailureMs = 500;
// After a receiver that ended well the session is closed, and all that
// can follow is the sender's short tail ("OO"), sent at once after the
// receiver's last frame: a short quiet moment is the end of it, so the
// result screen follows the sender's end at once.
constexpr uint64_t QuietAfterCleanEndMs = 40;
// However much the caller's side goes on sending, the door goes on after
// this long: what comes later is taken as keys.
constexpr uint64_t DrainLimitMs = 3000;
constexpr uint32_t PassMs = 10;
// Bytes read per pass under the lock, so the monitor's passes go on.
constexpr int BytesPerPass = 4096;

// ZMODEM's cancel: eight CAN (five end a session), then as many
// backspaces to rub them off a terminal that shows them.
const char Cancel[] = "\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b";

// Reads what is waiting; true when anything was. False too when the call
// is over (the carrier gone, the end claimed): nothing to wait for then.
bool DropWaiting(bool& callOver) {
    OutputGuard guard;  // port calls, with the monitor's thread beside them
    if (Session.Exiting || !PortCarrier()) {
        callOver = true;
        return false;
    }
    bool any = false;
    for (int n = 0; n < BytesPerPass && PortCharReady(); ++n) {
        uint8_t byte;
        PortRead(byte);
        any = true;
    }
    return any;
}

}  // namespace

void QuietTheLine(bool cancelSender) {
    if (Session.Local) return;
    if (cancelSender) {
        OutputGuard guard;
        PortWrite(Text(Cancel));
        PortFlush();
    }
    const uint64_t quietMs = cancelSender ? QuietAfterFailureMs : QuietAfterCleanEndMs;
    const uint64_t start = SystemMilliseconds();
    uint64_t lastByte = start;
    for (;;) {
        bool callOver = false;
        const bool any = DropWaiting(callOver);
        if (callOver) return;
        const uint64_t now = SystemMilliseconds();
        if (any) lastByte = now;
        if (now - lastByte >= quietMs || now - start >= DrainLimitMs) return;
        if (!any) SystemSleep(PassMs);
    }
}
