// The byte line of the DOS build over the stand-in PC's FOSSIL driver, as
// a program of its own uses it (a receive program handed the port number):
// reads that take what waits and wait their time for the first byte, a
// handle taken without a rate of its own, and the calls a line without
// sockets answers with nothing.
#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <thread>

#include "dos/line_fossil.h"
#include "pc_line.h"

namespace {

uint8_t Function(const StandinPc::Call& c) { return static_cast<uint8_t>(c.Ax >> 8); }

class FossilLine : public ::testing::Test {
protected:
    PcLine Line{2};
    ByteLine Door;
    void SetUp() override {
        ASSERT_GE(Line.Far, 0);
        ASSERT_TRUE(LineOpenPort(Door, 1, 9600));  // COM2
    }
    void TearDown() override {
        LineClose(Door);
        StandinPc::Record(false);
    }
};

TEST_F(FossilLine, ReadTakesWhatWaitsUpToItsSizeAndWaitsOnlyForTheFirst) {
    uint8_t got[8] = {};
    EXPECT_EQ(LineRead(Door, got, sizeof got, 0), 0);
    Line.Send("abcdefghij");
    std::string all;
    for (int reads = 0; reads < 10 && all.size() < 10; ++reads) {
        const int n = LineRead(Door, got, sizeof got, 1000);
        ASSERT_GT(n, 0);
        ASSERT_LE(n, 8);
        all.append(reinterpret_cast<char*>(got), static_cast<size_t>(n));
    }
    EXPECT_EQ(all, "abcdefghij");

    // Nothing comes: the read ends after its time with none.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(LineRead(Door, got, sizeof got, 200), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));

    // A byte within the time ends the wait with it.
    std::thread caller([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Line.Send("k");
    });
    EXPECT_EQ(LineRead(Door, got, sizeof got, 30000), 1);
    caller.join();
    EXPECT_EQ(got[0], 'k');
}

// The door set the rate; a program handed the port finds it as it was.
TEST_F(FossilLine, HandleIsThePortNumberAndTakingItSetsNoRate) {
    EXPECT_EQ(LineProgramHandle(Door), 1);
    StandinPc::Record(true);
    ByteLine program;
    ASSERT_TRUE(LineOpenHandle(program, LineProgramHandle(Door), 0));
    const auto calls = CallsTo(0x14);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(Function(calls[0]), 0x04);
    EXPECT_EQ(calls[0].Dx, 1);
    struct termios t;
    ASSERT_EQ(tcgetattr(Line.Near, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));

    const uint8_t hello[] = {'h', 'i'};
    EXPECT_TRUE(LineWrite(program, hello, 2));
    LineDrainOutput(program);
    EXPECT_EQ(Line.Received(), "hi");
    LineRelease(program);

    ByteLine local;
    local.Handle = 0xFFFF;
    EXPECT_EQ(LineProgramHandle(local), -1);
    ScopedVariable com6("COM6", "/nonexistent/dunvel-line");
    ByteLine none;
    EXPECT_FALSE(LineOpenHandle(none, 5, 0));
}

TEST_F(FossilLine, ALineWithoutSocketsIsPolledAndHasNoPair) {
    EXPECT_FALSE(LineTellsHangUp(Door));
    EXPECT_EQ(LineWaitHandle(Door), 0);
    EXPECT_EQ(LineWatch(Door, true), LineUnwatched);
    Line.Send("x");
    EXPECT_EQ(LineWatch(Door, true), LineInputThere);
    EXPECT_EQ(LineWaiting(Door), 1);
    ByteLine nearEnd, farEnd;
    EXPECT_FALSE(LinePairOpen(nearEnd, farEnd));
}

}  // namespace
