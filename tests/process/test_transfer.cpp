// A real caller end to end on the native builds: the caller's terminal on
// the far side of a pty (inherited with /H, or opened as COM1) or a socket,
// the introduction, the stored credentials confirmed, and a reply packet
// sent with lrzsz's sz to the rz that the example set-up's receive lines
// start through the command interpreter. The packet must arrive byte for
// byte and the job file must be exactly the two lines the BBS side runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>

#include "rig/node.h"

using namespace harness;
using namespace uploadrig;

namespace {

class UploadRun : public testing::Test {
protected:
    // The result screen, Enter, the sign-off and the door's normal end.
    // The result screen is read on the console, which mirrors what the
    // caller is sent: sz, ending, may set the line's modes with a flush that
    // drops what the door sent the moment the transfer was over, as a
    // caller's terminal program may drop it too.
    void ExpectReceived(Process& p) { ExpectResult(p, "Recieved file: DUNVEL.REP."); }

    void ExpectResult(Process& p, const std::string& text) {
        ASSERT_TRUE(p.Console().WaitForText(text, TransferTimeoutMs));
        p.TypeCaller("\r");
        EXPECT_TRUE(p.Caller().WaitForText("Thanks for using Dunvel, see you back on the BBS!", ScreenTimeoutMs));
        EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 0) << p.Dump();
    }

    void ExpectJob(const Node& node) {
        ASSERT_TRUE(fs::exists(node.job)) << "no job file";
        EXPECT_EQ(ReadAll(node.job), node.ExpectedJob());
        struct stat st {};
        ASSERT_EQ(stat(node.job.c_str(), &st), 0);
        // It holds the caller's password in the clear.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // Nothing but the job in its directory: no temporary left behind.
        int entries = 0;
        for (const auto& e : fs::directory_iterator(node.jobs)) {
            (void)e;
            ++entries;
        }
        EXPECT_EQ(entries, 1);
    }
};

class Transfer : public UploadRun, public testing::WithParamInterface<Route> {};

TEST_P(Transfer, SamplePacketArrivesWhole) {
    Node node(GetParam());
    Process p = node.Start();
    ASSERT_TRUE(Node::ToTransfer(p));
    std::string packet = SamplePacket();
    ASSERT_FALSE(packet.empty());
    EXPECT_EQ(node.SendPacket(p, packet), 0) << ReadAll(node.caller / "sz.log");
    ExpectReceived(p);
    EXPECT_EQ(ReadAll(node.Received()), packet);
    ExpectJob(node);
}

// A packet left from an earlier call, longer than the new one, is
// replaced whole; bytes ZMODEM has to escape arrive unchanged.
TEST_P(Transfer, OlderPacketIsReplaced) {
    Node node(GetParam());
    WriteAll(node.Received(), std::string(300000, 'o'));
    WriteAll(node.job, "an older job\r\n");
    Process p = node.Start();
    ASSERT_TRUE(Node::ToTransfer(p));
    std::string packet = BinaryPacket(200000, 7);
    EXPECT_EQ(node.SendPacket(p, packet), 0) << ReadAll(node.caller / "sz.log");
    ExpectReceived(p);
    EXPECT_TRUE(ReadAll(node.Received()) == packet) << "the received file differs from the one sent";
    ExpectJob(node);
}

// The caller's program gives up half way and sends the ZMODEM cancel
// (eight CAN, then backspaces to wipe them off a terminal). rz, cancelled,
// removes the file it was writing and ends with a failure. A packet left
// from an earlier call was moved aside before rz ran, so it is back, whole;
// the door shows its error and leaves the job file as it was: a job for a
// cut-off packet is what must never happen.
class TransferCancel : public UploadRun, public testing::WithParamInterface<std::tuple<Route, bool>> {};

TEST_P(TransferCancel, CallerCancelsHalfWay) {
    auto [route, older] = GetParam();
    Node node(route);
    if (older) WriteAll(node.Received(), SamplePacket());
    WriteAll(node.job, "an older job\r\n");
    Process p = node.Start();
    ASSERT_TRUE(Node::ToTransfer(p));
    ASSERT_TRUE(node.SendPartOfAPacket(p, 11));
    p.TypeCaller(std::string(8, '\x18') + std::string(8, '\x08'));
    ExpectResult(p, "E R R O R ! ! File not found.");
    EXPECT_EQ(ReadAll(node.job), "an older job\r\n");
    std::vector<std::string> left;
    for (const auto& f : fs::directory_iterator(node.upload)) left.push_back(f.path().filename());
    std::sort(left.begin(), left.end());
    if (older) {
        EXPECT_EQ(ReadAll(node.Received()), SamplePacket()) << "the old packet is not back whole";
        EXPECT_EQ(left, (std::vector<std::string>{"DUNVEL.REP", "dunvdrp.txt"}));
    } else {
        EXPECT_EQ(left, std::vector<std::string>{"dunvdrp.txt"});
    }
}

// A receiver that dies half way (here at the file size limit, as at a full
// disk) leaves part of the packet and ends with a failure, while the caller's
// sz goes on sending. The door takes the exit status: no job, the part
// moved aside; it sends the ZMODEM cancel, so sz gives up, and drops
// what sz still sent, so the error screen's pause waits for the caller's
// own Enter. The sysop's console says which program failed and how.
TEST_P(Transfer, DeadReceiverGetsNoJobAndItsSenderNoKeys) {
    Node node(GetParam());
    // The example's receive line, with rz under a file size limit of
    // 512,000 bytes, which kills it on the write past it (a watch that
    // killed it once the file had grown was too slow on a loaded machine:
    // the whole packet could arrive first), and the interpreter ending
    // with 3.
    WriteAll(node.work / "dead.sh",
             "#!/bin/sh\n"
             "( ulimit -f 1000; exec rz )\n"
             "exit 3\n");
    fs::permissions(node.work / "dead.sh", fs::perms::owner_all);
    std::string line15 = node.example.at(14);
    size_t exec = line15.find("exec rz");
    ASSERT_NE(exec, std::string::npos) << line15;
    line15.replace(exec, 7, "exec ../dead.sh");
    node.WriteConfig("", line15);
    WriteAll(node.job, "an older job\r\n");
    Process p = node.Start();
    ASSERT_TRUE(Node::ToTransfer(p));
    WriteAll(node.caller / "DUNVEL.REP", BinaryPacket(8 << 20, 5));
    int line = p.LendCaller();
    ASSERT_GE(line, 0);
    {
        Sender sz(line, node.caller, "DUNVEL.REP");
        int status = sz.Wait(TransferTimeoutMs);
        EXPECT_GT(status, 0) << "sz was not cancelled\n" << ReadAll(node.caller / "sz.log") << p.Dump();
    }
    p.TakeBackCaller();
    ASSERT_TRUE(p.Console().WaitForText("E R R O R ! ! File not found.", TransferTimeoutMs)) << p.Dump();
    EXPECT_TRUE(p.Console().WaitForText("Receive program sh failed: exit status 3", ScreenTimeoutMs)) << p.Dump();
    // Long after sz has gone, the pause still waits, shown once.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(p.Exited()) << "a byte of the sender's answered the pause\n" << p.Dump();
    std::string screen = p.Console().Text();
    EXPECT_EQ(screen.find("Press <ENTER>"), screen.rfind("Press <ENTER>")) << screen;
    p.TypeCaller("\r");
    EXPECT_TRUE(p.Caller().WaitForText("Thanks for using Dunvel, see you back on the BBS!", ScreenTimeoutMs));
    EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 0) << p.Dump();
    EXPECT_EQ(ReadAll(node.job), "an older job\r\n");
    // The part is kept for the sysop under a side name, away from the
    // packet's path.
    EXPECT_FALSE(fs::exists(node.Received()));
    const auto part = fs::file_size(node.work / "DVP00000.OLD");
    EXPECT_GT(part, 200000u);
    EXPECT_LT(part, size_t(8 << 20));
}

// The same packet sent again by the same caller's program (the same name,
// bytes and, as ZMODEM keeps the sender's date, time stamp) is this
// call's as much as the first: both calls get their job. The first copy
// is kept beside it, under its side name.
TEST_P(Transfer, SamePacketTwiceGetsTwoJobs) {
    Node node(GetParam());
    std::string packet = BinaryPacket(150000, 3);
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE("call " + std::to_string(call + 1));
        fs::remove(node.job);
        Process p = node.Start();
        ASSERT_TRUE(Node::ToTransfer(p));
        EXPECT_EQ(node.SendPacket(p, packet), 0) << ReadAll(node.caller / "sz.log");
        ExpectReceived(p);
        EXPECT_EQ(ReadAll(node.Received()), packet);
        EXPECT_EQ(ReadAll(node.job), node.ExpectedJob());
    }
    EXPECT_EQ(ReadAll(node.work / "DVP00000.OLD"), packet);
}

// Entries at the door's temporary names, of any kind (directories, a file,
// the fixed name older doors used), stop no job and are left alone.
TEST_P(Transfer, PlantedTemporaryNamesDoNotStopTheJob) {
    Node node(GetParam());
    for (const char* dir : {"DVJ00000.TMP", "DVJ00001.TMP", "DVJOB1.TMP"}) fs::create_directory(node.jobs / dir);
    WriteAll(node.jobs / "DVJ00002.TMP", "planted");
    WriteAll(node.Received(), "an old packet");
    fs::create_directory(node.work / "DVP00000.OLD");
    Process p = node.Start();
    ASSERT_TRUE(Node::ToTransfer(p));
    std::string packet = SamplePacket();
    EXPECT_EQ(node.SendPacket(p, packet), 0) << ReadAll(node.caller / "sz.log");
    ExpectReceived(p);
    EXPECT_EQ(ReadAll(node.Received()), packet);
    EXPECT_EQ(ReadAll(node.job), node.ExpectedJob());
    EXPECT_EQ(ReadAll(node.jobs / "DVJ00002.TMP"), "planted");
    EXPECT_EQ(ReadAll(node.work / "DVP00001.OLD"), "an old packet");
    std::vector<std::string> jobs;
    for (const auto& f : fs::directory_iterator(node.jobs)) jobs.push_back(f.path().filename());
    std::sort(jobs.begin(), jobs.end());
    EXPECT_EQ(jobs, (std::vector<std::string>{"DVJ00000.TMP", "DVJ00001.TMP", "DVJ00002.TMP", "DVJOB1.TMP",
                                              "dunvjob.sh"}));
}

// The caller drops the line while the door waits for Enter at the
// introduction: the sysop is told on the console, the caller nothing.
TEST_P(Transfer, HangUpDuringKeyWait) {
    Node node(GetParam());
    Process p = node.Start();
    ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", ScreenTimeoutMs));
    std::string before = p.Caller().Log();
    p.HangUpCaller();
    ASSERT_TRUE(p.Console().WaitForText("User Hung up!  Returning to BBS!", ScreenTimeoutMs));
    EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 0);
    EXPECT_EQ(p.Caller().Log(), before);
    EXPECT_FALSE(fs::exists(node.job));
}

// The caller hangs up at the result screen, before its Enter: the packet
// has arrived, so its job must be there for the BBS side all the same.
TEST_P(Transfer, HangUpAtTheResultScreenLeavesTheJob) {
    Node node(GetParam());
    Process p = node.Start();
    ASSERT_TRUE(Node::ToTransfer(p));
    std::string packet = SamplePacket();
    EXPECT_EQ(node.SendPacket(p, packet), 0) << ReadAll(node.caller / "sz.log");
    ASSERT_TRUE(p.Console().WaitForText("Recieved file: DUNVEL.REP.", TransferTimeoutMs)) << p.Dump();
    p.HangUpCaller();
    ASSERT_TRUE(p.Console().WaitForText("User Hung up!  Returning to BBS!", ScreenTimeoutMs)) << p.Dump();
    EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 0);
    EXPECT_EQ(ReadAll(node.Received()), packet);
    ExpectJob(node);
}

// A receive program that ignores the hang-up signals (a receiver stuck on
// a dead line, or one that traps them) must not outlive the call, nor
// must what it started: the next caller of the node would find them on
// the line. The check is made before the rig ends anything itself, and
// what the rig started holds none of the receiver's processes.
TEST_P(Transfer, ReceiverThatIgnoresTheHangUpEndsWithTheCall) {
    if (std::string(GetParam().Build) == "dos")
        GTEST_SKIP() << "DOS runs one program at a time: the receiver's own carrier watch ends it";
    Node node(GetParam());
    const fs::path pids = node.work / "receiver.pids";
    const fs::path holder = node.work / "holder.sh";
    WriteAll(holder, "#!/bin/sh\ntrap '' HUP TERM\nsleep 600 &\necho $$ $! > " + pids.string() + "\nwait\n");
    fs::permissions(holder, fs::perms::owner_all);
    node.WriteConfig(holder.string(), "%h");
    Process p = node.Start();
    ASSERT_TRUE(Node::ToTransfer(p));
    ASSERT_TRUE(p.WaitUntil(
        "the receiver and its child", [&] { return Lines(ReadAll(pids)).size() == 1; }, ScreenTimeoutMs));
    std::vector<pid_t> started;
    for (std::istringstream in(ReadAll(pids)); in;) {
        pid_t pid = 0;
        if (in >> pid) started.push_back(pid);
    }
    ASSERT_EQ(started.size(), 2u) << ReadAll(pids);
    p.HangUpCaller();
    ASSERT_TRUE(p.Console().WaitForText("User Hung up!  Returning to BBS!", ScreenTimeoutMs)) << p.Dump();
    EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 0);
    // Gone, or ended and waiting only for the host's init to collect it.
    auto ended = [](pid_t pid) {
        std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
        size_t close = stat.rfind(')');
        return stat.empty() || (close != std::string::npos && stat.compare(close + 1, 3, " Z ") == 0);
    };
    // The door has ended, so the rig's waits are over; this one polls.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScreenTimeoutMs);
    auto allEnded = [&] { return ended(started[0]) && ended(started[1]); };
    while (!allEnded() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (pid_t pid : started) EXPECT_TRUE(ended(pid)) << "process " << pid << " outlived the call";
    for (pid_t pid : started)
        if (!ended(pid)) kill(pid, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Builds, Transfer, testing::ValuesIn(EveryRoute),
                         [](const testing::TestParamInfo<Route>& info) { return info.param.Name; });
INSTANTIATE_TEST_SUITE_P(Builds, TransferCancel, testing::Combine(testing::ValuesIn(EveryRoute), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<Route, bool>>& info) {
                             return std::string(std::get<0>(info.param).Name) +
                                    (std::get<1>(info.param) ? "_over_older_packet" : "_fresh");
                         });

}  // namespace
