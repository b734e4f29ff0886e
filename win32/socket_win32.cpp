// Socket calls for the door's line (win32/socket_win32.h).
#include "win32/socket_win32.h"
#include <mstcpip.h>
#include "win32/winsock_win32.h"

namespace {

SOCKET Socket(const ByteLine& line) { return static_cast<SOCKET>(line.Handle); }

// What select left in the set: the sockets that are ready. (FD_ISSET
// would call into Winsock, which is loaded only when needed.)
bool InSet(const fd_set& set, SOCKET s) {
    for (u_int i = 0; i < set.fd_count; ++i)
        if (set.fd_array[i] == s) return true;
    return false;
}

// The caller's close or a reset among the events recorded for s since the
// last call (the events' record is cleared, and event reset).
bool SocketClosedEvent(SOCKET s, HANDLE event) {
    WSANETWORKEVENTS events = {};
    return Winsock().EnumNetworkEvents(s, event, &events) == 0 && (events.lNetworkEvents & FD_CLOSE) != 0;
}

}  // namespace

bool SocketWaiting(SOCKET s, u_long& waiting) {
    const WinsockCalls& ws = Winsock();
    return ws.IoctlSocket && ws.IoctlSocket(s, FIONREAD, &waiting) == 0;
}

namespace {

bool SocketReadable(SOCKET s, uint32_t milliseconds = 0) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval wait = {static_cast<long>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000};
    return Winsock().Select(0, &readable, nullptr, nullptr, &wait) == 1;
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
ULONGLONG SendAllowanceMs(long baud, int count) {
    const ULONGLONG rate = baud > 0 ? static_cast<ULONGLONG>(baud) : 9600;
    return static_cast<ULONGLONG>(count) * 10000 / rate + 5000;
}

}  // namespace

// A socket whose peer has closed is readable with nothing to read. The
// main thread may take the last byte between the two questions, so they
// are asked twice before the socket's own answer is fetched; by then a
// peek cannot wait, because the socket is at its end.
bool SocketConnected(ByteLine& line) {
    const SOCKET s = Socket(line);
    if (line.Gone.load()) return false;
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
bool SocketSendAll(ByteLine& line, const uint8_t* bytes, int count) {
    const SOCKET s = Socket(line);
    if (line.Gone.load()) return false;
    while (count > 0) {
        const DWORD block = static_cast<DWORD>(count < SendBlock ? count : SendBlock);
        if (!WritableBy(s, GetTickCount64() + SendAllowanceMs(line.Baud, static_cast<int>(block)))) {
            LineMarkGone(line);
            return false;
        }
        DWORD sent = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(s), bytes, block, &sent, nullptr)) {
            if (GetLastError() == WSAEWOULDBLOCK) continue;
            LineMarkGone(line);
            return false;
        }
        bytes += sent;
        count -= static_cast<int>(sent);
    }
    return true;
}

namespace {

// The sockets the relay's last wait found readable, its thread's own: a
// read of one finds bytes or the end at once, so it needs no question
// first (under Wine each is a trip to its server). Each is read once on it.
thread_local SOCKET FoundReadable[2] = {INVALID_SOCKET, INVALID_SOCKET};

bool TakeFoundReadable(SOCKET s) {
    for (SOCKET& found : FoundReadable)
        if (found == s) {
            found = INVALID_SOCKET;
            return true;
        }
    return false;
}

}  // namespace

// Read with ReadFile once select has found the socket readable: bytes
// then wait, or the peer has closed (a read of none).
int SocketRead(ByteLine& line, uint8_t* bytes, int size, uint32_t milliseconds) {
    const SOCKET s = Socket(line);
    u_long waiting = 0;
    if (!TakeFoundReadable(s) && !(SocketWaiting(s, waiting) && waiting > 0) && !SocketReadable(s, milliseconds))
        return 0;
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(s), bytes, static_cast<DWORD>(size), &got, nullptr)) {
        if (GetLastError() == WSAEWOULDBLOCK) return 0;
        return -1;
    }
    return got > 0 ? static_cast<int>(got) : -1;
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
bool SocketSelectForPause(ByteLine& line) {
    const SOCKET s = Socket(line);
    const WinsockCalls& ws = Winsock();
    if (!ws.EventSelect || !SocketEvent()) return false;
    ResetEvent(SocketEvent());
    return ws.EventSelect(s, SocketEvent(), FD_READ | FD_CLOSE) == 0;
}

// A closed socket signals FD_CLOSE again at every selection under Wine, so
// a pause that took it for input only would return at once every time
// until the monitor's next pass: the close is kept as the line's loss.
void SocketUnselect(ByteLine& line) {
    const SOCKET s = Socket(line);
    const WinsockCalls& ws = Winsock();
    if (SocketClosedEvent(s, SocketEvent())) LineMarkGone(line);
    ws.EventSelect(s, nullptr, 0);
    u_long blocking = 0;
    ws.IoctlSocket(s, FIONBIO, &blocking);
}


// ---- The relay's pair and its watch of both sides.

namespace {

// Non-overlapped, so that the program's plain ReadFile and WriteFile on
// its end complete at once.
SOCKET PlainSocket() { return Winsock().Socket(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0); }

// The caller's close or reset, heard through an FD_CLOSE selection made
// for the relay's life: Linux tells of a close as soon as it comes,
// whatever waits before it, and Wine passes that on as FD_CLOSE.
HANDLE HangUpEvent = nullptr;
bool HangUpWatched = false;

}  // namespace

bool LinePairOpen(ByteLine& nearLine, ByteLine& farLine) {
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
    // The door's end never blocks: the relay writes it what it takes.
    u_long nonBlocking = 1;
    ws.IoctlSocket(farEnd, FIONBIO, &nonBlocking);
    nearLine.Handle = static_cast<intptr_t>(nearEnd);
    farLine.Handle = static_cast<intptr_t>(farEnd);
    nearLine.Kind = farLine.Kind = LineSocket;
    nearLine.Gone.store(false);
    farLine.Gone.store(false);
    return true;
}

int LineWaitPair(ByteLine& a, bool& readA, ByteLine& b, bool& readB, bool& writeB, uint32_t milliseconds) {
    fd_set readable, writable;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    if (readA) FD_SET(Socket(a), &readable);
    if (readB) FD_SET(Socket(b), &readable);
    if (writeB) FD_SET(Socket(b), &writable);
    timeval wait = {static_cast<long>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000};
    const int ready = Winsock().Select(0, &readable, &writable, nullptr, &wait);
    FoundReadable[0] = FoundReadable[1] = INVALID_SOCKET;
    if (ready < 0) return -1;
    readA = readA && ready > 0 && InSet(readable, Socket(a));
    readB = readB && ready > 0 && InSet(readable, Socket(b));
    writeB = writeB && ready > 0 && InSet(writable, Socket(b));
    if (readA) FoundReadable[0] = Socket(a);
    if (readB) FoundReadable[1] = Socket(b);
    return ready;
}

int LineWriteSome(ByteLine& b, const uint8_t* bytes, int count) {
    const WinsockCalls& ws = Winsock();
    const int sent = ws.Send(Socket(b), reinterpret_cast<const char*>(bytes), count, 0);
    if (sent >= 0) return sent;
    return ws.LastError() == WSAEWOULDBLOCK ? 0 : -1;
}

// The selection makes the caller's socket non-blocking: it is read only
// when select has found bytes waiting, and written by SocketSendAll,
// which waits for room first.
void LineHangUpWatch(ByteLine& line, bool on) {
    const WinsockCalls& ws = Winsock();
    if (on) {
        if (!HangUpEvent) HangUpEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HangUpWatched = HangUpEvent && ws.EventSelect(Socket(line), HangUpEvent, FD_CLOSE) == 0;
        return;
    }
    if (!HangUpWatched) return;
    HangUpWatched = false;
    ws.EventSelect(Socket(line), nullptr, 0);
    u_long blocking = 0;
    ws.IoctlSocket(Socket(line), FIONBIO, &blocking);
    ResetEvent(HangUpEvent);
}

bool LineHungUp(ByteLine& line) {
    return HangUpWatched && WaitForSingleObject(HangUpEvent, 0) == WAIT_OBJECT_0 &&
           SocketClosedEvent(Socket(line), HangUpEvent);
}

void LineShutDown(ByteLine& line) { Winsock().Shutdown(Socket(line), SD_BOTH); }
