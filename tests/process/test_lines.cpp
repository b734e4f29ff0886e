// Calls the network or the caller ends badly, on the native builds: a
// caller who stops reading while the door writes, a telnet caller who
// hangs up while the receive program does not read, the door stopped from
// outside during a transfer. Each call must end as a hang-up or a time-out
// ends it, and leave nothing running and nothing holding the line.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <csignal>
#include <cstdlib>
#include <map>

#include "rig/netns.h"
#include "rig/node.h"

using namespace harness;
using namespace uploadrig;

namespace {

pid_t ParentOf(pid_t pid) {
    std::istringstream status(ReadAll(fs::path("/proc") / std::to_string(pid) / "status"));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("PPid:", 0) == 0) return pid_t(std::stol(line.substr(5)));
    return 0;
}

// Every process that descends from pid (its children, theirs, ...).
std::vector<pid_t> Descendants(pid_t pid) {
    std::vector<pid_t> out;
    std::error_code e;
    for (const auto& proc : fs::directory_iterator("/proc", e)) {
        std::string name = proc.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t candidate = pid_t(std::stol(name));
        for (pid_t up = ParentOf(candidate); up > 1; up = ParentOf(up)) {
            if (up == pid) {
                out.push_back(candidate);
                break;
            }
        }
    }
    return out;
}

// What the process's descriptors are open on, by number.
std::map<int, std::string> OpenFiles(pid_t pid) {
    std::map<int, std::string> out;
    std::error_code e;
    for (const auto& fd : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd", e)) {
        std::error_code le;
        out[std::stoi(fd.path().filename())] = fs::read_symlink(fd.path(), le).string();
    }
    return out;
}

// The call is over and nothing of it is left: no receive program, and no
// process but the rig holding the caller's device.
void ExpectNothingLeft(const Node& node) {
    EXPECT_TRUE(Eventually([&] { return ProgramsIn("rz", node.upload).empty(); }, TransferTimeoutMs))
        << "rz still runs after the call has ended";
    if (node.device.empty()) return;
    auto others = [&] {
        for (pid_t pid : Holders(node.device))
            if (pid != getpid()) return true;
        return false;
    };
    EXPECT_TRUE(Eventually([&] { return !others(); }, TransferTimeoutMs)) << node.device << " still held";
}

class LineStopsReading : public testing::TestWithParam<Route> {};

// The caller's terminal stops reading at the confirmation prompt and keys
// keep coming (each one redraws the prompt), so the door's writes fill the
// line and then find it taking nothing. The door must not stay blocked in
// a write: the stalled line is a lost carrier, or the caller's one minute
// runs out, and the call ends either way, long before a node would be
// noticed held.
TEST_P(LineStopsReading, CallerWhoStopsReadingIsEnded) {
    Node node(GetParam());
    node.WriteDoorSys(1);
    Process p = node.Start();
    ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", ScreenTimeoutMs));
    p.TypeCaller("\r");
    ASSERT_TRUE(p.Caller().WaitForText("Is this correct? [Y/n]", ScreenTimeoutMs));
    const int line = p.LendCaller();
    ASSERT_GE(line, 0);
    fcntl(line, F_SETFL, fcntl(line, F_GETFL) | O_NONBLOCK);
    const std::string keys(512, 'x');
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    while (!p.Exited() && std::chrono::steady_clock::now() < limit) {
        if (send(line, keys.data(), keys.size(), MSG_NOSIGNAL) < 0 && errno == ENOTSOCK &&
            write(line, keys.data(), keys.size()) < 0 && errno != EAGAIN)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 0);
    const std::string console = p.Console().Text();
    EXPECT_TRUE(console.find("User Hung up!  Returning to BBS!") != std::string::npos ||
                console.find("You ran out of time!") != std::string::npos)
        << p.Dump();
    p.TakeBackCaller();
    ExpectNothingLeft(node);
}

INSTANTIATE_TEST_SUITE_P(Builds, LineStopsReading, testing::ValuesIn(EveryRoute),
                         [](const testing::TestParamInfo<Route>& info) { return info.param.Name; });

class LineStopped : public testing::TestWithParam<Route> {};

// SIGTERM while the receive program waits for the packet, as a service
// manager or the BBS stops a door: the call ends as a hang-up does (the
// hang-up line, exit code 0), the receive program and its tree are ended
// and nothing holds the line.
TEST_P(LineStopped, TerminatedDuringTheTransferEndsLikeAHangUp) {
    Node node(GetParam());
    Process p = node.Start();
    ASSERT_TRUE(Node::ToTransfer(p));
    ASSERT_TRUE(Eventually([&] { return !ProgramsIn("rz", node.upload).empty(); }, TransferTimeoutMs));
    ASSERT_EQ(kill(p.Pid(), SIGTERM), 0);
    EXPECT_TRUE(p.Console().WaitForText("User Hung up!  Returning to BBS!", TransferTimeoutMs)) << p.Dump();
    EXPECT_EQ(p.WaitExit(TransferTimeoutMs), 0);
    ExpectNothingLeft(node);
}

INSTANTIATE_TEST_SUITE_P(Builds, LineStopped, testing::ValuesIn(EveryRoute),
                         [](const testing::TestParamInfo<Route>& info) { return info.param.Name; });

// A telnet upload whose receive program never reads its line. The program
// holds only its own end of the relay, none of the caller's socket; the
// caller sends (the relay's buffer fills) and hangs up, and the relay still
// hears it: the call, the program and everything it started end within
// seconds, not at the time limit.
TEST(LineRelay, HangUpWhileTheProgramDoesNotReadEndsTheCall) {
    Node node(EveryRoute[4]);
    node.WriteConfig("sh", "-c 'exec sleep 1000' %h");
    Process p = node.Start();
    ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", ScreenTimeoutMs));
    p.TypeCaller("\r");
    ASSERT_TRUE(p.Caller().WaitForText("Is this correct? [Y/n]", ScreenTimeoutMs));
    p.TypeCaller("Y");
    ASSERT_TRUE(p.Caller().WaitForText("Ready to begin upload? ", ScreenTimeoutMs));
    p.TypeCaller("Y");
    std::vector<pid_t> program;
    ASSERT_TRUE(Eventually(
        [&] {
            program.clear();
            for (pid_t d : Descendants(p.Pid()))
                if (ReadAll(fs::path("/proc") / std::to_string(d) / "comm") == "sleep\n") program.push_back(d);
            return !program.empty();
        },
        TransferTimeoutMs));

    const std::string callerSocket = OpenFiles(p.Pid())[HandleFd];
    ASSERT_EQ(callerSocket.rfind("socket:", 0), 0u) << callerSocket;
    for (pid_t d : Descendants(p.Pid()))
        for (const auto& [fd, file] : OpenFiles(d))
            EXPECT_NE(file, callerSocket) << "process " << d << " holds the caller's socket as " << fd;

    p.TypeCaller(std::string(64 << 10, 'a'));
    p.HangUpCaller();
    EXPECT_TRUE(p.Console().WaitForText("User Hung up!  Returning to BBS!", 15000)) << p.Dump();
    EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 0);
    for (pid_t d : program)
        EXPECT_TRUE(Eventually([&] { return kill(d, 0) != 0; }, ScreenTimeoutMs)) << "the receive program still runs";
}

}  // namespace

// A raw TCP caller whose network dies without a word after the door's
// first screen: nothing closes the connection and the door only waits
// for a key, so only the keep-alive the door asks for on the caller's
// socket can find the caller gone. The call ends as a hang-up, within
// about a minute, long before the door's inactivity limit.
TEST(LineKeepAlive, CallerWhoseNetworkDiesIsEnded) {
    rig::NetNamespace network;
    if (!network.Problem.empty()) GTEST_SKIP() << network.Problem;
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, network.Host.c_str(), &address.sin_addr);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string target = "TCP:" + network.Host + ":" + std::to_string(ntohs(address.sin_port));

    // The caller's client in the namespace: it takes everything the door
    // sends and sends nothing.
    const pid_t client = fork();
    if (client == 0) {
        close_range(3, ~0U, 0);
        execlp("ip", "ip", "netns", "exec", network.Name.c_str(), "socat", "-u", target.c_str(), "OPEN:/dev/null",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(client, 0);
    pollfd incoming = {listener, POLLIN, 0};
    ASSERT_EQ(poll(&incoming, 1, ScreenTimeoutMs), 1);
    const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    ASSERT_GE(connection, 0);

    Node node(EveryRoute[2]);
    StartOptions o;
    o.Argv = {node.program.string(), "/H" + std::to_string(HandleFd), "/R", "/N1"};
    o.WorkDir = node.work.string();
    o.Env = {"COMSPEC=" + CommandInterpreter(), "COM1"};
    // The rig's own caller end sees nothing: the caller is the client.
    Line unused = SocketLine();
    close(unused.Theirs);
    unused.Theirs = connection;
    o.Caller = std::move(unused);
    o.CallerFd = HandleFd;
    Process p = Start(std::move(o));
    ASSERT_TRUE(p.Console().WaitForText("Press <ENTER>", ScreenTimeoutMs));
    ASSERT_TRUE(network.StopAnswering());
    EXPECT_TRUE(p.Console().WaitForText("User Hung up!  Returning to BBS!", 150000)) << p.Dump();
    EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 0);
    kill(client, SIGKILL);
    waitpid(client, nullptr, 0);
}
