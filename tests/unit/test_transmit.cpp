// The transmit buffer: the door's text pieces and colour sequences reach
// the line whole and in order, one block per screen, and nothing is left
// in the buffer whenever the door waits for the caller, pauses, hands the
// line to another program or lets it go.
#include <thread>

#include "app/appconfig.h"
#include "app/credentials.h"
#include "app/screens.h"
#include "app/upload.h"
#include "app_rig.h"
#include "buildinfo.h"
#include "port/port.h"
#include "session/startup.h"
#include "terminal/keys.h"
#include "terminal/output.h"

namespace {

// What the buffer held at a moment the caller must already have it: sent
// now, so one missed moment does not hide the next.
size_t Pending() {
    const size_t before = FakePortOut.size();
    PortFlush();
    if (FakePortOut.size() == before) return 0;
    FakePortWrites.pop_back();
    return FakePortOut.size() - before;
}

class Transmit : public AppTest {
protected:
    struct Moment {
        std::string What;
        size_t Pending;
        size_t BlocksSinceLastWait;
    };
    std::vector<Moment> Moments;
    size_t BlocksAtLastWait = 0;

    void Note(const std::string& what) {
        const size_t pending = Pending();
        Moments.push_back({what, pending, FakePortWrites.size() - BlocksAtLastWait});
        // A screen ends where the caller is waited for or the line is
        // handed to the receive program.
        if (what == "key wait" || what == "program run") BlocksAtLastWait = FakePortWrites.size();
    }
    void SetUp() override {
        AppTest::SetUp();
        Session.PortHandle = 7;
        auto waits = FakeOnPoll;
        FakeOnPoll = [this, waits] {
            if (FakePortIn.empty() && FakeLocalKeys.empty()) Note("key wait");
            waits();
        };
        FakeOnPortCall = [this](const char* call) { Note(call); };
        FakeOnSleep = [this] { Note("pause"); };
        FakeOnRun = [this](const FakeRun&) {
            Note("program run");
            WriteFile("up/DUNVEL.REP", "packet");
        };
        mkdir((Dir + "/up").c_str(), 0700);
        AppConfig.UploadFileName = "DUNVEL.REP";
        AppConfig.UploadDirectory = "up\\";
        AppConfig.JobFileName = "RUNJOB.BAT";
        AppConfig.ReceiveProgram = "RZ.EXE";
        FakeEnv["COMSPEC"] = "C:\\OS2\\CMD.EXE";
        Credentials.UserName = "Alice";
        Credentials.Password = "secret";
    }
    // Every moment of the kind was seen, and at none was anything left.
    void ExpectNothingLeftAt(const std::vector<std::string>& kinds) {
        for (const std::string& kind : kinds) {
            bool seen = false;
            for (const Moment& m : Moments) seen = seen || m.What == kind;
            EXPECT_TRUE(seen) << kind;
        }
        for (const Moment& m : Moments) EXPECT_EQ(m.Pending, 0u) << "left in the buffer at a " << m.What;
    }
};

}  // namespace

TEST_F(Transmit, EveryScreenIsOneBlockAndNothingWaitsInTheBuffer) {
    WriteFile("up/dunvdrp.txt", "Alice\r\nsecret\r\n");
    Run(
        [] {
            ShowIntro();
            CollectCredentials();
        },
        {"\r", "y", "Y", "\r"});
    EXPECT_TRUE(Exists("RUNJOB.BAT")) << "the door went all the way";
    ExpectNothingLeftAt({"key wait", "ready", "read", "program run"});
    int screens = 0;
    for (const Moment& m : Moments) {
        if (m.What != "key wait" && m.What != "program run") continue;
        ++screens;
        EXPECT_LE(m.BlocksSinceLastWait, 1u) << "screen " << screens << " went out in pieces";
    }
    EXPECT_GE(screens, 4);
}

struct WaitCase {
    const char* Name;
    std::string Caller, Local;  // keys waiting at the port and on the local keyboard
    std::vector<std::string> Moments;
};

TEST_F(Transmit, WaitsPausesAndTheEndFindTheLineSent) {
    const WaitCase cases[] = {
        {"a key from the caller", "x", "", {"ready", "read"}},
        {"the sysop's hang-up key", "", std::string("\0#x", 3), {"ready", "dtr", "pause"}},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Moments.clear();
        FakeLineClear();
        FakeTypeCaller(c.Caller);
        FakeTypeLocal(c.Local);
        Say("|07Choose|12: ");
        uint8_t key;
        do GetKey(key);
        while (key != 'x');
        ExpectNothingLeftAt(c.Moments);
        EXPECT_EQ(FakePortOut, "\x1b[0;37mChoose\x1b[1;31m: ");
    }
    Moments.clear();
    FakeLineClear();
    Say("|07Goodbye!|cr");
    CloseSession();
    ExpectNothingLeftAt({"close"});
    EXPECT_EQ(FakePortWrites.size(), 1u) << "the last words and the colour reset in one block";
    EXPECT_EQ(FakePortOut.substr(FakePortOut.size() - 4), "\x1b[0m");
}

// More than the buffer holds goes out in blocks that each end on a piece's
// end, so the caller's bytes are the same as piece by piece.
TEST_F(Transmit, AFullBufferSendsWholePiecesInOrder) {
    FakeLineClear();
    std::string all;
    for (int i = 0; i < 200; ++i) {
        std::string piece = std::to_string(i) + ":" + std::string(95, static_cast<char>('a' + i % 26));
        piece.resize(100, '.');
        all += piece;
        SendRaw(Text(piece.data(), static_cast<int>(piece.size())));
    }
    EXPECT_EQ(FakeLineOut(), all);
    ASSERT_GE(FakePortWrites.size(), 3u);
    for (size_t n : FakePortWrites) {
        EXPECT_EQ(n % 100, 0u);
        EXPECT_LE(n, 8192u);
    }
}

// The monitor's time-out message and the main thread's output share the
// buffer: each piece arrives whole, and each thread's in its own order.
TEST_F(Transmit, TwoThreadsWritingKeepEveryPieceWholeAndInOrder) {
    if (Build::Dos) GTEST_SKIP() << "the DOS build has one thread: no monitor writes beside the door";
    FakeLineClear();
    FakeOnPortCall = nullptr;
    auto writer = [](char who) {
        for (int i = 0; i < 3000; ++i) {
            const std::string piece = who + std::to_string(i) + ";";
            if (i % 7 == 0)
                PortFlush();
            else
                SendRaw(Text(piece.c_str()));
        }
    };
    std::thread other(writer, 'B');
    writer('A');
    other.join();
    const std::string& line = FakeLineOut();
    int next[2] = {0, 0};
    for (size_t at = 0; at < line.size();) {
        const size_t end = line.find(';', at);
        ASSERT_NE(end, std::string::npos);
        const int who = line[at] == 'A' ? 0 : 1;
        ASSERT_TRUE(line[at] == 'A' || line[at] == 'B') << line.substr(at, 10);
        int n = std::stoi(line.substr(at + 1, end - at - 1));
        while (next[who] % 7 == 0) ++next[who];
        EXPECT_EQ(n, next[who]);
        next[who] = n + 1;
        at = end + 1;
    }
}
