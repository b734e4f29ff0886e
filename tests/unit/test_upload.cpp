// The upload step: the go-ahead, the port handle in the receive command,
// the received-file test, the result screens and the job file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <chrono>
#include <algorithm>
#include <functional>
#include <thread>
#include <sys/stat.h>

#include "app/appconfig.h"
#include "app/credentials.h"
#include "app/upload.h"
#include "app_rig.h"
#include "record/sysop_note.h"
#include "buildinfo.h"

namespace {

const char* const UploadPrompt = "Ready to begin upload? ";
const std::string ExpectedJob = "C:\r\nC:\\MAX\\MAX.EXE -l1 \"-jAlice;y;secret;q\"\r\n";

class Upload : public AppTest {
protected:
    std::vector<Snapshot> AtRun;  // the screen while the receive program runs
    Text Why;                     // a job write's reason for failing

    void SetUp() override {
        AppTest::SetUp();
        LayUploadNode();
        AppConfig.JobPrefix = "C:";
        AppConfig.LSwitchValue = "1";
        AppConfig.BbsProgram = "\\MAX\\MAX.EXE";
        AppConfig.KeysTail = ";q\"";
        AppConfig.ReceiveProgram = "RZ.EXE";
        AppConfig.ReceiveArguments = "-p%h -u";
        Credentials.UserName = "Alice";
        Credentials.Password = "secret";
        FakeEnv["COMSPEC"] = "C:\\OS2\\CMD.EXE";
        // The handle the receive program inherits; the DOS build passes
        // the FOSSIL port number instead.
        Session.PortHandle = 7;
        Session.PortNumber = 3;
    }
    // A receive program that writes the expected file.
    void ReceiverDelivers() {
        FakeOnRun = [this](const FakeRun&) {
            AtRun.push_back(Take());
            WriteFile("up/DUNVEL.REP", "packet");
        };
    }
    std::vector<std::string> JobDirectory() { return Names("jobs"); }
    std::vector<std::string> Names(const std::string& dir) {
        std::vector<std::string> names;
        if (DIR* d = opendir((Dir + "/" + dir).c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') names.push_back(e->d_name);
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

const std::string Handle = Build::Dos ? "3" : "7";

}  // namespace

TEST_F(Upload, PortHandleTakesTheFirstPlaceholderWithinColumn79) {
    struct Case { std::string arguments, expected; };
    const Case cases[] = {
        {"-p%h -u", "-p" + Handle + " -u"},
        {"%hx", Handle + "x"},                                              // position 1
        {std::string(78, 'a') + "%h", std::string(78, 'a') + Handle},       // position 79
        {std::string(79, 'a') + "%h", std::string(79, 'a') + "%h"},         // position 80: left alone
        {"%h %h", Handle + " %h"},                                          // the first only
        {"-p%H", "-p%H"},                                                   // lower case only
        {"% h", "% h"},
        {"", ""},
        {"  -p%h  ", "  -p" + Handle + "  "},                              // blanks kept
    };
    for (const Case& c : cases) {
        ResetDoor();
        SetUp();
        AppConfig.ReceiveArguments = c.arguments.c_str();
        ReceiverDelivers();
        ASSERT_TRUE(Run(RunUpload, {"y", "\r"}));
        ASSERT_EQ(FakeRuns.size(), 1u);
        EXPECT_EQ(FakeRuns[0].Program, "C:\\OS2\\CMD.EXE");
        EXPECT_EQ(FakeRuns[0].Arguments, "/C RZ.EXE " + c.expected + " up\\DUNVEL.REP") << c.arguments;
        EXPECT_EQ(Str(AppConfig.ReceiveArguments), c.expected);
    }
}

TEST_F(Upload, HandleNumberOfEachBuild) {
    struct Case { int32_t handle; uint16_t fossilPort; std::string expected; };
    const Case cases[] = {
        {7, 3, Build::Dos ? "3" : "7"},
        {0, 0xFFFF, Build::Dos ? "-1" : "0"},  // local: no handle; DOS: no FOSSIL port
        {1234, 0, Build::Dos ? "0" : "1234"},
    };
    for (const Case& c : cases) {
        ResetDoor();
        SetUp();
        Session.PortHandle = c.handle;
        Session.PortNumber = c.fossilPort;
        AppConfig.ReceiveArguments = "%h";
        EXPECT_FALSE(Run(RunUpload, {"y"}));
        ASSERT_EQ(FakeRuns.size(), 1u);
        EXPECT_EQ(FakeRuns[0].Arguments, "/C RZ.EXE " + c.expected + " up\\DUNVEL.REP");
    }
}

TEST_F(Upload, ReceiveCommandIsCutAt255) {
    AppConfig.ReceiveArguments = Text(std::string(250, 'a').c_str());
    EXPECT_FALSE(Run(RunUpload, {"y"}));
    ASSERT_EQ(FakeRuns.size(), 1u);
    EXPECT_EQ(FakeRuns[0].Arguments, ("/C RZ.EXE " + std::string(250, 'a') + " up\\DUNVEL.REP").substr(0, 255));
}

TEST_F(Upload, PromptTakesYNOrEnter) {
    struct Case { std::vector<std::string> keys; bool uploads; };
    const Case cases[] = {
        {{"y"}, true}, {{"Y"}, true}, {{"\r"}, true},
        {{"n"}, false}, {{"N"}, false},
        {{"x", " ", "\x1b", "q", "y"}, true},
        {{"1", "n"}, false},
    };
    for (const Case& c : cases) {
        ResetDoor();
        SetUp();
        ReceiverDelivers();
        bool returned = Run(RunUpload, c.keys);
        EXPECT_EQ(returned, !c.uploads) << "N returns at once; an upload waits at its result screen";
        EXPECT_EQ(FakeRuns.size(), c.uploads ? 1u : 0u);
        ASSERT_GE(Waits.size(), c.keys.size());
        EXPECT_EQ(At(Waits[0], 2, 10, 24), std::string(UploadPrompt) + " ");
        // Keys other than Y, N and Enter change nothing on the screen.
        for (size_t i = 1; i < c.keys.size(); ++i) EXPECT_EQ(Waits[i].Rows, Waits[0].Rows) << i;
        if (!c.uploads) {
            EXPECT_EQ(Waits.size(), c.keys.size());
            EXPECT_FALSE(Exists("jobs/RUNJOB.BAT"));
        }
    }
}

TEST_F(Upload, ReceivedFileGivesResultScreenThenTheJob) {
    ReceiverDelivers();
    ASSERT_TRUE(Run(RunUpload, {"y", "x\r"}));
    ASSERT_EQ(AtRun.size(), 1u);
    EXPECT_EQ(At(AtRun[0], 2, 12, 24), "Begin sending file now. ");
    ASSERT_EQ(Waits.size(), 2u);
    EXPECT_EQ(At(Waits[1], 2, 10, 27), "Recieved file: DUNVEL.REP. ");
    EXPECT_EQ(At(Waits[1], 1, 23, 14), "Press <ENTER> ");
    EXPECT_TRUE(Shows(Waits[1], "\xDC\xDC"));
    EXPECT_EQ(ReadFile("jobs/RUNJOB.BAT"), ExpectedJob);
}

// The job is out while the result screen still waits for Enter: a caller
// who goes now has still sent the packet.
TEST_F(Upload, JobIsWrittenBeforeTheResultScreenWaits) {
    ReceiverDelivers();
    EXPECT_FALSE(Run(RunUpload, {"y"}));
    EXPECT_TRUE(Shows(Waits.back(), "Recieved file: DUNVEL.REP."));
    EXPECT_EQ(ReadFile("jobs/RUNJOB.BAT"), ExpectedJob);
    EXPECT_EQ(JobDirectory(), std::vector<std::string>{"RUNJOB.BAT"});
}

// The caller hangs up as the receiver ends. A receiver's exit status of 0
// says the packet arrived whole: its job is written though the caller has
// gone. Where the interpreter gives no status of the program (DOS's
// COMMAND.COM), a 0 may be a receiver cut off by the hang-up, which left
// part of the packet: there the carrier decides. A packet that does not
// count goes to a side name, away from the packet's path.
TEST_F(Upload, HangUpAsTheReceiverEndsGetsAJobWhenItEndedWell) {
    struct Case { const char* comspec; int status; bool job; };
    const Case cases[] = {
        {"C:\\OS2\\CMD.EXE", 0, true},
        {"C:\\OS2\\CMD.EXE", 1, false},
        {"C:\\DOS\\COMMAND.COM", 0, !Build::Dos},
        {"c:\\command.com", 0, !Build::Dos},
        {"C:\\4DOS\\4DOS.COM", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.comspec) + " " + std::to_string(c.status));
        ResetDoor();
        SetUp();
        Session.Local = false;
        FakeEnv["COMSPEC"] = c.comspec;
        FakeRunResult = {true, c.status, Text()};
        FakeOnRun = [this](const FakeRun&) {
            WriteFile("up/DUNVEL.REP", "half a pack");
            FakeCarrier = false;
        };
        // The DOS build's key wait ends the call itself; the others leave
        // that to the session monitor, which this rig does not run.
        EXPECT_EXIT(
            {
                Run(RunUpload, {"y"});
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
        if (c.job) {
            EXPECT_EQ(ReadFile("jobs/RUNJOB.BAT"), ExpectedJob);
            EXPECT_EQ(ReadFile("up/DUNVEL.REP"), "half a pack");
        } else {
            EXPECT_TRUE(JobDirectory().empty());
            EXPECT_FALSE(Exists("up/DUNVEL.REP"));
            EXPECT_EQ(ReadFile("DVP00000.OLD"), "half a pack");
        }
    }
}

TEST_F(Upload, MissingFileShowsTheErrorAndWritesNoJob) {
    WriteFile("jobs/RUNJOB.BAT", "old job\r\n");
    FakeEnv.clear();  // no COMSPEC: the file test alone tells the caller
    ASSERT_TRUE(Run(RunUpload, {"y", "\r"}));
    ASSERT_EQ(FakeRuns.size(), 1u);
    EXPECT_EQ(FakeRuns[0].Program, "");
    const Snapshot& s = Waits[1];
    EXPECT_EQ(At(s, 1, 3, 30), "E R R O R ! ! File not found. ");
    EXPECT_EQ(At(s, 1, 4, 14), "Press <ENTER> ");
    EXPECT_FALSE(Shows(s, "\xDC\xDC")) << "the error screen has no frame";
    EXPECT_EQ(ReadFile("jobs/RUNJOB.BAT"), "old job\r\n");
}

// A packet left in the upload directory from an earlier call is moved
// aside, into the node's directory, before the receiver runs, so a file
// there afterwards is this call's (even the same bytes with the same time
// stamp, as ZMODEM keeps the sender's), and the old one is put back when
// nothing came. One the receiver wrote over or replaced counts as
// received; the old one is then kept under its side name.
TEST_F(Upload, OnlyAFileThisCallWroteCounts) {
    struct Case { const char* name; std::function<void()> receiver; bool received; std::string left;
                  std::vector<std::string> directory; };
    const std::vector<std::string> alone = {"DUNVEL.REP"};
    const Case cases[] = {
        {"nothing sent", [] {}, false, "an old packet", alone},
        {"the same packet again", [this] {
             WriteFile("up/DUNVEL.REP", "an old packet");
             const timespec hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
             utimensat(AT_FDCWD, (Dir + "/up/DUNVEL.REP").c_str(), hourAgo, 0);
         }, true, "an old packet", alone},
        {"a new packet", [this] { WriteFile("up/DUNVEL.REP", "a new packet!"); }, true, "a new packet!", alone},
        {"replaced by another file", [this] {
             WriteFile("up/NEW.TMP", "a new packet!");
             std::rename((Dir + "/up/NEW.TMP").c_str(), (Dir + "/up/DUNVEL.REP").c_str());
         }, true, "a new packet!", alone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetDoor();
        SetUp();
        std::remove((Dir + "/jobs/RUNJOB.BAT").c_str());
        WriteFile("up/DUNVEL.REP", "an old packet");
        // Written an hour ago, by an earlier call.
        const timespec hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
        utimensat(AT_FDCWD, (Dir + "/up/DUNVEL.REP").c_str(), hourAgo, 0);
        FakeOnRun = [&](const FakeRun&) {
            EXPECT_FALSE(Exists("up/DUNVEL.REP")) << "the old packet is still at the receiver's path";
            c.receiver();
        };
        EXPECT_FALSE(Run(RunUpload, {"\r"}));
        if (c.received) {
            EXPECT_TRUE(Shows(Waits.back(), "Recieved file: DUNVEL.REP."));
            EXPECT_EQ(ReadFile("jobs/RUNJOB.BAT"), ExpectedJob);
            EXPECT_EQ(ReadFile("DVP00000.OLD"), "an old packet");
        } else {
            EXPECT_TRUE(Shows(Waits.back(), "E R R O R ! ! File not found."));
            EXPECT_TRUE(JobDirectory().empty());
            EXPECT_FALSE(Exists("DVP00000.OLD"));
        }
        EXPECT_EQ(ReadFile("up/DUNVEL.REP"), c.left);
        EXPECT_EQ(Names("up"), c.directory);
    }
}

// The receive step's verdict: a receiver that fails leaves no job even
// where it leaves part of the packet (the part goes to a side name in the
// node's directory, and the old packet, whose job may be pending, back to
// its path), its caller's sender is told to stop, and the sysop's console
// says why; the caller sees the error screen alone.
TEST_F(Upload, FailedReceiveStepGivesNoJob) {
    struct Case { const char* name; ProgramRun run; const char* comspec; std::string note; };
    const Case cases[] = {
        {"receiver failed", {true, 1, Text()}, "C:\\OS2\\CMD.EXE", "Receive program RZ.EXE failed: exit status 1"},
        {"receiver not found", {true, 127, Text()}, "C:\\OS2\\CMD.EXE",
         "Receive program RZ.EXE failed: exit status 127 (the command interpreter could not run it)"},
        {"interpreter not started", {false, 0, Text("error 2: file not found")}, "C:\\OS2\\CMD.EXE",
         "Command interpreter C:\\OS2\\CMD.EXE not started: error 2: file not found"},
        {"no COMSPEC", {false, 0, Text("no program named")}, nullptr,
         "COMSPEC is not set: no command interpreter to run the receiver"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetDoor();
        SetUp();
        if (c.comspec) FakeEnv["COMSPEC"] = c.comspec;
        else FakeEnv.clear();
        WriteFile("up/DUNVEL.REP", "an old packet");
        FakeRunResult = c.run;
        FakeOnRun = [this](const FakeRun&) { WriteFile("up/DUNVEL.REP", "part of a"); };
        EXPECT_FALSE(Run(RunUpload, {"y"}));
        const Snapshot& s = Waits.back();
        EXPECT_EQ(At(s, 1, 3, 30), "E R R O R ! ! File not found. ");
        EXPECT_EQ(At(s, 1, 4, 14), "Press <ENTER> ");
        EXPECT_EQ(At(s, 1, 22, c.note.size() + 1), c.note.substr(0, 79) + " ");
        EXPECT_EQ(Attr(s, 1, 22), 12);
        EXPECT_EQ(FakeLineOut().find(c.note), std::string::npos) << "the caller was sent the console's note";
        // And the log's line, which the screen surface writes where no
        // console is seen.
        EXPECT_EQ(FakeFailureReport, Str(SysopLogPrefix()) + c.note + "\n");
        // ZMODEM's cancel went to the caller's sender.
        EXPECT_NE(FakeLineOut().find("\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b"), std::string::npos);
        EXPECT_TRUE(JobDirectory().empty());
        EXPECT_EQ(ReadFile("up/DUNVEL.REP"), "an old packet");
        EXPECT_EQ(ReadFile("DVP00001.OLD"), "part of a");
        EXPECT_FALSE(Exists("DVP00000.OLD"));
        EXPECT_EQ(Names("up"), (std::vector<std::string>{"DUNVEL.REP"}));
    }
}

// What the caller's side sends after the receiver has ended (a sender's
// retries and its tail, CRs among them) is thrown away until the line is
// quiet: the result screen then waits for a key the caller types.
TEST_F(Upload, SendersTailTakesNoKey) {
    for (bool failed : {false, true}) {
        SCOPED_TRACE(failed ? "receiver failed" : "receiver ended well");
        ResetDoor();
        SetUp();
        uint64_t tailEnds = 0;
        FakeOnRun = [&](const FakeRun&) {
            WriteFile("up/DUNVEL.REP", "packet");
            tailEnds = FakeMillis + 1500;
        };
        if (failed) FakeRunResult = {true, 2, Text()};
        FakeOnSleep = [&] {
            if (FakeMillis < tailEnds) FakeTypeCaller("**\x18" "B0800000000022d\r\x8a\x11 OO\r");
        };
        EXPECT_FALSE(Run(RunUpload, {"y"}));
        ASSERT_EQ(Waits.size(), 2u) << "a byte of the tail answered a wait";
        const std::string sent = FakeLineOut();
        const std::string pause = "ENTER";
        EXPECT_EQ(sent.find(pause), sent.rfind(pause)) << "the pause was repeated";
        EXPECT_NE(sent.find(pause), std::string::npos);
        EXPECT_GE(FakeMillis, tailEnds) << "the door did not wait for the line to go quiet";
        EXPECT_EQ(JobDirectory().empty(), failed);
    }
}

// However long the caller's side goes on sending, the door goes on.
TEST_F(Upload, EndlessSenderDoesNotHoldTheDoor) {
    ReceiverDelivers();
    const uint64_t started = FakeMillis;
    FakeOnSleep = [] { FakeTypeCaller("x"); };
    Run(RunUpload, {"y"});
    FakeOnSleep = nullptr;
    EXPECT_LT(FakeMillis - started, 60000u);
    EXPECT_EQ(ReadFile("jobs/RUNJOB.BAT"), ExpectedJob);
}

TEST_F(Upload, JobFileBytes) {
    struct Case { const char* lSwitch; std::string userName, password, keysTail, line2; };
    const std::string longTail(300, 'k');
    const Case cases[] = {
        {"1", "Alice", "secret", ";q\"", "C:\\MAX\\MAX.EXE -l1 \"-jAlice;y;secret;q\""},
        {"", "Alice", "secret", ";q\"", "C:\\MAX\\MAX.EXE -l \"-jAlice;y;secret;q\""},
        {"1", "", "", "", "C:\\MAX\\MAX.EXE -l1 \"-j;y;"},
        {"1", "Jo Bloggs", "pw", longTail,
         ("C:\\MAX\\MAX.EXE -l1 \"-jJo Bloggs;y;pw" + longTail).substr(0, 255)},
    };
    for (const Case& c : cases) {
        ResetDoor();
        SetUp();
        WriteFile("jobs/RUNJOB.BAT", std::string(600, 'o') + "\r\n");  // an old, longer job
        AppConfig.LSwitchValue = c.lSwitch;
        AppConfig.KeysTail = c.keysTail.c_str();
        Credentials.UserName = c.userName.c_str();
        Credentials.Password = c.password.c_str();
        EXPECT_EQ(Str(JobLine2()), c.line2);
        ASSERT_TRUE(WriteJobFile(Why));
        EXPECT_EQ(ReadFile("jobs/RUNJOB.BAT"), "C:\r\n" + c.line2 + "\r\n");
        EXPECT_EQ(JobDirectory(), std::vector<std::string>{"RUNJOB.BAT"}) << "no temporary file left";
    }
}

TEST_F(Upload, JobFileIsTheOwnersAlone) {
    ASSERT_TRUE(WriteJobFile(Why));
    struct stat st {};
    ASSERT_EQ(stat((Dir + "/jobs/RUNJOB.BAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "it holds the caller's password";
}

// The session monitor ends the call (time up, carrier lost) while the job
// is being written: the process ends only once the job is in place whole,
// with no temporary file left behind.
TEST_F(Upload, CallEndedDuringTheJobWriteLeavesTheJobWhole) {
    EXPECT_EXIT(
        {
            FakeOnFileWrite = [] {
                static bool once = false;
                if (once) return;
                once = true;
                std::thread([] { EndProcess(0); }).detach();
                // Give the other thread time to get into the exit routines.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            };
            WriteJobFile(Why);
            std::this_thread::sleep_for(std::chrono::seconds(5));
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadFile("jobs/RUNJOB.BAT"), ExpectedJob);
    EXPECT_EQ(JobDirectory(), std::vector<std::string>{"RUNJOB.BAT"}) << "a temporary file outlived the run";
}

// The call ends from the monitor's thread (a hang-up, the time up, the
// host stopping the door) while the receiver runs or as it ends: the
// process ends only once the packet is settled. A receiver the end cut
// off leaves the old packet, whose job may be pending, back at its path;
// one that had ended well just before has its job.
TEST_F(Upload, CallEndedAroundTheReceiversEndSettlesThePacket) {
    // No second thread can end a DOS door's call, and its output lock is
    // no lock at all.
    if (Build::Dos) GTEST_SKIP() << "the DOS build has one thread: the call cannot end beside the receiver's run";
    for (int status : {143, 0}) {
        SCOPED_TRACE(status);
        ResetDoor();
        SetUp();
        Session.Local = false;
        WriteFile("up/DUNVEL.REP", "the pending job's packet");
        FakeRunResult = {true, status, Text()};
        FakeOnRun = [this](const FakeRun&) {
            WriteFile("up/DUNVEL.REP", "this call's");
            std::thread([] { EndProcess(0); }).detach();
            // The program's end takes a moment; the exit routines are
            // under way meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        };
        EXPECT_EXIT(
            {
                Run(RunUpload, {"y"});
                std::this_thread::sleep_for(std::chrono::seconds(5));
                std::exit(3);
            },
            ::testing::ExitedWithCode(0), "");
        if (status == 0) {
            EXPECT_EQ(ReadFile("jobs/RUNJOB.BAT"), ExpectedJob);
            EXPECT_EQ(ReadFile("up/DUNVEL.REP"), "this call's");
            EXPECT_EQ(ReadFile("DVP00000.OLD"), "the pending job's packet");
        } else {
            EXPECT_TRUE(JobDirectory().empty());
            EXPECT_EQ(ReadFile("up/DUNVEL.REP"), "the pending job's packet");
            EXPECT_EQ(ReadFile("DVP00001.OLD"), "this call's");
        }
    }
}

// A packet that arrived but whose job cannot be written: the caller is
// told on the result screen, the sysop sees the reason and the job's path,
// and every end of the call gives the BBS exit code 2.
TEST_F(Upload, JobThatCannotBeWrittenIsSaid) {
    struct Case { const char* name; const char* jobFile; std::function<void()> spoil; };
    const Case cases[] = {
        {"missing directory", "nowhere\\RUNJOB.BAT", [] {}},
        {"job name is a directory", "jobs\\RUNJOB.BAT", [this] { mkdir((Dir + "/jobs/RUNJOB.BAT").c_str(), 0700); }},
        {"directory a file", "jobs\\RUNJOB.BAT", [this] {
             rmdir((Dir + "/jobs").c_str());
             WriteFile("jobs", "not a directory");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetDoor();
        SetUp();
        AppConfig.JobFileName = c.jobFile;
        c.spoil();
        WriteFile("up/DUNVEL.REP", "an older packet");
        ReceiverDelivers();
        EXPECT_FALSE(Run(RunUpload, {"y"}));
        // An older job may name the packet's path: the new packet goes to
        // a side name, the older one back.
        EXPECT_EQ(ReadFile("up/DUNVEL.REP"), "an older packet");
        EXPECT_EQ(ReadFile("DVP00001.OLD"), "packet");
        const Snapshot& s = Waits.back();
        EXPECT_EQ(At(s, 2, 10, 57), "E R R O R ! ! Packet arrived, but it could not be queued.");
        EXPECT_FALSE(Shows(s, "Recieved file"));
        EXPECT_EQ(At(s, 1, 23, 13), "Press <ENTER>");
        EXPECT_EQ(At(s, 1, 22, 22), "Job file not written: ");
        EXPECT_GT(At(s, 1, 22).find_last_not_of(' '), 22u) << "no reason given";
        EXPECT_EQ(At(s, 1, 24, std::string(c.jobFile).size()), c.jobFile);
        EXPECT_EQ(FakeLineOut().find("Job file not written"), std::string::npos);
        EXPECT_EQ(FakeFailureReport.find(Str(SysopLogPrefix()) + "Job file not written: "), 0u) << FakeFailureReport;
        EXPECT_FALSE(Exists("nowhere"));
        EXPECT_EXIT(EndProcess(0), ::testing::ExitedWithCode(2), "");
    }
}

// Nothing that lies at a temporary name stops the job: a directory, a
// file, one left by a crash. They stay as they were.
TEST_F(Upload, PlantedTemporaryNamesDoNotBlockTheJob) {
    for (int n = 0; n < 5; ++n) mkdir((Dir + "/jobs/DVJ0000" + std::to_string(n) + ".TMP").c_str(), 0700);
    WriteFile("jobs/DVJ00005.TMP", "planted");
    mkdir((Dir + "/jobs/DVJOB1.TMP").c_str(), 0700);
    ReceiverDelivers();
    EXPECT_FALSE(Run(RunUpload, {"y"}));
    EXPECT_TRUE(Shows(Waits.back(), "Recieved file: DUNVEL.REP."));
    EXPECT_EQ(ReadFile("jobs/RUNJOB.BAT"), ExpectedJob);
    EXPECT_EQ(ReadFile("jobs/DVJ00005.TMP"), "planted");
    EXPECT_EQ(JobDirectory(), (std::vector<std::string>{"DVJ00000.TMP", "DVJ00001.TMP", "DVJ00002.TMP",
                                                        "DVJ00003.TMP", "DVJ00004.TMP", "DVJ00005.TMP",
                                                        "DVJOB1.TMP", "RUNJOB.BAT"}));
    EXPECT_EXIT(EndProcess(0), ::testing::ExitedWithCode(0), "");
}

TEST_F(Upload, NoJobCarriesARefusedCharacter) {
    // The credential step keeps them out; the job writer does not rely on it.
    Credentials.Password = "x\" & del *.*";
    EXPECT_FALSE(WriteJobFile(Why));
    EXPECT_TRUE(JobDirectory().empty());
}

TEST_F(Upload, FileExistsOpensTheFile) {
    WriteFile("up/DUNVEL.REP", "");
    EXPECT_TRUE(FileExists("up\\DUNVEL.REP"));
    EXPECT_FALSE(FileExists("up\\OTHER.REP"));
    EXPECT_FALSE(FileExists("missing\\dunvdrp.txt"));
    EXPECT_TRUE(FileExists("up\\DUNVEL.REP")) << "an earlier failed open changes nothing";
}
