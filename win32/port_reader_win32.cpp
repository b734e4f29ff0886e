// The port reader (win32/port_reader_win32.h): one thread, armed at the
// key wait's first pause, reading the line a byte at a time in slices of
// a comm line's time-out.
#include "win32/port_reader_win32.h"

namespace {

// A comm read returns as soon as a byte has come, or after this long with
// none: an idle line wakes the reader four times a second. It bounds how
// long the relay start and the close wait for a read that cannot be
// cancelled (a serial read under Wine), and how long the monitor's carrier
// question can queue behind a read on Windows, which serialises a
// synchronous handle's requests (the door's own calls cancel the read).
constexpr DWORD SliceMs = 250;
// Past this a read that no cancel ends is left to itself: a door that
// hangs is worse than a reader in a read at the hand-over.
constexpr ULONGLONG GiveUpMs = 2000;

SRWLOCK Lock = SRWLOCK_INIT;
CONDITION_VARIABLE Changed = CONDITION_VARIABLE_INIT;

// All under Lock.
HANDLE Line = nullptr;
bool Comm = false;
bool Armed = false;
bool Reading = false;
bool CancelAsked = false;
int Guards = 0;
DWORD Failure = 0;
bool ThreadStarted = false;
HANDLE Arrived = nullptr;
// The byte the reader took, or -1. It reads one byte ahead of the door
// and no more: the rest wait in the driver, as they would for the door's
// own reads (a line whose input is purged, as a modem's is on a hang-up,
// loses them there, and a door behind a stuck line takes no more keys).
int Taken = -1;
// Cleared when the door takes the byte, set by its next pause (or its wait
// for a byte known to be there): the reader does not read while the door
// acts on a byte, so that the door's answer finds no read of the line
// under way (on Windows it would queue behind it).
bool Wanted = true;
// Reads ended so far, and their count when the last byte was taken.
unsigned ReadsEnded = 0, ReadsAtTake = 0;
// The line's read time-outs while disarmed, put back at the disarm.
COMMTIMEOUTS LineTimeouts;
bool TimeoutsSet = false;

// Milliseconds of the performance counter. (The tick count will not do
// here: under Wine it moves in steps of up to 16 ms, so a read that ran
// its whole slice can seem to have ended in half of it.)
double NowMs() {
    static const double perMs = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return static_cast<double>(frequency.QuadPart) / 1000.0;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / perMs;
}

struct Locked {
    Locked() { AcquireSRWLockExclusive(&Lock); }
    ~Locked() { ReleaseSRWLockExclusive(&Lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

void WaitChanged(DWORD milliseconds) { SleepConditionVariableSRW(&Changed, &Lock, milliseconds, 0); }

// Under Lock: the read under way ends (a byte, its time-out, or the
// cancel) before this returns, or after GiveUpMs.
void EndTheRead() {
    const ULONGLONG from = GetTickCount64();
    while (Reading && GetTickCount64() - from < GiveUpMs) {
        CancelAsked = true;
        CancelIoEx(Line, nullptr);
        WaitChanged(5);
    }
}

// What the reader makes of a read that ended: a byte is kept; a failure
// stops it. A read that gave nothing well before its slice was up,
// unasked (a line in an error state that fails reads until its errors are
// cleared, a driver that answers at once), is followed by the rest of the
// slice, so that the thread does not spin.
void ReadEnded(uint8_t byte, DWORD got, bool ok, DWORD error, double took) {
    ++ReadsEnded;
    if (got == 1) {
        Taken = byte;
        SetEvent(Arrived);
    }
    const bool asked = CancelAsked;
    CancelAsked = false;
    if (!ok && error != ERROR_OPERATION_ABORTED) {
        Failure = error;
        Armed = false;
        SetEvent(Arrived);
        return;
    }
    if (got == 0 && !asked && took < SliceMs / 2) {
        if (Comm) {
            DWORD errors;
            COMSTAT status;
            ClearCommError(Line, &errors, &status);
        }
        WaitChanged(static_cast<DWORD>(SliceMs - took));
    }
}

// Holds Lock but while it reads.
DWORD WINAPI ReaderThread(LPVOID) {
    AcquireSRWLockExclusive(&Lock);
    for (;;) {
        while (!Armed || Guards > 0 || Taken >= 0 || !Wanted) WaitChanged(INFINITE);
        const HANDLE h = Line;
        Reading = true;
        ReleaseSRWLockExclusive(&Lock);
        uint8_t byte = 0;
        DWORD got = 0;
        const double from = NowMs();
        const BOOL read = ReadFile(h, &byte, 1, &got, nullptr);
        const DWORD error = read ? 0 : GetLastError();
        // A message-mode pipe's message longer than one byte: the rest
        // comes with the next reads.
        const bool ok = read || error == ERROR_MORE_DATA;
        const double took = NowMs() - from;
        AcquireSRWLockExclusive(&Lock);
        Reading = false;
        ReadEnded(byte, got, ok, error, took);
        WakeAllConditionVariable(&Changed);
    }
}

}  // namespace

bool PortReaderArm(HANDLE h, bool comm) {
    Locked hold;
    if (!Wanted) {
        Wanted = true;
        WakeAllConditionVariable(&Changed);
    }
    if (Armed) return true;
    if (Failure != 0) return false;
    if (!Arrived) Arrived = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!Arrived) return false;
    if (!ThreadStarted) {
        HANDLE thread = CreateThread(nullptr, 65536, ReaderThread, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (!thread) return false;
        CloseHandle(thread);
        ThreadStarted = true;
    }
    if (comm) {
        // A read of a byte waiting, at once, or of the first to come
        // within the slice; the write time-outs stay the line's.
        if (!GetCommTimeouts(h, &LineTimeouts)) return false;
        COMMTIMEOUTS slices = LineTimeouts;
        slices.ReadIntervalTimeout = MAXDWORD;
        slices.ReadTotalTimeoutMultiplier = MAXDWORD;
        slices.ReadTotalTimeoutConstant = SliceMs;
        if (!SetCommTimeouts(h, &slices)) return false;
        TimeoutsSet = true;
    }
    Line = h;
    Comm = comm;
    Armed = true;
    WakeAllConditionVariable(&Changed);
    return true;
}

bool PortReaderArmed() {
    Locked hold;
    return Armed;
}

HANDLE PortReaderEvent() { return Arrived; }

bool PortReaderHasByte() {
    Locked hold;
    return Taken >= 0;
}

bool PortReaderTake(uint8_t& byte) {
    Locked hold;
    if (Taken < 0) return false;
    byte = static_cast<uint8_t>(Taken);
    Taken = -1;
    Wanted = false;
    ReadsAtTake = ReadsEnded;
    return true;
}

bool PortReaderAwaitNext() {
    Locked hold;
    if (!Wanted) {
        Wanted = true;
        WakeAllConditionVariable(&Changed);
    }
    const ULONGLONG from = GetTickCount64();
    while (Taken < 0 && Armed && ReadsEnded == ReadsAtTake && GetTickCount64() - from < GiveUpMs) WaitChanged(5);
    return Taken >= 0;
}

void PortReaderDisarm() {
    Locked hold;
    Armed = false;
    EndTheRead();
    if (TimeoutsSet) SetCommTimeouts(Line, &LineTimeouts);
    TimeoutsSet = false;
}

DWORD PortReaderFailure() {
    Locked hold;
    return Failure;
}

PortReaderGuard::PortReaderGuard(bool cancel) {
    Locked hold;
    ++Guards;
    if (!Reading) return;
    if (!Comm) {
        EndTheRead();
    } else if (cancel) {
        CancelAsked = true;
        CancelIoEx(Line, nullptr);
    }
}

PortReaderGuard::~PortReaderGuard() {
    Locked hold;
    if (--Guards == 0) WakeAllConditionVariable(&Changed);
}
