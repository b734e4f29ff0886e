// Multitasker detection and the time-slice release against each host the
// stand-in PC can pretend to be, the stand-in host's release giving the
// processor back until input arrives, and the speaker and cursor calls.
#include <gtest/gtest.h>
#include <thread>

#include "multitasker.h"
#include "pc_line.h"
#include "platform/machine.h"
#include "port/port.h"
#include "record/session.h"

namespace {

struct Asked {
    int Interrupt;
    uint16_t Ax;
    bool operator==(const Asked&) const = default;
};

std::vector<Asked> Asks() {
    std::vector<Asked> out;
    for (const auto& c : StandinPc::Calls()) out.push_back({c.Interrupt, c.Ax});
    return out;
}

const Asked DesqviewTest{0x21, 0x2B01}, WindowsTest{0x2F, 0x1600}, VersionTest{0x21, 0x3000};
const Asked DesqviewRelease{0x15, 0x1000}, HostRelease{0x2F, 0x1680};

struct HostCase {
    const char* Name;
    StandinPc::HostAnswers Host;
    bool Desqview, WindowsOrOs2;
    std::vector<Asked> Detection;
    std::vector<Asked> Release;  // empty: plain DOS, nothing to release to
};

TEST(Multitasker, DetectionStopsAtTheFirstHostFoundAndReleasesToIt) {
    const HostCase cases[] = {
        // DESQview wins even where Windows and OS/2 would also answer.
        {"DESQview", {true, 0x03, 20, 0}, true, false, {DesqviewTest}, {DesqviewRelease}},
        {"Windows enhanced", StandinPc::WindowsEnhanced, false, true, {DesqviewTest, WindowsTest}, {HostRelease}},
        {"Windows/386 AL=01h", {false, 0x01, 6, 22}, false, false,
         {DesqviewTest, WindowsTest, VersionTest}, {}},
        {"AL=FFh under OS/2", {false, 0xFF, 20, 30}, false, true,
         {DesqviewTest, WindowsTest, VersionTest}, {HostRelease}},
        {"OS/2 1.x", {false, 0x80, 10, 0}, false, true, {DesqviewTest, WindowsTest, VersionTest}, {HostRelease}},
        {"DOS 9", {false, 0x00, 9, 0}, false, false, {DesqviewTest, WindowsTest, VersionTest}, {}},
        {"plain DOS", StandinPc::PlainDos, false, false, {DesqviewTest, WindowsTest, VersionTest}, {}},
    };
    for (const HostCase& c : cases) {
        SCOPED_TRACE(c.Name);
        StandinPc::SetHost(c.Host);
        DesqviewPresent = WindowsOrOs2Present = true;  // detection must clear both
        StandinPc::Record(true);
        DetectMultitasker();
        EXPECT_EQ(DesqviewPresent, c.Desqview);
        EXPECT_EQ(WindowsOrOs2Present, c.WindowsOrOs2);
        EXPECT_EQ(Asks(), c.Detection);
        const auto& calls = StandinPc::Calls();
        if (!calls.empty()) {
            EXPECT_EQ(calls[0].Cx, 0x4445);
            EXPECT_EQ(calls[0].Dx, 0x5351);
        }
        StandinPc::Record(true);
        ReleaseTimeSlice();
        EXPECT_EQ(Asks(), c.Release);
    }
    StandinPc::Record(false);
    StandinPc::SetHost(StandinPc::Os2DosSession);
}

TEST(Multitasker, TheStandInsDefaultHostIsAnOs2DosSession) {
    StandinPc::SetHost(StandinPc::Os2DosSession);
    DetectMultitasker();
    EXPECT_FALSE(DesqviewPresent);
    EXPECT_TRUE(WindowsOrOs2Present);
}

// The door's wait loop never sleeps; the stand-in host gives the
// processor back when the caller sends something, or when the slice is up.
class HostReleaseWait : public ::testing::TestWithParam<StandinPc::HostAnswers> {
protected:
    PcLine Line{3};
    void SetUp() override {
        ASSERT_GE(Line.Far, 0);
        Session = SessionRecord();
        Session.PortNumber = 2;
        StandinPc::SetHost(GetParam());
        DetectMultitasker();
        ASSERT_TRUE(PortOpen());
    }
    void TearDown() override {
        PortClose();
        StandinPc::SetHost(StandinPc::Os2DosSession);
    }
};

TEST_P(HostReleaseWait, EndsWithTheSliceWhenNothingArrives) {
    ReleaseTimeSlice();
    EXPECT_EQ(StandinPc::LastRelease(), StandinPc::ReleaseEnd::TimeUp);
}

TEST_P(HostReleaseWait, EndsAtOnceWhenInputIsWaiting) {
    Line.Send("x");
    ReleaseTimeSlice();
    EXPECT_EQ(StandinPc::LastRelease(), StandinPc::ReleaseEnd::Input);
}

TEST_P(HostReleaseWait, EndsWhenInputArrivesDuringTheWait) {
    std::thread caller([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(StandinPc::ReleaseMilliseconds / 5));
        ssize_t n = write(Line.Far, "y", 1);
        (void)n;
    });
    ReleaseTimeSlice();
    caller.join();
    EXPECT_EQ(StandinPc::LastRelease(), StandinPc::ReleaseEnd::Input);
    uint8_t key = 0;
    PortRead(key);
    EXPECT_EQ(key, 'y');  // the byte is still there for the door
}

TEST_P(HostReleaseWait, EndsWhenTheCallerHangsUp) {
    close(Line.Far);
    Line.Far = -1;
    ReleaseTimeSlice();
    EXPECT_EQ(StandinPc::LastRelease(), StandinPc::ReleaseEnd::Input);
}

// A door that only polls and releases is let sleep longer than a slice;
// what the caller does meanwhile must still end the sleep. The time of day
// is held, so no new second ends it: a sleep deaf to the line never ends.
TEST_P(HostReleaseWait, AnIdleProgramsSleepEndsWithTheCallersByteOrHangUp) {
    struct Case {
        const char* Name;
        void (*Act)(PcLine&);
    } cases[] = {
        {"a byte", [](PcLine& line) { line.Send("k"); }},
        {"a hang-up", [](PcLine& line) {
             close(line.Far);
             line.Far = -1;
         }},
    };
    StandinPc::HoldTimeOfDay(12, 0, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A release that input ended, then one that nothing ended: the
        // next is an idle program's.
        Line.Send("x");
        ReleaseTimeSlice();
        uint8_t key = 0;
        PortRead(key);
        ReleaseTimeSlice();
        ASSERT_EQ(StandinPc::LastRelease(), StandinPc::ReleaseEnd::TimeUp);
        std::thread caller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(StandinPc::ReleaseMilliseconds / 5));
            c.Act(Line);
        });
        ReleaseTimeSlice();
        caller.join();
        EXPECT_EQ(StandinPc::LastRelease(), StandinPc::ReleaseEnd::Input);
        while (PortCharReady()) PortRead(key);
    }
    StandinPc::ReleaseTimeOfDay();
}

INSTANTIATE_TEST_SUITE_P(EachReleaseCall, HostReleaseWait,
                         ::testing::Values(StandinPc::Desqview, StandinPc::WindowsEnhanced,
                                           StandinPc::Os2DosSession));

TEST(Machine, CursorShapeGoesToTheVideoBios) {
    StandinPc::Record(true);
    SetCursorShape(6, 7);
    ASSERT_EQ(StandinPc::Calls().size(), 1u);
    EXPECT_EQ(StandinPc::Calls()[0].Interrupt, 0x10);
    EXPECT_EQ(StandinPc::Calls()[0].Ax >> 8, 0x01);
    EXPECT_EQ(StandinPc::Calls()[0].Cx, 0x0607);
    EXPECT_EQ(StandinPc::CursorStart(), 6);
    EXPECT_EQ(StandinPc::CursorEnd(), 7);
    StandinPc::Record(false);
}

TEST(Machine, SpeakerTonesAreTheTimerFrequencyForTheWaitAndThenSilence) {
    StandinPc::ClearTones();
    SpeakerTone(800, 100);
    SpeakerTone(1000, 100);
    SpeakerTone(0, 10);  // a rest sounds nothing
    const auto& tones = StandinPc::Tones();
    ASSERT_EQ(tones.size(), 2u);
    EXPECT_EQ(tones[0].Hertz, 800u);
    EXPECT_EQ(tones[0].Milliseconds, 100u);
    EXPECT_EQ(tones[1].Hertz, 1000u);
    EXPECT_EQ(tones[1].Milliseconds, 100u);
}

}  // namespace
