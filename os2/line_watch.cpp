// The key wait's pause and the line's watcher thread (os2/line_watch.h).
#include "os2/line_watch.h"

#include <atomic>
#include <mutex>

#include "os2/local_keys.h"
#include "port/line.h"
#include "platform/system.h"
#include "os2_tcpip.h"

namespace {

// Posted by the watcher and the keyboard's reader when input has come,
// and by the cut of a pause.
std::atomic<HEV> Wake{0};
// A pause is to end: taken by the pause it ends.
std::atomic<bool> Cut{false};

// How the line is watched, decided at the first pause: a socket by the
// pause itself (Pause: a select on the socket and the wake pair below), a
// COM device by the watcher's reads (Reads), or, where the stack gave no
// pair, by the watcher's timed selects (Select). Its handle, as the last
// pause gave it.
enum class Watch { None, Pause, Reads, Select };
Watch HowWatched = Watch::None;
std::atomic<HFILE> Line{0};
// The COM device that tells its end by failing the calls on it.
std::atomic<HFILE> ModemLess{0};

// How long one read of the watcher's waits for a byte: an idle line wakes
// it once a second, which with the monitor's carrier question twice a
// second keeps a thousand idle doors under a quarter of one processor.
// A receive program after a key wait that the sysop's key ended, and the
// close of a call that ended by its time or the caller's inactivity, wait
// up to this long for a read under way to end. Both are rare, and neither
// is a wait the caller sees.
constexpr uint32_t WatchReadMs = 1000;
// On a device that tells its end (os2/line_watch.h) the read waits the
// driver's longest, about eleven minutes, in hundredths less one: an idle
// door there sleeps until the caller types or goes.
constexpr USHORT LongestReadTimeout = 65535;

// On a socket the pause waits in one select on the caller's socket and
// [1] of a pair of sockets of its own, without a time-out but its own: the
// caller's byte wakes the thread that answers it, with no thread between,
// and an idle door sleeps until the caller sends or goes. The keyboard's
// reader and a cut of the pause write a byte at [0]. Made before the
// reader starts and never changed; -1 when the stack gave no pair.
int WakeEnds[2] = {-1, -1};

// A byte the watcher took off a COM device, or -1: the door's next read
// gives it, before anything the driver still holds.
std::atomic<int> Lookahead{-1};

// The watcher is between the pause that set it going and its rest: on a
// COM device it may be in a read of the line. Changed under WatchLock;
// only a pause sets it.
std::atomic<bool> Watching{false};

// Set by the pause; cleared when the key wait returns, before a receive
// program and at the close: the watcher ends its watch then.
std::atomic<bool> LineWanted{false};
std::mutex WatchLock;
bool WatchAskedAgain = false;  // under WatchLock: a pause asked while it was ending
HEV WatchArm = 0;              // posted to start the watcher
HEV WatchRested = 0;           // posted whenever it stops

// The driver's block while the watcher reads (set at the first pause, kept
// until the line goes to a receive program or is closed, when the block
// the BBS left goes back), and whether the door changed it.
DCBINFO LineBlock;
bool PauseModeSet = false;
// The end of a watch cut the read's time-out short: the next watch sets
// it again.
bool ReadCut = false;

// The read mode that returns as soon as a byte has come or when the read
// time-out (hundredths of a second, less one) runs out.
bool SetReadTimeout(USHORT timeout) {
    DCBINFO waiting = LineBlock;
    waiting.fbTimeout = static_cast<BYTE>((LineBlock.fbTimeout & ~0x06) | MODE_WAIT_READ_TIMEOUT);
    waiting.usReadTimeout = timeout;
    ULONG paramLength = sizeof waiting;
    return DosDevIOCtl(Line.load(), IOCTL_ASYNC, ASYNC_SETDCBINFO, &waiting, sizeof waiting, &paramLength, 0, 0, 0) ==
           NO_ERROR;
}

USHORT WatchReadTimeout() {
    return LineTellsItsEnd(Line.load()) ? LongestReadTimeout : static_cast<USHORT>(WatchReadMs / 10 - 1);
}

// The watch's read mode. Only the key wait's pause (the main thread) and
// the line's hand-over change the block: the monitor only writes and asks
// the modem. False when the device has no such block (not a COM device).
bool SetPauseMode() {
    if (PauseModeSet) {
        if (ReadCut && SetReadTimeout(WatchReadTimeout())) ReadCut = false;
        return true;
    }
    ULONG length = sizeof LineBlock;
    if (DosDevIOCtl(Line.load(), IOCTL_ASYNC, ASYNC_GETDCBINFO, 0, 0, 0, &LineBlock, sizeof LineBlock, &length) !=
            NO_ERROR ||
        !SetReadTimeout(WatchReadTimeout()))
        return false;
    PauseModeSet = true;
    ReadCut = false;
    return true;
}

// A read of the driver's longest ends only with input or the line's end;
// the driver counts a read's time by the block as it is, so the end of
// its watch makes the time-out the shortest and the read under way ends
// with nothing. From the main thread, as watches start and end.
void CutRead() {
    if (HowWatched != Watch::Reads || !PauseModeSet || !Watching.load() || !LineTellsItsEnd(Line.load())) return;
    if (SetReadTimeout(0)) ReadCut = true;
}

bool WatchWanted() { return LineWanted.load() && Lookahead.load() < 0; }

// Ends the pause under way, or the next one: its semaphore, and on a
// socket its wake pair. The keyboard's reader calls it with each key.
void WakePause() {
    DosPostEventSem(Wake.load());
    if (WakeEnds[0] < 0) return;
    char byte = 0;
    send(WakeEnds[0], &byte, 1, 0);
}

// What the wake pair holds from wakes before this pause, taken.
void DrainWakes() {
    for (;;) {
        int s[1] = {WakeEnds[1]};
        if (os2_select(s, 1, 0, 0, 0) <= 0) return;
        char wakes[64];
        if (recv(WakeEnds[1], wakes, sizeof wakes, 0) <= 0) return;
    }
}

// The pause on a socket: until the caller's bytes, a wake, or its time.
// A socket the caller has closed selects as readable with nothing to
// read: the monitor hears of the close at once, and the rest of the pause
// is waited on the semaphore, or the door would wake without a pause
// until the monitor sees the carrier gone, and keep the monitor from the
// line meanwhile.
void SelectPause(HFILE line, uint32_t milliseconds) {
    const uint64_t from = SystemMilliseconds();
    int s[2] = {static_cast<int>(line), WakeEnds[1]};
    const int ready = os2_select(s, 2, 0, 0, static_cast<long>(milliseconds));
    if (ready == 0) return;
    if (ready > 0) {
        if (s[1] >= 0 || LineBytesWaiting(line) > 0) return;
        SystemSignal();
    }
    const uint64_t took = SystemMilliseconds() - from;
    if (took < milliseconds) DosWaitEventSem(Wake.load(), static_cast<ULONG>(milliseconds - took));
}

// One watch of the line (at most WatchReadMs): true when input came (a COM
// byte is then in Lookahead) and Wake is posted.
bool WatchOnce() {
    const uint64_t from = SystemMilliseconds();
    if (HowWatched == Watch::Select) {
        int s[1] = {static_cast<int>(Line.load())};
        const int ready = os2_select(s, 1, 0, 0, static_cast<long>(WatchReadMs));
        // A closed socket selects as readable with nothing to read (see
        // SelectPause): no input, but a line that has gone.
        if (ready > 0 && s[0] >= 0) {
            if (LineBytesWaiting(Line.load()) > 0) {
                DosPostEventSem(Wake.load());
                return true;
            }
            // The monitor hears of the close at once, not at its next look.
            SystemSignal();
        }
    } else {
        BYTE byte = 0;
        ULONG got = 0;
        if (DosRead(Line.load(), &byte, 1, &got) == NO_ERROR && got == 1) {
            Lookahead.store(byte);
            DosPostEventSem(Wake.load());
            return true;
        }
        // A read cut short at the watch's end.
        if (!LineWanted.load()) return false;
        // A device that tells its end ends the read with it (failed, or at
        // once with nothing), if not in the driver's longest time: the
        // monitor, which asks it no carrier on a timer, hears of it now.
        if (LineTellsItsEnd(Line.load())) SystemSignal();
    }
    // A line that has gone answers at once with nothing: the rest of the
    // watch is slept, so the watcher does not spin until the monitor sees
    // the carrier gone.
    const uint64_t took = SystemMilliseconds() - from;
    if (took < WatchReadMs) DosSleep(static_cast<ULONG>(WatchReadMs - took));
    return false;
}

// Watches while the key wait wants it and nothing it found waits for the
// door. Once it has found input it rests until a pause starts it again
// (after the door has taken what it found): so a key wait that a caller's
// byte ended leaves no read of the line under way.
VOID APIENTRY WatchLine(ULONG) {
    for (;;) {
        DosWaitEventSem(WatchArm, SEM_INDEFINITE_WAIT);
        ULONG posts = 0;
        DosResetEventSem(WatchArm, &posts);
        for (;;) {
            bool found = false;
            while (!found && WatchWanted()) found = WatchOnce();
            std::lock_guard<std::mutex> g(WatchLock);
            const bool again = WatchAskedAgain && WatchWanted();
            WatchAskedAgain = false;
            if (again) continue;
            Watching.store(false);
            DosPostEventSem(WatchRested);
            break;
        }
    }
}

// Sets the watcher going for this pause, unless the line cannot be
// watched (a handle that is neither a COM device nor a socket).
void StartWatch() {
    if (HowWatched == Watch::None || HowWatched == Watch::Pause) return;
    if (HowWatched == Watch::Reads && !SetPauseMode()) return;
    LineWanted.store(true);
    std::lock_guard<std::mutex> g(WatchLock);
    if (Watching.load()) {
        WatchAskedAgain = true;
    } else {
        Watching.store(true);
        DosPostEventSem(WatchArm);
    }
}

// The semaphores and threads, made at the first pause. False when the
// system would not give them: the pause then sleeps.
bool PauseReady(bool line, bool socket) {
    static bool tried = false, ready = false;
    if (tried) return ready;
    tried = true;
    HEV made = 0;
    if (DosCreateEventSem(0, &made, 0, 0) != NO_ERROR) return false;
    // The wake pair stays the door's: a receive program inherits none of
    // it.
    int ends[2] = {-1, -1};
    if (line && socket && socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0) {
        if (DosSetFHState(static_cast<HFILE>(ends[0]), OPEN_FLAGS_NOINHERIT) == NO_ERROR &&
            DosSetFHState(static_cast<HFILE>(ends[1]), OPEN_FLAGS_NOINHERIT) == NO_ERROR) {
            WakeEnds[0] = ends[0];
            WakeEnds[1] = ends[1];
            HowWatched = Watch::Pause;
        } else {
            soclose(ends[0]);
            soclose(ends[1]);
        }
    }
    // Stored after the pair: a cut that finds the semaphore finds the
    // pair too.
    Wake.store(made);
    LocalKeysStart(WakePause);
    ready = true;
    if (!line || HowWatched == Watch::Pause) return true;
    TID thread = 0;
    if (DosCreateEventSem(0, &WatchArm, 0, 0) != NO_ERROR || DosCreateEventSem(0, &WatchRested, 0, 0) != NO_ERROR ||
        DosCreateThread(&thread, WatchLine, 0, CREATE_READY | STACK_SPARSE, 65536) != NO_ERROR)
        return true;
    HowWatched = socket ? Watch::Select : Watch::Reads;
    return true;
}

}  // namespace

void LinePause(uint32_t milliseconds, HFILE line, bool socket) {
    // Without its semaphore the pause is a short sleep: the key wait looks
    // again after it.
    if (!PauseReady(line != 0, socket)) {
        DosSleep(milliseconds < 25 ? milliseconds : 25);
        return;
    }
    if (Lookahead.load() >= 0 || LocalKeyHeld()) return;
    // Reset, then looked at again: input or a cut that came before the
    // reset is seen here, and what comes after it posts Wake (and writes
    // to the wake pair).
    ULONG posts = 0;
    DosResetEventSem(Wake.load(), &posts);
    const bool selects = line != 0 && HowWatched == Watch::Pause;
    if (selects) DrainWakes();
    if (line != 0) {
        Line.store(line);
        StartWatch();
    }
    if (Cut.exchange(false) || Lookahead.load() >= 0 || LocalKeyHeld()) return;
    if (selects)
        SelectPause(line, milliseconds);
    else
        DosWaitEventSem(Wake.load(), milliseconds);
}

void LinePauseCut() {
    Cut.store(true);
    if (Wake.load() != 0) WakePause();
}

void LineWatchEnd() {
    LineWanted.store(false);
    CutRead();
}

// A read under way cannot be called back, so the door waits for it to end
// (within WatchReadMs, or at once when cut short). Only a key wait that
// the sysop's key ended leaves one: the receive step hands the line over before its last screen goes
// out, so what the caller sends once asked reaches the program; a byte
// sent before, in that time, stays in Lookahead for the door. A select
// leaves the socket's bytes alone, but it is waited for all the same: the
// close that may follow must not take the handle from under it (a caller
// who closed the socket keeps the watcher watching until the door lets
// the line go).
void LineGiveBack() {
    LineWanted.store(false);
    CutRead();
    if (HowWatched != Watch::None && HowWatched != Watch::Pause) {
        const uint64_t from = SystemMilliseconds(), longest = 2 * WatchReadMs + 100;
        for (;;) {
            ULONG posts = 0;
            DosResetEventSem(WatchRested, &posts);
            if (!Watching.load()) break;
            const uint64_t waited = SystemMilliseconds() - from;
            if (waited >= longest) break;
            DosWaitEventSem(WatchRested, static_cast<ULONG>(longest - waited));
        }
    }
    if (!PauseModeSet) return;
    PauseModeSet = false;
    ReadCut = false;
    ULONG paramLength = sizeof LineBlock;
    DosDevIOCtl(Line.load(), IOCTL_ASYNC, ASYNC_SETDCBINFO, &LineBlock, sizeof LineBlock, &paramLength, 0, 0, 0);
}

int LineTakeByte() { return Lookahead.exchange(-1); }

bool LineHoldsByte() { return Lookahead.load() >= 0; }

bool LineWatcherReading() { return HowWatched == Watch::Reads && Watching.load(); }

void LineForgetByte() { Lookahead.store(-1); }

// Characters waiting, then the receive queue's size.
bool LineTellsItsEnd(HFILE line) { return line != 0 && line == ModemLess; }

void LineSetTellsItsEnd(HFILE line) { ModemLess = line; }

int LineBytesWaiting(HFILE line) {
    USHORT queue[2] = {0, 0};
    ULONG dataLength = sizeof queue;
    const APIRET rc = DosDevIOCtl(line, IOCTL_ASYNC, ASYNC_GETINQUECOUNT, 0, 0, 0, queue, sizeof queue, &dataLength);
    return rc == NO_ERROR ? queue[0] : 0;
}

intptr_t LineWaitHandle(ByteLine& line) {
    if (!PauseReady(line.Kind != LineNone, line.Kind == LineSocket)) return 0;
    return static_cast<intptr_t>(Wake.load());
}

LineWatchStart LineWatch(ByteLine& line, bool on) {
    if (!on) {
        LineWatchEnd();
        return LineUnwatched;
    }
    if (Lookahead.load() >= 0) return LineInputThere;
    // A socket the pause selects on is watched by no thread: nothing posts
    // the wait handle when its bytes come.
    if (line.Kind == LineNone || !PauseReady(true, line.Kind == LineSocket) || HowWatched == Watch::None ||
        HowWatched == Watch::Pause)
        return LineUnwatched;
    Line.store(static_cast<HFILE>(line.Handle));
    StartWatch();
    return LineWatched;
}

bool LineWatcherOf(HFILE line) {
    const HFILE watched = Line.load();
    return watched == 0 || watched == line;
}
