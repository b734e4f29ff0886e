// The Linux set-ups of example/ run as written, with the paths moved
// to a node of the test's own: the systemd socket and service pair (the
// connection passed on descriptor 3, played by systemd-socket-activate,
// which accepts and passes the socket as systemd does), the inetd script
// (systemd-socket-activate --inetd puts the connection on descriptors 0
// and 1, as inetd does) and the pty-daemon script (socat runs it on a pty
// of its own whose far end is the caller's connection). In each the door
// has no console of its own: a whole call runs with a real client as the
// caller, nothing but the door's screens reach it, lrzsz's rz receives
// the packet and the job is written; and a start that fails says why
// where the set-up sends the door's standard error.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "process/upload_rig.h"

using namespace harness;
using namespace uploadrig;

namespace {

const Route Os2Node = {"os2_setup", "os2", Via::Handle};
constexpr int StartTimeoutMs = 20000;

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The value of "Key=" in a unit file, or empty.
std::string UnitValue(const std::string& unit, const std::string& key) {
    for (const std::string& line : Lines(unit))
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "";
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

class LinuxSetUp : public testing::Test {
protected:
    LinuxSetUp() : node(Os2Node) {}

    // An example file with the install paths it names put on this node.
    std::string Installed(const std::string& name) const {
        std::string text = ReadAll(fs::path(DUNVEL_SOURCE_DIR) / "example" / name);
        text = Replaced(text, "/opt/dunvel/dunvel-linux", node.program.string());
        text = Replaced(text, "/opt/dunvel/cmd", CommandInterpreter());
        return Replaced(text, "/srv/max/node1", node.work.string());
    }

    // A script of example/ installed on the node, runnable.
    std::string InstalledScript(const std::string& name) const {
        fs::path path = node.work / fs::path(name).filename();
        WriteAll(path, Installed(name));
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }

    // The front end in a session of the rig's, with no terminal on its
    // standard handles (nor, so, on the door's): its output and standard
    // error go to a log, as a service manager's go to its journal.
    Process StartFrontEnd(const std::vector<std::string>& argv, const std::string& workDir = "") {
        StartOptions o;
        o.Argv = {"sh", "-c", "exec \"$@\" </dev/null >>\"$FRONT_LOG\" 2>&1", "sh"};
        o.Argv.insert(o.Argv.end(), argv.begin(), argv.end());
        o.Env = {"FRONT_LOG=" + frontLog.string()};
        o.WorkDir = workDir;
        return Start(std::move(o));
    }

    // Waits until the front end's log holds text.
    bool LogShows(Process& frontEnd, const fs::path& log, const std::string& text) {
        return frontEnd.WaitUntil(
            "\"" + text + "\" in " + log.string(),
            [&] { return ReadAll(log).find(text) != std::string::npos; }, StartTimeoutMs);
    }

    // A caller's client on a terminal the rig reads (its caller side), the
    // client's standard handles on it.
    Process StartClient(const std::string& command) {
        StartOptions o;
        o.Argv = {"sh", "-c", "exec " + command + " <&7 >&7 2>&7"};
        o.Env = {"TERM=ansi"};
        o.Caller = PtyLine();
        o.CallerFd = 7;
        return Start(std::move(o));
    }

    // The whole call from the caller's side: the introduction, the stored
    // credentials confirmed, the upload with sz, the result screen. The
    // packet and the job are the door's; the caller saw only the door.
    void WholeCall(Process& client) {
        Screen& caller = client.Caller();
        const std::pair<const char*, const char*> steps[] = {
            {"Press <ENTER>", "\r"}, {"Is this correct? [Y/n]", "Y"}, {"Ready to begin upload? ", "Y"}};
        for (const auto& [text, keys] : steps) {
            ASSERT_TRUE(caller.WaitForText(text, StartTimeoutMs)) << client.Dump();
            client.TypeCaller(keys);
        }
        ASSERT_TRUE(caller.WaitForText("Begin sending file now.", ScreenTimeoutMs)) << client.Dump();
        const std::string packet = SamplePacket() + BinaryPacket(60000, 3) + std::string(5000, '\xff');
        EXPECT_EQ(node.SendPacket(client, packet), 0) << ReadAll(node.caller / "sz.log") << client.Dump();
        // The result screen's first bytes may have gone to sz's side of the
        // lent line as it ended; the job, written before the result screen
        // waits, says the door is there.
        ASSERT_TRUE(client.WaitUntil("the job file", [&] { return fs::exists(node.job); }, TransferTimeoutMs))
            << client.Dump();
        client.TypeCaller("\r");
        ASSERT_TRUE(caller.WaitForText("Thanks for using Dunvel", ScreenTimeoutMs)) << client.Dump();
        EXPECT_TRUE(ReadAll(node.Received()) == packet) << "the received packet differs from the one sent";
        EXPECT_NE(ReadAll(node.job).find(std::string("\"-j") + JobUser + ";y;" + JobPassword), std::string::npos)
            << ReadAll(node.job);
        // The sysop's view (the status bar and its mirror) is nowhere.
        EXPECT_EQ(caller.Log().find("ALT-C to Chat"), std::string::npos) << client.Dump();
        EXPECT_EQ(caller.Log().find("\x1b[?25"), std::string::npos) << "the console's cursor on the caller's line";
    }

    Node node;
    fs::path frontLog = node.work / "front-end.log";
};

// systemd-socket-activate accepts the caller as systemd's socket unit does
// (Accept=yes) and starts the service's ExecStart in its WorkingDirectory
// with its Environment, the connection on descriptor 3.
TEST_F(LinuxSetUp, SystemdSocketUnitRunsAWholeCallHeadless) {
    const std::string unit = Installed("systemd/dunvel@.service");
    const std::string socketUnit = Installed("systemd/dunvel.socket");
    ASSERT_EQ(UnitValue(socketUnit, "Accept"), "yes");
    const int port = FreeLoopbackPort();
    std::vector<std::string> argv = {"systemd-socket-activate", "--accept", "-l", "127.0.0.1:" + std::to_string(port),
                                     "-E", UnitValue(unit, "Environment")};
    for (const std::string& word : Words(UnitValue(unit, "ExecStart"))) argv.push_back(word);
    Process frontEnd = StartFrontEnd(argv, UnitValue(unit, "WorkingDirectory"));
    ASSERT_TRUE(LogShows(frontEnd, frontLog, "Listening on")) << ReadAll(frontLog) << frontEnd.Dump();

    {
        Process client = StartClient("telnet -8 -E -L 127.0.0.1 " + std::to_string(port));
        ASSERT_NO_FATAL_FAILURE(WholeCall(client));
    }

    // The next caller finds the node without its drop file.
    fs::remove(node.work / "DOOR.SYS");
    Process client = StartClient("telnet -8 -E -L 127.0.0.1 " + std::to_string(port));
    ASSERT_TRUE(LogShows(frontEnd, frontLog, "HEY! DOOR.SYS Can't be opened for input!"))
        << ReadAll(frontLog) << client.Dump();
    EXPECT_EQ(client.Caller().Log().find("HEY!"), std::string::npos) << "the set-up failure went to the caller";
    EXPECT_TRUE(frontEnd.Console().Log().empty()) << "the door drew on a terminal it was not given";
}

// inetd's way: the connection on descriptors 0 and 1; the script that the
// inetd.conf line runs moves it to 3 for /H3 and sends the door's standard
// error to the node's log.
TEST_F(LinuxSetUp, InetdScriptRunsAWholeCallHeadless) {
    std::vector<std::string> line;
    for (const std::string& text : Lines(Installed("inetd.conf")))
        if (!text.empty() && text[0] != '#') line = Words(text);
    ASSERT_EQ(line.size(), 7u) << "one service line: port, stream, tcp, nowait, user, program, argv[0]";
    EXPECT_EQ(line[1] + " " + line[2] + " " + line[3], "stream tcp nowait");
    ASSERT_EQ(line[5], "/opt/dunvel/dunvel-inetd");
    const std::string script = InstalledScript("dunvel-inetd");
    const int port = FreeLoopbackPort();
    Process frontEnd =
        StartFrontEnd({"systemd-socket-activate", "--accept", "--inetd", "-l", "127.0.0.1:" + std::to_string(port), script});
    ASSERT_TRUE(LogShows(frontEnd, frontLog, "Listening on")) << ReadAll(frontLog) << frontEnd.Dump();

    {
        Process client = StartClient("telnet -8 -E -L 127.0.0.1 " + std::to_string(port));
        ASSERT_NO_FATAL_FAILURE(WholeCall(client));
    }

    fs::remove(node.work / "dunvel.cfg");
    Process client = StartClient("telnet -8 -E -L 127.0.0.1 " + std::to_string(port));
    const fs::path doorLog = node.work / "dunvel.log";
    ASSERT_TRUE(LogShows(frontEnd, doorLog, "HEY! Can't Load \"dunvel.cfg\", which is the Config File!"))
        << ReadAll(doorLog) << client.Dump();
    EXPECT_EQ(client.Caller().Log().find("HEY!"), std::string::npos) << "the set-up failure went to the caller";
}

// A pty daemon: socat runs the script on a pty of its own, the caller's
// connection at the pty's far end; the door's console is the caller's
// line, so it runs headless on it.
TEST_F(LinuxSetUp, PtyDaemonScriptRunsAWholeCallHeadless) {
    const std::string script = InstalledScript("dunvel-pty");
    const int port = FreeLoopbackPort();
    Process frontEnd = StartFrontEnd({"socat", "-d", "-d", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                                      "EXEC:" + script + ",pty,setsid,ctty,rawer"});
    ASSERT_TRUE(LogShows(frontEnd, frontLog, "listening on")) << ReadAll(frontLog) << frontEnd.Dump();

    {
        Process client = StartClient("socat FD:0 TCP:127.0.0.1:" + std::to_string(port));
        ASSERT_NO_FATAL_FAILURE(WholeCall(client));
        // The door's screens arrive as the door sent them: not one byte of
        // the console's own drawing (its first clear) came before them.
        EXPECT_EQ(client.Caller().Log().find("\x1b[0m\x1b[H\x1b[2J"), std::string::npos) << client.Dump();
    }

    fs::remove(node.work / "DOOR.SYS");
    Process client = StartClient("socat FD:0 TCP:127.0.0.1:" + std::to_string(port));
    const fs::path doorLog = node.work / "dunvel.log";
    ASSERT_TRUE(LogShows(frontEnd, doorLog, "HEY! DOOR.SYS Can't be opened for input!"))
        << ReadAll(doorLog) << client.Dump();
    EXPECT_EQ(client.Caller().Log().find("HEY!"), std::string::npos) << "the set-up failure went to the caller";
}

// A real telnet daemon (inetutils' telnetd, started per connection as
// inetd starts it) runs the pty-daemon script on a pty of its own in place
// of a log-in: the pty starts cooked as telnetd leaves it, and the door
// takes it raw, so every line reaches the caller as CR LF, never CR CR
// LF, and the upload goes through rz on it.
TEST_F(LinuxSetUp, TelnetDaemonPtyRunsAWholeCallWithCrLf) {
    const std::string telnetd = "/usr/sbin/telnetd";
    if (access(telnetd.c_str(), X_OK) != 0) GTEST_SKIP() << "no telnet daemon (inetutils-telnetd)";
    const std::string script = InstalledScript("dunvel-pty");
    const int port = FreeLoopbackPort();
    Process frontEnd = StartFrontEnd({"systemd-socket-activate", "--accept", "--inetd", "-l",
                                      "127.0.0.1:" + std::to_string(port), telnetd, "-h", "-E", script});
    ASSERT_TRUE(LogShows(frontEnd, frontLog, "Listening on")) << ReadAll(frontLog) << frontEnd.Dump();

    Process client = StartClient("telnet -8 -E -L 127.0.0.1 " + std::to_string(port));
    ASSERT_NO_FATAL_FAILURE(WholeCall(client));
    const std::string seen = client.Caller().Log();
    EXPECT_NE(seen.find("\r\n"), std::string::npos);
    EXPECT_EQ(seen.find("\r\r\n"), std::string::npos) << "lines reached the caller as CR CR LF";
}

}  // namespace
