// Fault runs on the native builds: the caller dropping the line in the
// middle of an upload, a receive program that never ends while the
// caller's time runs out, files from the BBS side that are empty, binary,
// huge, of endless lines or unreadable, and a job file that cannot be
// written. Each must end as the door says it ends, exit as it says, and
// leave every file but the ones it writes alone.
#include <gtest/gtest.h>

#include "process/fault_cases.h"
#include "rig/node.h"

using namespace harness;
using namespace uploadrig;
using namespace faultcases;

namespace {

class FaultHangUp : public testing::TestWithParam<Route> {};

// The line drops half way through the packet. The call is over: the door
// ends with 0 and writes no job, and once it has gone nothing of the call
// holds the line: neither the door nor a receive program.
TEST_P(FaultHangUp, CallerHangsUpMidUpload) {
    Node node(GetParam());
    WriteAll(node.job, "an older job\r\n");
    Process p = node.Start();
    ASSERT_TRUE(Node::ToTransfer(p));
    ASSERT_TRUE(node.SendPartOfAPacket(p, 21));
    p.HangUpCaller();
    ASSERT_TRUE(p.Console().WaitForText("User Hung up!  Returning to BBS!", TransferTimeoutMs));
    EXPECT_EQ(p.WaitExit(TransferTimeoutMs), 0);
    EXPECT_EQ(ReadAll(node.job), "an older job\r\n");
    for (const auto& f : fs::directory_iterator(node.jobs))
        EXPECT_EQ(f.path(), node.job) << "left in the job directory";
    // The rig itself keeps the slave open (see harness.h); nobody else may.
    auto others = [&] {
        for (pid_t pid : Holders(node.device))
            if (pid != getpid()) return true;
        return false;
    };
    EXPECT_TRUE(Eventually([&] { return ProgramsIn("rz", node.upload).empty(); }, TransferTimeoutMs))
        << "rz still runs after the call has ended";
    if (!node.device.empty()) {
        EXPECT_TRUE(Eventually([&] { return !others(); }, TransferTimeoutMs)) << node.device << " still held";
    }
}

// The caller goes while the door waits at the introduction: on a socket
// only the line's own close tells of it (nobody asks on a timer there), on
// a serial line the carrier's question does; either way the call ends.
TEST_P(FaultHangUp, CallerHangsUpWhileTheDoorWaits) {
    Node node(GetParam());
    Process p = node.Start();
    ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", ScreenTimeoutMs)) << p.Dump();
    p.HangUpCaller();
    ASSERT_TRUE(p.Console().WaitForText("User Hung up!  Returning to BBS!", ScreenTimeoutMs)) << p.Dump();
    EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 0);
}

INSTANTIATE_TEST_SUITE_P(Builds, FaultHangUp, testing::ValuesIn(EveryRoute),
                         [](const testing::TestParamInfo<Route>& info) { return info.param.Name; });

// A receive program that never ends, and the caller's last minute runs out
// while it runs. The session monitor still ends the call when the minute
// is up; the job file from an earlier call stays whole, and no part of a
// new one exists. (The DOS build has no monitor: it tests the time only
// while it waits for a key, so this run is the OS/2 build's alone.) The
// caller's time is counted in whole minutes, so the run takes one.
// Once on a serial line, once on telnet, where the relay is running.
class FaultTime : public testing::TestWithParam<Route> {};

TEST_P(FaultTime, ReceiverThatNeverEndsOS2) {
    Node node(GetParam());
    node.WriteDoorSys(1);
    node.WriteConfig("sh", "-c 'exec sleep 1000' sleep");
    WriteAll(node.job, "an older job\r\n");
    Process p = node.Start();
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(Node::ToTransfer(p));
    ASSERT_TRUE(p.Caller().WaitForText("You ran out of time!", 90000));
    EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 0);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, std::chrono::seconds(55));
    EXPECT_EQ(ReadAll(node.job), "an older job\r\n");
    for (const auto& f : fs::directory_iterator(node.jobs))
        EXPECT_EQ(f.path(), node.job) << "left in the job directory";
}

INSTANTIATE_TEST_SUITE_P(Builds, FaultTime, testing::Values(EveryRoute[1], EveryRoute[4]),
                         [](const testing::TestParamInfo<Route>& info) { return info.param.Name; });

// ---- files from the BBS side that are not what they should be

class FaultFiles : public testing::TestWithParam<std::tuple<const char*, BadFile>> {};

TEST_P(FaultFiles, DocumentedBehaviour) {
    auto [build, bad] = GetParam();
    Node node(std::string(build) == "dos" ? EveryRoute[3] : EveryRoute[1]);
    // The program gets a directory of its own, so that the two readings of
    // dunvel.cfg (door lines here, application lines there) can differ.
    fs::path home = node.work / "door";
    fs::create_directories(home);
    fs::rename(node.program, home / node.program.filename());
    node.program = home / node.program.filename();
    fs::copy_file(node.work / "dunvel.cfg", home / "dunvel.cfg");

    fs::path target;
    switch (bad.File) {
    case Which::DoorSys:
        target = node.work / "DOOR.SYS";
        break;
    case Which::DoorLines:
        target = node.work / "dunvel.cfg";
        break;
    case Which::AppLines:
        target = home / "dunvel.cfg";
        break;
    case Which::StoredCredentials:
        target = node.upload / "dunvdrp.txt";
        break;
    }
    MakeBadFile(target, bad, ReadAll(target));
    auto before = Snapshot(node.work);

    Process p = node.Start();
    bool dos = std::string(build) == "dos";
    Outcome then = bad.Then;
    // The DOS build counts a local session's minutes too, from the drop
    // file's (here none): no time left at the start.
    if (dos && then == Outcome::LocalIntro) then = Outcome::OutOfTime;
    switch (then) {
    case Outcome::OutOfTime:
        ASSERT_TRUE(p.Console().WaitForText("You ran out of time!", ScreenTimeoutMs));
        EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 0);
        EXPECT_EQ(p.Caller().Log(), "");
        break;
    case Outcome::SetupFailure:
        ASSERT_TRUE(p.Console().WaitForText(bad.Text, ScreenTimeoutMs));
        EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), dos ? 1 : 255);
        EXPECT_EQ(p.Caller().Log(), "");
        break;
    case Outcome::NodeNotReady:
        ASSERT_TRUE(p.Console().WaitForText(bad.Text, ScreenTimeoutMs)) << p.Dump();
        EXPECT_TRUE(p.Caller().WaitForText(NotAvailable, ScreenTimeoutMs)) << p.Dump();
        EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 4);
        EXPECT_EQ(p.Caller().Log().find("Press <ENTER>"), std::string::npos) << p.Dump();
        break;
    default: {
        ASSERT_TRUE(p.Console().WaitForText("Press <ENTER>", ScreenTimeoutMs));
        if (then == Outcome::LocalIntro) {
            EXPECT_EQ(p.Caller().Log(), "") << "a local session sent to the line";
        } else {
            EXPECT_TRUE(p.Caller().WaitForText("Press <ENTER>", ScreenTimeoutMs));
        }
        // The sysop's keyboard answers in every kind of session.
        p.TypeConsole("\r");
        bool ask = then == Outcome::AskScreen;
        if (then == Outcome::RemoteIntro || then == Outcome::LocalIntro) {
            ASSERT_TRUE(p.Console().WaitForText("Is this correct? [Y/n]", ScreenTimeoutMs));
        } else if (ask) {
            ASSERT_TRUE(p.Console().WaitForText("I need to get some information from you", ScreenTimeoutMs));
        } else {
            ASSERT_TRUE(p.Console().WaitForText("Is this correct? [Y/n]", ScreenTimeoutMs));
        }
        if (bad.Kind == Bad::ByteOrderMark && !ask) {
            EXPECT_TRUE(p.Console().WaitForText(std::string("Your username is: ") + JobUser, ScreenTimeoutMs))
                << p.Dump();
        }
        p.TypeConsole(ask ? "\r\r" : "Y");
        ASSERT_TRUE(p.Console().WaitForText("Ready to begin upload? ", ScreenTimeoutMs));
        p.TypeConsole("N");
        ASSERT_TRUE(p.Console().WaitForText("Thanks for using Dunvel", ScreenTimeoutMs));
        EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 0);
    }
    }
    auto after = Snapshot(node.work);
    ForgetWrittenDirectories(before, {node.upload, node.jobs});
    ForgetWrittenDirectories(after, {node.upload, node.jobs});
    EXPECT_EQ(Differences(before, after), "");
}

INSTANTIATE_TEST_SUITE_P(Builds, FaultFiles,
                         testing::Combine(testing::Values("os2", "dos"), testing::ValuesIn(BadFiles)),
                         [](const testing::TestParamInfo<std::tuple<const char*, BadFile>>& info) {
                             return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).Name;
                         });

// ---- every kind of file as a Windows editor saves it in UTF-8

struct MarkedDrop {
    const char* Name;
    Route Line;
    const char* Type;  // configuration line 3
    const char* File;
    const char* Content;
};

inline void PrintTo(const MarkedDrop& m, std::ostream* out) { *out << m.Name; }

const MarkedDrop MarkedDrops[] = {
    {"os2_dorinfo", EveryRoute[1], "DORINFO.DEF", "DORINFO1.DEF",
     "The BBS\r\nSam\r\nSysop\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nJane\r\nCaller\r\nTown\r\n1\r\n10\r\n60\r\n"},
    {"dos_dorinfo", EveryRoute[3], "DORINFO.DEF", "DORINFO1.DEF",
     "The BBS\r\nSam\r\nSysop\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nJane\r\nCaller\r\nTown\r\n1\r\n10\r\n60\r\n"},
    // The line kind first, then the inherited line's handle.
    {"os2_door32sys", EveryRoute[0], "DOOR32.SYS", "DOOR32.SYS",
     "1\r\n7\r\n38400\r\nThe BBS\r\n1\r\nJane Caller\r\n\r\n10\r\n60\r\n1\r\n1\r\n"},
};

class MarkedFiles : public testing::TestWithParam<MarkedDrop> {};

// A byte-order mark at the start of dunvel.cfg, of the drop file and of
// dunvdrp.txt: the door reads each as if it were not there, so the caller
// on the line gets the door, and the stored name is shown as stored.
TEST_P(MarkedFiles, ReadAsIfUnmarked) {
    const MarkedDrop& m = GetParam();
    static_assert(HandleFd == 7, "the DOOR32.SYS row names descriptor 7");
    const std::string bom = "\xEF\xBB\xBF";
    Node node(m.Line);
    node.handleOnCommandLine = false;
    std::string cfg = ReadAll(node.work / "dunvel.cfg");
    cfg.replace(cfg.find("DOOR.SYS"), 8, m.Type);
    WriteAll(node.work / "dunvel.cfg", bom + cfg);
    fs::remove(node.work / "DOOR.SYS");
    WriteAll(node.work / m.File, bom + m.Content);
    WriteAll(node.upload / "dunvdrp.txt", bom + ReadAll(node.upload / "dunvdrp.txt"));
    Process p = node.Start();
    ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", ScreenTimeoutMs)) << p.Dump();
    p.TypeCaller("\r");
    ASSERT_TRUE(p.Caller().WaitForText("Is this correct? [Y/n]", ScreenTimeoutMs)) << p.Dump();
    EXPECT_TRUE(p.Caller().WaitForText(std::string("Your username is: ") + JobUser, ScreenTimeoutMs)) << p.Dump();
    p.TypeCaller("Y");
    ASSERT_TRUE(p.Caller().WaitForText("Ready to begin upload? ", ScreenTimeoutMs)) << p.Dump();
    p.TypeCaller("N");
    ASSERT_TRUE(p.Caller().WaitForText("Thanks for using Dunvel", ScreenTimeoutMs)) << p.Dump();
    EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 0);
}

INSTANTIATE_TEST_SUITE_P(Builds, MarkedFiles, testing::ValuesIn(MarkedDrops),
                         [](const testing::TestParamInfo<MarkedDrop>& info) { return info.param.Name; });

// ---- a job file that cannot be written

// Where the job cannot go: the directory missing, a file in its place, a
// directory at the job's own name, the directory read-only or full (made
// in a mount namespace of the door's own).
struct JobSpoil {
    const char* Name;
    const char* Mount;  // shell command run in the door's namespace, or null
};

inline void PrintTo(const JobSpoil& j, std::ostream* out) { *out << j.Name; }

// A directory missing, or a file in its place, is found by the check
// before the call: here it goes once the check has passed, as the caller
// sends. (A read-only one is found there too: the node checks' runs.)
const JobSpoil JobSpoils[] = {
    {"missing", nullptr},
    {"file_in_the_way", nullptr},
    {"job_name_a_directory", nullptr},
    {"full", "mount -t tmpfs -o size=16k tmpfs \"$J\" && { head -c 1048576 /dev/zero > \"$J/fill\" 2>/dev/null; true; }"},
};

class FaultJob : public testing::TestWithParam<std::tuple<Route, JobSpoil>> {};

// The upload itself works; only the job cannot be written. The caller is
// told that the packet arrived but could not be queued, the sysop's
// console shows why, the job's path and the side name the packet is kept
// under (away from its path, which an older job may name), the door ends
// with exit code 2, and nothing but that side file has changed.
TEST_P(FaultJob, JobDirectoryUnusable) {
    auto [route, spoil] = GetParam();
    Node node(route);
    const std::string name = spoil.Name;
    if (name == "job_name_a_directory") fs::create_directory(node.job);
    if (spoil.Mount) {
        std::string setup = "J='" + node.jobs.string() + "' && " + spoil.Mount;
        if (!node.InMountNamespace(setup)) GTEST_SKIP() << "no mount namespaces here";
    }
    auto before = Snapshot(node.work);
    Process p = node.Start();
    ASSERT_TRUE(Node::ToTransfer(p)) << p.Dump();
    if (name == "missing" || name == "file_in_the_way") fs::remove_all(node.jobs);
    if (name == "file_in_the_way") WriteAll(node.jobs, "not a directory\n");
    if (name == "missing" || name == "file_in_the_way") before.erase(node.jobs.string());
    std::string packet = SamplePacket();
    EXPECT_EQ(node.SendPacket(p, packet), 0);
    ASSERT_TRUE(p.Console().WaitForText("E R R O R ! ! Packet arrived, but it could not be queued.", TransferTimeoutMs))
        << p.Dump();
    // The system's reason follows, in its own words.
    EXPECT_TRUE(p.Console().WaitForText("Job file not written: ", ScreenTimeoutMs)) << p.Dump();
    EXPECT_EQ(p.Console().Text().find("Job file not written: \n"), std::string::npos) << "no reason given";
    EXPECT_TRUE(p.Console().WaitForText(node.job.string().substr(0, 79), ScreenTimeoutMs)) << p.Dump();
    if (node.job.string().size() < 50) {
        EXPECT_TRUE(p.Console().WaitForText("packet kept as DVP00000.OLD", ScreenTimeoutMs)) << p.Dump();
    }
    EXPECT_EQ(p.Console().Text().find("Recieved file"), std::string::npos);
    p.TypeCaller("\r");
    EXPECT_TRUE(p.Caller().WaitForText("Thanks for using Dunvel", ScreenTimeoutMs));
    EXPECT_EQ(p.WaitExit(ScreenTimeoutMs), 2) << p.Dump();
    EXPECT_EQ(p.Caller().Log().find("Job file not written"), std::string::npos) << "the console's note went to the caller";
    EXPECT_FALSE(fs::exists(node.Received()));
    EXPECT_EQ(ReadAll(node.work / "DVP00000.OLD"), packet);
    auto after = Snapshot(node.work);
    after.erase((node.work / "DVP00000.OLD").string());
    // The receive line's own log of rz's messages, in the node directory.
    after.erase((node.work / "rz.log").string());
    for (const char* mine : {"DUNVEL.REP", "sz.log"}) {
        after.erase((node.caller / mine).string());
        before.erase((node.caller / mine).string());
    }
    // The directories' own times move with the new packet, the sender's
    // files and the job's temporary file, made and removed again.
    for (const fs::path& dir : {node.upload, node.caller, node.jobs}) {
        after.erase(dir.string());
        before.erase(dir.string());
    }
    EXPECT_EQ(Differences(before, after), "") << "the run changed files besides the packet";
}

INSTANTIATE_TEST_SUITE_P(Builds, FaultJob,
                         testing::Combine(testing::Values(EveryRoute[1], EveryRoute[3]), testing::ValuesIn(JobSpoils)),
                         [](const testing::TestParamInfo<std::tuple<Route, JobSpoil>>& info) {
                             return std::string(std::get<0>(info.param).Name) + "_" + std::get<1>(info.param).Name;
                         });

}  // namespace
