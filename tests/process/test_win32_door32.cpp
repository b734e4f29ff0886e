// The Windows build behind a telnet server that hands over the caller's
// socket in a DOOR32.SYS (comm type 2), under Wine with no terminal at all,
// as a service or a server started without a console would run it: the
// test's launch.exe plays the server (it accepts the connection and
// writes the node's DOOR32.SYS), and inetutils telnet is the caller on a
// terminal the rig reads. A whole call runs with nothing but the door's
// screens on the caller's side; a start that fails says why on the
// standard error the server gave the door.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <regex>

#include "process/win32_rig.h"

using namespace harness;
using namespace win32rig;

namespace {

// Whether something listens on the loopback port (Wine's sockets are the
// host's): read from /proc/net/tcp, so no connection is taken up by asking.
bool Listening(int port) {
    std::ifstream table("/proc/net/tcp");
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0) return true;
    }
    return false;
}

class Door32 : public Node {
protected:
    // The server started with no terminal: its standard handles, and so the
    // door's, are /dev/null and a log.
    Process StartServer(const std::vector<std::string>& doorArgs, int& port) {
        log = fs::path(work) / "server.log";
        WriteNodeConfigIn(work, "job.bat", wine::WindowsPath(work) + "\\recvfile.exe", receiveArguments, "DOOR32.SYS");
        port = FreeLoopbackPort();
        std::vector<std::string> argv = {"launch.exe", "door32", std::to_string(port), "dunvel.exe"};
        argv.insert(argv.end(), doorArgs.begin(), doorArgs.end());
        StartOptions o = Options(argv);
        o.Argv.insert(o.Argv.begin(), {"sh", "-c", "exec \"$@\" </dev/null >>\"$SERVER_LOG\" 2>&1", "sh"});
        o.Env.push_back("SERVER_LOG=" + log.string());
        Process server = Start(std::move(o));
        server.WaitUntil("launch.exe to listen", [&] { return Listening(port); }, StartTimeoutMs);
        return server;
    }

    fs::path log;
    std::string receiveArguments = "%h";
};

// The door's lines in the server's log that carry the date, the time and
// the node, each without them.
std::vector<std::string> Notes(const std::string& log) {
    std::vector<std::string> notes;
    const std::regex stamp("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} node 1: (.*)");
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::smatch match;
        if (std::regex_match(line, match, stamp)) notes.push_back(match[1].str());
    }
    return notes;
}

// A telnet caller for the server's port, on a terminal the rig reads.
Process StartTelnetCaller(int port) {
    StartOptions o;
    o.Argv = {"sh", "-c", "exec telnet -8 -E -L 127.0.0.1 " + std::to_string(port) + " <&7 >&7 2>&7"};
    o.Env = {"TERM=ansi"};
    o.Caller = PtyLine();
    o.CallerFd = 7;
    return Start(std::move(o));
}

// (Short names: the scratch folder's path is in the receive command, which
// must fit in 255 characters.)
TEST_P(Door32, WholeCallHeadless) {
    int port = 0;
    Process server = StartServer({"/N1"}, port);
    Process client = StartTelnetCaller(port);
    Screen& caller = client.Caller();
    const std::pair<const char*, std::string> steps[] = {{"Press <ENTER>", "\r"},
                                                         {"Is this correct? [Y/n]", "y"},
                                                         {"Ready to begin upload? ", "y"},
                                                         {"Begin sending file now.", Framed(Packet)}};
    for (const auto& [text, keys] : steps) {
        ASSERT_TRUE(caller.WaitForText(text, StartTimeoutMs)) << client.Dump() << ReadAll(log) << server.Dump();
        client.TypeCaller(keys);
    }
    ASSERT_TRUE(caller.WaitForText("Recieved file: reply.rep.", StepTimeoutMs)) << client.Dump() << ReadAll(log);
    client.TypeCaller("\r");
    ASSERT_TRUE(caller.WaitForText("Thanks for using Dunvel", StepTimeoutMs)) << client.Dump() << ReadAll(log);
    EXPECT_EQ(server.WaitExit(StepTimeoutMs), 0) << ReadAll(log) << server.Dump();
    EXPECT_EQ(ReadAll(fs::path(work) / "up" / "reply.rep"), Packet);
    EXPECT_EQ(ReadAll(fs::path(work) / "job.bat"), "@\r\n@max.exe -l3 \"-jCarl Caller;y;hunter22\"\r\n");
    EXPECT_EQ(caller.Log().find("ALT-C to Chat"), std::string::npos) << "the sysop's status bar reached the caller";
    EXPECT_TRUE(server.Console().Log().empty()) << "the door drew on a terminal it was not given";
}

TEST_P(Door32, FailedStartSaysWhy) {
    int port = 0;
    Process server = StartServer({"/N1", "/Dnowhere\\"}, port);
    int caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(server.WaitExit(StartTimeoutMs), 255) << ReadAll(log) << server.Dump();
    EXPECT_NE(ReadAll(log).find("HEY! DOOR32.SYS Can't be opened for input!\r\n"), std::string::npos) << ReadAll(log);
    close(caller);
}

// The receive step fails (the receiver given no handle ends with 2): with
// no console anywhere, the sysop's note is a line of the log.
TEST_P(Door32, ReceiveStepFailureIsALineInTheLog) {
    receiveArguments = "";
    int port = 0;
    Process server = StartServer({"/N1"}, port);
    Process client = StartTelnetCaller(port);
    Screen& caller = client.Caller();
    const std::pair<const char*, std::string> steps[] = {
        {"Press <ENTER>", "\r"}, {"Is this correct? [Y/n]", "y"}, {"Ready to begin upload? ", "y"}};
    for (const auto& [text, keys] : steps) {
        ASSERT_TRUE(caller.WaitForText(text, StartTimeoutMs)) << client.Dump() << ReadAll(log) << server.Dump();
        client.TypeCaller(keys);
    }
    ASSERT_TRUE(caller.WaitForText("File not found.", StepTimeoutMs)) << client.Dump() << ReadAll(log);
    const std::string note = "Receive program " + wine::WindowsPath(work) + "\\recvfile.exe failed: exit status 2";
    EXPECT_TRUE(server.WaitUntil("the note in the log", [&] { return !Notes(ReadAll(log)).empty(); }, StepTimeoutMs));
    EXPECT_EQ(Notes(ReadAll(log)), std::vector<std::string>{note}) << ReadAll(log);
    client.TypeCaller("\r");
    ASSERT_TRUE(caller.WaitForText("Thanks for using Dunvel", StepTimeoutMs)) << client.Dump() << ReadAll(log);
    EXPECT_EQ(server.WaitExit(StepTimeoutMs), 0) << ReadAll(log) << server.Dump();
    EXPECT_EQ(caller.Log().find("Receive program"), std::string::npos) << "the sysop's note reached the caller";
}

// A node that cannot take the upload (here its upload directory is gone):
// the caller on the socket is told in one line before anything else, the
// log holds the cause and the fix, and the exit code is 4.
TEST_P(Door32, NodeNotReadyTellsTheCallerAndTheLog) {
    fs::remove_all(fs::path(work) / "up");
    int port = 0;
    Process server = StartServer({"/N1"}, port);
    Process client = StartTelnetCaller(port);
    EXPECT_TRUE(client.Caller().WaitForText("The door is not available on this node; please tell the sysop.",
                                            StartTimeoutMs))
        << client.Dump() << ReadAll(log);
    EXPECT_EQ(server.WaitExit(StepTimeoutMs), 4) << ReadAll(log) << server.Dump();
    const std::vector<std::string> notes = Notes(ReadAll(log));
    ASSERT_EQ(notes.size(), 3u) << ReadAll(log);
    EXPECT_EQ(notes[0].rfind("Node not ready: Upload directory " + wine::WindowsPath(work) + "\\up\\: takes no new file (", 0), 0u)
        << notes[0];
    EXPECT_EQ(notes[1].rfind("    Fix: make it, writable", 0), 0u) << notes[1];
    EXPECT_EQ(client.Caller().Log().find("Press <ENTER>"), std::string::npos) << client.Dump();
}

INSTANTIATE_TEST_SUITE_P(Win32, Door32, testing::ValuesIn(WindowsDoors()), DoorName);

}  // namespace
