// The DOS build's clock is the time of day, which runs back to 0 at
// midnight. A call that goes on past midnight must neither lose its
// minutes nor stop counting its inactivity: the door's clock goes on.
#include <cstdint>

#include <gtest/gtest.h>

#include "platform/system.h"
#include "standin_pc.h"

namespace {

struct Held {
    ~Held() { StandinPc::ReleaseTimeOfDay(); }
};

}  // namespace

TEST(DosClock, GoesOnPastMidnight) {
    Held held;
    struct Case { const char* name; int h1, m1, s1, h2, m2, s2; uint64_t apart; };
    const Case cases[] = {
        {"an ordinary stretch", 10, 0, 0, 10, 5, 0, 300000},
        {"past midnight", 23, 58, 0, 0, 3, 0, 300000},
        {"a second before and after", 23, 59, 59, 0, 0, 1, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandinPc::HoldTimeOfDay(c.h1, c.m1, c.s1, 0);
        const uint64_t before = SystemMilliseconds();
        StandinPc::HoldTimeOfDay(c.h2, c.m2, c.s2, 0);
        EXPECT_EQ(SystemMilliseconds() - before, c.apart);
    }
}
