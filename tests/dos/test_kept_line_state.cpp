// A door that polls the FOSSIL status without pause is answered from the
// line state the stand-in PC keeps, as a driver's receive interrupt keeps
// it. What happens on the line must still show promptly and exactly: a
// byte that arrives, every byte in its order with no stale "data ready"
// after the last (the receive call would then wait), and a hang-up.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "pc_line.h"
#include "platform/machine.h"
#include "port/port.h"
#include "record/session.h"

namespace {

// As many status calls as the door's wait loop makes between releases:
// whatever refreshes the stand-in allows itself in a burst are spent.
constexpr int DoorPasses = 5000;
// Status calls at least 100 us apart: 200 of them span 20 ms or more,
// many times the millisecond or so a kept state may lag the line.
constexpr int CallBound = 200;

// The number of the call at which seen() first held, or 0 when it never
// did within the bound.
template <class Test>
int CallsUntil(Test seen) {
    for (int call = 1; call <= CallBound; ++call) {
        if (seen()) return call;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return 0;
}

class KeptLineState : public ::testing::Test {
protected:
    PcLine Line{4};
    void SetUp() override {
        ASSERT_GE(Line.Far, 0);
        Session = SessionRecord();
        Session.PortNumber = 3;  // COM4
        Session.Baud = 38400;
        ASSERT_TRUE(PortOpen());
    }
    void TearDown() override { PortClose(); }
};

TEST_F(KeptLineState, BytesArrivingWhileTheDoorPollsAreSeenSoonAndReadInOrder) {
    for (int i = 0; i < DoorPasses; ++i) ASSERT_FALSE(PortCharReady());
    Line.Send("abc");
    const int calls = CallsUntil([] { return PortCharReady(); });
    ASSERT_NE(calls, 0) << "no byte seen within " << CallBound << " status calls";
    std::string got;
    for (int i = 0; i < 3; ++i) {
        uint8_t key = 0;
        PortRead(key);
        got += static_cast<char>(key);
    }
    EXPECT_EQ(got, "abc");
    // Nothing is left, and the status says so at once.
    EXPECT_FALSE(PortCharReady());
    for (int i = 0; i < DoorPasses; ++i) ASSERT_FALSE(PortCharReady());
}

TEST_F(KeptLineState, HangUpWhileTheDoorPollsIsSeenSoon) {
    for (int i = 0; i < DoorPasses; ++i) ASSERT_TRUE(PortCarrier());
    close(Line.Far);
    Line.Far = -1;
    const int calls = CallsUntil([] { return !PortCarrier(); });
    EXPECT_NE(calls, 0) << "carrier still reported after " << CallBound << " status calls";
}

// A release that waited its time out has just seen the line quiet, so the
// door's spin until the next release is answered from what it saw; a byte
// that comes meanwhile is what the next release wakes on, at once.
TEST_F(KeptLineState, AQuietReleaseHidesNothingFromTheNextOne) {
    DetectMultitasker();  // the stand-in answers as an OS/2 DOS session
    ReleaseTimeSlice();
    ASSERT_EQ(StandinPc::LastRelease(), StandinPc::ReleaseEnd::TimeUp);
    for (int i = 0; i < DoorPasses; ++i) PortCharReady();
    Line.Send("z");
    ReleaseTimeSlice();
    EXPECT_EQ(StandinPc::LastRelease(), StandinPc::ReleaseEnd::Input);
    EXPECT_TRUE(PortCharReady());
    uint8_t key = 0;
    PortRead(key);
    EXPECT_EQ(key, 'z');
}

}  // namespace
