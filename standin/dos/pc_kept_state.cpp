// How fresh the stand-in PC's kept state is (the line state the FOSSIL
// driver keeps, the keyboard buffer): the refresh budget every status call
// spends, and the epoch that makes all of it stale at once.
#include <atomic>
#include <cstdint>

#include <time.h>

#include "pc_parts.h"

namespace {

// Its epoch moves on when all of the state kept goes stale.
std::atomic<uint32_t> KeptEpoch{1};
// And this one when all of it has just been confirmed as it is.
std::atomic<uint32_t> ConfirmedEpoch{1};

// The coarse clock (the kernel's tick, a few milliseconds) is enough for a
// budget earned a millisecond at a time, and it is a plain read of memory
// the kernel keeps: a DOS door asks for the line's and the keyboard's
// status thousands of times a second, and the precise clock's read was a
// quarter of its idle cost here.
int64_t MonotonicMicroseconds() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

}  // namespace

bool PcParts::RefreshDue(Freshness& f) {
    const int64_t now = MonotonicMicroseconds();
    const uint32_t epoch = KeptEpoch.load(std::memory_order_relaxed);
    const uint32_t confirmed = ConfirmedEpoch.load(std::memory_order_relaxed);
    constexpr int64_t Cost = 1000, Most = RefreshBurst * Cost;
    if (f.Epoch != epoch) {
        f.Epoch = epoch;
        f.Confirmed = confirmed;
        f.At = now;
        f.Credit = Most - Cost;
        return true;
    }
    if (f.Confirmed != confirmed) {
        // As good as refreshed just now: the budget starts empty.
        f.Confirmed = confirmed;
        f.At = now;
        f.Credit = 0;
        return false;
    }
    f.Credit += now - f.At;
    f.At = now;
    if (f.Credit > Most) f.Credit = Most;
    if (f.Credit < Cost) return false;
    f.Credit -= Cost;
    return true;
}

void PcParts::RefreshDone(Freshness& f) { f.At = MonotonicMicroseconds(); }

void PcParts::ForgetKeptState() { KeptEpoch.fetch_add(1, std::memory_order_relaxed); }

uint32_t PcParts::KeptEpochNow() { return KeptEpoch.load(std::memory_order_relaxed); }

void PcParts::ConfirmKeptState() { ConfirmedEpoch.fetch_add(1, std::memory_order_relaxed); }

