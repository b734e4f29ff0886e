// A whole local door run of each build, as a sysop would try it at the
// console: introduction, credentials typed in, the upload through a
// receive command that delivers the file, the job file; and the run whose
// receive command delivers nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "rig/doors.h"
#include "process/win32_rig.h"
#include "rig/wine.h"

using namespace harness;

namespace {

constexpr int StartTimeoutMs = 120000;
constexpr int StepTimeoutMs = 20000;

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Run : public testing::TestWithParam<DoorProgram> {
protected:
    std::string work;

    void SetUp() override {
        std::string why = WhyDoorCannotRun(GetParam());
        if (!why.empty()) GTEST_SKIP() << why;
        work = ScratchDir();
        std::filesystem::create_directory(work + "/upload");
        std::ofstream(work + "/packet.bin", std::ios::binary) << "a reply packet";
    }

    // The door copied into the work directory, so that its own directory
    // (application lines) and the current one (door lines) are the same.
    // The receive program is a plain copy done by the command interpreter:
    // cp through tools/cmd natively, the interpreter's own copy under Wine.
    Process StartDoor(const std::string& receiveArgument) {
        const DoorProgram& door = GetParam();
        std::filesystem::path program = DoorPath(door);
        std::filesystem::path copy = work + "/" + program.filename().string();
        std::filesystem::copy_file(program, copy);
        const bool wine = door.UnderWine;
        const std::vector<std::string> lines = {"Test BBS",
                                                "Sysop Sam",
                                                "LOCAL",
                                                "0",
                                                "",
                                                "TEST.REP",
                                                wine ? "upload\\" : "upload/",
                                                "job.bat",
                                                "C:",
                                                "",
                                                "\\MAX\\MAX.EXE",
                                                ";x\"",
                                                wine ? "copy" : "cp",
                                                "-",
                                                receiveArgument};
        std::ofstream cfg(work + "/dunvel.cfg", std::ios::binary);
        for (const std::string& l : lines) cfg << l << "\r\n";
        cfg.close();
        StartOptions o;
        o.WorkDir = work;
        if (wine) {
            o.Argv = wine::Command(copy.string(), {"/L"});
            o.Env = wine::Environment();
        } else {
            o.Argv = {copy.string(), "/L"};
            o.Env = {"COMSPEC=" + harness::CommandInterpreter()};
        }
        return Start(std::move(o));
    }

    // Types the answers of a local run up to the upload prompt, each once
    // the door shows the screen that asks for it.
    void AnswerUpToTheUpload(Process& p) {
        Screen& c = p.Console();
        ASSERT_TRUE(c.WaitForText("Running door locally", StartTimeoutMs)) << p.Dump();
        // Under Wine the console's terminal is still in line mode for a while
        // after the first screen (see win32_rig.h): keys typed then wait in the
        // terminal, echoed, for a line end, and CR arrives as LF.
        if (GetParam().UnderWine) {
            ASSERT_TRUE(win32rig::WaitForRawConsole(p)) << p.Dump();
        }
        p.TypeConsole("Sam\r");
        ASSERT_TRUE(c.WaitForText("Press <ENTER>", StepTimeoutMs)) << p.Dump();
        p.TypeConsole("\r");
        ASSERT_TRUE(c.WaitForText("Please enter your User Name: ", StepTimeoutMs)) << p.Dump();
        p.TypeConsole("Jane\r");
        ASSERT_TRUE(c.WaitForText("Please enter your Password: ", StepTimeoutMs)) << p.Dump();
        p.TypeConsole("pw1\r");
        ASSERT_TRUE(c.WaitForText("Ready to begin upload? ", StepTimeoutMs)) << p.Dump();
        p.TypeConsole("y");
    }

    // A whole run to the screen that ends the upload, where atLastScreen
    // looks around, then the sysop's Enter and the door's normal end.
    void RunToTheEnd(
        const std::string& receiveArgument, const std::string& lastScreen,
        const std::function<void()>& atLastScreen = [] {}) {
        Process p = StartDoor(receiveArgument);
        ASSERT_NO_FATAL_FAILURE(AnswerUpToTheUpload(p));
        ASSERT_TRUE(p.Console().WaitForText(lastScreen, StepTimeoutMs)) << p.Dump();
        atLastScreen();
        p.TypeConsole("\r");
        EXPECT_EQ(p.WaitExit(StepTimeoutMs), 0) << p.Dump();
    }
};

}  // namespace

const char* const ExpectedJob = "C:\r\nC:\\MAX\\MAX.EXE -l \"-jJane;y;pw1;x\"\r\n";

// The job is there while the result screen still waits: a caller who
// leaves now has sent the packet, and the BBS side must process it.
TEST_P(Run, ReceivedFileGivesTheJob) {
    RunToTheEnd("packet.bin", "Recieved file: TEST.REP.", [&] {
        EXPECT_EQ(Slurp(work + "/upload/TEST.REP"), "a reply packet");
        EXPECT_EQ(Slurp(work + "/job.bat"), ExpectedJob) << "not yet written at the result screen";
    });
    EXPECT_EQ(Slurp(work + "/job.bat"), ExpectedJob);
}

// The job holds the caller's password. A link planted at the name of the
// temporary file the door writes it to first must not carry the password
// anywhere: the door never opens or removes what has a name, and takes
// the next free one. The link stays as it was.
TEST_P(Run, LinkAtTheTemporaryJobNameIsNotFollowed) {
    namespace fs = std::filesystem;
    std::ofstream(work + "/victim.txt", std::ios::binary) << "untouched";
    fs::create_symlink(work + "/victim.txt", work + "/DVJ00000.TMP");
    RunToTheEnd("packet.bin", "Recieved file: TEST.REP.");
    EXPECT_FALSE(fs::is_symlink(work + "/job.bat"));
    EXPECT_EQ(Slurp(work + "/victim.txt"), "untouched");
    EXPECT_EQ(Slurp(work + "/job.bat"), ExpectedJob);
    EXPECT_TRUE(fs::is_symlink(work + "/DVJ00000.TMP"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(work + "/DVJ00001.TMP"))) << "the temporary name outlived the run";
    // Wine gives a Unix file the mode it chooses; the access list that
    // keeps the job the owner's does not reach the Unix side.
    if (!GetParam().UnderWine) {
        EXPECT_EQ(fs::status(work + "/job.bat").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
}

TEST_P(Run, NothingReceivedEndsWithoutAJob) {
    RunToTheEnd("nothing-here.bin", "E R R O R ! ! File not found.");
    EXPECT_FALSE(std::filesystem::exists(work + "/job.bat"));
    EXPECT_FALSE(std::filesystem::exists(work + "/upload/TEST.REP"));
}

// A packet of the upload's name left from an earlier call is not this
// call's upload: with nothing received, the caller is told so, no job
// takes the old packet under this caller's log-on, and the old packet is
// left where it is.
TEST_P(Run, PacketLeftFromAnEarlierCallIsNotReceived) {
    namespace fs = std::filesystem;
    const std::string stale = work + "/upload/TEST.REP";
    std::ofstream(stale, std::ios::binary) << "an earlier caller's packet";
    fs::last_write_time(stale, fs::last_write_time(stale) - std::chrono::hours(1));
    RunToTheEnd("nothing-here.bin", "E R R O R ! ! File not found.");
    EXPECT_FALSE(fs::exists(work + "/job.bat"));
    EXPECT_EQ(Slurp(stale), "an earlier caller's packet");
}

INSTANTIATE_TEST_SUITE_P(Builds, Run, testing::ValuesIn(DoorPrograms()),
                         [](const testing::TestParamInfo<DoorProgram>& info) { return std::string(info.param.Name); });
