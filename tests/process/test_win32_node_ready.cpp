// The node checked before a call on the Windows builds under Wine: a node
// that cannot take the upload ends the call before the introduction, the
// caller on COM1 told in one line and the sysop's console given the cause
// and the fix, exit code 4; /C finds the same from the sysop's shell, and
// says OK to every item of a node that is ready.
#include <gtest/gtest.h>

#include <functional>

#include "process/fault_cases.h"
#include "process/win32_rig.h"

using namespace harness;
using namespace win32rig;

namespace {

class Win32NodeReady : public win32rig::Node {
public:
    // The node's dunvel.cfg with one application line changed.
    void ConfigLine(int number, const std::string& value) {
        std::vector<std::string> lines = rig::Lines(ReadAll(fs::path(work) / "dunvel.cfg"));
        lines.at(static_cast<size_t>(number - 1)) = value;
        WriteLines(fs::path(work) / "dunvel.cfg", lines);
    }
    std::string Dir() const { return wine::WindowsPath(work) + "\\"; }
    std::string Work() const { return work; }

protected:
    // The console's rows one after another, as a long line wraps over them.
    static bool ConsoleShows(Process& p, const std::string& text) {
        return p.WaitUntil("\"" + text + "\" on the console", [&] {
            std::string all;
            for (int row = 1; row < ScreenRows; ++row) all += p.Console().Row(row);
            return all.find(text) != std::string::npos;
        }, StepTimeoutMs);
    }
};

struct Unready {
    const char* Name;
    std::function<void(Win32NodeReady&)> Spoil;
    std::function<std::string(const Win32NodeReady&)> Line;
};

// Each fault alone. (Wine gives every program its own COMSPEC, whatever
// the environment says: the native builds' runs check that item.)
const Unready Unreadies[] = {
    {"no_upload_directory", [](Win32NodeReady& n) { fs::remove_all(fs::path(n.Work()) / "up"); },
     [](const Win32NodeReady& n) { return "Upload directory " + n.Dir() + "up\\: takes no new file ("; }},
    {"no_job_directory", [](Win32NodeReady& n) { n.ConfigLine(8, n.Dir() + "nojobs\\job.bat"); },
     [](const Win32NodeReady& n) { return "Job file " + n.Dir() + "nojobs\\job.bat: its directory takes no new file ("; }},
    {"no_receiver", [](Win32NodeReady& n) { n.ConfigLine(13, n.Dir() + "norecv.exe"); },
     [](const Win32NodeReady& n) { return "Receive program " + n.Dir() + "norecv.exe: not found, as a path or along PATH"; }},
};

TEST_P(Win32NodeReady, CallEndsBeforeTheIntroduction) {
    for (const Unready& u : Unreadies) {
        SCOPED_TRACE(u.Name);
        SetUp();
        u.Spoil(*this);
        Process p = StartOnCom1({"/N1"});
        EXPECT_TRUE(ConsoleShows(p, "Node not ready: " + u.Line(*this))) << p.Dump();
        EXPECT_TRUE(ConsoleShows(p, "    Fix: ")) << p.Dump();
        EXPECT_TRUE(p.Caller().WaitForText(faultcases::NotAvailable, StepTimeoutMs)) << p.Dump();
        EXPECT_EQ(p.WaitExit(StepTimeoutMs), 4) << p.Dump();
        EXPECT_EQ(p.Caller().Log().find("Press <ENTER>"), std::string::npos) << p.Dump();
        EXPECT_EQ(p.Caller().Log().find("Node not ready"), std::string::npos) << "the sysop's line went to the caller";
    }
}

TEST_P(Win32NodeReady, CheckOptionFindsEachFault) {
    for (const Unready& u : Unreadies) {
        SCOPED_TRACE(u.Name);
        SetUp();
        u.Spoil(*this);
        StartOptions o = Options({"dunvel.exe", "/C"});
        Process p = Start(std::move(o));
        EXPECT_EQ(p.WaitExit(StartTimeoutMs), 4) << p.Dump();
        EXPECT_TRUE(ConsoleShows(p, u.Line(*this))) << p.Dump();
    }
}

// A ready node, the check's items written to a file as well.
TEST_P(Win32NodeReady, CheckOptionSaysOkToEveryItem) {
    StartOptions o = Options({"dunvel.exe", "/C"});
    o.Argv.insert(o.Argv.begin(), {"/bin/sh", "-c", "exec \"$@\" >check.txt", "sh"});
    Process p = Start(std::move(o));
    EXPECT_EQ(p.WaitExit(StartTimeoutMs), 0) << p.Dump() << ReadAll(fs::path(work) / "check.txt");
    const std::string out = ReadAll(fs::path(work) / "check.txt");
    EXPECT_EQ(out.rfind("Upload directory " + Dir() + "up\\: OK\r\nJob file " + Dir() + "job.bat: OK\r\nCOMSPEC ", 0), 0u)
        << out;
    EXPECT_NE(out.find(": OK\r\nReceive program " + Dir() + "recvfile.exe: OK\r\n"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Win32, Win32NodeReady, testing::ValuesIn(WindowsDoors()), DoorName);

}  // namespace
