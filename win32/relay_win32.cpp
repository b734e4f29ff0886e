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
            if (got > 0 && !SocketSendAll(farEnd, data, got)) break;
        }
        if (InSet(readable, farEnd)) {
            int got = SocketReceiveSome(farEnd, program, sizeof program);
            if (got <= 0) break;
            SocketSendAll(caller, escaped, TelnetEscape(program, got, escaped));
        }
    }
    Winsock().Shutdown(farEnd, SD_BOTH);
    RelayRunning.store(false);
    return 0;
}

void WaitForRelayEnd(int milliseconds) {
    for (int waited = 0; RelayRunning.load() && waited < milliseconds; waited += 5) Sleep(5);
}

}  // namespace

SOCKET RelayProgramEnd() {
    if (RelayNear == INVALID_SOCKET) MakeRelayPair();
    return RelayNear;
}

void RelayStart() {
    if (RelayFar == INVALID_SOCKET || RelayRunning.load()) return;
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
