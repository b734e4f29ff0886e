// The node's packet across the receive step, with real parts: the native
// doors as processes, lrzsz's sz as the caller's sender and rz as the
// example's receive line runs it. A receiver that ended with 0 has
// received the packet, whatever the caller does next; a step that fails
// or is cut off leaves the packet a pending job names whole at its name;
// nothing a caller's batch sends reaches what the door set aside; and a
// ";" the caller types adds no answer to the job.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include "rig/node.h"

using namespace harness;
using namespace uploadrig;

namespace {

// The example's receive line with rz run by a script that writes rz's
// exit status to rz.status in the node's directory before it ends.
void NoteReceiversStatus(Node& node) {
    const fs::path status = node.work / "rz.status";
    WriteAll(node.work / "noted-rz.sh",
             "#!/bin/sh\nrz \"$@\"\ns=$?\necho $s > " + status.string() + ".new\nmv " + status.string() +
                 ".new " + status.string() + "\nexit $s\n");
    fs::permissions(node.work / "noted-rz.sh", fs::perms::owner_all);
    std::string line15 = node.example.at(14);
    const size_t exec = line15.find("exec rz");
    ASSERT_NE(exec, std::string::npos) << line15;
    line15.replace(exec, 7, "exec ../noted-rz.sh");
    node.WriteConfig("", line15);
}

// The side files in the node's directory, by name.
std::vector<std::string> SideFiles(const Node& node) {
    std::vector<std::string> out;
    for (const auto& f : fs::directory_iterator(node.work)) {
        const std::string name = f.path().filename();
        if (name.rfind("DVP", 0) == 0 && name.size() == 12 && name.substr(8) == ".OLD") out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

class ReceiveStep : public testing::TestWithParam<Route> {};

// The caller hangs up at moments from the receiver's end (the moment it
// has ended, as the door sees the program end, in the quiet-line wait, at
// the result screen): whenever rz ended with 0, the job is there and the
// packet whole at its name.
TEST_P(ReceiveStep, HangUpAfterAReceiverThatEndedWellKeepsTheJob) {
    const std::string packet = BinaryPacket(120000, 21);
    for (int round = 0; round < 2; ++round) {
        for (int delayMs : {0, 10, 30, 60, 120, 250}) {
            SCOPED_TRACE("round " + std::to_string(round + 1) + ", hang-up " + std::to_string(delayMs) +
                         " ms after the receiver's end");
            Node node(GetParam());
            NoteReceiversStatus(node);
            Process p = node.Start();
            ASSERT_TRUE(Node::ToTransfer(p)) << p.Dump();
            WriteAll(node.caller / "DUNVEL.REP", packet);
            const int line = p.LendCaller();
            ASSERT_GE(line, 0);
            const fs::path status = node.work / "rz.status";
            {
                Sender sz(line, node.caller, "DUNVEL.REP");
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TransferTimeoutMs);
                while (!fs::exists(status) && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ASSERT_TRUE(fs::exists(status)) << "rz did not end\n" << p.Dump();
                // sz ends as rz does: its last bytes are what rz waited for.
                EXPECT_GE(sz.Wait(TransferTimeoutMs), 0);
            }
            p.TakeBackCaller();
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            p.HangUpCaller();
            EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 0) << p.Dump();
            if (Lines(ReadAll(status)) == std::vector<std::string>{"0"}) {
                EXPECT_EQ(ReadAll(node.job), node.ExpectedJob()) << p.Dump();
                EXPECT_TRUE(ReadAll(node.Received()) == packet) << "the packet at its name is not the one sent";
            } else {
                ADD_FAILURE() << "rz ended with " << ReadAll(status) << " (a hang-up before its end?)";
                EXPECT_FALSE(fs::exists(node.job));
                EXPECT_FALSE(fs::exists(node.Received()));
            }
        }
    }
}

// The caller's first upload is queued; in the same call the caller enters
// the door again, and the second upload is cut off by a hang-up or by the
// host stopping the door. The first job, pending until the logoff, names
// the packet's path: the first packet is back there whole, and the part
// the receiver left is kept under a side name.
TEST_P(ReceiveStep, SecondUploadCutOffLeavesThePendingPacketWhole) {
    for (const char* cut : {"hang-up", "SIGTERM"}) {
        SCOPED_TRACE(cut);
        Node node(GetParam());
        const std::string first = SamplePacket();
        {
            Process p = node.Start();
            ASSERT_TRUE(Node::ToTransfer(p));
            EXPECT_EQ(node.SendPacket(p, first), 0) << ReadAll(node.caller / "sz.log");
            ASSERT_TRUE(p.Console().WaitForText("Recieved file: DUNVEL.REP.", TransferTimeoutMs)) << p.Dump();
            p.TypeCaller("\r");
            EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 0) << p.Dump();
        }
        const std::string pendingJob = ReadAll(node.job);
        ASSERT_EQ(pendingJob, node.ExpectedJob());
        {
            Process p = node.Start();
            ASSERT_TRUE(Node::ToTransfer(p));
            ASSERT_TRUE(node.SendPartOfAPacket(p, 17));
            if (std::string(cut) == "hang-up") {
                p.HangUpCaller();
            } else {
                ASSERT_GT(p.Pid(), 0);
                kill(p.Pid(), SIGTERM);
            }
            EXPECT_GE(p.WaitExit(TransferTimeoutMs), 0) << p.Dump();
        }
        EXPECT_TRUE(ReadAll(node.Received()) == first) << "the pending job's packet is not whole at its name";
        EXPECT_EQ(ReadAll(node.job), pendingJob);
        // rz keeps what it had of a file it was cut off in; whatever it
        // left is under a side name, and nothing but the packet is at its
        // name.
        for (const std::string& side : SideFiles(node)) EXPECT_NE(ReadAll(node.work / side), first) << side;
        std::vector<std::string> upload;
        for (const auto& f : fs::directory_iterator(node.upload)) upload.push_back(f.path().filename());
        std::sort(upload.begin(), upload.end());
        EXPECT_EQ(upload, (std::vector<std::string>{"DUNVEL.REP", "dunvdrp.txt"}));
    }
}

// A caller's batch names the side files and the credentials file beside
// the packet: what the door set aside and the node's own files stay as
// they were, and the packet is received.
TEST_P(ReceiveStep, CallersBatchChangesNothingSetAside) {
    Node node(GetParam());
    WriteAll(node.work / "DVP00000.OLD", "kept for the sysop");
    WriteAll(node.Received(), "the pending job's packet");
    const std::string credentials = ReadAll(node.upload / "dunvdrp.txt");
    WriteAll(node.caller / "DVP00000.OLD", "the caller's");
    WriteAll(node.caller / "DVP00001.OLD", "the caller's");
    WriteAll(node.caller / "dunvdrp.txt", "Someone Else\r\nx\r\n");
    const std::string packet = BinaryPacket(50000, 9);
    WriteAll(node.caller / "DUNVEL.REP", packet);
    Process p = node.Start();
    ASSERT_TRUE(Node::ToTransfer(p));
    const int line = p.LendCaller();
    ASSERT_GE(line, 0);
    {
        Sender sz(line, node.caller,
                  std::vector<std::string>{"DVP00000.OLD", "../caller/DVP00001.OLD", "dunvdrp.txt", "DUNVEL.REP"});
        EXPECT_EQ(sz.Wait(TransferTimeoutMs), 0) << ReadAll(node.caller / "sz.log");
    }
    p.TakeBackCaller();
    ASSERT_TRUE(p.Console().WaitForText("Recieved file: DUNVEL.REP.", TransferTimeoutMs)) << p.Dump();
    p.TypeCaller("\r");
    EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 0) << p.Dump();
    EXPECT_EQ(ReadAll(node.work / "DVP00000.OLD"), "kept for the sysop");
    EXPECT_EQ(ReadAll(node.work / "DVP00001.OLD"), "the pending job's packet");
    EXPECT_EQ(SideFiles(node), (std::vector<std::string>{"DVP00000.OLD", "DVP00001.OLD"}));
    EXPECT_EQ(ReadAll(node.upload / "dunvdrp.txt"), credentials);
    EXPECT_TRUE(ReadAll(node.Received()) == packet);
    EXPECT_EQ(ReadAll(node.job), node.ExpectedJob());
}

// Stored credentials holding a ";" are not used: the caller is told why
// and asked, and the ";" typed into the fields is refused, so the job's
// answers are the caller's name, y, the password and the sysop's line 12,
// nothing more.
TEST_P(ReceiveStep, SemicolonAddsNoAnswerToTheJob) {
    Node node(GetParam());
    WriteAll(node.upload / "dunvdrp.txt", "Jane Caller\r\ns3cret;pw\r\n");
    // A receiver that copies the packet into place: the answers are the
    // point here, not the transfer.
    WriteAll(node.work / "SAMPLE.REP", "a packet");
    WriteAll(node.work / "copy.sh",
             "#!/bin/sh\nfor last in \"$@\"; do :; done\nexec cp " + (node.work / "SAMPLE.REP").string() +
                 " \"$last\"\n");
    fs::permissions(node.work / "copy.sh", fs::perms::owner_all);
    node.WriteConfig((node.work / "copy.sh").string(), "%h");
    Process p = node.Start();
    ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", ScreenTimeoutMs));
    p.TypeCaller("\r");
    ASSERT_TRUE(p.Caller().WaitForText("The character ; cannot be used in a user name or password.", ScreenTimeoutMs))
        << p.Dump();
    ASSERT_TRUE(p.Caller().WaitForText("Please enter your User Name: ", ScreenTimeoutMs));
    p.TypeCaller("Jane Caller;y;x\r");
    ASSERT_TRUE(p.Caller().WaitForText("Please enter your Password: ", ScreenTimeoutMs));
    p.TypeCaller("s3cret;pw;menu\r");
    ASSERT_TRUE(p.Caller().WaitForText("Ready to begin upload? ", ScreenTimeoutMs));
    p.TypeCaller("Y");
    ASSERT_TRUE(p.Console().WaitForText("Recieved file: DUNVEL.REP.", TransferTimeoutMs)) << p.Dump();
    p.TypeCaller("\r");
    EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 0) << p.Dump();
    const std::vector<std::string> job = Lines(ReadAll(node.job));
    ASSERT_EQ(job.size(), 2u);
    const std::string prefix = node.example.at(8);
    EXPECT_EQ(job[1], prefix + node.example.at(10) + " -l" + node.example.at(9) +
                          " \"-jJane Calleryx;y;s3cretpwmenu" + node.example.at(11));
}

INSTANTIATE_TEST_SUITE_P(Builds, ReceiveStep, testing::ValuesIn(EveryRoute),
                         [](const testing::TestParamInfo<Route>& info) { return info.param.Name; });

}  // namespace
