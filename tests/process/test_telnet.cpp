// A caller on telnet, end to end on the OS/2 build: the test is the BBS's
// telnet front end, accepting the caller's TCP connection on 127.0.0.1 and
// handing the door the accepted socket with /H (or in a DOOR32.SYS of comm
// type 2). The caller is a scripted peer that sends exactly what real
// clients send (plink's opening negotiation, CR LF, CR NUL, a lone LF,
// doubled 0xFF), or a real client in a terminal of its own.
#include <gtest/gtest.h>

#include "rig/telnet_rig.h"
#include "rig/node.h"

using namespace harness;
using namespace uploadrig;
using namespace telnetrig;

namespace {

const Route Os2Telnet = {"os2_telnet", "os2", Via::Handle};

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

class TelnetCaller : public testing::Test {
protected:
    TelnetCaller() : node(Os2Telnet) {}

    // The door on the connection the front end accepted, at descriptor 7.
    Process StartDoor(int accepted, const std::vector<std::string>& args, Line caller = Line()) {
        StartOptions o;
        o.Argv = {node.program.string()};
        o.Argv.insert(o.Argv.end(), args.begin(), args.end());
        o.WorkDir = node.work.string();
        o.Env = {"COMSPEC=" + (fs::path(DUNVEL_SOURCE_DIR) / "build/tools/cmd").string()};
        caller.Theirs = accepted;
        o.Caller = std::move(caller);
        o.CallerFd = HandleFd;
        return Start(std::move(o));
    }

    // The door with a scripted peer as its caller, the peer's data on the
    // rig's caller screen.
    Process StartWithPeer(std::unique_ptr<Peer>& peer, const std::string& opening,
                          const std::vector<std::string>& args = {"/H7", "/N1"}) {
        peer = std::make_unique<Peer>(front.Connect(), opening);
        int accepted = front.Accept(ScreenTimeoutMs);
        EXPECT_GE(accepted, 0);
        return StartDoor(accepted, args, peer->Line());
    }

    // From the introduction to "Begin sending file now.", with no stored
    // credentials: a user name with a 0xFF in it, the password, Y.
    static void TypedCredentialsToTransfer(Process& p) {
        const std::pair<const char*, std::string> steps[] = {{"Press <ENTER>", "\r"},
                                                             {"User Name", "Jane\xff\r"},
                                                             {"Password", std::string(JobPassword) + "\r"},
                                                             {"Ready to begin upload? ", "Y"}};
        for (const auto& [text, keys] : steps) {
            ASSERT_TRUE(p.Caller().WaitForText(text, ScreenTimeoutMs)) << p.Dump();
            p.TypeCaller(keys);
        }
        ASSERT_TRUE(p.Caller().WaitForText("Begin sending file now.", ScreenTimeoutMs)) << p.Dump();
    }

    // Sends the packet with sz on the lent caller's line, then the result
    // screen, Enter and the door's end.
    void SendAndFinish(Process& p, const std::string& packet) {
        EXPECT_EQ(node.SendPacket(p, packet), 0) << ReadAll(node.caller / "sz.log") << p.Dump();
        ASSERT_TRUE(p.Console().WaitForText("Recieved file: DUNVEL.REP.", TransferTimeoutMs)) << p.Dump();
        p.TypeCaller("\r");
        EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 0) << p.Dump();
        EXPECT_TRUE(ReadAll(node.Received()) == packet) << "the received packet differs from the one sent";
    }

    Node node;
    FrontEnd front;
};

// One Enter of each kind passes the introduction; the credentials are
// confirmed once, and the upload is not started unasked. plink's opening
// negotiation reaches no prompt as keys.
TEST_F(TelnetCaller, EveryKindOfEnterPassesOnce) {
    struct Case {
        const char* What;
        std::string Opening, Enter;
    } cases[] = {
        {"plink, its negotiation first, Enter as a lone LF", PlinkOpening, "\n"},
        {"inetutils telnet in line mode, CR LF", "", "\r\n"},
        {"character mode without binary, CR NUL", "", std::string("\r\0", 2)},
        {"binary mode, CR", "", "\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        std::unique_ptr<Peer> peer;
        Process p = StartWithPeer(peer, c.Opening);
        ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", ScreenTimeoutMs)) << p.Dump();
        p.TypeCaller(c.Enter);
        ASSERT_TRUE(p.Caller().WaitForText("Is this correct? [Y/n]", ScreenTimeoutMs)) << p.Dump();
        p.TypeCaller("Y");
        ASSERT_TRUE(p.Caller().WaitForText("Ready to begin upload?", ScreenTimeoutMs)) << p.Dump();
        // A line end left over from the Enter would start the upload here;
        // N must be the next key the door sees.
        p.TypeCaller("n");
        ASSERT_TRUE(p.Caller().WaitForText("Thanks for using Dunvel", ScreenTimeoutMs)) << p.Dump();
        EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 0) << p.Dump();
        std::string seen = p.Caller().Log();
        EXPECT_EQ(Count(seen, "ENTER"), 1u) << "the introduction was asked again";
        EXPECT_EQ(Count(seen, "Is this correct"), 1u) << "the confirmation was asked again";
        EXPECT_EQ(Count(seen, "Begin sending"), 0u) << "the upload started unasked";
        EXPECT_FALSE(fs::exists(node.job));
    }
}

// A packet full of 0xFF bytes, sent with lrzsz's sz behind the peer's
// escaping, arrives byte for byte at rz through the door's relay; the
// user name typed with a 0xFF in it is stored with one. Once with the
// socket handed over with /H, once in a DOOR32.SYS of comm type 2.
TEST_F(TelnetCaller, ZmodemUploadOfAPacketFullOf0xFF) {
    struct Case {
        const char* What;
        bool Door32;
    } cases[] = {{"handed over with /H", false}, {"named in DOOR32.SYS", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        fs::remove(node.job);
        fs::remove(node.Received());
        fs::remove(node.upload / "dunvdrp.txt");
        std::vector<std::string> args = {"/H7", "/N1"};
        if (c.Door32) {
            std::string cfg = ReadAll(node.work / "dunvel.cfg");
            cfg.replace(cfg.find("DOOR.SYS"), 8, "DOOR32.SYS");
            WriteAll(node.work / "dunvel.cfg", cfg);
            WriteAll(node.work / "DOOR32.SYS",
                     "2\r\n7\r\n115200\r\nTest BBS\r\n3\r\nJane Caller\r\nJane\r\n20\r\n60\r\n1\r\n1\r\n");
            args = {"/N1"};  // a program started with no arguments shows its help
        }
        std::unique_ptr<Peer> peer;
        Process p = StartWithPeer(peer, "", args);
        ASSERT_NO_FATAL_FAILURE(TypedCredentialsToTransfer(p));
        ASSERT_NO_FATAL_FAILURE(
            SendAndFinish(p, std::string(100000, '\xff') + BinaryPacket(100000, 5) + std::string(50000, '\xff')));
        std::string prefix = node.example.at(8);
        EXPECT_EQ(ReadAll(node.job), prefix + "\r\n" + prefix + node.example.at(10) + " -l" + node.example.at(9) +
                                         " \"-jJane\xff;y;" + JobPassword + node.example.at(11) + "\r\n");
    }
}

// A front end that hands over raw TCP: with /R the door speaks no telnet
// (not a byte of negotiation), a 0xFF typed once arrives once, and the
// line carries a packet without escaping.
TEST_F(TelnetCaller, RawTcpWithTelnetOff) {
    fs::remove(node.upload / "dunvdrp.txt");
    int client = front.Connect();
    ASSERT_GE(client, 0);
    int accepted = front.Accept(ScreenTimeoutMs);
    ASSERT_GE(accepted, 0);
    fcntl(client, F_SETFL, fcntl(client, F_GETFL) | O_NONBLOCK);
    Line line;
    line.Kind = LineKind::Socket;
    line.Ours = client;
    Process p = StartDoor(accepted, {"/H7", "/N1", "/R"}, std::move(line));
    ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", ScreenTimeoutMs)) << p.Dump();
    EXPECT_EQ(p.Caller().Log().find('\xff'), std::string::npos) << "telnet bytes on a raw connection";
    ASSERT_NO_FATAL_FAILURE(TypedCredentialsToTransfer(p));
    ASSERT_NO_FATAL_FAILURE(SendAndFinish(p, std::string(20000, '\xff') + BinaryPacket(50000, 9)));
    EXPECT_NE(ReadAll(node.job).find("\"-jJane\xff;y;"), std::string::npos) << ReadAll(node.job);
}

}  // namespace

namespace {

struct Client {
    const char* Name;
    std::vector<std::string> (*Argv)(int port);
    bool Raw;  // a raw TCP client: the door is told so with /R
};

// Real clients in a terminal of their own (the rig's libvterm, an
// xterm-type terminal whose clear leaves the cursor where it was). Each
// prints its own lines first, so the door's first screen finds the cursor
// somewhere below the top: every screen must still be drawn in place.
const Client Clients[] = {
    {"inetutils_telnet",
     [](int port) {
         return std::vector<std::string>{"telnet", "127.0.0.1", std::to_string(port)};
     },
     false},
    {"plink",
     [](int port) {
         return std::vector<std::string>{"plink", "-telnet", "-P", std::to_string(port), "127.0.0.1"};
     },
     false},
    {"socat_raw",
     [](int port) {
         return std::vector<std::string>{"socat", "-,raw,echo=0", "TCP:127.0.0.1:" + std::to_string(port)};
     },
     true},
};

class RealClient : public TelnetCaller, public testing::WithParamInterface<Client> {};

TEST_P(RealClient, IntroductionInPlaceAndOneEnterThrough) {
    StartOptions o;
    o.Argv = GetParam().Argv(front.Port);
    o.Env = {"TERM=xterm"};
    o.ConsoleCp437 = true;
    Process client = Start(std::move(o));
    int accepted = front.Accept(ScreenTimeoutMs);
    ASSERT_GE(accepted, 0) << client.Dump();
    std::vector<std::string> args = {"/H7", "/N1"};
    if (GetParam().Raw) args.push_back("/R");
    Process door = StartDoor(accepted, args);
    Screen& caller = client.Console();
    ASSERT_TRUE(door.Console().WaitForText("Press <ENTER>", ScreenTimeoutMs)) << door.Dump();
    ASSERT_TRUE(caller.WaitForText("Press <ENTER>", ScreenTimeoutMs)) << client.Dump() << door.Dump();
    // The whole frame where the sysop's console has it.
    for (int row = 1; row <= 23; ++row)
        EXPECT_EQ(caller.Row(row), door.Console().Row(row)) << "row " << row << "\n" << client.Dump();
    EXPECT_EQ(caller.Cursor().Row, 23) << client.Dump();
    client.TypeConsole("\r");
    ASSERT_TRUE(caller.WaitForText("Is this correct? [Y/n]", ScreenTimeoutMs)) << client.Dump() << door.Dump();
    client.TypeConsole("Y");
    ASSERT_TRUE(caller.WaitForText("Ready to begin upload?", ScreenTimeoutMs)) << client.Dump() << door.Dump();
    client.TypeConsole("n");
    EXPECT_EQ(door.WaitExit(ScreenTimeoutMs), 0) << door.Dump();
    std::string seen = caller.Log();
    EXPECT_EQ(Count(seen, "Is this correct"), 1u) << "the confirmation was asked again";
    EXPECT_EQ(Count(seen, "Begin sending"), 0u) << "the upload started unasked";
}

INSTANTIATE_TEST_SUITE_P(Clients, RealClient, testing::ValuesIn(Clients),
                         [](const testing::TestParamInfo<Client>& info) { return info.param.Name; });

}  // namespace
