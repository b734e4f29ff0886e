// The kind of the port's handle and the comm device's rules
// (win32/line_win32.h).
#include "win32/line_win32.h"
#include <mutex>
#include "record/session.h"
#include "win32/socket_win32.h"

HANDLE PortHandleValue() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(Session.PortHandle)); }

namespace {

// What kind of handle the port is, found once per handle value. Both
// threads may ask; they find the same answer, so the race is harmless.
std::atomic<int32_t> KnownHandle{0};
std::atomic<int32_t> KnownKind{KindUnknown};

// A comm line's time-outs as the door found them, given back at the close:
// a handle from /H goes back to the BBS as it came.
COMMTIMEOUTS FoundTimeouts;
bool TimeoutsChanged = false;

// A line that takes nothing (hardware flow control held, a modem that
// stopped taking data) would hold a plain WriteFile for ever, and every
// other request on the handle behind it: the monitor's carrier test and
// its time-out message among them. So a write ends when it has taken
// longer than the bytes need at the line's rate (10 bits a byte) plus two
// seconds; what it could not send is dropped, as any failed write is.
// Reads keep their settings: the door reads only bytes already waiting.
// Either thread may find the line first; the time-outs are set once.
std::once_flag WritesLimited;
void LimitWrites(HANDLE h) {
    std::call_once(WritesLimited, [h] {
        COMMTIMEOUTS t;
        if (!GetCommTimeouts(h, &t)) return;
        FoundTimeouts = t;
        t.WriteTotalTimeoutMultiplier = Session.Baud > 0 ? 10000 / static_cast<DWORD>(Session.Baud) + 1 : 1;
        t.WriteTotalTimeoutConstant = 2000;
        TimeoutsChanged = SetCommTimeouts(h, &t);
    });
}

}  // namespace

HandleKind KindOf(HANDLE h) {
    if (KnownHandle.load() == Session.PortHandle && KnownKind.load() != KindUnknown)
        return static_cast<HandleKind>(KnownKind.load());
    HandleKind kind = KindOther;
    DWORD errors;
    COMSTAT status;
    u_long waiting;
    DWORD available;
    if (ClearCommError(h, &errors, &status)) {
        kind = KindComm;
        LimitWrites(h);
    } else {
        // Windows reports a socket as FILE_TYPE_PIPE too; only Winsock
        // tells the two apart.
        if (SocketWaiting(reinterpret_cast<SOCKET>(h), waiting)) {
            kind = KindSocket;
            SocketKeepAlive(reinterpret_cast<SOCKET>(h));
        }
        else if (PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr))
            kind = KindPipe;
    }
    KnownKind.store(kind);
    KnownHandle.store(Session.PortHandle);
    return kind;
}

// A pty whose far side closed, as Wine reports it; a device unplugged or
// powered off. Not, say, the modem status of a port without modem lines.
bool DeviceGone(DWORD error) {
    switch (error) {
    case ERROR_NOT_READY:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
        return true;
    default:
        return false;
    }
}

std::atomic<bool> LineGone{false};

void NoteFailure() {
    if (DeviceGone(GetLastError())) LineGone.store(true);
}

// The receive-queue figure of the comm properties is the queue's size on
// some drivers (Wine's among them), not the bytes waiting; ClearCommError
// gives the bytes.
bool LineBytesWaiting(HANDLE h, HandleKind kind) {
    if (kind == KindComm) {
        DWORD errors;
        COMSTAT status;
        if (ClearCommError(h, &errors, &status)) return status.cbInQue > 0;
        NoteFailure();
        return false;
    }
    DWORD available = 0;
    return kind == KindPipe && PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr) && available > 0;
}

void RestoreLineTimeouts(HANDLE h) {
    if (TimeoutsChanged) SetCommTimeouts(h, &FoundTimeouts);
}
