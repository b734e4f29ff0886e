// Socket calls for the door's line (win32/socket_win32.h).
#include "win32/socket_win32.h"
#include <mstcpip.h>
#include "platform/system.h"
#include "record/session.h"
#include "win32/winsock_win32.h"

std::atomic<bool> SocketLost{false};

void MarkSocketLost() {
    SocketLost.store(true);
    SystemSignal();
}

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

// Waits until s takes bytes or has failed, at most until deadline (of
// GetTickCount64). True when it takes bytes.
bool WritableBy(SOCKET s, ULONGLONG deadline) {
    for (;;) {
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        const ULONGLONG now = GetTickCount64();
        const ULONGLONG left = deadline > now ? deadline - now : 0;
        timeval wait = {static_cast<long>(left / 1000), static_cast<long>(left % 1000) * 1000};
        const int ready = Winsock().Select(0, nullptr, &writable, &failed, &wait);
        if (ready < 0 || InSet(failed, s)) return false;
        if (ready > 0) return true;
        if (left == 0) return false;
    }
}

// A write of more than this could block past its time even on a socket
// that select calls writable (Wine's WriteFile waits until it has taken
// all); a free send buffer holds many times as much.
constexpr int SendBlock = 16384;

// The time count bytes may take: ten bits a byte at the line's rate, as
// the comm line's write time-out has, plus five seconds for the network
// (a retransmission or two). A line of unknown rate is taken as 9600 bps.
ULONGLONG SendAllowanceMs(int count) {
    const ULONGLONG rate = Session.Baud > 0 ? static_cast<ULONGLONG>(Session.Baud) : 9600;
    return static_cast<ULONGLONG>(count) * 10000 / rate + 5000;
}

}  // namespace

// A socket whose peer has closed is readable with nothing to read. The
// main thread may take the last byte between the two questions, so they
// are asked twice before the socket's own answer is fetched; by then a
// peek cannot wait, because the socket is at its end.
bool SocketConnected(SOCKET s) {
    if (SocketLost.load()) return false;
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

// Each block has its time, as each comm write of that size would: the
// relay passes on up to half a megabyte of a program's output at once,
// whose whole time at the line's rate would be minutes, and what counts is
// that the caller goes on taking bytes. WriteFile on a socket another
// part of the door has made non-blocking (on Windows) may take nothing and
// say so: it is asked again once the socket takes bytes.
bool SocketSendAll(SOCKET s, const uint8_t* bytes, int count) {
    if (SocketLost.load()) return false;
    while (count > 0) {
        const DWORD block = static_cast<DWORD>(count < SendBlock ? count : SendBlock);
        if (!WritableBy(s, GetTickCount64() + SendAllowanceMs(static_cast<int>(block)))) {
            MarkSocketLost();
            return false;
        }
        DWORD sent = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(s), bytes, block, &sent, nullptr)) {
            if (GetLastError() == WSAEWOULDBLOCK) continue;
            MarkSocketLost();
            return false;
        }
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

// The first probe after 20 s without traffic, then one every 4 s: Windows
// gives up after 10 unanswered probes (60 s), Linux under Wine after its
// net.ipv4.tcp_keepalive_probes (9 by default: 56 s). Wine takes the two
// times (SIO_KEEPALIVE_VALS) but not the count (TCP_KEEPCNT fails there with
// WSAENOPROTOOPT); Windows 10 from 1703 takes it, and it is asked for so
// that the minute holds there too. A sysop tunes the count on the host
// (tcp_keepalive_probes under Wine; on Windows the TcpMaxDataRetransmissions
// and KeepAliveInterval registry values apply only where the program sets
// nothing), and a peer that stops answering data the door sends is ended
// sooner by the send time-out above.
void SocketKeepAlive(SOCKET s) {
    const WinsockCalls& ws = Winsock();
    if (!ws.SetSockOpt || !ws.Ioctl) return;
    BOOL on = TRUE;
    ws.SetSockOpt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
    tcp_keepalive intervals = {1, 20000, 4000};
    DWORD returned = 0;
    ws.Ioctl(s, SIO_KEEPALIVE_VALS, &intervals, sizeof intervals, nullptr, 0, &returned, nullptr, nullptr);
    constexpr int KeepCountOption = 16;  // TCP_KEEPCNT, newer headers than some toolchains'
    DWORD probes = 10;
    ws.SetSockOpt(s, IPPROTO_TCP, KeepCountOption, reinterpret_cast<const char*>(&probes), sizeof probes);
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

// A closed socket signals FD_CLOSE again at every selection under Wine, so
// a pause that took it for input only would return at once every time
// until the monitor's next pass: the close is kept as the line's loss.
void SocketUnselect(SOCKET s) {
    const WinsockCalls& ws = Winsock();
    if (SocketClosedEvent(s, SocketEvent())) MarkSocketLost();
    ws.EventSelect(s, nullptr, 0);
    u_long blocking = 0;
    ws.IoctlSocket(s, FIONBIO, &blocking);
}

bool SocketClosedEvent(SOCKET s, HANDLE event) {
    WSANETWORKEVENTS events = {};
    return Winsock().EnumNetworkEvents(s, event, &events) == 0 && (events.lNetworkEvents & FD_CLOSE) != 0;
}

bool InSet(const fd_set& set, SOCKET s) {
    for (u_int i = 0; i < set.fd_count; ++i)
        if (set.fd_array[i] == s) return true;
    return false;
}
