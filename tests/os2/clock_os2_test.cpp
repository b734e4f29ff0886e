// The door's clock on OS/2: the system's millisecond count has 32 bits
// and wraps after 49.7 days of uptime, and passes 2^31 (where a signed
// count turns negative) after 24.8 days. A node runs for months; the
// door's clock must move on by the time that passed across both.
#include <cstdint>

#include <gtest/gtest.h>

#include "os2_standin.h"
#include "platform/system.h"

namespace {

struct Held {
    ~Held() { Os2StandIn::ReleaseMsCount(); }
};

// The door reads its clock several times a second; a test moves the count
// to where it wants it in steps no longer than a few days.
uint32_t heldAt = 0;
void Reach(uint32_t value) {
    while (heldAt != value) {
        uint32_t left = value - heldAt;
        heldAt += left > (1u << 28) ? (1u << 28) : left;
        Os2StandIn::HoldMsCount(heldAt);
        SystemMilliseconds();
    }
}

}  // namespace

TEST(Os2Clock, MovesOnByTheTimePassedAcrossTheCountsEdges) {
    Held held;
    struct Case { const char* name; uint32_t from; uint32_t to; };
    const Case cases[] = {
        {"an ordinary stretch", 1000000u, 1005000u},
        {"past 2^31", 0x80000000u - 2000u, 0x80000000u + 3000u},
        {"past the wrap at 2^32", 0xFFFFFFFFu - 1999u, 3000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reach(c.from);
        const uint64_t before = SystemMilliseconds();
        Os2StandIn::HoldMsCount(heldAt = c.to);
        EXPECT_EQ(SystemMilliseconds() - before, 5000u);
    }
}

// Both of the door's threads read the clock: a reading taken a moment
// before one that the other thread has already counted moves nothing, and
// the clock never runs back.
TEST(Os2Clock, AnOlderReadingNeverRunsTheClockBack) {
    Held held;
    Reach(0xFFFFFFF0u);
    Os2StandIn::HoldMsCount(heldAt = 20u);  // past the wrap
    const uint64_t later = SystemMilliseconds();
    Os2StandIn::HoldMsCount(0xFFFFFFF8u);  // before the wrap: the other thread's older reading
    EXPECT_EQ(SystemMilliseconds(), later);
    Os2StandIn::HoldMsCount(heldAt = 30u);
    EXPECT_EQ(SystemMilliseconds(), later + 10u);
}
