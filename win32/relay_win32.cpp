// The telnet relay between a receive program and the caller
// (win32/relay_win32.h).
#include "win32/relay_win32.h"
#include <windows.h>
#include <atomic>
#include <cstdint>
#include "port/telnet.h"
#include "win32/line_win32.h"
#include "win32/socket_win32.h"
#include "win32/telnet_win32.h"
#include "win32/winsock_win32.h"

namespace {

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

// The caller's bytes on their way to the program, decoded, and the
// program's on their way to the caller, escaped: one block each way, so
// that a side that takes nothing holds up at most this much, and each
// read and write moves as much as the other side has given. Static: the
// relay thread's stack is small.
constexpr int RelayBlock = TelnetReceiveMax;
uint8_t ToProgram[RelayBlock];
uint8_t FromProgram[RelayBlock];
uint8_t ToCaller[2 * RelayBlock];

// How long the relay waits before it looks again at the caller's close
// and the door's stop, when nothing else can wake it: while the
// program's side is full (the caller's socket is then not read, so select
// cannot report its end) and while idle.
constexpr long FullWaitUs = 100000;
constexpr long IdleWaitUs = 250000;

// Until the caller hangs up, the program's side ends, or the door asks it
// to stop. The program's line is shut down as it ends, so the program
// sees the call drop whichever way the relay ended.
//
// The caller's close or reset is heard through an FD_CLOSE selection on
// the caller's socket, made once for the relay's life: select reports
// the socket readable while bytes wait, so it says nothing of the close
// behind them once the program stops reading and the caller's bytes pile
// up in the door's receive buffer. Linux tells of a close as soon as it
// comes, whatever waits before it, and Wine passes that on as FD_CLOSE.
// The selection makes the caller's socket non-blocking: it is read only
// when select has found bytes waiting, and written by SocketSendAll,
// which waits for room first.
DWORD WINAPI RelayThread(LPVOID) {
    const WinsockCalls& ws = Winsock();
    const SOCKET caller = PortSocket(), farEnd = RelayFar;
    HANDLE closed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const bool watched = closed && ws.EventSelect(caller, closed, FD_CLOSE) == 0;
    u_long nonBlocking = 1;
    ws.IoctlSocket(farEnd, FIONBIO, &nonBlocking);
    int toProgramFrom = 0, toProgramCount = 0;
    while (!RelayStopAsked.load()) {
        fd_set readable, writable;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        if (toProgramCount == 0)
            FD_SET(caller, &readable);
        else
            FD_SET(farEnd, &writable);
        FD_SET(farEnd, &readable);
        timeval wait = {0, toProgramCount > 0 ? FullWaitUs : IdleWaitUs};
        const int ready = ws.Select(0, &readable, &writable, nullptr, &wait);
        if (ready < 0) break;
        if (watched && WaitForSingleObject(closed, 0) == WAIT_OBJECT_0 && SocketClosedEvent(caller, closed)) {
            MarkSocketLost();
            break;
        }
        if (InSet(readable, caller)) {
            const int got = TelnetReceive(caller, ToProgram, RelayBlock);
            if (got < 0) {
                MarkSocketLost();
                break;
            }
            toProgramFrom = 0;
            toProgramCount = got;
        }
        if (toProgramCount > 0) {
            const int sent = ws.Send(farEnd, reinterpret_cast<const char*>(ToProgram + toProgramFrom), toProgramCount, 0);
            if (sent < 0 && ws.LastError() != WSAEWOULDBLOCK) break;
            if (sent > 0) {
                toProgramFrom += sent;
                toProgramCount -= sent;
            }
        }
        if (InSet(readable, farEnd)) {
            const int got = ws.Recv(farEnd, reinterpret_cast<char*>(FromProgram), RelayBlock, 0);
            if (got == 0 || (got < 0 && ws.LastError() != WSAEWOULDBLOCK)) break;
            if (got > 0 && !SocketSendAll(caller, ToCaller, TelnetEscape(FromProgram, got, ToCaller))) break;
        }
    }
    ws.Shutdown(farEnd, SD_BOTH);
    if (watched) {
        ws.EventSelect(caller, nullptr, 0);
        u_long blocking = 0;
        ws.IoctlSocket(caller, FIONBIO, &blocking);
    }
    if (closed) CloseHandle(closed);
    RelayRunning.store(false);
    return 0;
}

void WaitForRelayEnd(int milliseconds) {
    for (int waited = 0; RelayRunning.load() && waited < milliseconds; waited += 5) Sleep(5);
}

// The caller's socket as the door was given it: inheritable, when the
// front end made it so for the door. While a program runs it is not: the
// program's line is the relay's end, and a receiver holding the caller's
// socket could write past the relay's escaping, or keep the caller
// connected after the door has gone.
DWORD CallerHandleFlags = 0;
bool CallerFlagsKept = false;

void KeepCallerFromPrograms() {
    HANDLE caller = PortHandleValue();
    CallerFlagsKept = GetHandleInformation(caller, &CallerHandleFlags);
    SetHandleInformation(caller, HANDLE_FLAG_INHERIT, 0);
}

void GiveBackCallerFlags() {
    if (CallerFlagsKept)
        SetHandleInformation(PortHandleValue(), HANDLE_FLAG_INHERIT, CallerHandleFlags & HANDLE_FLAG_INHERIT);
    CallerFlagsKept = false;
}

}  // namespace

SOCKET RelayProgramEnd() {
    if (RelayNear == INVALID_SOCKET) MakeRelayPair();
    return RelayNear;
}

void RelayStart() {
    if (RelayFar == INVALID_SOCKET || RelayRunning.load()) return;
    KeepCallerFromPrograms();
    TelnetProgramRuns(true);
    RelayStopAsked.store(false);
    RelayRunning.store(true);
    HANDLE thread = CreateThread(nullptr, 65536, RelayThread, nullptr, 0, nullptr);
    if (thread == nullptr)
        RelayRunning.store(false);
    else
        CloseHandle(thread);
}

void RelayClose() {
    if (RelayRunning.load()) {
        RelayStopAsked.store(true);
        WaitForRelayEnd(2000);
    }
    if (RelayNear != INVALID_SOCKET) Winsock().CloseSocket(RelayNear);
    if (RelayFar != INVALID_SOCKET && !RelayRunning.load()) Winsock().CloseSocket(RelayFar);
    RelayNear = RelayFar = INVALID_SOCKET;
    GiveBackCallerFlags();
}

void RelayStop() {
    if (RelayFar == INVALID_SOCKET) return;
    // The program has ended: with the door's copy of its end closed, the
    // far end reads to its end once the relay has passed on all the program
    // wrote (its last acknowledgement among it).
    Winsock().CloseSocket(RelayNear);
    RelayNear = INVALID_SOCKET;
    WaitForRelayEnd(2000);
    RelayClose();
    TelnetProgramRuns(false);
}
