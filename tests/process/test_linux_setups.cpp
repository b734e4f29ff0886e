// The guide's Linux set-up as a sysop types it, with the paths moved
// under the test's own root: the steps of "Linux BBS with a telnet
// server's socket" (the archive unpacked, the account made, the first
// node, the systemd units, the inetd line, the second node as a step of
// its own) run as they stand in README.md, the commands that change the
// system itself (useradd, chown to that account, apt-get, systemctl)
// noted rather than run. Then the installed set-ups serve callers with
// real parts: a real inetd (openbsd-inetd, in a private configuration on
// a free port) and systemd-socket-activate for the socket unit pair, with
// a telnet client as each caller; socat running the pty-daemon script on
// a pty of its own. Behind inetd and systemd two callers at once get a
// node each, a third is told that all nodes are busy, and each packet
// lands byte for byte in its caller's node with its caller's job; the
// door has no console, nothing but its screens reach the caller, and a
// start that fails or a caller turned away is said where the set-up
// sends the door's standard error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>

#include "rig/node.h"

using namespace harness;
using namespace uploadrig;

namespace {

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

// The shell commands of a guide section: its indented code blocks, each
// block's lines joined, in order.
std::vector<std::string> CodeBlocks(const std::string& heading) {
    const std::vector<std::string> guide = Lines(ReadAll(fs::path(DUNVEL_SOURCE_DIR) / "README.md"));
    std::vector<std::string> blocks;
    bool inSection = false, inBlock = false;
    for (const std::string& line : guide) {
        if (line.rfind("#", 0) == 0) {
            inSection = line == heading;
            inBlock = false;
            continue;
        }
        if (!inSection) continue;
        const bool code = line.rfind("    ", 0) == 0 && line.find_first_not_of(' ') != std::string::npos;
        if (code) {
            if (!inBlock) blocks.emplace_back();
            blocks.back() += line.substr(line.find_first_not_of(' ')) + "\n";
            inBlock = true;
        } else if (!line.empty()) {
            inBlock = false;
        }
    }
    return blocks;
}

const char* const SocketSection = "### Linux BBS with a telnet server's socket";

// The node a caller is on: its stored credentials, the user name its
// screen shows.
std::string UserOfNode(int node) { return node == 1 ? "Caller One" : "Caller Two"; }

class LinuxGuide : public testing::Test {
protected:
    LinuxGuide() {
        for (const char* dir : {"etc/systemd/system", "var/log", "stubs"}) fs::create_directories(root / dir);
        WriteAll(root / "etc/inetd.conf", "");
        // The commands that change the system itself only say they ran.
        for (const char* command : {"useradd", "chown", "apt-get", "systemctl"}) {
            WriteAll(root / "stubs" / command, "#!/bin/sh\necho \"" + std::string(command) + " $*\" >> \"$STUB_LOG\"\n");
            fs::permissions(root / "stubs" / command, fs::perms::owner_all);
        }
        MakeArchive();
    }

    // The Linux archive as tools/release makes it: a FILE_ID.DIZ and one
    // folder named for the version, holding the door, cmd and the set-up
    // files. Named as the guide's steps name it.
    void MakeArchive() {
        const fs::path example = fs::path(DUNVEL_SOURCE_DIR) / "example";
        const std::string name = "dunvxyzl";
        const fs::path top = root / "stage" / name;
        fs::create_directories(top / "samples/socket");
        fs::create_directories(top / "systemd");
        WriteAll(root / "stage/FILE_ID.DIZ", "Dunvel\n");
        fs::copy_file(DoorPath(DoorPrograms().front()), top / "dunvel-linux");
        fs::copy_file(CommandInterpreter(), top / "cmd");
        fs::copy_file(example / "dunvel.cfg", top / "samples/dunvel.cfg");
        fs::copy_file(example / "drop/socket/DOOR.SYS", top / "samples/socket/DOOR.SYS");
        for (const char* unit : {"dunvel.socket", "dunvel@.service"})
            fs::copy_file(example / "systemd" / unit, top / "systemd" / unit);
        for (const char* file : {"inetd.conf", "dunvel-inetd", "dunvel-pty"}) fs::copy_file(example / file, top / file);
        const std::string tar = "tar -C '" + (root / "stage").string() + "' -czf '" + (root / (name + ".tgz")).string() +
                                "' FILE_ID.DIZ " + name;
        ASSERT_EQ(std::system(tar.c_str()), 0);
    }

    // A text with the system's paths put under the test's root.
    std::string Moved(std::string text) const {
        for (const char* prefix : {"/opt/dunvel", "/srv/max", "/etc/", "/var/log/"})
            text = Replaced(text, prefix, root.string() + prefix);
        return text;
    }

    // Runs the guide's steps (but the ones for a BBS in front, which
    // start with its script); the installed files' paths moved after.
    void RunGuideSteps() {
        std::string script = "set -ex\n";
        for (const std::string& block : CodeBlocks(SocketSection))
            if (block.rfind("dunvel-node", 0) != 0) script += Moved(block);
        ASSERT_NE(script.find("useradd"), std::string::npos) << "no steps found in the guide";
        WriteAll(root / "steps.sh", script);
        const std::string run = "cd '" + root.string() + "' && PATH='" + (root / "stubs").string() + ":" +
                                std::getenv("PATH") + "' STUB_LOG='" + stubLog.string() + "' sh steps.sh > '" +
                                (root / "steps.log").string() + "' 2>&1";
        ASSERT_EQ(std::system(run.c_str()), 0) << ReadAll(root / "steps.log");
        for (const fs::path& file : {opt / "dunvel-inetd", opt / "dunvel-pty", root / "etc/inetd.conf",
                                     root / "etc/systemd/system/dunvel@.service"})
            WriteAll(file, Moved(ReadAll(file)));
        // The callers' BBS credentials, as a BBS side keeps them per node.
        for (int node : {1, 2})
            WriteAll(Node(node) / "upload/dunvdrp.txt", UserOfNode(node) + "\r\n" + JobPassword + "\r\n");
    }

    fs::path Node(int number) const { return nodes / ("node" + std::to_string(number)); }

    // A door lets go of its node a moment after its caller's last screen
    // (longer under a sanitizer); a later call that must find node 1 waits
    // for that, or the pool hands it node 2.
    void WaitForNodeLetGo(Process& watcher, int number) {
        const std::string lock = (Node(number) / "dunvel.lck").string();
        ASSERT_TRUE(watcher.WaitUntil(
            "the door to let go of its node",
            [&] {
                const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) return true;
                const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
                close(fd);
                return free;
            },
            TransferTimeoutMs))
            << watcher.Dump();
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

    // From the introduction to "Begin sending file now.": the node the
    // caller is on, by the stored user name its screen shows; 0 on failure.
    int ToTransfer(Process& client) {
        Screen& caller = client.Caller();
        if (!caller.WaitForText("Press <ENTER>", StartTimeoutMs)) return 0;
        client.TypeCaller("\r");
        if (!caller.WaitForText("Is this correct? [Y/n]", ScreenTimeoutMs)) return 0;
        const int node = caller.Text().find(UserOfNode(1)) != std::string::npos ? 1 : 2;
        client.TypeCaller("Y");
        if (!caller.WaitForText("Ready to begin upload? ", ScreenTimeoutMs)) return 0;
        client.TypeCaller("Y");
        return caller.WaitForText("Begin sending file now.", ScreenTimeoutMs) ? node : 0;
    }

    // The end of a call whose packet was sent: the job is there before the
    // result screen waits; Enter; the sign-off. The caller saw only the
    // door.
    void Finish(Process& client, int node) {
        ASSERT_TRUE(client.WaitUntil(
            "the job file", [&] { return fs::exists(Node(node) / "dunvjob.sh"); }, TransferTimeoutMs))
            << client.Dump();
        // Keys that come before the screen waits are dropped as the
        // sender's tail.
        ASSERT_TRUE(client.Caller().WaitForText("Recieved file: DUNVEL.REP.", TransferTimeoutMs)) << client.Dump();
        client.TypeCaller("\r");
        ASSERT_TRUE(client.Caller().WaitForText("Thanks for using Dunvel", ScreenTimeoutMs)) << client.Dump();
        EXPECT_EQ(client.Caller().Log().find("ALT-C to Chat"), std::string::npos) << client.Dump();
        EXPECT_EQ(client.Caller().Log().find("\x1b[?25"), std::string::npos) << "the console's cursor on the line";
    }

    // Two callers on at once from the pool's two nodes, a third turned
    // away; each packet in its own caller's node, with its job.
    void TwoCallersAtOnceAndAThirdTurnedAway(const std::string& connect, const fs::path& sysopLog) {
        Process one = StartClient(connect), two = StartClient(connect);
        ASSERT_TRUE(one.Caller().WaitForText("Press <ENTER>", StartTimeoutMs)) << one.Dump();
        ASSERT_TRUE(two.Caller().WaitForText("Press <ENTER>", StartTimeoutMs)) << two.Dump();
        {
            Process third = StartClient(connect);
            EXPECT_TRUE(third.Caller().WaitForText("All nodes are busy, please call again later.", StartTimeoutMs))
                << third.Dump();
            EXPECT_TRUE(LogShows(third, sysopLog, "All 2 nodes of the pool are busy")) << ReadAll(sysopLog);
        }
        const int nodeOfOne = ToTransfer(one), nodeOfTwo = ToTransfer(two);
        ASSERT_NE(nodeOfOne, 0) << one.Dump();
        ASSERT_NE(nodeOfTwo, 0) << two.Dump();
        ASSERT_NE(nodeOfOne, nodeOfTwo) << "two callers on one node";
        const std::string first = SamplePacket() + BinaryPacket(60000, 3) + std::string(5000, '\xff');
        const std::string second = BinaryPacket(90000, 4);
        ASSERT_NO_FATAL_FAILURE(SendFrom(two, root / "caller2", second));
        ASSERT_NO_FATAL_FAILURE(SendFrom(one, root / "caller1", first));
        ASSERT_NO_FATAL_FAILURE(Finish(one, nodeOfOne));
        ASSERT_NO_FATAL_FAILURE(Finish(two, nodeOfTwo));
        EXPECT_TRUE(ReadAll(Node(nodeOfOne) / "upload/DUNVEL.REP") == first) << "node " << nodeOfOne;
        EXPECT_TRUE(ReadAll(Node(nodeOfTwo) / "upload/DUNVEL.REP") == second) << "node " << nodeOfTwo;
        for (int node : {1, 2})
            EXPECT_NE(ReadAll(Node(node) / "dunvjob.sh").find("\"-j" + UserOfNode(node) + ";y;" + JobPassword),
                      std::string::npos)
                << ReadAll(Node(node) / "dunvjob.sh");
    }

    fs::path root = ScratchDir();
    fs::path opt = root / "opt/dunvel";
    fs::path nodes = root / "srv/max";
    fs::path stubLog = root / "system-commands.log";
    fs::path frontLog = root / "front-end.log";
    fs::path sysopLog = root / "var/log/dunvel.log";
};

// The steps leave what the set-ups run in: the archive's files in the
// program directory, the account the units and the inetd line run as
// made, two private nodes, the units installed and the inetd line added.
TEST_F(LinuxGuide, StepsMakeWhatTheSetUpsRunIn) {
    ASSERT_NO_FATAL_FAILURE(RunGuideSteps());
    for (const char* file : {"dunvel-linux", "cmd", "dunvel.cfg", "dunvel-inetd", "dunvel-pty"})
        EXPECT_TRUE(fs::exists(opt / file)) << file << " is not where the steps say\n" << ReadAll(root / "steps.log");
    EXPECT_FALSE(fs::exists(opt / "FILE_ID.DIZ")) << "the archive's description was unpacked with the door";
    for (int node : {1, 2}) {
        SCOPED_TRACE("node " + std::to_string(node));
        for (const char* file : {"dunvel.cfg", "DOOR.SYS", "upload"}) EXPECT_TRUE(fs::exists(Node(node) / file)) << file;
        EXPECT_EQ(fs::status(Node(node)).permissions() & fs::perms::all, fs::perms::owner_all);
    }
    const std::string unit = ReadAll(root / "etc/systemd/system/dunvel@.service");
    ASSERT_TRUE(fs::exists(root / "etc/systemd/system/dunvel.socket"));
    std::vector<std::string> inetd;
    for (const std::string& line : Lines(ReadAll(root / "etc/inetd.conf")))
        if (!line.empty() && line[0] != '#') inetd = Words(line);
    ASSERT_EQ(inetd.size(), 7u) << "one service line: port, stream, tcp, nowait, user, program, argv[0]";
    EXPECT_EQ(inetd[1] + " " + inetd[2] + " " + inetd[3], "stream tcp nowait");
    const std::string account = UnitValue(unit, "User");
    EXPECT_EQ(inetd[4], account);
    EXPECT_EQ(UnitValue(unit, "Group"), account);
    const std::string noted = ReadAll(stubLog);
    std::vector<std::string> useradd;
    for (const std::string& command : Lines(noted))
        if (command.rfind("useradd ", 0) == 0) useradd = Words(command);
    ASSERT_FALSE(useradd.empty()) << "no step makes the account\n" << noted;
    EXPECT_EQ(useradd.back(), account) << "the account the set-ups run as is not the one made";
    for (int node : {1, 2})
        EXPECT_NE(noted.find("chown -R " + account + ":" + account + " " + Node(node).string()), std::string::npos)
            << noted;

    // The service is hardened, and may write the node directories.
    const std::pair<const char*, const char*> hardening[] = {
        {"UMask", "0077"}, {"NoNewPrivileges", "yes"}, {"PrivateTmp", "yes"}, {"ProtectSystem", "strict"}};
    for (const auto& [key, value] : hardening) EXPECT_EQ(UnitValue(unit, key), value) << key;
    const std::vector<std::string> writable = Words(UnitValue(unit, "ReadWritePaths"));
    for (int node : {1, 2})
        EXPECT_NE(std::find(writable.begin(), writable.end(), "-" + Node(node).string()), writable.end()) << node;
    for (const std::string& path : writable)
        EXPECT_EQ(fs::path(path.substr(1)).parent_path(), nodes) << path << " is no node directory";
}

// A real inetd, its configuration the one the steps made (on a loopback
// port of the test's, run as the test's own account, which has to exist
// where the sysop's is made).
TEST_F(LinuxGuide, InetdServesEachCallerANodeOfThePool) {
    ASSERT_NO_FATAL_FAILURE(RunGuideSteps());
    std::vector<std::string> line;
    for (const std::string& text : Lines(ReadAll(root / "etc/inetd.conf")))
        if (!text.empty() && text[0] != '#') line = Words(text);
    ASSERT_EQ(line.size(), 7u);
    ASSERT_EQ(line[5], (opt / "dunvel-inetd").string());
    const int port = FreeLoopbackPort();
    line[0] = "127.0.0.1:" + std::to_string(port);
    line[4] = getpwuid(geteuid())->pw_name;
    std::string conf;
    for (const std::string& word : line) conf += word + " ";
    WriteAll(root / "inetd.conf", conf + "\n");
    Process inetd = StartFrontEnd({"/usr/sbin/inetd", "-d", "-i", (root / "inetd.conf").string()});
    ASSERT_TRUE(LogShows(inetd, frontLog, "ADD:")) << ReadAll(frontLog) << inetd.Dump();

    const std::string connect = "telnet -8 -E -L 127.0.0.1 " + std::to_string(port);
    ASSERT_NO_FATAL_FAILURE(TwoCallersAtOnceAndAThirdTurnedAway(connect, sysopLog));

    // The next caller finds the first node without its configuration.
    fs::remove(Node(1) / "dunvel.cfg");
    Process client = StartClient(connect);
    ASSERT_TRUE(LogShows(inetd, sysopLog, "No node in the pool: node1\\dunvel.cfg is not there."))
        << ReadAll(sysopLog) << client.Dump();
    EXPECT_EQ(client.Caller().Log().find("No node"), std::string::npos) << "the set-up failure went to the caller";
}

// systemd-socket-activate accepts the callers as systemd's socket unit
// does (Accept=yes) and starts the service's ExecStart in its
// WorkingDirectory with its Environment, the connection on descriptor 3.
TEST_F(LinuxGuide, SystemdSocketUnitServesEachCallerANodeOfThePool) {
    ASSERT_NO_FATAL_FAILURE(RunGuideSteps());
    const std::string unit = ReadAll(root / "etc/systemd/system/dunvel@.service");
    const std::string socketUnit = ReadAll(root / "etc/systemd/system/dunvel.socket");
    ASSERT_EQ(UnitValue(socketUnit, "Accept"), "yes");
    EXPECT_EQ(UnitValue(socketUnit, "MaxConnections"), "") << "a limit below the pool's size turns callers away";
    const int port = FreeLoopbackPort();
    std::vector<std::string> argv = {"systemd-socket-activate", "--accept", "-l", "127.0.0.1:" + std::to_string(port),
                                     "-E", UnitValue(unit, "Environment")};
    for (const std::string& word : Words(UnitValue(unit, "ExecStart"))) argv.push_back(word);
    Process frontEnd = StartFrontEnd(argv, UnitValue(unit, "WorkingDirectory"));
    ASSERT_TRUE(LogShows(frontEnd, frontLog, "Listening on")) << ReadAll(frontLog) << frontEnd.Dump();

    const std::string connect = "telnet -8 -E -L 127.0.0.1 " + std::to_string(port);
    ASSERT_NO_FATAL_FAILURE(TwoCallersAtOnceAndAThirdTurnedAway(connect, frontLog));

    ASSERT_NO_FATAL_FAILURE(WaitForNodeLetGo(frontEnd, 1));
    // The next caller finds the first node without its drop file.
    fs::remove(Node(1) / "DOOR.SYS");
    Process client = StartClient(connect);
    ASSERT_TRUE(LogShows(frontEnd, frontLog, "HEY! DOOR.SYS Can't be opened for input!"))
        << ReadAll(frontLog) << client.Dump();
    EXPECT_EQ(client.Caller().Log().find("HEY!"), std::string::npos) << "the set-up failure went to the caller";
    EXPECT_TRUE(frontEnd.Console().Log().empty()) << "the door drew on a terminal it was not given";
}

// A pty daemon: socat runs the installed script on a pty of its own, the
// caller's connection at the pty's far end; the door's console is the
// caller's line, so it runs headless on it. The guide shows the script's
// commands as they are.
TEST_F(LinuxGuide, PtyDaemonScriptRunsAWholeCallHeadless) {
    ASSERT_NO_FATAL_FAILURE(RunGuideSteps());
    std::string commands;
    for (const std::string& text : Lines(ReadAll(fs::path(DUNVEL_SOURCE_DIR) / "example/dunvel-pty")))
        if (!text.empty() && text[0] != '#') commands += text + "\n";
    const std::vector<std::string> shown = CodeBlocks("### Linux with a pty daemon");
    EXPECT_TRUE(std::find(shown.begin(), shown.end(), commands) != shown.end()) << "the guide shows other commands";

    const std::string script = (opt / "dunvel-pty").string();
    const int port = FreeLoopbackPort();
    Process frontEnd = StartFrontEnd({"socat", "-d", "-d", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                                      "EXEC:" + script + ",pty,setsid,ctty,rawer"});
    ASSERT_TRUE(LogShows(frontEnd, frontLog, "listening on")) << ReadAll(frontLog) << frontEnd.Dump();

    const std::string connect = "socat FD:0 TCP:127.0.0.1:" + std::to_string(port);
    {
        Process client = StartClient(connect);
        const int node = ToTransfer(client);
        ASSERT_EQ(node, 1) << client.Dump();
        const std::string packet = SamplePacket() + BinaryPacket(60000, 5);
        ASSERT_NO_FATAL_FAILURE(SendFrom(client, root / "caller", packet));
        ASSERT_NO_FATAL_FAILURE(Finish(client, node));
        EXPECT_TRUE(ReadAll(Node(1) / "upload/DUNVEL.REP") == packet);
        // The door's screens arrive as the door sent them: not one byte of
        // the console's own drawing (its first clear) came before them.
        EXPECT_EQ(client.Caller().Log().find("\x1b[0m\x1b[H\x1b[2J"), std::string::npos) << client.Dump();
    }

    ASSERT_NO_FATAL_FAILURE(WaitForNodeLetGo(frontEnd, 1));
    fs::remove(Node(1) / "DOOR.SYS");
    Process client = StartClient(connect);
    ASSERT_TRUE(LogShows(frontEnd, sysopLog, "HEY! DOOR.SYS Can't be opened for input!"))
        << ReadAll(sysopLog) << client.Dump();
    EXPECT_EQ(client.Caller().Log().find("HEY!"), std::string::npos) << "the set-up failure went to the caller";
}

// A real telnet daemon (inetutils' telnetd, started per connection as
// inetd starts it) runs the pty-daemon script on a pty of its own in place
// of a log-in: the pty starts cooked as telnetd leaves it, and the door
// takes it raw, so every line reaches the caller as CR LF, never CR CR
// LF, and the upload goes through rz on it.
TEST_F(LinuxGuide, TelnetDaemonPtyRunsAWholeCallWithCrLf) {
    const std::string telnetd = "/usr/sbin/telnetd";
    if (access(telnetd.c_str(), X_OK) != 0) GTEST_SKIP() << "no telnet daemon (inetutils-telnetd)";
    ASSERT_NO_FATAL_FAILURE(RunGuideSteps());
    const int port = FreeLoopbackPort();
    Process frontEnd = StartFrontEnd({"systemd-socket-activate", "--accept", "--inetd", "-l",
                                      "127.0.0.1:" + std::to_string(port), telnetd, "-h", "-E",
                                      (opt / "dunvel-pty").string()});
    ASSERT_TRUE(LogShows(frontEnd, frontLog, "Listening on")) << ReadAll(frontLog) << frontEnd.Dump();

    Process client = StartClient("telnet -8 -E -L 127.0.0.1 " + std::to_string(port));
    const int node = ToTransfer(client);
    ASSERT_NE(node, 0) << client.Dump() << ReadAll(sysopLog);
    const std::string packet = SamplePacket() + BinaryPacket(60000, 6) + std::string(5000, '\xff');
    ASSERT_NO_FATAL_FAILURE(SendFrom(client, root / "caller", packet));
    ASSERT_NO_FATAL_FAILURE(Finish(client, node));
    EXPECT_TRUE(ReadAll(Node(node) / "upload/DUNVEL.REP") == packet) << "the received packet differs from the one sent";
    const std::string seen = client.Caller().Log();
    EXPECT_NE(seen.find("\r\n"), std::string::npos);
    EXPECT_EQ(seen.find("\r\r\n"), std::string::npos) << "lines reached the caller as CR CR LF";
}

}  // namespace
