// The byte line of the OS/2 build (port/line.h over os2/line_os2.cpp) as a
// program of its own uses it, without the door's session: a handle taken
// by number, reads within a time, bounded writes, the carrier, and the
// relay's pair.
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "port/line.h"

namespace {

// The far side of a line: the caller's end of a socket pair, or a pty's
// master with the line on its slave. The near end is the line's, closed
// by LineClose.
struct FarSide {
    // -1 marks an end that isn't open; a test that closes Far itself sets it back to -1, or the
    // destructor would close that number a second time.
    int Near = -1, Far = -1;
    ~FarSide() {
        if (Far >= 0) close(Far);
    }
};

bool MakeSocket(FarSide& s) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return false;
    s.Near = sv[0];
    s.Far = sv[1];
    return true;
}

bool MakePty(FarSide& s) {
    if (openpty(&s.Far, &s.Near, nullptr, nullptr, nullptr) != 0) return false;
    // Raw mode makes the pty carry bytes unchanged: in its default mode it would echo the caller's
    // bytes, hold input back until a line end and turn LF into CR LF on output.
    termios t;
    tcgetattr(s.Near, &t);
    cfmakeraw(&t);
    tcsetattr(s.Near, TCSANOW, &t);
    return true;
}

// Gathers at least want bytes from reads of up to 100 ms each. A read that times out gives 0 and
// adds nothing, a negative result ends the loop, and 100 passes bound the whole to about ten
// seconds. The result can be longer than want, since each read may take a full block.
std::string ReadAll(ByteLine& line, size_t want) {
    std::string got;
    uint8_t block[64];
    for (int i = 0; i < 100 && got.size() < want; ++i) {
        const int n = LineRead(line, block, sizeof block, 100);
        if (n < 0) break;
        got.append(reinterpret_cast<char*>(block), static_cast<size_t>(n));
    }
    return got;
}

struct Kind {
    const char* Name;
    bool (*Make)(FarSide&);
    LineKind Expected;
};
// The tests that loop over this table run the same steps on a socket and on a pty.
const Kind Kinds[] = {{"socket", MakeSocket, LineSocket}, {"pty", MakePty, LineComm}};

TEST(ByteLine, ReadsWhatComesWithinItsTime) {
    for (const Kind& k : Kinds) {
        FarSide side;
        ASSERT_TRUE(k.Make(side)) << k.Name;
        ByteLine line;
        ASSERT_TRUE(LineOpenHandle(line, side.Near, 0)) << k.Name;
        EXPECT_EQ(line.Kind, k.Expected) << k.Name;
        uint8_t block[16];
        EXPECT_EQ(LineRead(line, block, sizeof block, 0), 0) << k.Name << ": nothing there";
        EXPECT_EQ(LineRead(line, block, sizeof block, 50), 0) << k.Name << ": nothing in the time";
        ASSERT_EQ(write(side.Far, "early", 5), 5);
        EXPECT_EQ(ReadAll(line, 5), "early") << k.Name;
        // A byte that comes while the read waits ends the wait.
        std::thread late([&] {
            // The 50 ms let the main thread get into its read first; that read's limit of 20
            // seconds is far longer, so it is the byte that ends it.
            usleep(50000);
            ASSERT_EQ(write(side.Far, "late", 4), 4);
        });
        const int n = LineRead(line, block, sizeof block, 20000);
        // Joined before the next ASSERT, which returns from the test on failure: destroying a
        // thread that is still joinable ends the process.
        late.join();
        ASSERT_GT(n, 0) << k.Name;
        // The read may return with only part of the word, so the rest is fetched here: after n = 1
        // three more bytes are wanted, after n = 4 none, and ReadAll returns at once.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(block), static_cast<size_t>(n)) + ReadAll(line, 4 - n), "late")
            << k.Name;
        EXPECT_TRUE(LineCarrier(line)) << k.Name;
        LineClose(line);
    }
}

TEST(ByteLine, WritesReachTheFarSideWhole) {
    for (const Kind& k : Kinds) {
        FarSide side;
        ASSERT_TRUE(k.Make(side)) << k.Name;
        ByteLine line;
        ASSERT_TRUE(LineOpenHandle(line, side.Near, 0)) << k.Name;
        std::string block(3000, 'x');
        // The block runs through all 256 byte values eleven times and then 184 more, so a control
        // byte swallowed or translated on the way shows, as does a lost or swapped piece.
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i);
        EXPECT_TRUE(LineWrite(line, reinterpret_cast<const uint8_t*>(block.data()), static_cast<int>(block.size())));
        std::string got;
        char buffer[4096];
        while (got.size() < block.size()) {
            const ssize_t n = read(side.Far, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        EXPECT_EQ(got, block) << k.Name;
        LineClose(line);
    }
}

// The end of the far side, as each kind of line tells it.
TEST(ByteLine, SocketsEndWhenThePeerCloses) {
    FarSide side;
    ASSERT_TRUE(MakeSocket(side));
    ByteLine line;
    int lost = 0;
    static int* lostCount = &lost;
    line.Lost = [] { ++*lostCount; };
    ASSERT_TRUE(LineOpenHandle(line, side.Near, 0));
    close(side.Far);
    side.Far = -1;
    uint8_t block[8];
    EXPECT_EQ(LineRead(line, block, sizeof block, 1000), -1) << "a read after the close";
    const uint8_t bytes[] = {'a', 'b'};
    // Writes may still be accepted for a while after the peer has closed. The loop stops at the
    // first refusal or after three accepted writes; either way the next write must fail.
    for (int i = 0; i < 3 && LineWrite(line, bytes, sizeof bytes);) ++i;
    EXPECT_FALSE(LineWrite(line, bytes, sizeof bytes)) << "the line has gone";
    EXPECT_TRUE(line.Gone.load());
    EXPECT_FALSE(LineCarrier(line));
    EXPECT_EQ(lost, 1) << "told once";
    LineClose(line);
}

// Plays the relay's part: one pair joins program and door, and a separate socket line stands for
// the caller, so that one wait can watch both.
TEST(ByteLine, PairCarriesBothWaysAndEndsWithTheProgram) {
    ByteLine programEnd, doorEnd;
    ASSERT_TRUE(LinePairOpen(programEnd, doorEnd));
    FarSide caller;
    ASSERT_TRUE(MakeSocket(caller));
    ByteLine callerLine;
    ASSERT_TRUE(LineOpenHandle(callerLine, caller.Near, 0));

    // The flags go in as what to wait for and come back as what is ready. With nothing sent yet,
    // only the room to write can end this wait.
    bool readCaller = true, readDoor = true, writeDoor = true;
    ASSERT_GT(LineWaitPair(callerLine, readCaller, doorEnd, readDoor, writeDoor, 1000), 0);
    EXPECT_FALSE(readCaller);
    EXPECT_FALSE(readDoor);
    EXPECT_TRUE(writeDoor) << "an empty pair takes bytes";

    const uint8_t toProgram[] = "to the program";
    // 14 is the length of the text without the array's closing zero.
    EXPECT_EQ(LineWriteSome(doorEnd, toProgram, 14), 14);
    EXPECT_EQ(ReadAll(programEnd, 14), "to the program");
    ASSERT_TRUE(LineWrite(programEnd, reinterpret_cast<const uint8_t*>("ack"), 3));
    ASSERT_EQ(write(caller.Far, "k", 1), 1);
    readCaller = readDoor = true;
    writeDoor = false;
    for (int i = 0; i < 50 && !(readCaller && readDoor); ++i) {
        readCaller = readDoor = true;
        LineWaitPair(callerLine, readCaller, doorEnd, readDoor, writeDoor, 100);
    }
    EXPECT_TRUE(readCaller && readDoor) << "both sides are heard";
    EXPECT_EQ(ReadAll(doorEnd, 3), "ack");

    EXPECT_FALSE(LineHungUp(callerLine)) << "a caller with a byte waiting is there";
    LineClose(programEnd);
    uint8_t block[8];
    EXPECT_EQ(LineRead(doorEnd, block, sizeof block, 1000), -1) << "the program's end closed";
    close(caller.Far);
    caller.Far = -1;
    uint8_t key;
    // The "k" sent earlier was left unread until now: a byte that arrived before the close can
    // still be read after it, and the hang-up is checked once the line is empty.
    EXPECT_EQ(LineRead(callerLine, &key, 1, 0), 1) << "the byte before the close";
    EXPECT_TRUE(LineHungUp(callerLine));
    LineClose(doorEnd);
    LineClose(callerLine);
}

}  // namespace
