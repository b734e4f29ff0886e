// The layout for several nodes as example/ gives it: one program
// directory (the Linux door, cmd and example/dunvel.cfg as it stands, whose
// upload directory and job file are relative to the node's directory), a
// directory of its own per node, and the BBS-side script
// example/bbs-side/dunvel-node running each call. Two callers upload at
// the same time; each node keeps its own packet, credentials file and job,
// the credentials file is gone once the door has ended, and the logoff
// step runs the node's job and removes it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "rig/node.h"

using namespace harness;
using namespace uploadrig;

namespace {

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The sample DOOR.SYS for a socket or line passed with /H, with the
// node's number on line 4.
std::string DoorSys(int node) {
    std::vector<std::string> lines = Lines(ReadAll(fs::path(DUNVEL_SOURCE_DIR) / "example/drop/socket/DOOR.SYS"));
    lines.at(3) = std::to_string(node);
    std::string out;
    for (const std::string& line : lines) out += line + "\r\n";
    return out;
}

struct Layout {
    fs::path root = ScratchDir();
    fs::path program = root / "opt/dunvel";
    fs::path nodes = root / "srv/max";
    fs::path calls = root / "calls.log";  // what the job's BBS program was started with

    Layout() {
        const fs::path example = fs::path(DUNVEL_SOURCE_DIR) / "example";
        fs::create_directories(program);
        fs::copy_file(DoorPath(DoorPrograms().front()), program / "dunvel-linux");
        fs::copy_file(CommandInterpreter(), program / "cmd");
        // The BBS the job starts: this test's /srv/max, with a bin/max that
        // notes its arguments.
        const std::string cfg = ReadAll(example / "dunvel.cfg");
        WriteAll(program / "dunvel.cfg", Replaced(cfg, "/srv/max", nodes.string()));
        fs::create_directories(nodes / "bin");
        WriteAll(nodes / "bin/max", "#!/bin/sh\nfor a; do printf '[%s]' \"$a\"; done >> " + calls.string() + "\n");
        fs::permissions(nodes / "bin/max", fs::perms::owner_all);
        for (int node : {1, 2}) {
            fs::path dir = NodeDir(node);
            fs::create_directories(dir / "upload");
            fs::copy_file(example / "dunvel.cfg", dir / "dunvel.cfg");
            WriteAll(dir / "DOOR.SYS", DoorSys(node));
        }
    }

    fs::path NodeDir(int node) const { return nodes / ("node" + std::to_string(node)); }

    StartOptions Script(const std::vector<std::string>& args) const {
        StartOptions o;
        o.Argv = {"/bin/sh", (fs::path(DUNVEL_SOURCE_DIR) / "example/bbs-side/dunvel-node").string()};
        o.Argv.insert(o.Argv.end(), args.begin(), args.end());
        o.Env = {"DUNVEL_DIR=" + program.string(), "DUNVEL_NODES=" + nodes.string(), "COMSPEC", "COM1"};
        return o;
    }

    Process Door(int node, const std::string& user, const std::string& password) const {
        StartOptions o = Script({"door", std::to_string(node), "/H" + std::to_string(HandleFd)});
        o.Env.push_back("DUNVEL_USER=" + user);
        o.Env.push_back("DUNVEL_PASSWORD=" + password);
        o.Caller = PtyLine();
        o.CallerFd = HandleFd;
        return Start(std::move(o));
    }
};

TEST(NodeLayout, TwoNodesFromOneProgramDirectoryKeepTheirOwnFiles) {
    Layout layout;
    Process one = layout.Door(1, "Jane Caller", "first.pw");
    Process two = layout.Door(2, "Joe Caller", "second.pw");
    ASSERT_TRUE(Node::ToTransfer(one)) << one.Dump();
    ASSERT_TRUE(Node::ToTransfer(two)) << two.Dump();
    // While the doors run, each node holds its caller's credentials, for
    // its owner's eyes only.
    for (int node : {1, 2}) {
        fs::path credentials = layout.NodeDir(node) / "upload/dunvdrp.txt";
        ASSERT_TRUE(fs::exists(credentials)) << node;
        EXPECT_EQ(fs::status(credentials).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(ReadAll(layout.NodeDir(2) / "upload/dunvdrp.txt"), "Joe Caller\nsecond.pw\n");

    const std::string first = BinaryPacket(40000, 1), second = BinaryPacket(50000, 2);
    ASSERT_NO_FATAL_FAILURE(SendFrom(two, layout.root / "caller2", second));
    ASSERT_NO_FATAL_FAILURE(SendFrom(one, layout.root / "caller1", first));
    for (Process* p : {&one, &two}) {
        ASSERT_TRUE(p->Console().WaitForText("Recieved file: DUNVEL.REP.", TransferTimeoutMs)) << p->Dump();
        p->TypeCaller("\r");
        EXPECT_EQ(p->WaitExit(ScreenTimeoutMs), 0) << p->Dump();
    }
    EXPECT_EQ(ReadAll(layout.NodeDir(1) / "upload/DUNVEL.REP"), first);
    EXPECT_EQ(ReadAll(layout.NodeDir(2) / "upload/DUNVEL.REP"), second);
    for (int node : {1, 2}) {
        EXPECT_FALSE(fs::exists(layout.NodeDir(node) / "upload/dunvdrp.txt")) << "node " << node << " kept the password";
        EXPECT_TRUE(fs::exists(layout.NodeDir(node) / "rz.log")) << node;
    }
    const std::string prefix = "cd " + layout.nodes.string() + "; ";
    EXPECT_EQ(ReadAll(layout.NodeDir(2) / "dunvjob.sh"),
              prefix + "\r\n" + prefix + "bin/max -l1 \"-jJoe Caller;y;second.pw;r;g\"\r\n");

    // After the logoff, the node's job starts the BBS with its caller's
    // answers, and the job (with the password) is gone.
    Process logoff = Start(layout.Script({"logoff", "1"}));
    EXPECT_EQ(logoff.WaitExit(ScreenTimeoutMs), 0) << logoff.Dump();
    EXPECT_EQ(ReadAll(layout.calls), "[-l1][-jJane Caller;y;first.pw;r;g]");
    EXPECT_FALSE(fs::exists(layout.NodeDir(1) / "dunvjob.sh"));
    EXPECT_TRUE(fs::exists(layout.NodeDir(2) / "dunvjob.sh")) << "node 1's logoff ran node 2's job";
}

// The script hands on every byte: the caller's password as the BBS set
// it, "!" and "%" included, into dunvdrp.txt (the door refuses a "%"
// there and asks), and the job's answers, as they stand in the job, to
// the BBS program.
TEST(NodeLayout, ScriptHandsOnEveryByte) {
    Layout layout;
    const std::string password = "p!w%d%PATH%!";
    {
        Process p = layout.Door(1, "Jane Caller", password);
        ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", ScreenTimeoutMs)) << p.Dump();
        EXPECT_EQ(ReadAll(layout.NodeDir(1) / "upload/dunvdrp.txt"), "Jane Caller\n" + password + "\n");
        p.HangUpCaller();
        EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 0) << p.Dump();
    }
    const std::string prefix = "cd " + layout.nodes.string() + "; ";
    WriteAll(layout.NodeDir(1) / "dunvjob.sh",
             prefix + "\r\n" + prefix + "bin/max -l1 \"-jJane Caller;y;" + password + ";r;g\"\r\n");
    Process logoff = Start(layout.Script({"logoff", "1"}));
    EXPECT_EQ(logoff.WaitExit(ScreenTimeoutMs), 0) << logoff.Dump();
    EXPECT_EQ(ReadAll(layout.calls), "[-l1][-jJane Caller;y;" + password + ";r;g]");
}

// A door that ends on a set-up failure still takes the credentials file
// with it, and the script hands on the door's exit code.
TEST(NodeLayout, FailedStartRemovesTheCredentialsToo) {
    Layout layout;
    fs::remove(layout.NodeDir(1) / "DOOR.SYS");
    Process p = layout.Door(1, "Jane Caller", "first.pw");
    EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 255) << p.Dump();
    EXPECT_FALSE(fs::exists(layout.NodeDir(1) / "upload/dunvdrp.txt"));
}

}  // namespace
