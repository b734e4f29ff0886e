// OutputLock and the claim on the end of the process.
#include "record/outputlock.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// Never destroyed: the thread that is stopped holds on to it while the
// other runs the exit routines.
std::recursive_mutex& Lock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

// Held for the length of a port wait, and by the thread that ends the
// process from its claim on.
std::mutex& WaitLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

std::atomic<bool> EndClaimed{false};
// Per thread: how often it holds the lock, and whether it ends the process.
thread_local int Held = 0;
thread_local bool EndsTheProcess = false;
thread_local bool HoldsWaitLock = false;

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
    // Inside an operation the thread finishes it; a new one does not start.
    if (Held == 0 && OtherThreadEnds()) Stop();
    Lock().lock();
    ++Held;
    // The end was claimed while this thread waited for the lock.
    if (Held == 1 && OtherThreadEnds()) Stop();
}

void OutputLockRelease() {
    --Held;
    Lock().unlock();
}

PortWaitGuard::PortWaitGuard() {
    if (Held == 0 && OtherThreadEnds()) Stop();
    WaitLock().lock();
    if (Held == 0 && OtherThreadEnds()) {
        WaitLock().unlock();
        Stop();
    }
}

PortWaitGuard::~PortWaitGuard() { WaitLock().unlock(); }

void ClaimEnd() {
    if (EndsTheProcess) return;
    if (EndClaimed.exchange(true)) Stop();
    EndsTheProcess = true;
    OutputLockAcquire();
    WaitLock().lock();
    HoldsWaitLock = true;
}

void ResetEnd() {
    while (Held > 0) OutputLockRelease();
    if (HoldsWaitLock) WaitLock().unlock();
    HoldsWaitLock = false;
    EndClaimed = false;
    EndsTheProcess = false;
}
