// The byte line over the Windows comm functions, Winsock and pipes
// (port/line.h). A comm device is the door's own COMn or one its parent
// passed (a COM port, or a pty that Wine shows as one); a socket is a
// telnet front end's connection or a relay's end; a pipe a parent's.
#include <winsock2.h>
#include <windows.h>
#include <mutex>
#include "port/line.h"
#include "win32/port_reader_win32.h"
#include "win32/socket_win32.h"
#include "win32/winsock_win32.h"

namespace {

HANDLE Handle(const ByteLine& line) { return reinterpret_cast<HANDLE>(line.Handle); }
SOCKET Socket(const ByteLine& line) { return static_cast<SOCKET>(line.Handle); }
bool Usable(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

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

// After a failed call on a comm device: GetLastError decides.
void NoteFailure(ByteLine& line) {
    if (DeviceGone(GetLastError())) LineMarkGone(line);
}

// A comm line's time-outs as the door found them, given back when the
// line is released: a handle from /H goes back to the BBS as it came. One
// comm device a process: the door's caller, or a receive program's.
COMMTIMEOUTS FoundTimeouts;
bool TimeoutsChanged = false;
// The read time-out a waiting read set last (0: none yet), so that a
// stream of reads of the same wait sets it once.
DWORD ReadWaitSet = 0;

// A line that takes nothing (hardware flow control held, a modem that
// stopped taking data) would hold a plain WriteFile for ever, and every
// other request on the handle behind it: the monitor's carrier test and
// its time-out message among them. So a write ends when it has taken
// longer than the bytes need at the line's rate (10 bits a byte) plus two
// seconds; what it could not send is dropped, as any failed write is.
void LimitWrites(HANDLE h, long baud) {
    COMMTIMEOUTS t;
    if (!GetCommTimeouts(h, &t)) return;
    FoundTimeouts = t;
    t.WriteTotalTimeoutMultiplier = baud > 0 ? 10000 / static_cast<DWORD>(baud) + 1 : 1;
    t.WriteTotalTimeoutConstant = 2000;
    TimeoutsChanged = SetCommTimeouts(h, &t);
}

LineKind KindOfHandle(HANDLE h) {
    DWORD errors;
    COMSTAT status;
    u_long waiting;
    DWORD available;
    if (ClearCommError(h, &errors, &status)) return LineComm;
    // Windows reports a socket as FILE_TYPE_PIPE too; only Winsock tells
    // the two apart.
    if (SocketWaiting(reinterpret_cast<SOCKET>(h), waiting)) return LineSocket;
    if (PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) return LinePipe;
    // A number that is no handle of the process's is no line.
    return GetFileType(h) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR ? LineOther : LineNone;
}

// Set when the port reader's byte was taken while more were waiting in
// the driver: the reader brings the next at once, and the next question
// waits for it, so that the caller's keys that have come go before a
// local key, as when the door read the line itself. Asked while the
// reader holds its byte, when no read of its is under way (on Windows a
// call queues behind a read on a synchronous handle).
bool MoreWaiting = false;

// The receive-queue figure of the comm properties is the queue's size on
// some drivers (Wine's among them), not the bytes waiting; ClearCommError
// gives the bytes.
int DriverWaiting(ByteLine& line) {
    const HANDLE h = Handle(line);
    if (line.Kind == LineComm) {
        DWORD errors;
        COMSTAT status;
        if (ClearCommError(h, &errors, &status)) return static_cast<int>(status.cbInQue);
        NoteFailure(line);
        return 0;
    }
    DWORD available = 0;
    if (line.Kind == LinePipe && PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr))
        return static_cast<int>(available);
    return 0;
}

// A comm read that returns at the first byte, or after milliseconds with
// none; the write time-outs stay as they are.
bool SetReadWait(ByteLine& line, DWORD milliseconds) {
    if (ReadWaitSet == milliseconds) return true;
    COMMTIMEOUTS t;
    if (!GetCommTimeouts(Handle(line), &t)) return false;
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
    t.ReadTotalTimeoutConstant = milliseconds;
    if (!SetCommTimeouts(Handle(line), &t)) return false;
    ReadWaitSet = milliseconds;
    return true;
}

// A comm device or a pipe: the port reader's byte first; while it is
// armed the line's bytes are all its own, so none is read past it.
int ReadDevice(ByteLine& line, uint8_t* bytes, int size, uint32_t milliseconds) {
    if (PortReaderHasByte() || (PortReaderArmed() && PortReaderAwaitNext())) {
        MoreWaiting = PortReaderArmed() && DriverWaiting(line) > 0;
        return PortReaderTake(bytes[0]) ? 1 : 0;
    }
    MoreWaiting = false;
    if (PortReaderArmed()) return 0;
    const HANDLE h = Handle(line);
    int waiting = DriverWaiting(line);
    if (line.Gone.load()) return -1;
    if (waiting == 0 && milliseconds > 0) {
        // With these time-outs a read returns at once with what has come,
        // as soon as anything has.
        if (line.Kind == LineComm && SetReadWait(line, milliseconds)) {
            DWORD got = 0;
            if (!ReadFile(h, bytes, static_cast<DWORD>(size), &got, nullptr)) {
                NoteFailure(line);
                return line.Gone.load() ? -1 : 0;
            }
            return static_cast<int>(got);
        }
        // A pipe has no read that ends by time: it is looked at in slices.
        const ULONGLONG until = GetTickCount64() + milliseconds;
        while (waiting == 0 && GetTickCount64() < until) {
            Sleep(10);
            waiting = DriverWaiting(line);
            DWORD available;
            if (line.Kind == LinePipe && !PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr) &&
                GetLastError() == ERROR_BROKEN_PIPE)
                return -1;
        }
    }
    if (waiting == 0) return 0;
    DWORD got = 0;
    if (!ReadFile(h, bytes, static_cast<DWORD>(waiting < size ? waiting : size), &got, nullptr)) {
        if (GetLastError() == ERROR_BROKEN_PIPE) return -1;
        NoteFailure(line);
        return line.Gone.load() ? -1 : 0;
    }
    return static_cast<int>(got);
}

// One WriteFile for the whole block, and more only while the line takes
// bytes: a write that took nothing within its time-out (LimitWrites)
// leaves the rest unsent, and the call goes on (a line stuck by its flow
// control may move again; the sysop and the time limits still end it).
bool WriteDevice(ByteLine& line, const uint8_t* bytes, int count) {
    PortReaderGuard reader(true);
    while (count > 0) {
        DWORD written = 0;
        if (!WriteFile(Handle(line), bytes, static_cast<DWORD>(count), &written, nullptr)) {
            NoteFailure(line);
            return false;
        }
        if (written == 0) return false;
        bytes += written;
        count -= static_cast<int>(written);
    }
    return true;
}

}  // namespace

void LineMarkGone(ByteLine& line) {
    if (line.Gone.exchange(true)) return;
    if (line.Lost) line.Lost();
}

bool LineOpenPort(ByteLine& line, int port, long baud) {
    // The \\.\ prefix names the device in the Win32 device namespace; the
    // bare "COM10" and above would not open without it.
    char name[24];
    wsprintfA(name, "\\\\.\\COM%d", port);
    // Opened inheritable, unlike a door that keeps its port to itself: the
    // receive program is handed this handle's number and must find the port
    // open under it, just as with a handle passed in with /H.
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        line.Handle = reinterpret_cast<intptr_t>(h);
        line.Kind = LineNone;
        return false;
    }
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    GetCommState(h, &dcb);
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    // A port that refuses the settings keeps its old ones and still serves.
    SetCommState(h, &dcb);
    return LineOpenHandle(line, reinterpret_cast<intptr_t>(h), baud);
}

bool LineOpenHandle(ByteLine& line, intptr_t handle, long baud) {
    line.Handle = handle;
    line.Baud = baud;
    line.Gone.store(false);
    const HANDLE h = Handle(line);
    line.Kind = Usable(h) ? KindOfHandle(h) : LineNone;
    if (line.Kind == LineComm) LimitWrites(h, baud);
    if (line.Kind == LineSocket) SocketKeepAlive(Socket(line));
    return line.Kind != LineNone;
}

void LineRelease(ByteLine& line) {
    if (line.Kind != LineComm && line.Kind != LinePipe) return;
    PortReaderDisarm();
    MoreWaiting = false;
    if (line.Kind == LineComm && TimeoutsChanged) SetCommTimeouts(Handle(line), &FoundTimeouts);
    TimeoutsChanged = false;
    ReadWaitSet = 0;
}

void LineClose(ByteLine& line) {
    if (line.Kind == LineNone) return;
    LineRelease(line);
    // Winsock wants its own call to let go of a socket handle.
    if (line.Kind == LineSocket)
        Winsock().CloseSocket(Socket(line));
    else
        CloseHandle(Handle(line));
    line.Kind = LineNone;
}

int LineRead(ByteLine& line, uint8_t* bytes, int size, uint32_t milliseconds) {
    if (line.Kind == LineNone || line.Gone.load()) return -1;
    if (size <= 0) return 0;
    if (line.Kind == LineSocket) return SocketRead(line, bytes, size, milliseconds);
    return ReadDevice(line, bytes, size, milliseconds);
}

int LineWaiting(ByteLine& line) {
    if (line.Kind == LineNone) return 0;
    if (line.Kind == LineSocket) {
        if (line.Gone.load()) return 0;
        u_long waiting = 0;
        return SocketWaiting(Socket(line), waiting) ? static_cast<int>(waiting) : 0;
    }
    if (PortReaderHasByte()) return 1;
    // What comes on the line now is the reader's.
    if (PortReaderArmed()) {
        const bool more = MoreWaiting;
        MoreWaiting = false;
        return more && PortReaderAwaitNext() ? 1 : 0;
    }
    return DriverWaiting(line);
}

bool LineWrite(ByteLine& line, const uint8_t* bytes, int count) {
    if (line.Gone.load() || line.Kind == LineNone) return false;
    if (line.Kind == LineSocket) return SocketSendAll(line, bytes, count);
    return WriteDevice(line, bytes, count);
}

// Where the modem cannot be asked (a socket, a pipe, a comm device with no
// modem lines such as a pty under Wine), the caller is taken to be there
// until the handle itself shows the connection has ended: a comm device
// that has gone (its calls fail for that reason) has no caller.
// A socket's close or reset signals the key wait's pause (FD_CLOSE), a
// write and the relay; a comm device's carrier (or a pty's under Wine,
// which is a comm device here) is only known when asked.
bool LineTellsHangUp(const ByteLine& line) { return line.Kind == LineSocket; }

bool LineCarrier(ByteLine& line) {
    const HANDLE h = Handle(line);
    if (line.Kind == LineNone || !Usable(h) || line.Gone.load()) return false;
    if (line.Kind == LineSocket) return SocketConnected(line);
    PortReaderGuard reader(false);
    DWORD status;
    if (GetCommModemStatus(h, &status)) return (status & MS_RLSD_ON) != 0;
    if (DeviceGone(GetLastError())) return false;
    switch (line.Kind) {
    case LineComm: {
        DWORD errors;
        COMSTAT queues;
        return ClearCommError(h, &errors, &queues) || !DeviceGone(GetLastError());
    }
    case LinePipe: {
        DWORD available;
        return PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr) || GetLastError() != ERROR_BROKEN_PIPE;
    }
    default:
        return true;
    }
}

void LineSetDtr(ByteLine& line, bool on) {
    PortReaderGuard reader(true);
    EscapeCommFunction(Handle(line), on ? SETDTR : CLRDTR);
}

intptr_t LineProgramHandle(const ByteLine& line) { return line.Handle; }

// The program reads the line itself, with the line's own time-outs: the
// port reader keeps its read time-outs on the line between key waits, so
// the hand-over ends it and puts the line's own back.
void LineHandOver(ByteLine& line, bool toProgram) {
    if (!toProgram) return;
    PortReaderDisarm();
    MoreWaiting = false;
    if (line.Kind == LineComm && ReadWaitSet != 0) {
        COMMTIMEOUTS t;
        if (GetCommTimeouts(Handle(line), &t)) {
            t.ReadIntervalTimeout = FoundTimeouts.ReadIntervalTimeout;
            t.ReadTotalTimeoutMultiplier = FoundTimeouts.ReadTotalTimeoutMultiplier;
            t.ReadTotalTimeoutConstant = FoundTimeouts.ReadTotalTimeoutConstant;
            SetCommTimeouts(Handle(line), &t);
        }
        ReadWaitSet = 0;
    }
}

intptr_t LineWaitHandle(ByteLine& line) {
    switch (line.Kind) {
    case LineSocket: return reinterpret_cast<intptr_t>(SocketEvent());
    case LineComm:
    case LinePipe: return reinterpret_cast<intptr_t>(PortReaderEvent());
    default: return 0;
    }
}

// A socket is selected for its event only while watched: the selection
// makes it non-blocking, and the door's own sends and a receive program
// handed the socket expect it blocking. A comm device or a pipe is read
// by the port reader's thread, armed at every watch.
LineWatchStart LineWatch(ByteLine& line, bool on) {
    if (line.Kind == LineSocket) {
        if (!on) {
            SocketUnselect(line);
            return LineUnwatched;
        }
        // A line that has gone: the door's monitor ends the call.
        if (line.Gone.load()) return LineUnwatched;
        return SocketSelectForPause(line) ? LineWatched : LineUnwatched;
    }
    if (!on || (line.Kind != LineComm && line.Kind != LinePipe)) return LineUnwatched;
    if (PortReaderHasByte()) return LineInputThere;
    if (PortReaderArm(Handle(line), line.Kind == LineComm)) return LineWatched;
    // A reader that stopped on a failed read: the line may have gone.
    if (DeviceGone(PortReaderFailure())) LineMarkGone(line);
    return LineUnwatched;
}

namespace {

// The handle's flags as the door was given it: inheritable, when the front
// end made it so for the door.
DWORD FoundFlags = 0;
bool FlagsKept = false;

}  // namespace

void LineKeepFromPrograms(ByteLine& line, bool keep) {
    if (keep) {
        FlagsKept = GetHandleInformation(Handle(line), &FoundFlags);
        SetHandleInformation(Handle(line), HANDLE_FLAG_INHERIT, 0);
        return;
    }
    if (FlagsKept) SetHandleInformation(Handle(line), HANDLE_FLAG_INHERIT, FoundFlags & HANDLE_FLAG_INHERIT);
    FlagsKept = false;
}
