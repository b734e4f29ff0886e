// The port operations over the Windows communications functions, on a COM
// device the door opens itself or on a handle its parent passed with /H.
// A telnet front end may pass a socket and a parent a pipe instead of a
// comm device; the two queries that comm devices alone answer (bytes
// waiting, carrier) then ask the handle in its own terms. On a socket the
// door speaks telnet (win32/telnet_win32.h) unless /R says the connection
// is raw, and relays a receive program's bytes (win32/relay_win32.h).
#include <winsock2.h>
#include <windows.h>
#include "port/port.h"
#include "record/session.h"
#include "win32/console_win32.h"
#include "win32/line_win32.h"
#include "win32/port_reader_win32.h"
#include "win32/relay_win32.h"
#include "win32/socket_win32.h"
#include "win32/telnet_win32.h"
#include "win32/winsock_win32.h"

namespace {

// Set when the port reader's byte was taken while more were waiting in
// the driver: the reader brings the next at once, and the next pass waits
// for it, so that the caller's keys that have come go before a local key,
// as when the door read the line itself. Asked while the reader holds its
// byte, when no read of its is under way (on Windows a call queues behind
// a read on a synchronous handle).
bool MoreWaiting = false;

}  // namespace

int32_t PortProgramHandle() {
    if (Session.Local || !UsesTelnet()) return Session.PortHandle;
    SOCKET programEnd = RelayProgramEnd();
    return programEnd == INVALID_SOCKET ? Session.PortHandle : static_cast<int32_t>(programEnd);
}

void PortRelayStart() {
    // The program reads the line itself, with the line's own time-outs.
    PortReaderDisarm();
    MoreWaiting = false;
    RelayStart();
}

void PortRelayStop() { RelayStop(); }

bool PortOpen() {
    // The \\.\ prefix names the device in the Win32 device namespace; the
    // bare "COM10" and above would not open without it.
    Text name = Text("\\\\.\\COM") + IntToText(Session.PortNumber);
    char device[TextMax + 1];
    // Opened inheritable, unlike a door that keeps its port to itself: the
    // receive program is handed this handle's number and must find the port
    // open under it, just as with a handle passed in with /H.
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE h = CreateFileA(name.CStr(device), GENERIC_READ | GENERIC_WRITE, 0, &inheritable,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    Session.PortHandle = static_cast<int32_t>(reinterpret_cast<intptr_t>(h));
    if (h == INVALID_HANDLE_VALUE) return false;
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    GetCommState(h, &dcb);
    dcb.BaudRate = static_cast<DWORD>(Session.Baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    // A port that refuses the settings keeps its old ones and still serves.
    SetCommState(h, &dcb);
    return true;
}

void PortClose() {
    RelayClose();
    PortReaderDisarm();
    MoreWaiting = false;
    HANDLE h = PortHandleValue();
    if (!Usable(h)) return;
    // Winsock wants its own call to let go of a socket handle.
    if (KindOf(h) == KindSocket) {
        Winsock().CloseSocket(reinterpret_cast<SOCKET>(h));
        return;
    }
    RestoreLineTimeouts(h);
    CloseHandle(h);
}

void PortSend(const char* bytes, int count) {
    if (UsesTelnet()) {
        TelnetWrite(reinterpret_cast<const uint8_t*>(bytes), count);
        return;
    }
    HANDLE h = PortHandleValue();
    if (KindOf(h) == KindSocket) {
        SocketSendAll(PortSocket(), reinterpret_cast<const uint8_t*>(bytes), count);
        return;
    }
    // One WriteFile for the whole block, and more only while the line
    // takes bytes: a write that took nothing within its time-out (see
    // LimitWrites) leaves the rest unsent, as the door passes over every
    // failed write.
    PortReaderGuard reader(true);
    do {
        DWORD written = 0;
        if (!WriteFile(h, bytes, static_cast<DWORD>(count), &written, nullptr)) {
            NoteFailure();
            return;
        }
        if (written == 0) return;
        bytes += written;
        count -= static_cast<int>(written);
    } while (count > 0);
}

void PortRead(uint8_t& key) {
    if (UsesTelnet()) {
        key = 0;
        if (TelnetKeysReady()) TelnetTakeKey(key);
        return;
    }
    // The byte the port reader took comes first; while it is armed the
    // line's bytes are all its own, so none is read past it.
    HANDLE h = PortHandleValue();
    key = 0;
    if (PortReaderHasByte() || (PortReaderArmed() && PortReaderAwaitNext())) {
        MoreWaiting = PortReaderArmed() && LineBytesWaiting(h, KindOf(h));
        PortReaderTake(key);
        return;
    }
    MoreWaiting = false;
    if (PortReaderArmed()) return;
    DWORD got;
    if (!ReadFile(h, &key, 1, &got, nullptr)) NoteFailure();
}

bool PortCharReady() {
    HANDLE h = PortHandleValue();
    if (!Usable(h)) return false;
    if (UsesTelnet()) return TelnetKeysReady();
    if (PortReaderHasByte()) return true;
    // What comes on the line now is the reader's.
    if (PortReaderArmed()) {
        const bool more = MoreWaiting;
        MoreWaiting = false;
        return more && PortReaderAwaitNext();
    }
    const HandleKind kind = KindOf(h);
    if (kind != KindSocket) return LineBytesWaiting(h, kind);
    if (SocketLost.load()) return false;
    u_long waiting = 0;
    return SocketWaiting(reinterpret_cast<SOCKET>(h), waiting) && waiting > 0;
}

// Where the modem cannot be asked (a socket, a pipe, a comm device with no
// modem lines such as a pty under Wine), the caller is taken to be there
// until the handle itself shows the connection has ended: a comm device
// that has gone (its calls fail for that reason) has no caller.
bool PortCarrier() {
    HANDLE h = PortHandleValue();
    if (!Usable(h)) return false;
    if (LineGone.load()) return false;
    PortReaderGuard reader(false);
    DWORD status;
    if (GetCommModemStatus(h, &status)) return (status & MS_RLSD_ON) != 0;
    if (DeviceGone(GetLastError())) return false;
    switch (KindOf(h)) {
    case KindComm: {
        DWORD errors;
        COMSTAT queues;
        return ClearCommError(h, &errors, &queues) || !DeviceGone(GetLastError());
    }
    case KindSocket:
        return SocketConnected(reinterpret_cast<SOCKET>(h));
    case KindPipe: {
        DWORD available;
        return PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr) ||
               GetLastError() != ERROR_BROKEN_PIPE;
    }
    default:
        return true;
    }
}

void PortSetDtr(bool on) {
    PortReaderGuard reader(true);
    EscapeCommFunction(PortHandleValue(), on ? SETDTR : CLRDTR);
}

// The port reader keeps its read time-outs on the line between key waits:
// nothing but the reader reads it then, and the relay start and the close
// put the line's own back (PortReaderDisarm).
void PortWaitEnd() {}

namespace {

// A reader that stopped on a failed read: the line may have gone.
void NoteReaderFailure() {
    if (DeviceGone(PortReaderFailure())) LineGone.store(true);
}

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

// The console's input handle is signalled while input events wait; a
// socket through its event; a comm device or a pipe through the line
// reader's event, the reader's thread taking the line's bytes as they come.
// Whichever comes first ends the pause, or its cut, or the time-out.
void PortWaitInput(uint32_t milliseconds) {
    HANDLE waits[3];
    DWORD count = 0;
    if (const HANDLE cut = CutEvent()) waits[count++] = cut;
    HANDLE console = ConsoleInputHandle();
    if (Usable(console)) waits[count++] = console;
    SOCKET selected = INVALID_SOCKET;
    HANDLE h = PortHandleValue();
    const HandleKind kind = !Session.Local && Usable(h) ? KindOf(h) : KindUnknown;
    if (kind == KindSocket) {
        if (UsesTelnet() && TelnetKeysHeld()) return;
        // A line that has gone: the monitor ends the call at its next pass,
        // and cuts this pause.
        if (SocketLost.load()) {
            SleepUnlessCut(milliseconds);
            return;
        }
        if (SocketSelectForPause(PortSocket())) {
            selected = PortSocket();
            waits[count++] = SocketEvent();
        }
    } else if (kind == KindComm || kind == KindPipe) {
        if (PortReaderHasByte()) return;
        if (PortReaderArm(h, kind == KindComm))
            waits[count++] = PortReaderEvent();
        else
            NoteReaderFailure();
    }
    if (count == 0 || WaitForMultipleObjects(count, waits, FALSE, milliseconds) == WAIT_FAILED)
        Sleep(milliseconds < 25 ? milliseconds : 25);
    if (selected != INVALID_SOCKET) SocketUnselect(selected);
}
