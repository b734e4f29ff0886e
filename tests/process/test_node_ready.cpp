// The node checked before a call, and the sysop's notes where no console
// is seen, on the native builds: a node that cannot take the upload (no
// upload directory, a job directory that takes no file, no COMSPEC, no
// receive program) ends the call before the introduction, the caller
// told in one line and the sysop given the cause and the fix, exit code
// 4; /C finds the same from the sysop's shell; and a door with no console
// writes each of the receive step's notes as a line of its log.
#include <gtest/gtest.h>

#include <regex>

#include "process/fault_cases.h"
#include "rig/node.h"

using namespace harness;
using namespace uploadrig;

namespace {

// What spoils the node, and the sysop's line that says so.
struct Unready {
    const char* Name;
    std::function<bool(Node&)> Spoil;  // false: cannot be made here
    std::function<std::string(const Node&)> Line;
    bool Os2Only;  // a bare name looked up along PATH
};

inline void PrintTo(const Unready& u, std::ostream* out) { *out << u.Name; }

const Unready Unreadies[] = {
    {"no_upload_directory", [](Node& n) { fs::remove_all(n.upload); return true; },
     [](const Node& n) { return "Upload directory " + n.upload.string() + "/: takes no new file ("; }, false},
    // Root writes where the modes say no: a read-only mount is what stops it.
    {"read_only_job_directory",
     [](Node& n) {
         return n.InMountNamespace("J='" + n.jobs.string() +
                                   "' && mount --bind \"$J\" \"$J\" && mount -o remount,bind,ro \"$J\"");
     },
     [](const Node& n) { return "Job file " + n.job.string() + ": its directory takes no new file ("; }, false},
    {"no_comspec", [](Node& n) { n.ExtraEnv.push_back("COMSPEC"); return true; },
     [](const Node&) { return std::string("COMSPEC: not set"); }, false},
    {"no_receiver_at_its_path", [](Node& n) { n.WriteConfig("/nowhere/rz"); return true; },
     [](const Node&) { return std::string("Receive program /nowhere/rz: not found, as a path or along PATH"); }, false},
    {"no_receiver_on_path", [](Node& n) { n.WriteConfig("no-such-receiver"); return true; },
     [](const Node&) { return std::string("Receive program no-such-receiver: not found, as a path or along PATH"); },
     true},
};

// The native routes with a caller's line the door opens or is handed: a
// serial port on each build, a telnet connection on the OS/2 build.
const Route UnreadyRoutes[] = {EveryRoute[1], EveryRoute[3], EveryRoute[4]};

class NodeNotReady : public testing::TestWithParam<std::tuple<Route, Unready>> {};

// The console's rows one after another, as a long line wraps over them.
std::string Unwrapped(const Screen& screen) {
    std::string text;
    for (int row = 1; row < ScreenRows; ++row) text += screen.Row(row);
    return text;
}

bool ConsoleShows(Process& p, const std::string& text) {
    return p.WaitUntil("\"" + text + "\" on the console",
                       [&] { return Unwrapped(p.Console()).find(text) != std::string::npos; }, ScreenTimeoutMs);
}

TEST_P(NodeNotReady, CallEndsBeforeTheIntroduction) {
    auto [route, unready] = GetParam();
    if (unready.Os2Only && std::string(route.Build) != "os2") GTEST_SKIP() << "DOS leaves a bare name to COMMAND.COM";
    Node node(route);
    if (!unready.Spoil(node)) GTEST_SKIP() << "no mount namespaces here";
    Process p = node.Start();
    EXPECT_TRUE(ConsoleShows(p, "Node not ready: " + unready.Line(node))) << p.Dump();
    EXPECT_TRUE(ConsoleShows(p, "    Fix: ")) << p.Dump();
    EXPECT_TRUE(p.Caller().WaitForText(faultcases::NotAvailable, ScreenTimeoutMs)) << p.Dump();
    EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 4) << p.Dump();
    EXPECT_EQ(p.Caller().Log().find("Press <ENTER>"), std::string::npos) << "the caller was shown the introduction";
    EXPECT_EQ(p.Caller().Log().find("Node not ready"), std::string::npos) << "the sysop's line went to the caller";
    EXPECT_FALSE(fs::exists(node.job));
}

// /C from the node's directory, as a sysop tests a node before callers
// come: every item with OK or its fix, and the exit code.
TEST_P(NodeNotReady, CheckOptionFindsTheSame) {
    auto [route, unready] = GetParam();
    if (route.How == Via::Telnet) GTEST_SKIP() << "/C takes no line";
    if (unready.Os2Only && std::string(route.Build) != "os2") GTEST_SKIP() << "DOS leaves a bare name to COMMAND.COM";
    Node node(route);
    if (!unready.Spoil(node)) GTEST_SKIP() << "no mount namespaces here";
    StartOptions o;
    o.Argv = node.Wrapper;
    o.Argv.insert(o.Argv.end(), {node.program.string(), "/C"});
    o.WorkDir = node.work.string();
    o.Env = {"COMSPEC=" + CommandInterpreter()};
    o.Env.insert(o.Env.end(), node.ExtraEnv.begin(), node.ExtraEnv.end());
    Process p = Start(std::move(o));
    EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 4) << p.Dump();
    EXPECT_TRUE(ConsoleShows(p, unready.Line(node))) << p.Dump();
    EXPECT_TRUE(ConsoleShows(p, "    Fix: ")) << p.Dump();
    // The items that are well say so.
    int ok = 0;
    for (int row = 1; row <= ScreenRows; ++row) {
        const std::string text = p.Console().RowTrimmed(row);
        if (text.size() > 4 && text.compare(text.size() - 4, 4, ": OK") == 0) ++ok;
    }
    EXPECT_EQ(ok, 3) << p.Dump();
}

INSTANTIATE_TEST_SUITE_P(Builds, NodeNotReady, testing::Combine(testing::ValuesIn(UnreadyRoutes), testing::ValuesIn(Unreadies)),
                         [](const testing::TestParamInfo<std::tuple<Route, Unready>>& info) {
                             return std::string(std::get<0>(info.param).Name) + "_" + std::get<1>(info.param).Name;
                         });

class NodeReady : public testing::TestWithParam<Route> {};

// A node as the rig lays it out passes every check, to the console and to
// an output that is no terminal.
TEST_P(NodeReady, CheckOptionSaysOkToEveryItem) {
    Node node(GetParam());
    StartOptions o;
    o.Argv = {"sh", "-c", "exec \"$@\" >check.txt", "sh", node.program.string(), "/C"};
    o.WorkDir = node.work.string();
    o.Env = {"COMSPEC=" + CommandInterpreter()};
    Process p = Start(std::move(o));
    EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 0) << p.Dump();
    const std::string receiver = node.example.at(12);
    EXPECT_EQ(ReadAll(node.work / "check.txt"), "Upload directory " + node.upload.string() + "/: OK\nJob file " +
                                                     node.job.string() + ": OK\nCOMSPEC " + CommandInterpreter() +
                                                     ": OK\nReceive program " + receiver + ": OK\n");
    EXPECT_TRUE(fs::is_empty(node.jobs)) << "the check left a file";
}

INSTANTIATE_TEST_SUITE_P(Builds, NodeReady, testing::Values(EveryRoute[1], EveryRoute[3]),
                         [](const testing::TestParamInfo<Route>& info) { return info.param.Name; });

// ---- the receive step's notes when no console is seen

struct StepFault {
    const char* Name;
    std::function<void(Node&)> Spoil;
    std::function<std::string(const Node&)> Note;
    bool Sends;  // the caller sends the packet
    int Exit;
};

inline void PrintTo(const StepFault& f, std::ostream* out) { *out << f.Name; }

const StepFault StepFaults[] = {
    {"receiver_fails", [](Node& n) { n.WriteConfig("sh", "-c 'exit 3' sh"); },
     [](const Node&) { return std::string("Receive program sh failed: exit status 3"); }, false, 0},
    // A COMSPEC that names a file that is no program passes the check for
    // a file, and fails as the door runs it.
    {"interpreter_does_not_start",
     [](Node& n) {
         WriteAll(n.work / "notcmd", "not a program\n");
         n.ExtraEnv.push_back("COMSPEC=" + (n.work / "notcmd").string());
     },
     [](const Node& n) { return "Command interpreter " + (n.work / "notcmd").string() + " not started: "; }, false, 0},
    {"job_not_written", [](Node& n) { fs::create_directory(n.job); },
     [](const Node&) { return std::string("Job file not written: "); }, true, 2},
};

class HeadlessNotes : public testing::TestWithParam<std::tuple<Route, StepFault>> {};

// The door started as a service starts it: no terminal, its standard
// error a log. Each fault's note is one line there, with the date, the
// time and the node.
TEST_P(HeadlessNotes, ReceiveStepFailureIsALineInTheLog) {
    auto [route, fault] = GetParam();
    Node node(route);
    fault.Spoil(node);
    const fs::path log = node.work / "dunvel.log";
    node.Wrapper = {"sh", "-c", "exec \"$@\" </dev/null >/dev/null 2>>dunvel.log", "sh"};
    Process p = node.Start();
    ASSERT_TRUE(Node::ToTransfer(p)) << p.Dump() << ReadAll(log);
    if (fault.Sends) {
        EXPECT_EQ(node.SendPacket(p, SamplePacket()), 0);
    }
    const std::string note = fault.Note(node);
    ASSERT_TRUE(p.WaitUntil("the note in the log", [&] { return ReadAll(log).find(note) != std::string::npos; },
                            TransferTimeoutMs))
        << note << "\n" << ReadAll(log) << p.Dump();
    p.TypeCaller("\r");
    EXPECT_TRUE(p.Caller().WaitForText("Thanks for using Dunvel", ScreenTimeoutMs)) << p.Dump();
    EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), fault.Exit) << p.Dump();
    const std::vector<std::string> lines = Lines(ReadAll(log));
    ASSERT_FALSE(lines.empty());
    const std::regex stamp("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} node 1: (.*)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, stamp)) << lines[0];
    EXPECT_EQ(match[1].str().rfind(note, 0), 0u) << lines[0];
    EXPECT_EQ(p.Caller().Log().find(note), std::string::npos) << "the sysop's note went to the caller";
}

INSTANTIATE_TEST_SUITE_P(Builds, HeadlessNotes,
                         testing::Combine(testing::Values(EveryRoute[1], EveryRoute[3]), testing::ValuesIn(StepFaults)),
                         [](const testing::TestParamInfo<std::tuple<Route, StepFault>>& info) {
                             return std::string(std::get<0>(info.param).Name) + "_" + std::get<1>(info.param).Name;
                         });

}  // namespace
