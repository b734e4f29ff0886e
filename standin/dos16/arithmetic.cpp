// The 64-bit division the compiler calls for (the 386 divides 64 by 32
// bits at most): shift and subtract, a bit at a time.
#include <stdint.h>

namespace {

uint64_t Divide(uint64_t n, uint64_t d, uint64_t* remainder) {
    uint64_t q = 0, r = 0;
    for (int i = 63; i >= 0; --i) {
        r = (r << 1) | ((n >> i) & 1);
        if (r >= d) {
            r -= d;
            q |= uint64_t{1} << i;
        }
    }
    if (remainder) *remainder = r;
    return q;
}

}  // namespace

extern "C" uint64_t __udivdi3(uint64_t n, uint64_t d) { return Divide(n, d, nullptr); }

extern "C" uint64_t __umoddi3(uint64_t n, uint64_t d) {
    uint64_t r;
    Divide(n, d, &r);
    return r;
}
