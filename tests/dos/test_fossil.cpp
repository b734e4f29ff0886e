// The port operations through the FOSSIL driver of the stand-in PC: which
// driver calls each operation makes, and that the line behaves as they
// ask (speed set, bytes through, purge discarding, carrier following the
// far end).
#include <gtest/gtest.h>
#include <termios.h>

#include "pc_line.h"
#include "port/port.h"
#include "record/session.h"

namespace {

uint8_t Function(const StandinPc::Call& c) { return static_cast<uint8_t>(c.Ax >> 8); }
uint8_t Low(uint16_t word) { return static_cast<uint8_t>(word & 0xFF); }
uint8_t High(uint16_t word) { return static_cast<uint8_t>(word >> 8); }

class Fossil : public ::testing::Test {
protected:
    PcLine Line{1};
    void SetUp() override {
        ASSERT_GE(Line.Far, 0);
        Session = SessionRecord();
        Session.PortNumber = 0;  // COM1
        Session.Baud = 9600;
        StandinPc::Record(true);
    }
    void TearDown() override {
        PortClose();
        StandinPc::Record(false);
    }
    void Open() {
        ASSERT_TRUE(PortOpen());
        StandinPc::Record(true);
    }
};

struct RateCase {
    int32_t Baud;
    uint8_t Function;  // 00h or 1Eh
    uint8_t Code;      // AL for 00h, CL for 1Eh
    speed_t Speed;     // what the stand-in's line is then set to
};

TEST_F(Fossil, OpenInitialisesThenSetsTheRateByLineCodeOrExtendedControl) {
    const RateCase cases[] = {
        {300, 0x00, 0x43, B300},       {2400, 0x00, 0xA3, B2400},
        {9600, 0x00, 0xE3, B9600},     {19200, 0x00, 0x03, B19200},
        {38400, 0x00, 0x23, B38400},   {0, 0x00, 0x23, B38400},
        {57600, 0x1E, 0x82, B57600},   {115200, 0x1E, 0x84, B115200},
        // Rates beyond 16 bits, or between the listed ones, take the
        // highest rate code rather than a rate cut to 16 bits.
        {65536, 0x1E, 0x84, B115200},  {76800, 0x1E, 0x84, B115200},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.Baud);
        Session.Baud = c.Baud;
        StandinPc::Record(true);
        ASSERT_TRUE(PortOpen());
        const auto calls = CallsTo(0x14);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(Function(calls[0]), 0x04);
        EXPECT_EQ(calls[0].Bx, 0);
        EXPECT_EQ(calls[0].OutAx, 0x1954);
        EXPECT_EQ(Function(calls[1]), c.Function);
        for (const auto& call : calls) EXPECT_EQ(call.Dx, 0);
        if (c.Function == 0x00) {
            EXPECT_EQ(Low(calls[1].Ax), c.Code);
        } else {
            EXPECT_EQ(Low(calls[1].Ax), 0);   // no break
            EXPECT_EQ(High(calls[1].Bx), 0);  // no parity
            EXPECT_EQ(Low(calls[1].Bx), 0);   // one stop bit
            EXPECT_EQ(High(calls[1].Cx), 3);  // eight data bits
            EXPECT_EQ(Low(calls[1].Cx), c.Code);
        }
        struct termios t;
        ASSERT_EQ(tcgetattr(Line.Near, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), c.Speed);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
        PortClose();
    }
}

TEST_F(Fossil, PortWithoutDeviceHasNoDriverSignatureAndIsLeftAlone) {
    ScopedVariable com2("COM2", "/nonexistent/dunvel-line");
    Session.PortNumber = 1;
    EXPECT_FALSE(PortOpen());
    const auto calls = CallsTo(0x14);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(Function(calls[0]), 0x04);
    EXPECT_EQ(calls[0].Dx, 1);
    EXPECT_NE(calls[0].OutAx, 0x1954);
}

// A screen is one call of the driver's block write, its bytes in a far
// buffer the door borrowed from DOS; the driver answers with the count it
// took, and the caller gets them as they were.
TEST_F(Fossil, SendIsOneBlockWriteAndNothingForNoBytes) {
    Open();
    PortSend("", 0);
    EXPECT_TRUE(CallsTo(0x14).empty());
    std::string bytes("A\x1b[0m\xdb\n\0", 8);
    for (int i = 0; i < 5000; ++i) bytes += static_cast<char>(' ' + i % 90);
    PortSend(bytes.data(), static_cast<int>(bytes.size()));
    const auto calls = CallsTo(0x14);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(Function(calls[0]), 0x19);
    EXPECT_EQ(calls[0].Cx, bytes.size());
    EXPECT_EQ(calls[0].Dx, Session.PortNumber);
    EXPECT_EQ(calls[0].OutAx, bytes.size());
    EXPECT_EQ(Line.Received(), bytes);
}

TEST_F(Fossil, ReadTakesAByteOnlyWhenStatusSaysOneWaits) {
    Open();
    uint8_t key = 0x55;
    PortRead(key);
    EXPECT_EQ(key, 0);
    auto calls = CallsTo(0x14);
    ASSERT_EQ(calls.size(), 1u);  // status only: no wait for a byte
    EXPECT_EQ(Function(calls[0]), 0x03);
    EXPECT_FALSE(PortCharReady());

    Line.Send("z");
    EXPECT_TRUE(PortCharReady());
    StandinPc::Record(true);
    PortRead(key);
    EXPECT_EQ(key, 'z');
    calls = CallsTo(0x14);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(Function(calls[0]), 0x03);
    EXPECT_EQ(Function(calls[1]), 0x02);
}

TEST_F(Fossil, CarrierFollowsTheFarEnd) {
    Open();
    EXPECT_TRUE(PortCarrier());
    close(Line.Far);
    Line.Far = -1;
    EXPECT_FALSE(PortCarrier());
    for (const auto& call : CallsTo(0x14)) EXPECT_EQ(Function(call), 0x03);
}

// A pty hands bytes to its far end almost at once, so what a purge
// discards there is a matter of timing; the calls themselves are exact.
TEST_F(Fossil, FlushDeliversQueuedOutputAndPurgeIsItsOwnCall) {
    Open();
    PortSend("kept", 4);
    PortFlushOutput();
    EXPECT_EQ(Line.Received(), "kept");
    PortSend("gone", 4);
    PortPurgeOutput();
    std::vector<uint8_t> shutdown;
    for (const auto& call : CallsTo(0x14))
        if (Function(call) != 0x19) shutdown.push_back(Function(call));
    EXPECT_EQ(shutdown, (std::vector<uint8_t>{0x08, 0x09}));
}

TEST_F(Fossil, DtrIsOnlyEverLowered) {
    Open();
    PortSetDtr(true);
    EXPECT_TRUE(CallsTo(0x14).empty());
    PortSetDtr(false);
    const auto calls = CallsTo(0x14);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Ax, 0x0600);
}

TEST_F(Fossil, LocalModesHangUpKeyOnPortMinusOneIsHarmless) {
    Session.PortNumber = 0xFFFF;
    PortSetDtr(false);
    EXPECT_FALSE(PortCarrier());
    EXPECT_FALSE(PortCharReady());
    const auto calls = CallsTo(0x14);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].Ax, 0x0600);
    EXPECT_EQ(calls[0].Dx, 0xFFFF);
    Session.PortNumber = 0;
}

TEST_F(Fossil, CloseDeinitialisesAndTheDriverServesTheNextOpen) {
    Open();
    PortClose();
    const auto calls = CallsTo(0x14);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(Function(calls[0]), 0x05);
    EXPECT_FALSE(PortCarrier());  // no port any more
    EXPECT_TRUE(PortOpen());
}

}  // namespace
