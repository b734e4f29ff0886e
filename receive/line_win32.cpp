// The line on Win32 (receive/line.h): the handle the door passed is a comm
// device (COMn, or a pty mapped to one under Wine), a socket (a telnet
// front end's connection, or the door's relay), or a pipe.
//
// Under Wine a socket a process inherited takes recv and select but not
// send (WSAENOTSOCK), while WriteFile works on it; so a socket is written
// with send until that refuses it, and with WriteFile from then on.
#include "receive/line.h"

#include <winsock2.h>
#include <windows.h>

namespace {

COMMTIMEOUTS FoundTimeouts;
bool TimeoutsChanged = false;
bool WatchCarrier = false;
bool SendRefused = false;
bool ReceiveRefused = false;

// A comm read returns as soon as bytes have come, or after this long with
// none; a longer wait is made of such slices.
constexpr DWORD CommSliceMs = 100;

HANDLE H(const ByteLine& line) { return reinterpret_cast<HANDLE>(line.Handle); }
SOCKET S(const ByteLine& line) { return static_cast<SOCKET>(line.Handle); }

void MarkGone(ByteLine& line) {
    if (!line.Gone.exchange(true) && line.Lost) line.Lost();
}

bool CarrierNow(HANDLE h) {
    DWORD status = 0;
    return GetCommModemStatus(h, &status) && (status & MS_RLSD_ON);
}

int ReadComm(ByteLine& line, uint8_t* bytes, int size, uint32_t milliseconds) {
    const ULONGLONG until = GetTickCount64() + milliseconds;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(H(line), bytes, static_cast<DWORD>(size), &got, nullptr)) {
            // A pty whose far side closed, as Wine reports it; a device
            // unplugged.
            MarkGone(line);
            return -1;
        }
        if (got > 0) return static_cast<int>(got);
        if (WatchCarrier && !CarrierNow(H(line))) {
            MarkGone(line);
            return -1;
        }
        if (GetTickCount64() >= until) return 0;
    }
}

int ReadSocket(ByteLine& line, uint8_t* bytes, int size, uint32_t milliseconds) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(S(line), &readable);
    timeval wait = {static_cast<long>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000};
    const int ready = select(0, &readable, nullptr, nullptr, &wait);
    if (ready == 0) return 0;
    if (ready < 0 && WSAGetLastError() != WSAENOTSOCK) {
        MarkGone(line);
        return -1;
    }
    int got;
    if (!ReceiveRefused) {
        got = recv(S(line), reinterpret_cast<char*>(bytes), size, 0);
        if (got == SOCKET_ERROR && WSAGetLastError() == WSAENOTSOCK) ReceiveRefused = true;
    }
    if (ReceiveRefused) {
        DWORD read = 0;
        got = ReadFile(H(line), bytes, static_cast<DWORD>(size), &read, nullptr) ? static_cast<int>(read) : -1;
    }
    if (got > 0) return got;
    // The peer's close (0) or a reset.
    MarkGone(line);
    return -1;
}

int ReadPipe(ByteLine& line, uint8_t* bytes, int size, uint32_t milliseconds) {
    const ULONGLONG until = GetTickCount64() + milliseconds;
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(H(line), nullptr, 0, nullptr, &available, nullptr)) {
            MarkGone(line);
            return -1;
        }
        if (available > 0) {
            DWORD got = 0;
            const DWORD take = available < static_cast<DWORD>(size) ? available : static_cast<DWORD>(size);
            if (!ReadFile(H(line), bytes, take, &got, nullptr) || got == 0) {
                MarkGone(line);
                return -1;
            }
            return static_cast<int>(got);
        }
        if (GetTickCount64() >= until) return 0;
        Sleep(5);
    }
}

}  // namespace

bool LineOpenHandle(ByteLine& line, intptr_t handle, long baud) {
    line.Handle = handle;
    line.Baud = baud;
    HANDLE h = H(line);
    DWORD errors;
    COMSTAT status;
    u_long waiting = 0;
    DWORD available = 0;
    WSADATA data;
    const bool winsock = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    if (ClearCommError(h, &errors, &status)) {
        line.Kind = LineComm;
        if (GetCommTimeouts(h, &FoundTimeouts)) {
            COMMTIMEOUTS t = {};
            t.ReadIntervalTimeout = MAXDWORD;
            t.ReadTotalTimeoutMultiplier = MAXDWORD;
            t.ReadTotalTimeoutConstant = CommSliceMs;
            // Ten bits a byte at the line's rate, and some seconds more: a
            // line that takes nothing in that time has no caller left.
            t.WriteTotalTimeoutMultiplier = baud > 0 ? 10000 / static_cast<DWORD>(baud) + 1 : 2;
            t.WriteTotalTimeoutConstant = 10000;
            TimeoutsChanged = SetCommTimeouts(h, &t);
        }
        WatchCarrier = CarrierNow(h);
    } else if (winsock && ioctlsocket(S(line), FIONREAD, &waiting) == 0) {
        line.Kind = LineSocket;
    } else if (PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) {
        line.Kind = LinePipe;
    } else if (GetFileType(h) != FILE_TYPE_UNKNOWN) {
        line.Kind = LineOther;
    } else {
        return false;
    }
    return true;
}

void LineRelease(ByteLine& line) {
    if (TimeoutsChanged) SetCommTimeouts(H(line), &FoundTimeouts);
    TimeoutsChanged = false;
}

int LineRead(ByteLine& line, uint8_t* bytes, int size, uint32_t milliseconds) {
    if (line.Gone.load()) return -1;
    switch (line.Kind) {
    case LineComm:
        return ReadComm(line, bytes, size, milliseconds);
    case LineSocket:
        return ReadSocket(line, bytes, size, milliseconds);
    case LinePipe:
        return ReadPipe(line, bytes, size, milliseconds);
    default: {
        DWORD got = 0;
        if (!ReadFile(H(line), bytes, static_cast<DWORD>(size), &got, nullptr) || got == 0) {
            MarkGone(line);
            return -1;
        }
        return static_cast<int>(got);
    }
    }
}

bool LineWrite(ByteLine& line, const uint8_t* bytes, int count) {
    while (count > 0 && !line.Gone.load()) {
        int wrote = -1;
        if (line.Kind == LineSocket && !SendRefused) {
            wrote = send(S(line), reinterpret_cast<const char*>(bytes), count, 0);
            if (wrote == SOCKET_ERROR && WSAGetLastError() == WSAENOTSOCK) SendRefused = true;
        }
        if (line.Kind != LineSocket || SendRefused) {
            DWORD done = 0;
            wrote = WriteFile(H(line), bytes, static_cast<DWORD>(count), &done, nullptr) ? static_cast<int>(done) : -1;
        }
        if (wrote <= 0) {
            MarkGone(line);
            break;
        }
        bytes += wrote;
        count -= wrote;
    }
    return count == 0;
}

bool LineCarrier(ByteLine& line) {
    if (line.Gone.load()) return false;
    if (line.Kind == LineComm && WatchCarrier && !CarrierNow(H(line))) MarkGone(line);
    return !line.Gone.load();
}
