// The port operations over the Windows communications functions, on a COM
// device the door opens itself or on a handle its parent passed with /H.
// A telnet front end may pass a socket and a parent a pipe instead of a
// comm device; the two queries that comm devices alone answer (bytes
// waiting, carrier) then ask the handle in its own terms. On a socket the
// door speaks telnet (port/telnet.h) unless /R says the connection is raw.
#include <winsock2.h>
#include <windows.h>
#include <atomic>
#include <mutex>
#include "port/port.h"
#include "port/telnet.h"
#include "record/session.h"
#include "win32/console_win32.h"
#include "win32/port_reader_win32.h"
#include "win32/system_dll.h"

namespace {

enum HandleKind : int32_t { KindUnknown, KindComm, KindSocket, KindPipe, KindOther };

HANDLE PortHandleValue() {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(Session.PortHandle));
}

bool Usable(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

// Winsock, loaded when a handle first has to be asked whether it is a
// socket: a door on a COM port never needs it.
struct WinsockCalls {
    decltype(&ioctlsocket) IoctlSocket = nullptr;
    decltype(&select) Select = nullptr;
    decltype(&recv) Recv = nullptr;
    decltype(&closesocket) CloseSocket = nullptr;
    decltype(&WSAGetLastError) LastError = nullptr;
    // For the relay's loopback pair.
    decltype(&WSASocketA) Socket = nullptr;
    decltype(&bind) Bind = nullptr;
    decltype(&listen) Listen = nullptr;
    decltype(&getsockname) GetSockName = nullptr;
    decltype(&connect) Connect = nullptr;
    decltype(&accept) Accept = nullptr;
    decltype(&shutdown) Shutdown = nullptr;
    // For the key wait's pause on the caller's socket.
    decltype(&WSAEventSelect) EventSelect = nullptr;
};

WinsockCalls LoadWinsock() {
    WinsockCalls calls, none;
    HMODULE dll = LoadSystemDll("ws2_32.dll");
    decltype(&WSAStartup) startup;
    WSADATA data;
    if (!FindProcedure(dll, "WSAStartup", startup) || startup(MAKEWORD(2, 2), &data) != 0) return none;
    bool all = FindProcedure(dll, "ioctlsocket", calls.IoctlSocket) & FindProcedure(dll, "select", calls.Select) &
               FindProcedure(dll, "recv", calls.Recv) & FindProcedure(dll, "closesocket", calls.CloseSocket) &
               FindProcedure(dll, "WSAGetLastError", calls.LastError) &
               FindProcedure(dll, "WSASocketA", calls.Socket) & FindProcedure(dll, "bind", calls.Bind) &
               FindProcedure(dll, "listen", calls.Listen) & FindProcedure(dll, "getsockname", calls.GetSockName) &
               FindProcedure(dll, "connect", calls.Connect) & FindProcedure(dll, "accept", calls.Accept) &
               FindProcedure(dll, "shutdown", calls.Shutdown) &
               FindProcedure(dll, "WSAEventSelect", calls.EventSelect);
    return all ? calls : none;
}

// Both threads may ask first; the first use loads it, once.
const WinsockCalls& Winsock() {
    static const WinsockCalls calls = LoadWinsock();
    return calls;
}

// FIONREAD on the handle: false when it is no socket (or there is no
// Winsock to ask), which is how a socket is told from a pipe.
bool SocketWaiting(SOCKET s, u_long& waiting) {
    const WinsockCalls& ws = Winsock();
    return ws.IoctlSocket && ws.IoctlSocket(s, FIONREAD, &waiting) == 0;
}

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

// Errors that say the device itself has gone (a pty whose far side closed,
// as Wine reports it; a device unplugged or powered off), as against a
// request the device does not support, such as the modem status of a comm
// port without modem lines.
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

// Set once a call on the comm line failed because the device has gone:
// the carrier then counts as lost.
std::atomic<bool> LineGone{false};

void NoteFailure() {
    if (DeviceGone(GetLastError())) LineGone.store(true);
}

// Set when the port reader's byte was taken while more were waiting in
// the driver: the reader brings the next at once, and the next pass waits
// for it, so that the caller's keys that have come go before a local key,
// as when the door read the line itself. Asked while the reader holds its
// byte, when no read of its is under way (on Windows a call queues behind
// a read on a synchronous handle).
bool MoreWaiting = false;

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
        if (SocketWaiting(reinterpret_cast<SOCKET>(h), waiting))
            kind = KindSocket;
        else if (PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr))
            kind = KindPipe;
    }
    KnownKind.store(kind);
    KnownHandle.store(Session.PortHandle);
    return kind;
}

bool SocketReadable(SOCKET s) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval now = {0, 0};
    return Winsock().Select(0, &readable, nullptr, nullptr, &now) == 1;
}

// A socket whose peer has closed is readable with nothing to read. The
// main thread may take the last byte between the two questions, so they
// are asked twice before the socket's own answer is fetched; by then a
// peek cannot wait, because the socket is at its end.
bool SocketConnected(SOCKET s) {
    for (int round = 0; round < 2; ++round) {
        if (!SocketReadable(s)) return true;
        u_long waiting = 0;
        if (!SocketWaiting(s, waiting)) return false;
        if (waiting > 0) return true;
    }
    char peek;
    int got = Winsock().Recv(s, &peek, 1, MSG_PEEK);
    if (got > 0) return true;
    if (got == 0) return false;  // orderly close by the caller's side
    int error = Winsock().LastError();
    return error == WSAEWOULDBLOCK || error == WSAEINTR || error == WSAEINPROGRESS;
}

SOCKET PortSocket() { return reinterpret_cast<SOCKET>(PortHandleValue()); }

// Plain file writes and reads: Wine's Winsock does not take a socket
// handle that a parent passed on for send and recv, though it does for
// WriteFile and ReadFile.
bool SendAll(SOCKET s, const uint8_t* bytes, int count) {
    while (count > 0) {
        DWORD sent = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(s), bytes, static_cast<DWORD>(count), &sent, nullptr) || sent == 0)
            return false;
        bytes += sent;
        count -= static_cast<int>(sent);
    }
    return true;
}

int ReceiveSome(SOCKET s, uint8_t* bytes, int size) {
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(s), bytes, static_cast<DWORD>(size), &got, nullptr)) return -1;
    return static_cast<int>(got);
}

// ---- telnet on the caller's socket, for the main thread's key input and
// output and, while a program runs, for the relay thread.

TelnetState Telnet;
std::once_flag TelnetChecked;
bool TelnetOn = false;

// Decoded keys not yet taken by PortRead.
uint8_t Keys[4096];
int KeysFrom = 0, KeysCount = 0;

// Decided at the first port operation on the handle, which OpenSession
// makes at once: the client hears the door's requests before any screen.
// Either thread may get there first (a flush of the transmit buffer);
// the question is asked, and the requests sent, once.
bool UsesTelnet() {
    std::call_once(TelnetChecked, [] {
        HANDLE h = PortHandleValue();
        TelnetOn = Usable(h) && !Session.RawSocket && KindOf(h) == KindSocket;
        if (TelnetOn) {
            uint8_t opening[15];
            SendAll(PortSocket(), opening, TelnetStart(Telnet, opening));
        }
    });
    return TelnetOn;
}

// Reads what the caller has sent, at most size bytes, and decodes it: the
// caller's data into data, the answers the door owes sent at once. The
// count of data bytes; -1 when the connection has ended.
int TelnetReceive(SOCKET s, uint8_t* data, int size) {
    uint8_t in[1024];
    uint8_t reply[3 * sizeof in + 3];
    if (size > static_cast<int>(sizeof in)) size = sizeof in;
    int got = ReceiveSome(s, in, size);
    if (got <= 0) return -1;
    int dataCount, replyCount;
    TelnetInput(Telnet, in, got, data, dataCount, reply, replyCount);
    if (replyCount > 0) SendAll(s, reply, replyCount);
    return dataCount;
}

bool TelnetKeysReady() {
    if (KeysCount > 0) return true;
    SOCKET s = PortSocket();
    u_long waiting = 0;
    if (!SocketWaiting(s, waiting) || waiting == 0) return false;
    int size = waiting < sizeof Keys ? static_cast<int>(waiting) : static_cast<int>(sizeof Keys);
    int got = TelnetReceive(s, Keys, size);
    KeysFrom = 0;
    KeysCount = got > 0 ? got : 0;
    return KeysCount > 0;
}

// Escaped a block at a time into one buffer: PortSend has one caller at a
// time (the transmit buffer holds its lock), and the monitor thread's
// stack is too small for it.
constexpr int TelnetBlock = 8192;
void TelnetWrite(const uint8_t* bytes, int count) {
    static uint8_t escaped[2 * TelnetBlock];
    while (count > 0) {
        const int n = count < TelnetBlock ? count : TelnetBlock;
        SendAll(PortSocket(), escaped, TelnetEscape(bytes, n, escaped));
        bytes += n;
        count -= n;
    }
}

// ---- the relay: a connected loopback pair, its near end the program's
// handle (a Windows receive program expects a socket there), its far end
// the relay thread's, which carries bytes between it and the caller.

SOCKET RelayNear = INVALID_SOCKET, RelayFar = INVALID_SOCKET;
std::atomic<bool> RelayRunning{false};
std::atomic<bool> RelayStopAsked{false};

// Non-overlapped, so that the program's plain ReadFile and WriteFile on
// its end complete at once.
SOCKET PlainSocket() { return Winsock().Socket(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0); }

bool MakeRelayPair() {
    const WinsockCalls& ws = Winsock();
    if (!ws.Socket) return false;
    SOCKET listener = PlainSocket();
    if (listener == INVALID_SOCKET) return false;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.S_un.S_un_b = {127, 0, 0, 1};  // loopback, in network order
    int length = sizeof address;
    SOCKET nearEnd = INVALID_SOCKET, farEnd = INVALID_SOCKET;
    if (ws.Bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ws.Listen(listener, 1) == 0 &&
        ws.GetSockName(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        nearEnd = PlainSocket();
        if (nearEnd != INVALID_SOCKET && ws.Connect(nearEnd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            farEnd = ws.Accept(listener, nullptr, nullptr);
    }
    ws.CloseSocket(listener);
    if (farEnd == INVALID_SOCKET) {
        if (nearEnd != INVALID_SOCKET) ws.CloseSocket(nearEnd);
        return false;
    }
    // Only the program's end goes to the program: were the far end
    // inherited too, closing it here would not drop the program's line.
    SetHandleInformation(reinterpret_cast<HANDLE>(nearEnd), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SetHandleInformation(reinterpret_cast<HANDLE>(farEnd), HANDLE_FLAG_INHERIT, 0);
    RelayNear = nearEnd;
    RelayFar = farEnd;
    return true;
}

// What select left in the set: the sockets that are ready. (FD_ISSET
// would call into Winsock, which is loaded only when needed.)
bool InSet(const fd_set& set, SOCKET s) {
    for (u_int i = 0; i < set.fd_count; ++i)
        if (set.fd_array[i] == s) return true;
    return false;
}

// Until the caller hangs up, the program's side ends, or the door asks it
// to stop. The program's line is shut down as it ends, so the program
// sees the call drop whichever way the relay ended.
DWORD WINAPI RelayThread(LPVOID) {
    SOCKET caller = PortSocket(), farEnd = RelayFar;
    uint8_t data[1024], program[1024], escaped[2 * sizeof program];
    while (!RelayStopAsked.load()) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(caller, &readable);
        FD_SET(farEnd, &readable);
        timeval wait = {0, 50000};
        int ready = Winsock().Select(0, &readable, nullptr, nullptr, &wait);
        if (ready < 0) break;
        if (ready == 0) continue;
        if (InSet(readable, caller)) {
            int got = TelnetReceive(caller, data, sizeof data);
            if (got < 0) break;
            if (got > 0 && !SendAll(farEnd, data, got)) break;
        }
        if (InSet(readable, farEnd)) {
            int got = ReceiveSome(farEnd, program, sizeof program);
            if (got <= 0) break;
            SendAll(caller, escaped, TelnetEscape(program, got, escaped));
        }
    }
    Winsock().Shutdown(farEnd, SD_BOTH);
    RelayRunning.store(false);
    return 0;
}

void WaitForRelayEnd(int milliseconds) {
    for (int waited = 0; RelayRunning.load() && waited < milliseconds; waited += 5) Sleep(5);
}

void CloseRelay() {
    if (RelayRunning.load()) {
        RelayStopAsked.store(true);
        WaitForRelayEnd(2000);
    }
    if (RelayNear != INVALID_SOCKET) Winsock().CloseSocket(RelayNear);
    if (RelayFar != INVALID_SOCKET && !RelayRunning.load()) Winsock().CloseSocket(RelayFar);
    RelayNear = RelayFar = INVALID_SOCKET;
}

}  // namespace

int32_t PortProgramHandle() {
    if (Session.Local || !UsesTelnet()) return Session.PortHandle;
    if (RelayNear == INVALID_SOCKET && !MakeRelayPair()) return Session.PortHandle;
    return static_cast<int32_t>(RelayNear);
}

void PortRelayStart() {
    // The program reads the line itself, with the line's own time-outs.
    PortReaderDisarm();
    MoreWaiting = false;
    if (RelayFar == INVALID_SOCKET || RelayRunning.load()) return;
    TelnetProgramData(Telnet, true);
    RelayStopAsked.store(false);
    RelayRunning.store(true);
    HANDLE thread = CreateThread(nullptr, 65536, RelayThread, nullptr, 0, nullptr);
    if (thread == nullptr)
        RelayRunning.store(false);
    else
        CloseHandle(thread);
}

void PortRelayStop() {
    if (RelayFar == INVALID_SOCKET) return;
    // The program has ended: with the door's copy of its end closed, the
    // far end reads to its end once the relay has passed on all the program
    // wrote (its last acknowledgement among it).
    Winsock().CloseSocket(RelayNear);
    RelayNear = INVALID_SOCKET;
    WaitForRelayEnd(2000);
    CloseRelay();
    TelnetProgramData(Telnet, false);
}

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
    CloseRelay();
    PortReaderDisarm();
    MoreWaiting = false;
    HANDLE h = PortHandleValue();
    if (!Usable(h)) return;
    // Winsock wants its own call to let go of a socket handle.
    if (KindOf(h) == KindSocket) {
        Winsock().CloseSocket(reinterpret_cast<SOCKET>(h));
        return;
    }
    if (TimeoutsChanged) SetCommTimeouts(h, &FoundTimeouts);
    CloseHandle(h);
}

void PortSend(const char* bytes, int count) {
    if (UsesTelnet()) {
        TelnetWrite(reinterpret_cast<const uint8_t*>(bytes), count);
        return;
    }
    // One WriteFile for the whole block, and more only while the line
    // takes bytes: a write that took nothing within its time-out (see
    // LimitWrites) leaves the rest unsent, as the door passes over every
    // failed write.
    HANDLE h = PortHandleValue();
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

namespace {

// The bytes waiting in the driver of a comm device or a pipe, as the
// queries below give them: the receive-queue figure of the comm
// properties is the queue's size on some drivers (Wine's among them), not
// the bytes waiting. None of them waits.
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

}  // namespace

void PortRead(uint8_t& key) {
    if (UsesTelnet()) {
        key = 0;
        if (KeysCount == 0 && !TelnetKeysReady()) return;
        key = Keys[KeysFrom++];
        --KeysCount;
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

namespace {

// Signalled by Winsock when the caller's socket has data or has closed,
// while the key wait's pause has it selected. Made once.
HANDLE SocketEvent() {
    static HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return event;
}

// Selecting the socket for an event makes it non-blocking; the door's own
// sends and a receive program handed the socket expect it blocking, so
// the selection lasts only as long as the pause.
bool SelectSocket(SOCKET s) {
    const WinsockCalls& ws = Winsock();
    if (!ws.EventSelect || !SocketEvent()) return false;
    ResetEvent(SocketEvent());
    return ws.EventSelect(s, SocketEvent(), FD_READ | FD_CLOSE) == 0;
}

void UnselectSocket(SOCKET s) {
    const WinsockCalls& ws = Winsock();
    ws.EventSelect(s, nullptr, 0);
    u_long blocking = 0;
    ws.IoctlSocket(s, FIONBIO, &blocking);
}

}  // namespace

// The port reader keeps its read time-outs on the line between key waits:
// nothing but the reader reads it then, and the relay start and the close
// put the line's own back (PortReaderDisarm).
void PortWaitEnd() {}

namespace {

// A reader that stopped on a failed read: the line may have gone.
void NoteReaderFailure() {
    if (DeviceGone(PortReaderFailure())) LineGone.store(true);
}

}  // namespace

// The console's input handle is signalled while input events wait; a
// socket through its event; a comm device or a pipe through the line
// reader's event, the reader's thread taking the line's bytes as they come.
// Whichever comes first ends the pause, or the time-out.
void PortWaitInput(uint32_t milliseconds) {
    HANDLE waits[2];
    DWORD count = 0;
    HANDLE console = ConsoleInputHandle();
    if (Usable(console)) waits[count++] = console;
    SOCKET selected = INVALID_SOCKET;
    HANDLE h = PortHandleValue();
    const HandleKind kind = !Session.Local && Usable(h) ? KindOf(h) : KindUnknown;
    if (kind == KindSocket) {
        if (UsesTelnet() && KeysCount > 0) return;
        if (SelectSocket(PortSocket())) {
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
        Sleep(milliseconds);
    if (selected != INVALID_SOCKET) UnselectSocket(selected);
}
