// dvrecv, the door's receive program, as the door runs it: its line
// inherited at a descriptor, the packet's path last, and lrzsz's sz
// sending on the far side of a pty pair or a socket. The packet must
// arrive byte for byte at the path given, and only there; whatever ends a
// session early (a noisy line that passes nothing whole, the caller's
// cancel, a hang-up, a stop) must leave nothing at the packet's name, no
// temporary file, and no receiver running.
#include <gtest/gtest.h>
#include <signal.h>

#include <pty.h>
#include <termios.h>

#include <random>

#include "rig/node.h"

using namespace harness;
using namespace uploadrig;

namespace {

constexpr int LineFd = 3;
// The receiver repeats its request after this long without a byte.
constexpr int ReceiverTimeoutMs = 10000;

std::string Receiver() { return (fs::path(DUNVEL_PROGRAMS_DIR) / "tools" / "dvrecv").string(); }

std::vector<std::string> Entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A receiver started on its own line, the packet to go to upload/DUNVEL.REP.
struct ReceiverRun {
    fs::path Work = ScratchDir();
    fs::path Upload = Work / "upload";
    fs::path Caller = Work / "caller";
    fs::path Packet = Upload / "DUNVEL.REP";
    Process P;

    explicit ReceiverRun(bool socket, const std::vector<std::string>& extra = {}) {
        fs::create_directories(Upload);
        fs::create_directories(Caller);
        StartOptions o;
        o.Argv = {Receiver()};
        o.Argv.insert(o.Argv.end(), extra.begin(), extra.end());
        o.Argv.push_back(std::to_string(LineFd));
        o.Argv.push_back(Packet.string());
        o.WorkDir = Work.string();
        o.Caller = socket ? SocketLine() : PtyLine();
        o.CallerFd = LineFd;
        P = Start(std::move(o));
    }

    // sz sends bytes as caller/name; its exit status.
    int Send(const std::string& bytes, const std::vector<std::string>& options = {}, LineDamage damage = {},
             const std::string& name = "REPLY.REP") {
        WriteAll(Caller / name, bytes);
        int line = P.LendCaller();
        EXPECT_GE(line, 0);
        int status;
        {
            Sender sz(line, Caller, name, options, std::move(damage));
            status = sz.Wait(120000);
        }
        P.TakeBackCaller();
        return status;
    }

    // The receiver ended within the time with status, and left nothing but
    // what the test expects in the upload directory.
    void ExpectEnd(int status, const std::vector<std::string>& left) {
        EXPECT_EQ(P.WaitExit(30000), status) << P.Dump();
        EXPECT_EQ(Entries(Upload), left);
    }
};

std::string AllOf(size_t size, const std::string& pattern) {
    std::string out;
    while (out.size() < size) out += pattern;
    out.resize(size);
    return out;
}

std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
}

// Every byte ZMODEM escapes or treats specially, and their bit-7 twins.
const std::string ZdleWorthy = std::string("\x18\x10\x11\x13\x90\x91\x93\x98\x0d\x8d@\x0d\x7f\xff*\x2a\x18\x18", 18);

struct PacketCase {
    const char* Name;
    bool Socket;
    std::string (*Packet)();
    std::vector<std::string> SzOptions;
};

const PacketCase Packets[] = {
    {"pty_one_byte", false, [] { return std::string("Q"); }, {}},
    {"pty_random", false, [] { return RandomBytes(300000, 1); }, {}},
    {"pty_all_ff", false, [] { return std::string(200000, '\xff'); }, {}},
    {"pty_zdle_worthy", false, [] { return AllOf(200000, ZdleWorthy); }, {}},
    {"pty_escape_all_crc16", false, [] { return BinaryPacket(150000, 2); }, {"-e", "-o"}},
    {"pty_windowed_8k", false, [] { return RandomBytes(200000, 3); }, {"-w", "8192", "-8"}},
    {"socket_one_byte", true, [] { return std::string("\x18", 1); }, {}},
    {"socket_zdle_worthy", true, [] { return AllOf(1 << 20, ZdleWorthy); }, {}},
    {"socket_all_ff", true, [] { return std::string(1 << 20, '\xff'); }, {"-e"}},
    {"socket_30mb", true, [] { return RandomBytes(30 << 20, 4); }, {}},
};

class ReceiverLine : public testing::TestWithParam<PacketCase> {};

TEST_P(ReceiverLine, PacketArrivesWholeAtTheGivenPath) {
    const PacketCase& c = GetParam();
    ReceiverRun run(c.Socket);
    const std::string packet = c.Packet();
    EXPECT_EQ(run.Send(packet, c.SzOptions), 0) << ReadAll(run.Caller / "sz.log") << run.P.Dump();
    run.ExpectEnd(0, {"DUNVEL.REP"});
    EXPECT_TRUE(ReadAll(run.Packet) == packet) << "the packet differs from the one sent";
}

INSTANTIATE_TEST_SUITE_P(Packets, ReceiverLine, testing::ValuesIn(Packets),
                         [](const testing::TestParamInfo<PacketCase>& info) { return info.param.Name; });

// A sender that names another file, with its full path: only the path
// the receiver was given is written, and nothing beside the sender's file.
TEST(Receiver, WritesOnlyTheGivenPath) {
    ReceiverRun run(false);
    const std::string packet = BinaryPacket(50000, 8);
    EXPECT_EQ(run.Send(packet, {"-f"}, {}, "EVIL.REP"), 0) << ReadAll(run.Caller / "sz.log");
    run.ExpectEnd(0, {"DUNVEL.REP"});
    EXPECT_TRUE(ReadAll(run.Packet) == packet);
    EXPECT_EQ(Entries(run.Caller), (std::vector<std::string>{"EVIL.REP", "sz.log"}));
    EXPECT_EQ(Entries(run.Work), (std::vector<std::string>{"caller", "upload"}));
}

// A line that loses, doubles and garbles bytes, or stalls past the
// receiver's time-out: the packet still arrives whole, or the receiver
// ends with a failure and nothing at the packet's name.
struct NoiseCase {
    const char* Name;
    double Drop, Double, Flip;  // chance per byte
    bool BothWays;
    bool Stall;                 // once, for longer than a time-out
    bool MustArrive;
};

const NoiseCase Noises[] = {
    {"drops", 1.0 / 40000, 0, 0, false, false, true},
    {"doubles", 0, 1.0 / 40000, 0, false, false, true},
    {"flips", 0, 0, 1.0 / 40000, false, false, true},
    {"all_both_ways", 1.0 / 60000, 1.0 / 60000, 1.0 / 60000, true, false, true},
    {"stall", 0, 0, 0, false, true, true},
    {"turns_to_noise", 0, 0, 1.0, false, false, false},
};

class NoisyLine : public testing::TestWithParam<NoiseCase> {};

TEST_P(NoisyLine, WholeOrNothing) {
    const NoiseCase& c = GetParam();
    // A short time-out, so that a line that passes nothing is given up soon.
    ReceiverRun run(true, c.MustArrive ? std::vector<std::string>{} : std::vector<std::string>{"-t", "1"});
    const std::string packet = BinaryPacket(600000, 6);
    std::mt19937 random(17);
    std::uniform_real_distribution<double> chance(0, 1);
    size_t passed = 0;
    bool stalled = false;
    LineDamage damage = [&](std::string& bytes, bool toReceiver) {
        if (!toReceiver && !c.BothWays) return;
        if (c.Stall && toReceiver && !stalled && (passed += bytes.size()) > 200000) {
            stalled = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(ReceiverTimeoutMs + 2000));
        }
        if (c.Flip == 1.0) {
            // After the first frames every byte arrives garbled.
            if ((passed += bytes.size()) > 100000)
                for (char& b : bytes) b ^= 0x5A;
            return;
        }
        std::string out;
        for (char b : bytes) {
            if (chance(random) < c.Drop) continue;
            if (chance(random) < c.Flip) b ^= static_cast<char>(1 << (random() % 8));
            out += b;
            if (chance(random) < c.Double) out += b;
        }
        bytes = out;
    };
    run.Send(packet, {}, damage);
    const int status = run.P.WaitExit(200000);
    if (c.MustArrive || status == 0) {
        EXPECT_EQ(status, 0) << run.P.Dump() << ReadAll(run.Caller / "sz.log");
        EXPECT_TRUE(ReadAll(run.Packet) == packet) << "the packet differs from the one sent";
        EXPECT_EQ(Entries(run.Upload), std::vector<std::string>{"DUNVEL.REP"});
    } else {
        EXPECT_GT(status, 0);
        EXPECT_EQ(Entries(run.Upload), std::vector<std::string>{}) << run.P.Dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Links, NoisyLine, testing::ValuesIn(Noises),
                         [](const testing::TestParamInfo<NoiseCase>& info) { return info.param.Name; });

// The session ended from outside at each of its stages: before the first
// frame, while the file comes, and with the whole file in but the
// sender's ZFIN not yet heard. The packet left from an earlier call stays
// as it was; no temporary file, no receiver left.
enum class Stage { Waiting, MidFile, FileIn };
enum class Ending { Cancel, HangUp, Stop };

struct EndCase {
    const char* Name;
    Stage When;
    Ending How;
    int Status;
};

const EndCase Endings[] = {
    {"cancel_mid_file", Stage::MidFile, Ending::Cancel, 4},
    {"cancel_with_the_file_in", Stage::FileIn, Ending::Cancel, 4},
    {"hang_up_waiting", Stage::Waiting, Ending::HangUp, 5},
    {"hang_up_mid_file", Stage::MidFile, Ending::HangUp, 5},
    {"hang_up_with_the_file_in", Stage::FileIn, Ending::HangUp, 5},
    {"stop_waiting", Stage::Waiting, Ending::Stop, 6},
    {"stop_mid_file", Stage::MidFile, Ending::Stop, 6},
    {"stop_with_the_file_in", Stage::FileIn, Ending::Stop, 6},
};

class EndedEarly : public testing::TestWithParam<std::tuple<EndCase, bool>> {};

TEST_P(EndedEarly, LeavesNothingAtThePacketsName) {
    const auto& [c, socket] = GetParam();
    ReceiverRun run(socket);
    WriteAll(run.Packet, "an older packet");
    // Wait for the receiver's opening ZRINIT.
    ASSERT_TRUE(run.P.Caller().WaitForBytes("**\x18" "B01", ScreenTimeoutMs)) << run.P.Dump();
    std::unique_ptr<Sender> sz;
    std::atomic<bool> zfinSeen{false};
    // sz and the rig's reader take turns at the caller's end of the line.
    auto endSender = [&] {
        if (!sz) return;
        sz.reset();
        run.P.TakeBackCaller();
    };
    if (c.When != Stage::Waiting) {
        const std::string packet = BinaryPacket(8 << 20, 9);
        WriteAll(run.Caller / "REPLY.REP", packet);
        int line = run.P.LendCaller();
        ASSERT_GE(line, 0);
        // A line of a few megabytes a second, so the stage lasts; with the
        // file in, the sender's ZFIN never reaches the receiver.
        sz = std::make_unique<Sender>(line, run.Caller, "REPLY.REP", std::vector<std::string>{},
                                      [&](std::string& bytes, bool toReceiver) {
                                          if (!toReceiver) return;
                                          std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                          if (bytes.find("**\x18" "B08") != std::string::npos) zfinSeen = true;
                                          if (zfinSeen) bytes.clear();
                                      });
        auto part = [&] {
            for (const auto& e : fs::directory_iterator(run.Upload))
                if (e.path().extension() == ".TMP") return e.file_size() >= (1u << 20);
            return false;
        };
        if (c.When == Stage::MidFile) {
            ASSERT_TRUE(Eventually(part, TransferTimeoutMs)) << run.P.Dump();
        } else {
            ASSERT_TRUE(Eventually([&] { return zfinSeen.load(); }, 60000)) << run.P.Dump();
        }
    }
    switch (c.How) {
    case Ending::Cancel:
        endSender();
        run.P.TypeCaller(std::string(8, '\x18') + std::string(8, '\x08'));
        break;
    case Ending::HangUp:
        endSender();
        run.P.HangUpCaller();
        break;
    case Ending::Stop:
        kill(run.P.Pid(), SIGTERM);
        break;
    }
    EXPECT_EQ(run.P.WaitExit(10000), c.Status) << run.P.Dump();
    EXPECT_EQ(Entries(run.Upload), std::vector<std::string>{"DUNVEL.REP"});
    EXPECT_EQ(ReadAll(run.Packet), "an older packet");
    EXPECT_TRUE(ProgramsIn("dvrecv", run.Work).empty()) << "a receiver is still running";
    endSender();
}

INSTANTIATE_TEST_SUITE_P(Stages, EndedEarly, testing::Combine(testing::ValuesIn(Endings), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<EndCase, bool>>& info) {
                             return std::string(std::get<0>(info.param).Name) +
                                    (std::get<1>(info.param) ? "_socket" : "_pty");
                         });

}  // namespace

namespace {

// The OS/2 build (the Linux door) with dvrecv as its receive program,
// lines 13 and 15 as the guide gives them: the caller on a pty (/H, or
// the door's own COM1), on a raw socket (/R) and on telnet, where the
// receiver is on the far end of the door's relay.
const Route DoorRoutes[] = {
    {"os2_handle", "os2", Via::Handle},
    {"os2_com1", "os2", Via::Com1},
    {"os2_socket", "os2", Via::Socket},
    {"os2_telnet", "os2", Via::Telnet},
};

class ThroughTheDoor : public testing::TestWithParam<Route> {};

TEST_P(ThroughTheDoor, PacketArrivesAndTheJobIsWritten) {
    Node node(GetParam());
    node.WriteConfig(Receiver(), "%h");
    Process p = node.Start();
    ASSERT_TRUE(Node::ToTransfer(p)) << p.Dump();
    const std::string packet = BinaryPacket(400000, 12) + std::string(100000, '\xff') + AllOf(100000, ZdleWorthy);
    EXPECT_EQ(node.SendPacket(p, packet), 0) << ReadAll(node.caller / "sz.log");
    ASSERT_TRUE(p.Console().WaitForText("Recieved file: DUNVEL.REP.", TransferTimeoutMs)) << p.Dump();
    p.TypeCaller("\r");
    EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 0) << p.Dump();
    EXPECT_TRUE(ReadAll(node.Received()) == packet) << "the packet differs from the one sent";
    EXPECT_EQ(ReadAll(node.job), node.ExpectedJob());
    EXPECT_EQ(Entries(node.upload), (std::vector<std::string>{"DUNVEL.REP", "dunvdrp.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Routes, ThroughTheDoor, testing::ValuesIn(DoorRoutes),
                         [](const testing::TestParamInfo<Route>& info) { return info.param.Name; });

}  // namespace

namespace {

// inetutils telnet, a real client, on a terminal of the test's own (a pty
// in raw mode, as a caller's terminal program gives it): the caller types
// on it, and sz is joined to it for the transfer, as a terminal program's
// upload is.
struct TelnetTerminal {
    pid_t Pid = -1;
    int Terminal = -1;
    std::string Seen;

    explicit TelnetTerminal(int port) {
        termios raw{};
        cfmakeraw(&raw);
        winsize size = {25, 80, 0, 0};
        Pid = forkpty(&Terminal, nullptr, &raw, &size);
        if (Pid == 0) {
            execlp("telnet", "telnet", "-8", "-E", "127.0.0.1", std::to_string(port).c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~TelnetTerminal() {
        if (Pid > 0) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
        if (Terminal >= 0) close(Terminal);
    }
    bool WaitFor(const std::string& text, int timeoutMs) {
        return Eventually(
            [&] {
                pollfd in = {Terminal, POLLIN, 0};
                char buffer[4096];
                while (poll(&in, 1, 0) == 1) {
                    ssize_t n = read(Terminal, buffer, sizeof buffer);
                    if (n <= 0) break;
                    Seen.append(buffer, static_cast<size_t>(n));
                }
                return Seen.find(text) != std::string::npos;
            },
            timeoutMs);
    }
    bool Type(const std::string& keys) {
        return write(Terminal, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
    }
};

TEST(ThroughTheRelay, RealTelnetClient) {
    if (std::system("command -v telnet >/dev/null 2>&1") != 0) GTEST_SKIP() << "inetutils telnet is not installed";
    Node node(DoorRoutes[0]);
    node.WriteConfig(Receiver(), "%h");
    telnetrig::FrontEnd front;
    TelnetTerminal client(front.Port);
    const int accepted = front.Accept(ScreenTimeoutMs);
    ASSERT_GE(accepted, 0);
    StartOptions o;
    o.Argv = {node.program.string(), "/H" + std::to_string(HandleFd), "/N1"};
    o.WorkDir = node.work.string();
    o.Env = {"COMSPEC=" + CommandInterpreter()};
    o.Caller.Theirs = accepted;
    o.CallerFd = HandleFd;
    Process door = Start(std::move(o));
    // The raw bytes, colour changes among the words: what of each prompt
    // comes in one piece.
    const std::pair<const char*, const char*> steps[] = {{"ENTER", "\r"}, {"Is this correct", "Y"}, {"pload", "Y"}};
    for (const auto& [text, keys] : steps) {
        ASSERT_TRUE(client.WaitFor(text, ScreenTimeoutMs)) << client.Seen << door.Dump();
        client.Type(keys);
    }
    ASSERT_TRUE(client.WaitFor("sending file now.", ScreenTimeoutMs)) << door.Dump();
    const std::string packet = BinaryPacket(300000, 13) + std::string(100000, '\xff');
    WriteAll(node.caller / "DUNVEL.REP", packet);
    {
        Sender sz(client.Terminal, node.caller, "DUNVEL.REP");
        EXPECT_EQ(sz.Wait(TransferTimeoutMs), 0) << ReadAll(node.caller / "sz.log") << door.Dump();
    }
    ASSERT_TRUE(door.Console().WaitForText("Recieved file: DUNVEL.REP.", TransferTimeoutMs)) << door.Dump();
    client.Type("\r");
    EXPECT_EQ(door.WaitExit(ScreenTimeoutMs), 0) << door.Dump();
    EXPECT_TRUE(ReadAll(node.Received()) == packet) << "the packet differs from the one sent";
    EXPECT_EQ(ReadAll(node.job), node.ExpectedJob());
}

}  // namespace
