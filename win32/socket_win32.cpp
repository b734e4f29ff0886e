// Socket calls for the door's line (win32/socket_win32.h).
#include "win32/socket_win32.h"
#include "win32/winsock_win32.h"

bool SocketWaiting(SOCKET s, u_long& waiting) {
    const WinsockCalls& ws = Winsock();
    return ws.IoctlSocket && ws.IoctlSocket(s, FIONREAD, &waiting) == 0;
}

namespace {

bool SocketReadable(SOCKET s) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval now = {0, 0};
    return Winsock().Select(0, &readable, nullptr, nullptr, &now) == 1;
}

}  // namespace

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

// Plain file writes and reads: Wine's Winsock does not take a socket
// handle that a parent passed on for send and recv, though it does for
// WriteFile and ReadFile.
bool SocketSendAll(SOCKET s, const uint8_t* bytes, int count) {
    while (count > 0) {
        DWORD sent = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(s), bytes, static_cast<DWORD>(count), &sent, nullptr) || sent == 0)
            return false;
        bytes += sent;
        count -= static_cast<int>(sent);
    }
    return true;
}

int SocketReceiveSome(SOCKET s, uint8_t* bytes, int size) {
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(s), bytes, static_cast<DWORD>(size), &got, nullptr)) return -1;
    return static_cast<int>(got);
}

// Made once.
HANDLE SocketEvent() {
    static HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return event;
}

// Selecting the socket for an event makes it non-blocking; the door's own
// sends and a receive program handed the socket expect it blocking, so
// the selection lasts only as long as the pause.
bool SocketSelectForPause(SOCKET s) {
    const WinsockCalls& ws = Winsock();
    if (!ws.EventSelect || !SocketEvent()) return false;
    ResetEvent(SocketEvent());
    return ws.EventSelect(s, SocketEvent(), FD_READ | FD_CLOSE) == 0;
}

void SocketUnselect(SOCKET s) {
    const WinsockCalls& ws = Winsock();
    ws.EventSelect(s, nullptr, 0);
    u_long blocking = 0;
    ws.IoctlSocket(s, FIONBIO, &blocking);
}

bool InSet(const fd_set& set, SOCKET s) {
    for (u_int i = 0; i < set.fd_count; ++i)
        if (set.fd_array[i] == s) return true;
    return false;
}
