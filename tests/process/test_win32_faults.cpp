// Fault runs on the Windows builds under Wine: the files from the BBS side
// that are empty, binary, huge, of endless lines or unreadable, and a job
// file that cannot be written, with the same rows as the native builds'
// runs. Windows reads files through CreateFileA and ReadFile, where a
// directory does not open as a file at all, and a 10 MB file of one line
// must be read past in the same time as any other. Each row runs in a
// scratch node of its own: it must end as the door says it ends, exit as
// it says, and leave every file but the ones it writes alone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "process/fault_cases.h"
#include "process/win32_rig.h"

using namespace harness;
using namespace win32rig;
using namespace faultcases;

namespace {

class Win32Faults : public win32rig::Node {
protected:
    // The caller's COM port: one of its own for each build, so that the two
    // builds' rows, and the other Windows suites on COM1, do not wait for
    // one another's port.
    int Com() const { return std::string(GetParam().Name) == "win32" ? 2 : 3; }

    // A node in dir as win32rig lays one out, the job file at job (a name
    // under dir), the caller on Com(). With home, the program and the
    // application lines' copy of dunvel.cfg go into dir\door, so that the
    // door lines (read in the current directory) and the application lines
    // (read beside the program) can be spoilt one at a time.
    void LayNode(const fs::path& dir, const std::string& job, bool home) {
        fs::path program = home ? dir / "door" : dir;
        fs::create_directories(program);
        fs::create_directories(dir / "up");
        fs::copy_file(fs::path(work) / "dunvel.exe", program / "dunvel.exe");
        fs::copy_file(fs::path(work) / "recvfile.exe", dir / "recvfile.exe");
        WriteNodeConfigIn(dir, job, wine::WindowsPath(dir.string()) + "\\recvfile.exe", "%h");
        if (home) fs::copy_file(dir / "dunvel.cfg", program / "dunvel.cfg");
        WriteDoorSysIn(dir, Com(), 30);
        rig::WriteStoredCredentials(dir / "up", CallerName, "hunter22");
    }

    // The door started in dir as the BBS starts it, with its caller's pty
    // behind Com() for as long as the test runs.
    Process StartIn(const fs::path& dir, const fs::path& program) {
        if (!comLock) comLock = std::make_unique<wine::ComPortLock>(Com());
        Line line = PtyLine();
        if (!wine::MapComPort(Com(), line.DevicePath)) ADD_FAILURE() << "could not map COM" << Com();
        StartOptions o;
        o.Argv = wine::Command(program.string(), {"/N1"});
        o.Env = wine::Environment();
        o.WorkDir = dir.string();
        o.Caller = std::move(line);
        return Start(std::move(o));
    }

    // One row of the bad files: the node, the spoilt file, the run to its
    // end, the files afterwards.
    void RunBadFile(const BadFile& bad) {
        fs::path dir = fs::path(work) / bad.Name;
        LayNode(dir, "job.bat", true);
        fs::path target;
        switch (bad.File) {
        case Which::DoorSys:
            target = dir / "DOOR.SYS";
            break;
        case Which::DoorLines:
            target = dir / "dunvel.cfg";
            break;
        case Which::AppLines:
            target = dir / "door" / "dunvel.cfg";
            break;
        case Which::StoredCredentials:
            target = dir / "up" / "dunvdrp.txt";
            break;
        }
        MakeBadFile(target, bad, ReadAll(target));
        Files before = Snapshot(dir);

        Process p = StartIn(dir, dir / "door" / "dunvel.exe");
        switch (bad.Then) {
        case Outcome::SetupFailure:
            ASSERT_TRUE(p.Console().WaitForText(bad.Text, StartTimeoutMs)) << p.Dump();
            EXPECT_EQ(p.WaitExit(StepTimeoutMs), 255) << p.Dump();
            EXPECT_EQ(p.Caller().Log(), "") << "a set-up failure sent to the line";
            break;
        case Outcome::RemoteIntro:
        case Outcome::LocalIntro:
        case Outcome::AskScreen:
        case Outcome::ConfirmScreen: {
            ASSERT_TRUE(p.Console().WaitForText("Press <ENTER>", StartTimeoutMs)) << p.Dump();
            if (bad.Then != Outcome::LocalIntro) {
                EXPECT_TRUE(p.Caller().WaitForText("Press <ENTER>", StepTimeoutMs)) << p.Dump();
            }
            // The sysop's keyboard answers in every kind of session.
            ASSERT_TRUE(WaitForRawConsole(p)) << p.Dump();
            p.TypeConsole("\r");
            bool ask = bad.Then == Outcome::AskScreen;
            const char* next = ask ? "I need to get some information from you" : "Is this correct? [Y/n]";
            ASSERT_TRUE(p.Console().WaitForText(next, StepTimeoutMs)) << p.Dump();
            if (bad.Kind == Bad::ByteOrderMark && !ask) {
                EXPECT_TRUE(p.Console().WaitForText(std::string("Your username is: ") + CallerName, StepTimeoutMs))
                    << p.Dump();
            }
            p.TypeConsole(ask ? "\r\r" : "Y");
            ASSERT_TRUE(p.Console().WaitForText("Ready to begin upload? ", StepTimeoutMs)) << p.Dump();
            p.TypeConsole("N");
            ASSERT_TRUE(p.Console().WaitForText("Thanks for using Dunvel", StepTimeoutMs)) << p.Dump();
            EXPECT_EQ(p.WaitExit(StepTimeoutMs), 0) << p.Dump();
            if (bad.Then == Outcome::LocalIntro) {
                EXPECT_EQ(p.Caller().Log(), "") << "a local session sent to the line";
            }
            break;
        }
        case Outcome::NodeNotReady:
            ASSERT_TRUE(p.Console().WaitForText(bad.Text, StartTimeoutMs)) << p.Dump();
            EXPECT_TRUE(p.Caller().WaitForText(NotAvailable, StepTimeoutMs)) << p.Dump();
            EXPECT_EQ(p.WaitExit(StepTimeoutMs), 4) << p.Dump();
            EXPECT_EQ(p.Caller().Log().find("Press <ENTER>"), std::string::npos) << p.Dump();
            break;
        case Outcome::OutOfTime:
            ADD_FAILURE() << "no Windows row ends out of time";
            break;
        }
        Files after = Snapshot(dir);
        ForgetWrittenDirectories(before, {dir / "up"});
        ForgetWrittenDirectories(after, {dir / "up"});
        EXPECT_EQ(Differences(before, after), "");
    }
};

TEST_P(Win32Faults, BadFilesFromTheBbsSide) {
    for (const BadFile& bad : BadFiles) {
        SCOPED_TRACE(bad.Name);
        RunBadFile(bad);
    }
}

TEST_P(Win32Faults, FilesOfOneEndlessLine) {
    for (const BadFile& bad : UnbrokenFiles) {
        SCOPED_TRACE(bad.Name);
        RunBadFile(bad);
    }
}

// The upload itself works; only the job cannot be written. The caller is
// told the packet could not be queued, the console says why, the door
// ends with exit code 2, and nothing has changed but the received packet,
// kept under a side name in the node's directory (an older job may name
// its path).
TEST_P(Win32Faults, JobDirectoryUnusable) {
    for (const JobPlace& place : JobPlaces) {
        SCOPED_TRACE(place.Name);
        fs::path dir = fs::path(work) / place.Name;
        LayNode(dir, "jobs\\job.bat", false);
        // The job's directory is there for the check before the call, and
        // goes once the caller is on.
        fs::create_directories(dir / "jobs");
        Files before = Snapshot(dir);
        Process p = StartIn(dir, dir / "dunvel.exe");
        ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", StartTimeoutMs)) << p.Dump();
        fs::remove_all(dir / "jobs");
        if (place.FileInTheWay) WriteLines(dir / "jobs", {"not a directory"});
        p.TypeCaller("\r");
        ASSERT_TRUE(p.Caller().WaitForText("Is this correct? [Y/n]", StepTimeoutMs)) << p.Dump();
        ASSERT_NO_FATAL_FAILURE(UploadPacket(p, "E R R O R ! ! Packet arrived, but it could not be queued."));
        EXPECT_TRUE(p.Console().WaitForText("Job file not written: error ", StepTimeoutMs)) << p.Dump();
        EXPECT_EQ(p.Caller().Log().find("Recieved file"), std::string::npos);
        p.TypeCaller("\r");
        EXPECT_TRUE(p.Caller().WaitForText("Thanks for using Dunvel", StepTimeoutMs)) << p.Dump();
        EXPECT_EQ(p.WaitExit(StepTimeoutMs), 2) << p.Dump();
        fs::path received = dir / "up" / "reply.rep";
        EXPECT_FALSE(fs::exists(received));
        EXPECT_EQ(ReadAll(dir / "DVP00000.OLD"), Packet);
        Files after = Snapshot(dir);
        after.erase((dir / "DVP00000.OLD").string());
        // recvfile.exe's report of the comm time-outs it found, beside it.
        after.erase(received.string() + ".line");
        // The upload directory's own time moves with the new packet, the job
        // directory's with the job's temporary file, made and removed again.
        for (const fs::path& moved : {dir / "up", dir / "jobs"}) {
            after.erase(moved.string());
            before.erase(moved.string());
        }
        EXPECT_EQ(Differences(before, after), "") << "the run changed files besides the packet";
    }
}

INSTANTIATE_TEST_SUITE_P(Win32, Win32Faults, testing::ValuesIn(WindowsDoors()), DoorName);

}  // namespace
