// The port operations over the Windows communications functions, on a COM
// device the door opens itself or on a handle its parent passed with /H.
// A telnet front end may pass a socket and a parent a pipe instead of a
// comm device; the two queries that comm devices alone answer (bytes
// waiting, carrier) then ask the handle in its own terms.
#include <winsock2.h>
#include <windows.h>
#include <atomic>
#include "port/port.h"
#include "record/session.h"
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
};

WinsockCalls LoadWinsock() {
    WinsockCalls calls, none;
    HMODULE dll = LoadSystemDll("ws2_32.dll");
    decltype(&WSAStartup) startup;
    WSADATA data;
    if (!FindProcedure(dll, "WSAStartup", startup) || startup(MAKEWORD(2, 2), &data) != 0) return none;
    bool all = FindProcedure(dll, "ioctlsocket", calls.IoctlSocket) & FindProcedure(dll, "select", calls.Select) &
               FindProcedure(dll, "recv", calls.Recv) & FindProcedure(dll, "closesocket", calls.CloseSocket) &
               FindProcedure(dll, "WSAGetLastError", calls.LastError);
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

}  // namespace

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
    HANDLE h = PortHandleValue();
    if (!Usable(h)) return;
    // Winsock wants its own call to let go of a socket handle.
    if (KindOf(h) == KindSocket)
        Winsock().CloseSocket(reinterpret_cast<SOCKET>(h));
    else
        CloseHandle(h);
}

void PortSend(const char* bytes, int count) {
    // One WriteFile for the whole block; as with every write the door
    // makes, its outcome is not examined or retried.
    DWORD written;
    WriteFile(PortHandleValue(), bytes, static_cast<DWORD>(count), &written, nullptr);
}

void PortRead(uint8_t& key) {
    DWORD got;
    ReadFile(PortHandleValue(), &key, 1, &got, nullptr);
}

// The receive-queue figure of the comm properties is the queue's size on
// some drivers (Wine's among them), not the bytes waiting; these queries
// give the bytes waiting, and none of them waits.
bool PortCharReady() {
    HANDLE h = PortHandleValue();
    if (!Usable(h)) return false;
    switch (KindOf(h)) {
    case KindComm: {
        DWORD errors;
        COMSTAT status;
        return ClearCommError(h, &errors, &status) && status.cbInQue > 0;
    }
    case KindSocket: {
        u_long waiting = 0;
        return SocketWaiting(reinterpret_cast<SOCKET>(h), waiting) && waiting > 0;
    }
    case KindPipe: {
        DWORD available = 0;
        return PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr) && available > 0;
    }
    default:
        return false;
    }
}

// Where the modem cannot be asked (a socket, a pipe, a comm device with no
// modem lines such as a pty under Wine), the caller is taken to be there
// until the handle itself shows the connection has ended.
bool PortCarrier() {
    HANDLE h = PortHandleValue();
    if (!Usable(h)) return false;
    DWORD status;
    if (GetCommModemStatus(h, &status)) return (status & MS_RLSD_ON) != 0;
    switch (KindOf(h)) {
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
    EscapeCommFunction(PortHandleValue(), on ? SETDTR : CLRDTR);
}
