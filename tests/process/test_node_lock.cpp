// One door to a node at a time. A second door started for a node whose
// door is on a call (a BBS that gives two callers one node) tells its
// caller the node is busy, tells the sysop why, ends with exit code 3 and
// leaves every file of the node as it was; the first call goes on to a
// whole packet and its job. The hold ends with its door however it ends:
// a door killed outright leaves nothing that keeps the next one out. A
// pool's doors (/P) each take a free node, and one that finds none free
// is told so.
// The Linux door (the OS/2 build) and the DOS build on the stand-ins,
// each door a process of its own, and the Windows builds under Wine.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include "process/fault_cases.h"
#include "rig/node.h"
#include "process/win32_rig.h"

namespace {

namespace fs = std::filesystem;

constexpr int NodeBusyExit = 3;
const char* const BusyLine = "This node is busy, please call again later.";
const char* const BusyReason = "Node 1 is busy: another door holds dunvel.lck in its directory.";

using uploadrig::Route;
using uploadrig::Via;

class NodeLock : public testing::TestWithParam<Route> {};

TEST_P(NodeLock, SecondDoorIsToldTheNodeIsBusyAndTheFirstCallIsWhole) {
    uploadrig::Node node(GetParam());
    {
        // A door killed on its introduction: its hold goes with it.
        harness::Process killed = node.Start();
        ASSERT_TRUE(killed.Caller().WaitForText("Press <ENTER>", uploadrig::ScreenTimeoutMs)) << killed.Dump();
        kill(killed.Pid(), SIGKILL);
        killed.WaitExit(uploadrig::ScreenTimeoutMs);
    }
    harness::Process first = node.Start();
    ASSERT_TRUE(first.Caller().WaitForText("Press <ENTER>", uploadrig::ScreenTimeoutMs)) << first.Dump();

    const faultcases::Files before = faultcases::Snapshot(node.work);
    harness::Process second = node.Start();
    EXPECT_TRUE(second.Caller().WaitForText(BusyLine, uploadrig::ScreenTimeoutMs)) << second.Dump();
    EXPECT_TRUE(second.Console().WaitForText(BusyReason, uploadrig::ScreenTimeoutMs)) << second.Dump();
    EXPECT_EQ(second.WaitExit(uploadrig::ScreenTimeoutMs), NodeBusyExit) << second.Dump();
    EXPECT_EQ(second.Caller().Log().find("Press <ENTER>"), std::string::npos) << "the second door went on";
    EXPECT_EQ(faultcases::Differences(before, faultcases::Snapshot(node.work)), "")
        << "the second door changed the node's files";

    ASSERT_TRUE(uploadrig::Node::ToTransfer(first)) << first.Dump();
    const std::string packet = uploadrig::BinaryPacket(70000, 24);
    EXPECT_EQ(node.SendPacket(first, packet), 0);
    ASSERT_TRUE(first.WaitUntil("the job file", [&] { return fs::exists(node.job); }, uploadrig::TransferTimeoutMs))
        << first.Dump();
    // The job goes out before the result screen; keys that come before
    // the screen waits are dropped as the sender's tail.
    ASSERT_TRUE(first.Console().WaitForText("Recieved file: DUNVEL.REP.", uploadrig::TransferTimeoutMs))
        << first.Dump();
    first.TypeCaller("\r");
    EXPECT_EQ(first.WaitExit(uploadrig::ScreenTimeoutMs), 0) << first.Dump();
    EXPECT_TRUE(uploadrig::ReadAll(node.Received()) == packet) << "the first caller's packet is not whole";
    EXPECT_EQ(uploadrig::ReadAll(node.job), node.ExpectedJob());
}

const Route Routes[] = {{"os2_handle", "os2", Via::Handle}, {"dos_com1", "dos", Via::Com1}};
INSTANTIATE_TEST_SUITE_P(Builds, NodeLock, testing::ValuesIn(Routes),
                         [](const testing::TestParamInfo<Route>& info) { return std::string(info.param.Name); });

// A pool of three nodes with /P2: the doors take node1, then node2 (the
// pool's number over the sample DOOR.SYS's node 1), and a third is told
// that all nodes are busy; the third node is not the pool's. A door
// killed outright gives its node to the next.
TEST(NodePool, EachDoorTakesTheFirstFreeNodeUpToTheGivenNumber) {
    const fs::path root = harness::ScratchDir(), program = root / "opt/dunvel-linux", pool = root / "srv";
    const fs::path example = fs::path(DUNVEL_SOURCE_DIR) / "example";
    fs::create_directories(program.parent_path());
    fs::copy_file(harness::DoorPath(harness::DoorPrograms().front()), program);
    fs::copy_file(example / "dunvel.cfg", program.parent_path() / "dunvel.cfg");
    for (int node = 1; node <= 3; ++node) {
        const fs::path dir = pool / ("node" + std::to_string(node));
        fs::create_directories(dir / "upload");
        fs::copy_file(example / "dunvel.cfg", dir / "dunvel.cfg");
        fs::copy_file(example / "drop/socket/DOOR.SYS", dir / "DOOR.SYS");
    }
    auto start = [&] {
        harness::StartOptions o;
        o.Argv = {program.string(), "/H7", "/P2"};
        o.WorkDir = pool.string();
        o.Env = {"COMSPEC=" + harness::CommandInterpreter()};
        o.Caller = harness::PtyLine();
        o.CallerFd = 7;
        return harness::Start(std::move(o));
    };
    auto onNode = [](harness::Process& door, int node) {
        EXPECT_TRUE(door.Caller().WaitForText("Press <ENTER>", uploadrig::ScreenTimeoutMs)) << door.Dump();
        EXPECT_TRUE(door.Console().WaitForText(" Node #" + std::to_string(node) + " ", uploadrig::ScreenTimeoutMs))
            << door.Dump();
    };
    harness::Process one = start();
    onNode(one, 1);
    harness::Process two = start();
    onNode(two, 2);
    {
        harness::Process three = start();
        EXPECT_TRUE(three.Caller().WaitForText("All nodes are busy, please call again later.",
                                               uploadrig::ScreenTimeoutMs))
            << three.Dump();
        EXPECT_TRUE(three.Console().WaitForText("All 2 nodes of the pool are busy: a door is running in each.",
                                                uploadrig::ScreenTimeoutMs))
            << three.Dump();
        EXPECT_EQ(three.WaitExit(uploadrig::ScreenTimeoutMs), NodeBusyExit) << three.Dump();
    }
    kill(one.Pid(), SIGKILL);
    one.WaitExit(uploadrig::ScreenTimeoutMs);
    harness::Process next = start();
    onNode(next, 1);
}

// The Windows builds under Wine: two telnet front ends' connections handed
// over with /H (raw, /R) to two doors in one node's directory. (A short
// name: the scratch directory is named for the test, and the receive
// command holding its path must stay within 255 characters.)
class Win32NodeLock : public win32rig::Node {};

TEST_P(Win32NodeLock, SecondDoorTurnedAway) {
    win32rig::SocketCaller one, two;
    harness::Process first = StartOverSocket({"/N1", "/R"}, one);
    ASSERT_TRUE(one.WaitFor("ENTER", win32rig::StartTimeoutMs)) << one.Seen << first.Dump();

    const faultcases::Files before = faultcases::Snapshot(work);
    harness::Process second = StartOverSocket({"/N1", "/R"}, two);
    EXPECT_TRUE(two.WaitFor(BusyLine, win32rig::StartTimeoutMs)) << two.Seen << second.Dump();
    EXPECT_TRUE(second.Console().WaitForText(BusyReason, win32rig::StepTimeoutMs)) << second.Dump();
    EXPECT_EQ(second.WaitExit(win32rig::StepTimeoutMs), NodeBusyExit) << second.Dump();
    EXPECT_EQ(two.Seen.find("ENTER"), std::string::npos) << "the second door went on";
    EXPECT_EQ(faultcases::Differences(before, faultcases::Snapshot(work)), "")
        << "the second door changed the node's files";

    ASSERT_NO_FATAL_FAILURE(win32rig::Step(one, first, "ENTER", "\r"));
    ASSERT_NO_FATAL_FAILURE(win32rig::Step(one, first, "Is this correct", "y"));
    ASSERT_NO_FATAL_FAILURE(win32rig::Step(one, first, "pload", "y"));
    ASSERT_TRUE(one.WaitFor("sending file now.", win32rig::StepTimeoutMs)) << one.Seen << first.Dump();
    ASSERT_TRUE(one.Send(win32rig::Framed(win32rig::Packet)));
    ASSERT_TRUE(one.WaitFor("OK " + std::to_string(win32rig::Packet.size()) + "\r\n", win32rig::StepTimeoutMs))
        << first.Dump();
    ASSERT_NO_FATAL_FAILURE(win32rig::Step(one, first, "reply.rep.", "\r"));
    EXPECT_EQ(first.WaitExit(win32rig::StepTimeoutMs), 0) << first.Dump();
    EXPECT_TRUE(win32rig::ReadAll(fs::path(work) / "up" / "reply.rep") == win32rig::Packet);
    EXPECT_EQ(win32rig::ReadAll(fs::path(work) / "job.bat"),
              "@\r\n@max.exe -l3 \"-j" + std::string(win32rig::CallerName) + ";y;hunter22\"\r\n");
}

INSTANTIATE_TEST_SUITE_P(Win32, Win32NodeLock, testing::ValuesIn(win32rig::WindowsDoors()), win32rig::DoorName);

}  // namespace
