// OutputLock and the claim on the end of the process.
#include "record/outputlock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "port/port.h"

namespace {

// Never destroyed: the thread that is stopped holds on to it while the
// other runs the exit routines.
std::recursive_mutex& Lock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

// How long the end waits for the other thread to come out of an output
// operation or a port call. Every write to the line gives up within its
// bytes' time and a few seconds, so the other thread is out long before
// this; a thread still inside after it is stuck in the platform itself,
// and the process ends under it rather than keep the node.
constexpr auto EndWaitLimit = std::chrono::seconds(30);

// A lock taken in turn: the key wait holds the port-wait lock for each of
// its pauses and asks for it again at once, so a plain mutex, which goes
// to whoever asks first once it is free, left the monitor's carrier test
// waiting behind pause after pause (a caller who had hung up kept the node
// for as long as the key wait went on). Here each asker is served in the
// order it asked.
struct TurnLock {
    std::mutex Guard;
    std::condition_variable Served;
    uint64_t NextTicket = 0;
    uint64_t Serving = 0;

    void lock() {
        std::unique_lock<std::mutex> hold(Guard);
        const uint64_t ticket = NextTicket++;
        Served.wait(hold, [&] { return Serving == ticket; });
    }
    bool try_lock() {
        std::lock_guard<std::mutex> hold(Guard);
        if (Serving != NextTicket) return false;
        ++NextTicket;
        return true;
    }
    void unlock() {
        {
            std::lock_guard<std::mutex> hold(Guard);
            ++Serving;
        }
        Served.notify_all();
    }
};

// Held for the length of a port wait, and by the thread that ends the
// process from its claim on.
TurnLock& WaitLock() {
    static auto* lock = new TurnLock;
    return *lock;
}

// Held while the monitor asks the line for its carrier, and by the thread
// that ends the process from its claim on: the question is short, and the
// port is not closed under it. Apart from the port-wait lock, since a key
// wait's pause lasts until the caller, the sysop or a limit ends it.
std::mutex& AskLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

// The end's bounded wait for a lock, in tries a millisecond apart: it runs
// once a call, and plain tries are what every thread checker follows (the
// timed lock calls of the C library are not always among them, and a lock
// taken unseen makes every later use of it look like a race).
template <typename Mutex>
bool LockWithin(Mutex& lock, std::chrono::steady_clock::duration limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::atomic<bool> EndClaimed{false};
// Per thread: how often it holds the lock, and whether it ends the process.
thread_local int Held = 0;
thread_local bool EndsTheProcess = false;
thread_local bool HoldsWaitLock = false;
thread_local bool HoldsAskLock = false;
// The thread ending the process gave up waiting for the lock: it goes on
// without taking it.
thread_local bool LockGivenUp = false;

bool OtherThreadEnds() { return !EndsTheProcess && EndClaimed.load(); }

// The other thread is ending the process: let go of the lock and wait,
// on a signal that never comes, to be ended with the process.
[[noreturn]] void Stop() {
    while (Held > 0) {
        --Held;
        Lock().unlock();
    }
    static auto* never = new std::condition_variable;
    static auto* mutex = new std::mutex;
    std::unique_lock<std::mutex> hold(*mutex);
    for (;;) never->wait(hold);
}

}  // namespace

void OutputLockAcquire() {
    if (LockGivenUp) return;
    // Inside an operation the thread finishes it; a new one does not start.
    if (Held == 0 && OtherThreadEnds()) Stop();
    Lock().lock();
    ++Held;
    // The end was claimed while this thread waited for the lock.
    if (Held == 1 && OtherThreadEnds()) Stop();
}

void OutputLockRelease() {
    if (LockGivenUp) return;
    --Held;
    Lock().unlock();
}

namespace {

// A port wait or question starts only while no other thread ends the
// process; one whose other thread claimed the end meanwhile stops here.
template <typename Mutex>
void TakeUnlessEnding(Mutex& lock) {
    if (Held == 0 && OtherThreadEnds()) Stop();
    lock.lock();
    if (Held == 0 && OtherThreadEnds()) {
        lock.unlock();
        Stop();
    }
}

}  // namespace

PortWaitGuard::PortWaitGuard() { TakeUnlessEnding(WaitLock()); }

PortWaitGuard::~PortWaitGuard() { WaitLock().unlock(); }

PortAskGuard::PortAskGuard() { TakeUnlessEnding(AskLock()); }

PortAskGuard::~PortAskGuard() { AskLock().unlock(); }

void ClaimEnd() {
    if (EndsTheProcess) return;
    if (EndClaimed.exchange(true)) Stop();
    EndsTheProcess = true;
    if (Held > 0 || LockWithin(Lock(), EndWaitLimit)) {
        if (Held > 0) Lock().lock();
        ++Held;
    } else {
        LockGivenUp = true;
    }
    // A pause of the other thread's ends now rather than at its limit.
    PortWaitCut();
    HoldsWaitLock = LockWithin(WaitLock(), EndWaitLimit);
    HoldsAskLock = LockWithin(AskLock(), EndWaitLimit);
}

void ResetEnd() {
    LockGivenUp = false;
    while (Held > 0) OutputLockRelease();
    if (HoldsWaitLock) WaitLock().unlock();
    HoldsWaitLock = false;
    if (HoldsAskLock) AskLock().unlock();
    HoldsAskLock = false;
    EndClaimed = false;
    EndsTheProcess = false;
}
